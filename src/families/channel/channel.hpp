#pragma once
// The family "__BRIDGE_CHANNEL__": its one command "fetch" hands a stored
// body to the page that it was stored for.

#include <string_view>

#include "bridge/channel_store.hpp"
#include "bridge/command.hpp"

namespace talvero::families {

inline constexpr std::string_view channel_family_name = "__BRIDGE_CHANNEL__";

// Reads Bridge-Channel-Id from `headers` and takes that body from the store for `owner`:
// JSON as a JSON reply, bytes as a raw reply; otherwise "missing channel id header" or
// "data not found".
[[nodiscard]] bridge::InvokeReply fetch_channel_data(bridge::ChannelDataStore& store, bridge::DocumentRef document,
                                             const bridge::Headers& headers) noexcept;

// The family; the store must outlive it.
[[nodiscard]] bridge::CommandFamily make_channel_family(bridge::ChannelDataStore& store);

}  // namespace talvero::families
