#include "bridge/page_scripts.hpp"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace talvero::bridge {

namespace {

constexpr std::string_view placeholder_prefix = "__TEMPLATE_";
constexpr std::string_view placeholder_suffix = "__";

// The transport names the system so that it knows which transport the web view
// supports, and the channel-data command, which may always try the ipc scheme.
constexpr std::string_view os_name = "linux";
constexpr std::string_view fetch_channel_data_command = "plugin:__BRIDGE_CHANNEL__|fetch";

}  // namespace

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
      if (rest.starts_with(v.name) && rest.substr(v.name.size()).starts_with(placeholder_suffix)) {
        match = &v;
        break;
      }
    }
    if (match != nullptr) {
      out.append(match->value);
      pos = hit + placeholder_prefix.size() + match->name.size() + placeholder_suffix.size();
    } else {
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

std::string json_string(std::string_view value) {
  return nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string wrap_family_script(std::string_view script) {
  std::string out;
  out.reserve(script.size() + 24);
  out.append("(function () { ").append(script).append(" })();");
  return out;
}

BridgeScripts::BridgeScripts(std::string_view invoke_key, std::span<const FamilyScript> families,
                             std::span<const std::string_view> global_api_scripts)
    : global_api_scripts_(global_api_scripts.begin(), global_api_scripts.end()) {
  const std::string key = js_string_literal(invoke_key);
  const std::string os = js_string_literal(os_name);
  const std::string fetch_command = js_string_literal(fetch_channel_data_command);
  const std::array values{
      TemplateValue{"invoke_key", key},
      TemplateValue{"os_name", os},
      TemplateValue{"fetch_channel_data_command", fetch_command},
      TemplateValue{"process_ipc_message_fn", page::bridge_encoder},
  };
  transport_ = fill_template(page::bridge_transport, values);

  families_.reserve(families.size());
  for (const FamilyScript& family : families) {
    families_.push_back(wrap_family_script(family.script));
  }
}

std::vector<std::string> BridgeScripts::for_webview(std::string_view window_label,
                                                    std::string_view webview_label) const {
  const std::string window = json_string(window_label);
  const std::string webview = json_string(webview_label);
  const std::array labels{
      TemplateValue{"window_label", window},
      TemplateValue{"webview_label", webview},
  };

  std::vector<std::string> scripts;
  scripts.reserve(5 + families_.size() + global_api_scripts_.size());
  scripts.emplace_back(ipc_object_script);
  scripts.emplace_back(page::bridge_init);
  scripts.push_back(transport_);
  scripts.push_back(fill_template(page::bridge_metadata, labels));
  scripts.emplace_back(page::bridge_core);
  scripts.insert(scripts.end(), families_.begin(), families_.end());
  scripts.insert(scripts.end(), global_api_scripts_.begin(), global_api_scripts_.end());
  return scripts;
}

std::vector<std::string> bridge_page_scripts(std::string_view invoke_key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             std::span<const FamilyScript> families,
                                             std::span<const std::string_view> global_api_scripts) {
  return BridgeScripts(invoke_key, families, global_api_scripts).for_webview(window_label, webview_label);
}

}  // namespace talvero::bridge
