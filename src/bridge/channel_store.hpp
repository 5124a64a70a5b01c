#pragma once
// Bodies too large to travel inside a script wait here until the page fetches them
// with "plugin:__BRIDGE_CHANNEL__|fetch". Each body belongs to the document it was
// stored for (web view and document generation): only a call from that same document
// can fetch it, once, and the glue drops a web view's bodies when it commits a new
// document, so a later page in the same view cannot read them and bodies that were
// never fetched do not pile up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "bridge/invoke.hpp"

namespace talvero::bridge {

// Opaque id of a web view, chosen by the glue.
using OwnerId = std::uint64_t;

// One document: the web view's id and the view's document generation (the number of
// documents it had committed when the document came), and the token that the page's
// bridge drew for that document when it was installed, as the call carried it (0: none).
// Every script delivered for the document names the token, and the page's bridge runs
// it only in the document that drew it: a navigation can overtake any script the host
// sends, but not that check.
struct DocumentRef {
  OwnerId webview = 0;
  std::uint64_t generation = 0;
  std::uint64_t token = 0;
  bool operator==(const DocumentRef&) const = default;
};

class ChannelDataStore {
 public:
  ChannelDataStore() = default;
  ChannelDataStore(const ChannelDataStore&) = delete;
  ChannelDataStore& operator=(const ChannelDataStore&) = delete;

  // Stores a body under the next data id (a process-wide counter, wrapping at 2^32).
  // An id that is still taken after the counter wrapped is skipped, never overwritten.
  std::uint32_t store(DocumentRef document, ReplyBody body);

  // Removes and returns the body, provided it was stored for `document`; nothing otherwise.
  [[nodiscard]] std::optional<ReplyBody> take(DocumentRef document, std::uint32_t data_id);

  // Forgets every body stored for any document of the web view `owner`.
  void drop_owner(OwnerId owner);

  [[nodiscard]] std::size_t size() const;

  // Moves the id counter (tests reach the wrap without storing 2^32 bodies).
  void set_next_id(std::uint32_t id) noexcept { next_id_.store(id, std::memory_order_relaxed); }

 private:
  struct Entry {
    DocumentRef document;
    ReplyBody body;
  };

  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
};

}  // namespace talvero::bridge
