#pragma once
// The calls that each document has made, by their callback ids, for as long as the
// document lives. A call that arrives again, by either transport and at any time (the
// page's scheme fetch failed after the host had received the call and the page sent it
// again through the message handler, or page code sends a call by hand a second time),
// never runs a second time: while the first runs it joins it and gets its reply; once
// the first has answered it gets a kept copy of the reply, or `answered_before_text`.

#include <cstddef>
#include <cstdint>
#include <deque>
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

// A set of 64-bit ids in one flat table (open addressing, linear probing), at most 3/4
// full and doubled when it would be fuller: one id costs between 10.7 and 21.3 bytes
// (8 bytes a slot). Ids are placed by a hash keyed with `seed`, so that a page that
// picks its ids cannot pile them onto one run of slots without knowing the seed.
class CallIdSet {
 public:
  explicit CallIdSet(std::uint64_t seed = 0) noexcept : seed_(seed) {}

  // Adds `id`; false when it was there already.
  bool insert(std::uint64_t id);
  [[nodiscard]] bool contains(std::uint64_t id) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return size_ + (has_zero_ ? 1 : 0); }
  [[nodiscard]] std::size_t table_bytes() const noexcept { return slots_.size() * sizeof(std::uint64_t); }

 private:
  // 0 marks a free slot; the id 0 itself is kept aside in `has_zero_`.
  [[nodiscard]] std::size_t home(std::uint64_t id) const noexcept;
  void grow();

  std::uint64_t seed_;
  std::vector<std::uint64_t> slots_;  // a power of two of them, or none
  std::size_t size_ = 0;              // ids in `slots_`
  bool has_zero_ = false;
};

class CallRegistry {
 public:
  struct Key {
    DocumentRef document;
    CallbackId callback = 0;
    CallbackId error = 0;
    bool operator==(const Key&) const = default;
  };

  enum class Arrival {
    first,   // a new call: dispatch it, and report its reply with `answered`
    joined,  // the same call is still running: the sink waits for its reply here
    settled  // the same call was answered already: the sink has been answered
  };

  // Replies kept for calls that may be sent again: at most this many, this large in all.
  static constexpr std::size_t max_kept_replies = 64;
  static constexpr std::size_t max_kept_bytes = 4 * 1024 * 1024;

  // `seed` keys the hash of the id sets (see CallIdSet); the program takes a random one.
  explicit CallRegistry(std::uint64_t seed = 0) noexcept : seed_(seed) {}

  // Records a call that has arrived. For a call seen before in the same document, takes
  // the sink: it gets the first call's reply (now, or when the first call answers), or,
  // once that reply is no longer kept, `answered_before_text`.
  Arrival arrive(const Key& key, ReplySink& sink);

  // The first call of `key` answered. Joined calls get a copy of the reply. With `keep`
  // (the reply went by a transport that may lose it, so the page's bridge may send the
  // call again) a copy of the reply is kept, within the limits above. The call stays
  // remembered as answered either way, for the life of its document.
  void answered(const Key& key, const InvokeReply& reply, bool keep);

  // Forgets every call of the web view whose document has gone (it committed a new
  // document, or it is gone), and the replies kept for them. Joined calls that still
  // wait are let go (their sinks settle them).
  void document_gone(const GoneDocument& gone);

  // Calls remembered (running or answered), and of them those still running.
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] std::size_t running() const noexcept;
  [[nodiscard]] std::size_t kept_replies() const noexcept { return kept_.size(); }
  [[nodiscard]] std::size_t kept_bytes() const noexcept { return kept_bytes_; }

 private:
  struct Document {
    std::uint64_t generation = 0;
    CallIdSet seen;  // every call of the document, running or answered
    std::unordered_map<std::uint64_t, std::vector<ReplySink>> running;  // with the copies that wait
  };
  struct Kept {
    Key key;
    InvokeReply reply;
    std::size_t bytes;
  };

  void drop_oldest_kept();

  std::uint64_t seed_;
  std::unordered_map<OwnerId, Document> documents_;
  std::deque<Kept> kept_;  // oldest first; a call is answered once, so kept at most once
  std::size_t kept_bytes_ = 0;
};

}  // namespace talvero::bridge
