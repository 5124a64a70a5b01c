/*
 * Makes each call of a document run once, however often it arrives. A call enters through arrive,
 * which records its id pair and either lets it run, parks the sink of a repeat or replies at once;
 * answered then releases the parked sinks and may keep a copy of the reply. Ids stay recorded
 * until document_gone clears the document. Nothing here locks, so callers must not overlap on
 * different threads.
 */
#include "bridge/call_registry.hpp"

#include <algorithm>
#include <utility>

namespace talvero::bridge {
namespace {

std::uint64_t id_pair(CallbackId callback, CallbackId error) {
  // Callback 1 with error 2 gives 4294967298, the swapped pair 8589934593, so the two stay
  // distinct.
  return (static_cast<std::uint64_t>(callback) << 32) | error;
}

std::size_t reply_bytes(const InvokeReply& reply) {
  if (const std::string* text = reply.json_text()) return text->size();
  return std::get<Bytes>(reply.body).size();
}

// A bijective mix of 64 bits (MurmurHash3's finaliser): every bit of the input moves
// every bit of the output, so the low bits that pick a slot depend on all of the id.
std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

// ---- CallIdSet ------------------------------------------------------------------------

std::size_t CallIdSet::home(std::uint64_t id) const noexcept {
  // The mask needs a table that is not empty: contains checks for that, and insert grows first.
  return static_cast<std::size_t>(mix(id ^ seed_)) & (slots_.size() - 1);
}

bool CallIdSet::contains(std::uint64_t id) const noexcept {
  if (id == 0) return has_zero_;
  if (slots_.empty()) return false;
  for (std::size_t i = home(id);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == id) return true;
    // Ids are never removed singly, so a free slot proves the id absent. The load limit guarantees
    // that one exists.
    if (slots_[i] == 0) return false;
  }
}

bool CallIdSet::insert(std::uint64_t id) {
  if (id == 0) return !std::exchange(has_zero_, true);
  // With 16 slots the 12th id still fits (48 > 48 is false) and the 13th doubles the table to 32.
  // An empty table grows here too, before home is used.
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();
  for (std::size_t i = home(id);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == id) return false;
    if (slots_[i] == 0) {
      slots_[i] = id;
      ++size_;
      return true;
    }
  }
}

void CallIdSet::grow() {
  const std::size_t capacity = std::max<std::size_t>(16, slots_.size() * 2);
  // The new table goes in before the ids are placed again, because home masks with the current
  // size.
  std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(capacity));
  for (std::uint64_t id : old) {
    if (id == 0) continue;
    std::size_t i = home(id);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = id;
  }
}

// ---- CallRegistry ---------------------------------------------------------------------

CallRegistry::Arrival CallRegistry::arrive(const Key& key, ReplySink& sink) {
  auto [found, added] = documents_.try_emplace(key.document.webview, Document{key.document.generation, CallIdSet(seed_), {}});
  if (!added && found->second.generation != key.document.generation) {
    // A newer document of the view: the calls of the one before are gone with it.
    document_gone({key.document.webview, key.document.generation});
    // document_gone erased the entry that found pointed to, so a fresh one is needed.
    found = documents_.try_emplace(key.document.webview, Document{key.document.generation, CallIdSet(seed_), {}}).first;
  }
  Document& document = found->second;
  const std::uint64_t id = id_pair(key.callback, key.error);
  // A first call leaves the sink untouched, since the caller still delivers through it.
  if (document.seen.insert(id)) {
    document.running.try_emplace(id);
    return Arrival::first;
  }
  if (auto running = document.running.find(id); running != document.running.end()) {
    running->second.push_back(std::move(sink));
    return Arrival::joined;
  }
  const auto kept = std::find_if(kept_.begin(), kept_.end(), [&key](const Kept& k) { return k.key == key; });
  if (kept != kept_.end()) {
    sink.send(kept->reply);
  } else {
    sink.reject(answered_before_text);
  }
  return Arrival::settled;
}

void CallRegistry::answered(const Key& key, const InvokeReply& reply, bool keep) {
  auto document = documents_.find(key.document.webview);
  // An answer that comes after its document was replaced is dropped.
  if (document == documents_.end() || document->second.generation != key.document.generation) return;
  auto running = document->second.running.find(id_pair(key.callback, key.error));
  if (running == document->second.running.end()) return;
  std::vector<ReplySink> joined = std::move(running->second);
  document->second.running.erase(running);
  const std::size_t bytes = reply_bytes(reply);
  // A reply over the limit by itself is not kept, as it would push out all the others and still
  // not fit. With 3 MiB kept, a 2 MiB reply drops the oldest until at most 2 MiB remain.
  if (keep && bytes <= max_kept_bytes) {
    while (!kept_.empty() && (kept_.size() >= max_kept_replies || kept_bytes_ + bytes > max_kept_bytes)) {
      drop_oldest_kept();
    }
    kept_.push_back(Kept{key, reply, bytes});
    kept_bytes_ += bytes;
  }
  for (ReplySink& sink : joined) sink.send(reply);
}

void CallRegistry::drop_oldest_kept() {
  kept_bytes_ -= kept_.front().bytes;
  kept_.pop_front();
}

void CallRegistry::document_gone(const GoneDocument& gone) {
  const OwnerId owner = gone.owner;
  auto document = documents_.find(owner);
  // Replies are kept only for documents in the map, so none are left to clear here.
  if (document == documents_.end()) return;
  // The kept replies of its calls go too.
  std::erase_if(kept_, [this, owner](const Kept& kept) {
    if (kept.key.document.webview != owner) return false;
    kept_bytes_ -= kept.bytes;
    return true;
  });
  auto running = std::move(document->second.running);
  documents_.erase(document);
  // Joined sinks settle here, once the registry no longer holds them.
  running.clear();
}

std::size_t CallRegistry::size() const noexcept {
  std::size_t n = 0;
  for (const auto& [owner, document] : documents_) n += document.seen.size();
  return n;
}

std::size_t CallRegistry::running() const noexcept {
  std::size_t n = 0;
  // Counts calls, not sinks: a running call with three joined copies adds one.
  for (const auto& [owner, document] : documents_) n += document.running.size();
  return n;
}

}  // namespace talvero::bridge
