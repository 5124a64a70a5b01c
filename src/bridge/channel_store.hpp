#pragma once
// Bodies too large to travel inside a script wait here until the page fetches them
// with "plugin:__BRIDGE_CHANNEL__|fetch". Each body belongs to the web view it was
// stored for (its owner): only that owner can fetch it, once, and the glue drops an
// owner's bodies when its web view commits a new document, so a later page in the
// same view cannot read them and bodies that were never fetched do not pile up.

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

class ChannelDataStore {
 public:
  ChannelDataStore() = default;
  ChannelDataStore(const ChannelDataStore&) = delete;
  ChannelDataStore& operator=(const ChannelDataStore&) = delete;

  // Stores a body under the next data id (a process-wide counter from 0, wrapping at 2^32).
  std::uint32_t store(OwnerId owner, ReplyBody body);

  // Removes and returns the body, provided `owner` stored it; nothing otherwise.
  [[nodiscard]] std::optional<ReplyBody> take(OwnerId owner, std::uint32_t data_id);

  // Forgets every body stored for `owner`.
  void drop_owner(OwnerId owner);

  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry {
    OwnerId owner;
    ReplyBody body;
  };

  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
};

}  // namespace talvero::bridge
