#pragma once
// The `ipc` scheme receiver's logic: a plain request becomes either an immediate
// response or an InvokeMessage for the dispatcher, and an InvokeReply becomes the
// response that finishes the request. The WebKit glue only converts to and from these.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/invoke.hpp"

namespace talvero::bridge {

struct SchemeRequest {
  std::string method;
  std::string path;  // the request URL's path, still percent-encoded
  Headers headers;
  Bytes body;
  // The glue stopped reading the body past max_request_bytes.
  bool body_too_large = false;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // Content-Type included when there is one
  Bytes body;
};

// An immediate response (preflight, refusal, malformed request) or a call to dispatch.
using SchemeOutcome = std::variant<SchemeResponse, InvokeMessage>;

// `caller_webview_found`: whether the glue found the web view that made the request.
// The message's origin is the Origin header, the calling frame's; the glue then binds
// the call to the committed document (`bind_to_document`).
[[nodiscard]] SchemeOutcome build_invoke_from_scheme(SchemeRequest request,
                                                     bool caller_webview_found) noexcept;

// The response that carries a reply back to the page.
[[nodiscard]] SchemeResponse scheme_response_from_reply(InvokeReply reply) noexcept;

// The "type/subtype" of a media-type header value, lower case; nothing when the value
// is not a media type (tokens, '/', then optional ";name=value" parameters).
[[nodiscard]] std::optional<std::string> media_type_essence(std::string_view value);

}  // namespace talvero::bridge
