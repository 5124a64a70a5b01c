/*
 * Builds the list of scripts for a web view. The constructor renders the transport template twice,
 * for own and for remote pages, and wraps the family scripts once; for_webview then copies these
 * and fills in the metadata, which depends on the labels. Values enter the templates as finished
 * JavaScript source, so strings must be quoted and escaped before fill_template sees them.
 */
#include "bridge/page_scripts.hpp"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "util/url_pattern.hpp"

namespace talvero::bridge {

namespace {

constexpr std::string_view placeholder_prefix = "__TEMPLATE_";
constexpr std::string_view placeholder_suffix = "__";

// The transport names the system so that it knows which transport the web view
// supports, and the channel-data command, which may always try the ipc scheme.
constexpr std::string_view os_name = "linux";
constexpr std::string_view fetch_channel_data_command = "plugin:__BRIDGE_CHANNEL__|fetch";

}  // namespace

// Works in a single pass, and inserted values are not scanned again, so a value that contains
// placeholder text stays as it is. With x set to 1, "a__TEMPLATE_x__b" has its hit at 1, resumes
// at 1 + 11 + 1 + 2 = 15 and gives "a1b".
std::string fill_template(std::string_view text, std::span<const TemplateValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hit = text.find(placeholder_prefix, pos);
    if (hit == std::string_view::npos) {
      break;
    }
    out.append(text, pos, hit - pos);
    const std::string_view rest = text.substr(hit + placeholder_prefix.size());
    const TemplateValue* match = nullptr;
    for (const TemplateValue& v : values) {
      // The suffix must follow the name directly, so a value named `own` does not match the
      // placeholder for `own_key`.
      if (rest.starts_with(v.name) && rest.substr(v.name.size()).starts_with(placeholder_suffix)) {
        match = &v;
        break;
      }
    }
    if (match != nullptr) {
      out.append(match->value);
      pos = hit + placeholder_prefix.size() + match->name.size() + placeholder_suffix.size();
    } else {
      // An unknown placeholder stays in the output: its prefix is copied here and the rest as
      // ordinary text. Moving past the prefix also keeps the loop from finding the same hit again.
      out.append(placeholder_prefix);
      pos = hit + placeholder_prefix.size();
    }
  }
  if (pos < text.size()) {
    out.append(text, pos);
  }
  return out;
}

std::string js_string_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      // Six characters plus the terminating null that snprintf writes; the append below leaves the
      // null out.
      std::array<char, 7> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out.append(escaped.data(), 6);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Replaces ill-formed UTF-8 with U+FFFD, where js_string_literal would pass the bytes on.
std::string json_string(std::string_view value) {
  return nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string origin_of_url(std::string_view url) {
  const std::optional<util::UrlParts> parts = util::parse_url(url);
  // A URL that does not parse or has no host yields an empty origin, which callers have to tell
  // from a real one.
  if (!parts || parts->host.empty()) return {};
  std::string origin = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) origin += ":" + parts->port;
  return origin;
}

std::vector<std::string> own_page_url_patterns(std::string_view origin) {
  const std::optional<util::UrlParts> parts = util::parse_url(origin);
  if (!parts || parts->host.empty()) return {};
  return {parts->scheme + "://" + parts->host + "/*"};
}

std::string wrap_family_script(std::string_view script) {
  std::string out;
  // The wrapper adds 21 characters, so the reserved 24 cover it. The function scope keeps a
  // script's `var` and function declarations out of the page's globals.
  out.reserve(script.size() + 24);
  out.append("(function () { ").append(script).append(" })();");
  return out;
}

BridgeScripts::BridgeScripts(InvokeKeys keys, std::span<const FamilyScript> families,
                             std::span<const std::string_view> global_api_scripts)
    : global_api_scripts_(global_api_scripts.begin(), global_api_scripts.end()) {
  // These literals carry their own quotes, because the template receives them as source text.
  const std::string origin = js_string_literal(keys.own_origin);
  const std::string own_key = js_string_literal(keys.own_key);
  const std::string remote_key = js_string_literal(keys.remote_key);
  const std::string own_scheme_key = js_string_literal(keys.own_scheme_key);
  const std::string os = js_string_literal(os_name);
  const std::string fetch_command = js_string_literal(fetch_channel_data_command);
  const std::string max_length = std::to_string(max_request_bytes);
  const std::string too_large = js_string_literal(message_too_large_text());
  const auto render = [&](std::string_view own_origin, std::string_view own, std::string_view own_scheme) {
    const std::array values{
        TemplateValue{"own_origin", own_origin},
        TemplateValue{"own_key", own},
        TemplateValue{"own_scheme_key", own_scheme},
        TemplateValue{"remote_key", remote_key},
        TemplateValue{"os_name", os},
        TemplateValue{"fetch_channel_data_command", fetch_command},
        TemplateValue{"max_message_length", max_length},
        TemplateValue{"message_too_large_text", too_large},
        TemplateValue{"process_ipc_message_fn", bridge_encoder},
    };
    return fill_template(bridge_transport, values);
  };
  own_transport_ = render(origin, own_key, own_scheme_key);
  // A bare null, not a quoted string, stands in for the origin and both own keys, so the transport
  // given to a remote page holds the remote key alone.
  remote_transport_ = render("null", "null", "null");

  families_.reserve(families.size());
  for (const FamilyScript& family : families) {
    families_.push_back(wrap_family_script(family.script));
  }
}

std::vector<std::string> BridgeScripts::for_webview(std::string_view window_label,
                                                    std::string_view webview_label, PageKind kind) const {
  // Labels are serialized as JSON strings before filling, so quotes in a label cannot end the
  // literal early.
  const std::string window = json_string(window_label);
  const std::string webview = json_string(webview_label);
  const std::array labels{
      TemplateValue{"window_label", window},
      TemplateValue{"webview_label", webview},
  };

  std::vector<std::string> scripts;
  // Five fixed scripts come ahead of the families and the global API scripts; adjust the count
  // when adding one.
  scripts.reserve(5 + families_.size() + global_api_scripts_.size());
  scripts.emplace_back(ipc_object_script);
  scripts.emplace_back(bridge_init);
  // A kind other than `own` gets the remote transport, so the own keys go out for that one value
  // alone.
  scripts.push_back(kind == PageKind::own ? own_transport_ : remote_transport_);
  scripts.push_back(fill_template(bridge_metadata, labels));
  scripts.emplace_back(bridge_core);
  scripts.insert(scripts.end(), families_.begin(), families_.end());
  scripts.insert(scripts.end(), global_api_scripts_.begin(), global_api_scripts_.end());
  return scripts;
}

}  // namespace talvero::bridge
