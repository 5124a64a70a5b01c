/*
 * Answers a page's fetch of a stored body with a single reply. The id comes from a request header,
 * the document from the call's own context.
 */
#include "families/channel/channel.hpp"

#include <utility>

#include "bridge/reply_script.hpp"
#include "util/text.hpp"

namespace talvero::families {

bridge::InvokeReply fetch_channel_data(bridge::ChannelDataStore& store, bridge::DocumentRef document, const bridge::Headers& headers) noexcept {
  try {
    const std::string* value = bridge::find_header(headers, bridge::channel_id_header);
    // A header that is present but does not parse leaves the id empty too, so it gets the same
    // reply as an absent one.
    const std::optional<std::uint32_t> id =
        value ? util::parse_u32_decimal(*value) : std::optional<std::uint32_t>{};
    if (!id) return bridge::InvokeReply::error_text("missing channel id header");
    std::optional<bridge::ReplyBody> body = store.take(document, *id);
    if (!body) return bridge::InvokeReply::error_text("data not found");
    return bridge::InvokeReply{bridge::InvokeReply::Outcome::ok, std::move(*body)};
  } catch (...) {
    // The function is noexcept, so an exception leaving it would end the program; here it becomes
    // a refusal.
    return bridge::InvokeReply::error_text("data not found");
  }
}

bridge::CommandFamily make_channel_family(bridge::ChannelDataStore& store) {
  return bridge::CommandFamily{std::string(channel_family_name),
                       {{"fetch", [&store](bridge::CommandCall& call, bridge::ReplySink& sink) {
                          sink.send(fetch_channel_data(store, call.context.document(), call.headers));
                        }}}};
}

}  // namespace talvero::families
