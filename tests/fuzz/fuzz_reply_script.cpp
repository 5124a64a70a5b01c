// Reply rendering: whatever value a command answers, the script the page evaluates
// gives back exactly that value (directly, or through the channel-data store), and
// never carries raw U+2028, U+2029 or "</script".
#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/reply_script.hpp"
#include "fuzz_support.hpp"
#include "reply_decode.hpp"
#include "reply_values.hpp"

using namespace talvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool blocked = input.ConsumeBool();
  const int kind = input.ConsumeIntegralInRange(0, 3);
  const std::string text = input.ConsumeRemainingBytesAsString();
  if (bridge::json_nesting_exceeds(text)) return 0;
  // The value: the text as JSON when it is JSON, else the text as a string.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) value = text;

  bridge::InvokeReply reply;
  switch (kind) {
    case 0: reply = bridge::InvokeReply::ok_json(value); break;
    case 1: reply = test_support::error_json(value); break;
    case 2: reply = bridge::InvokeReply::error_text(text); break;
    default: reply = bridge::InvokeReply::ok_bytes(bridge::Bytes(text.begin(), text.end())); break;
  }
  const nlohmann::json expected =
      reply.is_bytes() ? nlohmann::json(std::vector<std::uint8_t>(text.begin(), text.end()))
                       : nlohmann::json::parse(*reply.json_text());

  bridge::ChannelDataStore store;
  const bridge::DocumentRef page{1, 1};
  const std::string script =
      bridge::render_reply_script(reply, bridge::ReplyRoute{7, 8, "plugin:app|name", blocked}, store, page);
  if (const auto decoded = test_support::decode_callback_script(script)) {
    fuzz::require(decoded->id == (reply.is_ok() ? 7u : 8u));
    fuzz::require(decoded->value == expected);
    return 0;
  }
  // Otherwise the body went through the store.
  fuzz::require(reply.is_ok() && !blocked);
  fuzz::require(script == bridge::channel_fetch_script(page.token, 0, 7) && store.size() == 1);
  const auto body = store.take(page, 0);
  fuzz::require(body.has_value() && *body == reply.body);
  return 0;
}
