#pragma once
// Bodies too large to travel inside a script wait here until the page fetches them
// with "plugin:__BRIDGE_CHANNEL__|fetch". Each body belongs to the document it was
// stored for (web view and document generation): only a call from that same document
// can fetch it, once, and a web view's bodies go with its document (document_gone), so
// a later page in the same view cannot read them and bodies that were never fetched do
// not pile up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "bridge/document.hpp"
#include "bridge/invoke.hpp"

namespace talvero::bridge {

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

  // Forgets every body stored for any document of the web view that `gone` names.
  void document_gone(const GoneDocument& gone);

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
