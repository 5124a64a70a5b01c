#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page scripts of the bridge, embedded at build time from src/bridge/page/.
namespace talvero::page {
extern const std::string_view bridge_init;       // isDesktopHost, __BRIDGE_INTERNALS__
extern const std::string_view bridge_encoder;    // message encoder, inlined into the transport
extern const std::string_view bridge_transport;  // postMessage (template)
extern const std::string_view bridge_metadata;   // window and web-view labels (template)
extern const std::string_view bridge_core;       // ipc, callbacks, invoke, event dispatch
extern const std::string_view family_path;       // family script of `path`
extern const std::string_view family_event;      // family script of `event`: unregisterListener
extern const std::string_view family_window;     // family script of `window`: drag areas
extern const std::string_view api_core;          // __BRIDGE__ with its core and app namespaces
extern const std::string_view family_shell;      // family script of `shell`: new-window links
extern const std::string_view api_shell;         // the `shell` member of __BRIDGE__
}  // namespace talvero::page

namespace talvero::bridge {

// The global `ipc` object through which the page reaches the "ipc" message handler.
inline constexpr std::string_view ipc_object_script =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
    "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })";

// One placeholder of a page-script template, written `__TEMPLATE_<name>__` in the
// template; `value` is JavaScript source put in its place as it stands.
struct TemplateValue {
  std::string_view name;
  std::string_view value;
};

// Fills the placeholders of `text` in one pass, so that a filled-in value is never
// read as a placeholder itself. Placeholders without a value stay as they are.
std::string fill_template(std::string_view text, std::span<const TemplateValue> values);

// `value` as a double-quoted JavaScript string literal.
std::string js_string_literal(std::string_view value);

// `value` as a JSON string, which is also a JavaScript string literal; invalid
// UTF-8 becomes replacement characters.
std::string json_string(std::string_view value);

// A family's page script, in the registration order of the families.
struct FamilyScript {
  std::string_view family;
  std::string_view script;
};

// "(function () { " + script + " })();": a family script must therefore not end
// inside a line comment.
std::string wrap_family_script(std::string_view script);

// The scripts that every web view registers, rendered once per process: the
// transport is filled in here with the invoke key, which the object keeps in that
// script only. The global page API scripts are borrowed and must outlive the object
// (they are embedded texts).
class BridgeScripts {
 public:
  BridgeScripts(std::string_view invoke_key, std::span<const FamilyScript> families,
                std::span<const std::string_view> global_api_scripts);

  // In registration order: the ipc object, the bridge object, the transport, the
  // metadata, the core bundle, the wrapped family scripts, the global API scripts.
  std::vector<std::string> for_webview(std::string_view window_label,
                                       std::string_view webview_label) const;

 private:
  std::string transport_;
  std::vector<std::string> families_;
  std::vector<std::string_view> global_api_scripts_;
};

// BridgeScripts(invoke_key, families, global_api_scripts).for_webview(window_label, webview_label).
std::vector<std::string> bridge_page_scripts(std::string_view invoke_key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             std::span<const FamilyScript> families,
                                             std::span<const std::string_view> global_api_scripts);

}  // namespace talvero::bridge
