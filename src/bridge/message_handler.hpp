#pragma once
// The "ipc" script-message receiver's logic: the text that the page's transport hands
// to the message handler becomes an InvokeMessage, or the console script that reports
// why it could not.

#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/result.hpp"

namespace talvero::bridge {

struct HandlerMessage {
  InvokeMessage message;
  bool customProtocolIpcBlocked = false;
};

// Parses the message text. `webview_url` (the web view's current address) becomes the
// call's origin. Header entries whose name is not a header token or whose value is not
// visible ASCII are dropped; a header value that is not a string makes the text invalid.
[[nodiscard]] Result<HandlerMessage> parse_handler_message(std::string_view text,
                                                           std::string_view webview_url) noexcept;

// "console.error(<error as a JSON string>)": what the glue evaluates when parsing failed.
[[nodiscard]] std::string handler_error_script(std::string_view error_text);

}  // namespace talvero::bridge
