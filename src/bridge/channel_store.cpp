/*
 * Holds bodies in a map under ids drawn from an atomic counter, until their document takes them or
 * goes away. One mutex guards the map; the counter is advanced outside it.
 */
#include "bridge/channel_store.hpp"

#include <utility>

namespace talvero::bridge {

std::uint32_t ChannelDataStore::store(DocumentRef document, ReplyBody body) {
  for (;;) {
    // After 4294967295 comes 0; if 0 is still held, the loop tries 1.
    const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    // Only after a wrap can the id still be in use: take the next one.
    if (entries_.contains(id)) continue;
    entries_.emplace(id, Entry{document, std::move(body)});
    return id;
  }
}

std::optional<ReplyBody> ChannelDataStore::take(DocumentRef document, std::uint32_t data_id) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(data_id);
  // A request from the wrong document leaves the entry in place for its owner.
  if (it == entries_.end() || it->second.document != document) return std::nullopt;
  ReplyBody body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void ChannelDataStore::document_gone(const GoneDocument& gone) {
  const OwnerId owner = gone.owner;
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [owner](const auto& item) { return item.second.document.webview == owner; });
}

std::size_t ChannelDataStore::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace talvero::bridge
