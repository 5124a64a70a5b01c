#pragma once
// The "ipc" script-message receiver's logic: the text that the page's transport hands
// to the message handler becomes an InvokeMessage, or the console script that reports
// why it could not.

#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "util/result.hpp"

namespace talvero::bridge {

struct HandlerMessage {
  InvokeMessage message;
  bool customProtocolIpcBlocked = false;
};

// Parses the message text. `document_origin` (the origin of the document committed in
// the web view) becomes the call's origin. Header entries whose name is not a header
// token or whose value is not visible ASCII are dropped; a header value that is not a
// string makes the text invalid. A text longer than max_request_bytes or nested deeper
// than max_json_depth is not parsed whole: its envelope alone is read and the message
// carries the refusal, so that the page's call is answered with that error.
[[nodiscard]] util::Result<HandlerMessage> parse_handler_message(std::string_view text,
                                                                 std::string_view document_origin) noexcept;

// "console.error(<error as a JSON string>)": what the glue evaluates when parsing failed.
[[nodiscard]] std::string handler_error_script(std::string_view error_text);

}  // namespace talvero::bridge
