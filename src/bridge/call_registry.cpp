#include "bridge/call_registry.hpp"

#include <algorithm>
#include <utility>

namespace talvero::bridge {
namespace {

std::uint64_t id_pair(CallbackId callback, CallbackId error) {
  return (static_cast<std::uint64_t>(callback) << 32) | error;
}

std::size_t reply_bytes(const InvokeReply& reply) {
  if (const std::string* text = reply.json_text()) return text->size();
  return std::get<Bytes>(reply.body).size();
}

}  // namespace

CallRegistry::Entry* CallRegistry::find(const Key& key) {
  auto document = documents_.find(key.document.webview);
  if (document == documents_.end() || document->second.generation != key.document.generation) return nullptr;
  auto call = document->second.calls.find(id_pair(key.callback, key.error));
  return call == document->second.calls.end() ? nullptr : &call->second;
}

CallRegistry::Arrival CallRegistry::arrive(const Key& key, ReplySink& sink) {
  Document& document = documents_[key.document.webview];
  if (document.generation != key.document.generation) {
    // A newer document of the view: the calls of the one before are gone with it.
    forget(key.document.webview);
    Document& fresh = documents_[key.document.webview];
    fresh.generation = key.document.generation;
    fresh.calls.emplace(id_pair(key.callback, key.error), Entry{});
    return Arrival::first;
  }
  auto [it, inserted] = document.calls.try_emplace(id_pair(key.callback, key.error));
  if (inserted) return Arrival::first;
  Entry& entry = it->second;
  if (!entry.answered) {
    entry.joined.push_back(std::move(sink));
    return Arrival::joined;
  }
  if (entry.reply) {
    sink.send(*entry.reply);
  } else {
    sink.reject(answered_before_text);
  }
  return Arrival::settled;
}

void CallRegistry::answered(const Key& key, const InvokeReply& reply, bool keep) {
  Entry* entry = find(key);
  if (!entry || entry->answered) return;
  std::vector<ReplySink> joined = std::exchange(entry->joined, {});
  if (!keep) {
    documents_[key.document.webview].calls.erase(id_pair(key.callback, key.error));
  } else {
    entry->answered = true;
    const std::size_t bytes = reply_bytes(reply);
    if (bytes <= max_kept_bytes) {
      while (!kept_.empty() && (kept_.size() >= max_kept_replies || kept_bytes_ + bytes > max_kept_bytes)) {
        drop_kept(kept_.front());
      }
      // Dropping kept replies never removes entries, so `entry` still holds.
      entry->reply = reply;
      kept_bytes_ += bytes;
      kept_.push_back(key);
    }
    answered_.push_back(key);
    if (answered_.size() > max_answered) {
      const Key oldest = answered_.front();
      answered_.pop_front();
      if (Entry* old = find(oldest); old && old->answered) {
        if (old->reply) kept_bytes_ -= reply_bytes(*old->reply);
        documents_[oldest.document.webview].calls.erase(id_pair(oldest.callback, oldest.error));
      }
    }
  }
  for (ReplySink& sink : joined) sink.send(reply);
}

void CallRegistry::drop_kept(const Key& kept) {
  const Key key = kept;
  kept_.pop_front();
  if (Entry* entry = find(key); entry && entry->reply) {
    kept_bytes_ -= reply_bytes(*entry->reply);
    entry->reply.reset();
  }
}

void CallRegistry::forget(OwnerId owner) {
  auto document = documents_.find(owner);
  if (document == documents_.end()) return;
  // The kept replies of its calls go too.
  std::deque<Key> others;
  for (const Key& key : kept_) {
    if (key.document.webview != owner) {
      others.push_back(key);
    } else if (Entry* entry = find(key); entry && entry->reply) {
      kept_bytes_ -= reply_bytes(*entry->reply);
    }
  }
  kept_ = std::move(others);
  std::erase_if(answered_, [owner](const Key& key) { return key.document.webview == owner; });
  auto calls = std::move(document->second.calls);
  documents_.erase(document);
  // Joined sinks settle here, once the registry no longer holds them.
  calls.clear();
}

std::size_t CallRegistry::size() const noexcept {
  std::size_t n = 0;
  for (const auto& [owner, document] : documents_) n += document.calls.size();
  return n;
}

}  // namespace talvero::bridge
