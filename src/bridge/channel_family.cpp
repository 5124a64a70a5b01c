/*
 * Answers the page's request for a stored body: the data id comes from a header, and the body
 * moves out of the store into the reply. The family captures the store by reference, so the store
 * must outlive it.
 */
#include "bridge/channel_family.hpp"

#include <utility>

#include "bridge/reply_script.hpp"
#include "util/text.hpp"

namespace talvero::bridge {

InvokeReply fetch_channel_data(ChannelDataStore& store, DocumentRef document, const Headers& headers) noexcept {
  try {
    const std::string* value = find_header(headers, channel_id_header);
    const std::optional<std::uint32_t> id =
        value ? parse_u32_decimal(*value) : std::optional<std::uint32_t>{};
    if (!id) return InvokeReply::error_text("missing channel id header");
    std::optional<ReplyBody> body = store.take(document, *id);
    // An unknown id, one already fetched and one stored for another document all get this same
    // text.
    if (!body) return InvokeReply::error_text("data not found");
    return InvokeReply{InvokeReply::Outcome::ok, std::move(*body)};
  } catch (...) {
    return InvokeReply::error_text("data not found");
  }
}

CommandFamily make_channel_family(ChannelDataStore& store) {
  return CommandFamily{std::string(channel_family_name),
                       {{"fetch", [&store](CommandCall& call, ReplySink& sink) {
                          sink.send(fetch_channel_data(store, call.context.document(), call.headers));
                        }}}};
}

}  // namespace talvero::bridge
