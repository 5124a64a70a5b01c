/*
 * Translates between plain scheme requests and the dispatcher's messages. build_invoke_from_scheme
 * checks method, web view, content type, key, origin, callback ids and body in that order, and the
 * first failure becomes the response; only a request that passes them all yields a message.
 * scheme_response_from_reply handles the way back. The header helpers report a problem through a
 * shared failure text, which the caller must test after each lookup.
 */
#include "bridge/scheme_request.hpp"

#include <utility>

#include "util/text.hpp"
#include "util/url_pattern.hpp"

namespace talvero::bridge {
namespace {

constexpr std::string_view octet_stream = "application/octet-stream";
constexpr std::string_view application_json = "application/json";

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// Reads a token at `i`; returns its length (0 when there is none).
std::size_t token_length(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && is_tchar(text[j])) ++j;
  return j - i;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Cross-origin page code can read only a few response headers by default. Exposing Bridge-Response
// lets it tell a command's error from a success, since both come with status 200.
Headers cors_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Bridge-Response"}};
}

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse response{status, cors_headers(), to_bytes(text)};
  response.headers.emplace_back("Content-Type", "text/plain");
  return response;
}

// A header that must be present and hold visible ASCII. Sets `failure` otherwise.
const std::string* required_text_header(const Headers& headers, std::string_view name,
                                        std::string_view missing, std::string_view not_text,
                                        std::optional<std::string>& failure) {
  // The result is null exactly when this call sets failure. A good header does not clear an
  // earlier failure, so callers stop at the first one.
  const std::string* value = find_header(headers, name);
  if (!value) {
    failure = std::string(missing);
  } else if (!util::is_visible_ascii(*value)) {
    failure = std::string(not_text);
    value = nullptr;
  }
  return value;
}

// Returns no id only with failure set, for a missing, unreadable or non-numeric header alike; the
// caller relies on this when it dereferences the result.
std::optional<CallbackId> callback_header(const Headers& headers, std::string_view name,
                                          std::string_view label, std::optional<std::string>& failure) {
  const std::string missing = "missing " + std::string(name) + " header";
  const std::string prefix = "Bridge " + std::string(label) + " header value must be ";
  const std::string* value = required_text_header(headers, name, missing, prefix + "a string", failure);
  if (!value) return std::nullopt;
  const std::optional<std::uint32_t> id = util::parse_u32_decimal(*value);
  if (!id) failure = prefix + "a numeric string";
  return id;
}

}  // namespace

// For " Application/JSON; charset=utf-8" the type starts at 1, the slash is at 12 and the subtype
// ends at 17, which gives "application/json". Parameters are dropped from the result but still
// checked to the end, so one malformed parameter rejects the whole value.
std::optional<std::string> media_type_essence(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && is_ows(value[i])) ++i;
  const std::size_t type_len = token_length(value, i);
  if (type_len == 0) return std::nullopt;
  const std::size_t slash = i + type_len;
  if (slash >= value.size() || value[slash] != '/') return std::nullopt;
  const std::size_t subtype_len = token_length(value, slash + 1);
  if (subtype_len == 0) return std::nullopt;
  const std::size_t end = slash + 1 + subtype_len;
  std::string essence = to_lower(value.substr(i, end - i));

  i = end;
  while (true) {
    while (i < value.size() && is_ows(value[i])) ++i;
    if (i == value.size()) return essence;
    if (value[i] != ';') return std::nullopt;
    ++i;
    while (i < value.size() && is_ows(value[i])) ++i;
    // The ';' is left for the next round to consume, so "a/b;;" and "a/b; " are both accepted.
    if (i == value.size() || value[i] == ';') continue;  // empty parameter
    const std::size_t name_len = token_length(value, i);
    if (name_len == 0) return std::nullopt;
    i += name_len;
    // No space may stand before or after the '=': "a/b;x =1" is refused.
    if (i == value.size() || value[i] != '=') return std::nullopt;
    ++i;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
        // control characters below.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\') {
          if (i + 1 == value.size()) return std::nullopt;
          // Skips the escaped character unseen, so an escaped quote does not close the string.
          i += 2;
          continue;
        }
        if (c != '\t' && (c < 0x20 || c == 0x7F)) return std::nullopt;
        ++i;
      }
      if (!closed) return std::nullopt;
    } else {
      const std::size_t value_len = token_length(value, i);
      // An empty value is allowed only in quotes: "a/b;x=" fails here, while a pair of quotes with
      // nothing between them passes above.
      if (value_len == 0) return std::nullopt;
      i += value_len;
    }
  }
}

