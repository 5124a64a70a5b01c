#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::bridge {

// The bridge's page scripts, embedded at build time from src/bridge/page/.
extern const std::string_view bridge_init;       // isDesktopHost, __BRIDGE_INTERNALS__
extern const std::string_view bridge_encoder;    // message encoder, inlined into the transport
extern const std::string_view bridge_transport;  // postMessage (template)
extern const std::string_view bridge_metadata;   // window and web-view labels (template)
extern const std::string_view bridge_core;       // ipc, callbacks, invoke, event dispatch
extern const std::string_view download_notice;   // the notice a download link shows

// The script world in which the "ipc" message handler is registered, so that no page
// code, in any frame, can reach the handler itself. The relay below is that world's
// only script and runs in top-level documents only: a message reaches the handler only
// from code that can dispatch events on a top-level document's window, which a frame
// of another origin cannot.
inline constexpr std::string_view bridge_world = "talvero-bridge";
inline constexpr std::string_view ipc_event = "__BRIDGE_IPC__";

// The global `ipc` object of the page's own world: its postMessage hands one text to
// the relay. The built-ins it uses are taken when the script runs, at document start,
// so that no page code can stand between the bridge and the relay.
inline constexpr std::string_view ipc_object_script =
    "(function () { const target = window; const dispatch = EventTarget.prototype.dispatchEvent; "
    "const NativeCustomEvent = CustomEvent; const createObject = Object.create; const apply = Reflect.apply; "
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
    "const init = createObject(null); init.detail = '' + x; "
    "apply(dispatch, target, [new NativeCustomEvent('__BRIDGE_IPC__', init)]) } }) }) })()";

// The relay, in the bridge's world: passes each text to the "ipc" message handler as
// [origin, text], where origin is the document's security origin ("null" when it is
// opaque: a sandboxed document, data:), read in this world, where no page code runs.
inline constexpr std::string_view ipc_relay_script =
    "(function () { const handler = window.webkit.messageHandlers['ipc']; const origin = '' + self.origin; "
    "window.addEventListener('__BRIDGE_IPC__', function (event) { "
    "if (typeof event.detail === 'string') handler.postMessage([origin, event.detail]); }); })()";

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

// The invoke keys and the origin of the platform's pages ("scheme://host[:port]", as a
// document's self.origin writes it).
struct InvokeKeys {
  std::string_view own_origin;
  std::string_view own_key;     // for the platform's pages only
  std::string_view remote_key;  // for every other document
  // For the platform's pages only, sent only in the headers of the transport's own
  // scheme requests: the key that lets the host read a request's body.
  std::string_view own_scheme_key;
};

// "scheme://host[:port]" of an absolute URL, a default port left out: what a page's
// location.origin says for it. Empty when the URL does not parse.
std::string origin_of_url(std::string_view url);

// The engine's user-content URL patterns that select the documents of `origin`
// ("scheme://host[:port]"). The engine's patterns do not name a port, so they select
// the host on every port: the transport script tells the ports apart itself.
std::vector<std::string> own_page_url_patterns(std::string_view origin);

// Which documents a set of scripts is meant for: the platform's own pages, or any other.
enum class PageKind { own, remote };

// The scripts that every web view registers, rendered once per process: the
// transport is filled in here with the invoke keys, which the object keeps in that
// script only. The copy for other documents holds only the remote key; the copy for
// the platform's pages holds all three and takes the platform's keys only in a document
// whose security origin is the platform's. The global page API scripts are borrowed and must
// outlive the object (they are embedded texts).
class BridgeScripts {
 public:
  BridgeScripts(InvokeKeys keys, std::span<const FamilyScript> families,
                std::span<const std::string_view> global_api_scripts);

  // In registration order: the ipc object, the bridge object, the transport, the
  // metadata, the core bundle, the wrapped family scripts, the global API scripts.
  std::vector<std::string> for_webview(std::string_view window_label, std::string_view webview_label,
                                       PageKind kind) const;

 private:
  std::string own_transport_;
  std::string remote_transport_;
  std::vector<std::string> families_;
  std::vector<std::string_view> global_api_scripts_;
};

}  // namespace talvero::bridge
