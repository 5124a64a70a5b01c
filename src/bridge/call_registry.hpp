#pragma once
// The calls that each document has made, by their callback ids, for as long as the
// document lives. A call that arrives again (the page's scheme fetch failed after the
// host had received the call, and the page sent it again through the message handler)
// joins the first instead of running a second time: it gets the first call's reply.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/channel_store.hpp"
#include "bridge/command.hpp"
#include "bridge/invoke.hpp"

namespace talvero::bridge {

// The error that settles a call sent again after its reply had gone and was no longer
// kept.
inline constexpr std::string_view answered_before_text = "the call has been answered already";

class CallRegistry {
 public:
  struct Key {
    DocumentRef document;
    CallbackId callback = 0;
    CallbackId error = 0;
  };

  enum class Arrival {
    first,   // a new call: dispatch it, and report its reply with `answered`
    joined,  // the same call is still running: the sink waits for its reply here
    settled  // the same call was answered already: the sink has been answered
  };

  // Replies kept for calls that may be sent again: at most this many, this large in all.
  static constexpr std::size_t max_kept_replies = 64;
  static constexpr std::size_t max_kept_bytes = 4 * 1024 * 1024;
  // Answered calls that may be sent again that are remembered (a copy of an older one
  // would run again): a page sends a call again only when its fetch fails, which is
  // about when the answer comes.
  static constexpr std::size_t max_answered = 4096;

  // Records a call that has arrived. For a call seen before in the same document, takes
  // the sink: it gets the first call's reply (now, or when the first call answers).
  Arrival arrive(const Key& key, ReplySink& sink);

  // The first call of `key` answered. Joined calls get a copy of the reply. With `keep`
  // (the reply went by a transport that may lose it, so the page may send the call
  // again) the call is remembered as answered and a copy of the reply is kept, within
  // the limits above; otherwise the call is forgotten.
  void answered(const Key& key, const InvokeReply& reply, bool keep);

  // Forgets every call of a web view (it committed a new document, or it is gone).
  // Joined calls that still wait are let go (their sinks settle them).
  void forget(OwnerId owner);

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] std::size_t kept_bytes() const noexcept { return kept_bytes_; }

 private:
  struct Entry {
    bool answered = false;
    std::vector<ReplySink> joined;
    std::optional<InvokeReply> reply;
  };
  struct Document {
    std::uint64_t generation = 0;
    std::unordered_map<std::uint64_t, Entry> calls;
  };

  Entry* find(const Key& key);
  void drop_kept(const Key& kept);  // the oldest kept reply

  std::unordered_map<OwnerId, Document> documents_;
  std::deque<Key> kept_;      // oldest first
  std::deque<Key> answered_;  // oldest first
  std::size_t kept_bytes_ = 0;
};

}  // namespace talvero::bridge