SchemeOutcome build_invoke_from_scheme(SchemeRequest request, bool caller_webview_found) noexcept {
  try {
    if (request.method == "OPTIONS") {
      SchemeResponse response{200, cors_headers(), {}};
      response.headers.emplace_back("Access-Control-Allow-Headers", "*");
      return response;
    }
    if (request.method != "POST") {
      return text_response(405, "only POST and OPTIONS are allowed");
    }
    if (!caller_webview_found) {
      return text_response(500, "failed to acquire webview reference");
    }

    InvokeMessage message;
    std::string_view path = request.path;
    // Only one slash is removed, and before decoding, so "/a%2Fb" becomes the command "a/b".
    // Decoded bytes need not be UTF-8, hence the lossy conversion after it.
    if (path.starts_with('/')) path.remove_prefix(1);
    message.command = util::utf8_lossy(util::percent_decode(path));

    // A missing or unreadable Content-Type leaves this default and the body is taken as raw bytes;
    // one that is readable but malformed is refused.
    std::string content_type(octet_stream);
    if (const std::string* value = find_header(request.headers, "Content-Type");
        value && util::is_visible_ascii(*value)) {
      std::optional<std::string> essence = media_type_essence(*value);
      if (!essence) return text_response(500, "unknown content type");
      content_type = std::move(*essence);
    }

    std::optional<std::string> failure;
    const std::string* key =
        required_text_header(request.headers, "Bridge-Invoke-Key", "missing Bridge-Invoke-Key header",
                             "Bridge invoke key header value must be a string", failure);
    if (failure) return text_response(500, *failure);
    message.invoke_key = *key;

    const std::string* origin = required_text_header(request.headers, "Origin", "missing Origin header",
                                                     "Origin header value must be a string", failure);
    if (failure) return text_response(500, *failure);
    if (!util::parse_url(*origin)) {
      return text_response(500, "Origin header is not a valid URL");
    }
    message.origin = *origin;

    const auto callback = callback_header(request.headers, "Bridge-Callback", "callback", failure);
    if (failure) return text_response(500, *failure);
    const auto error = callback_header(request.headers, "Bridge-Error", "error", failure);
    if (failure) return text_response(500, *failure);
    // Both ids are present here, because each lookup without one has already returned its failure.
    message.callback = *callback;
    message.error = *error;
    if (const std::string* token = find_header(request.headers, document_token_header)) {
      message.document_token = parse_document_token(*token);
    }

    // Tested before the body is used, because the flag means that only part of it was read. A body
    // of exactly max_request_bytes passes.
    if (request.body_too_large || request.body.size() > max_request_bytes) {
      return text_response(500, body_too_large_text());
    }
    if (content_type == octet_stream) {
      message.body = std::move(request.body);
    } else if (content_type == application_json) {
      if (request.body.empty()) {
        message.body = nlohmann::json::object();
      } else {
        const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        if (json_nesting_exceeds(text)) return text_response(500, json_too_deep_text());
        // Caught here so that the parser's own message reaches the page; the outer handler would
        // answer with an empty body.
        try {
          message.body = parse_json_lenient(text);
        } catch (const nlohmann::json::exception& e) {
          return text_response(500, e.what());
        }
      }
    } else {
      return text_response(500, "content type " + content_type + " is not implemented");
    }

    // Moved last, since the header lookups above read from request.headers.
    message.headers = std::move(request.headers);
    return message;
  } catch (...) {
    return SchemeResponse{500, cors_headers(), {}};
  }
}

SchemeResponse scheme_response_from_reply(InvokeReply reply) noexcept {
  try {
    SchemeResponse response{200, cors_headers(), {}};
    if (const std::string* json = reply.json_text()) {
      response.headers.emplace_back("Content-Type", application_json);
      response.body = to_bytes(*json);
    } else {
      response.headers.emplace_back("Content-Type", octet_stream);
      // Moves the bytes out of the reply, so a large body is not copied.
      response.body = std::get<Bytes>(std::move(reply.body));
    }
    response.headers.emplace_back("Bridge-Response", reply.is_ok() ? "ok" : "error");
    return response;
  } catch (...) {
    return SchemeResponse{500, {}, {}};
  }
}

}  // namespace talvero::bridge
