/*
 * Answers a page's questions about web views from the list the host gives, asked for anew on each
 * command so that nothing is cached here. A view is picked by label, and its bounds go out through
 * the window family's `to_json`; a label that no view bears is rejected with the not-found text.
 * The handlers hold the host by reference, so it has to live as long as they do.
 */
#include "families/webview/webview.hpp"

#include <optional>
#include <utility>

namespace talvero::families {

std::string webview_not_found_text(std::string_view label) {
  return "webview " + std::string(label) + " not found";
}

namespace {

// Every command takes an optional `label`; the default is the caller's own.
struct LabelArgs {
  std::optional<std::string> label;
};
LabelArgs decode_label(ArgReader& r) { return {r.optional<std::string>("label")}; }

}  // namespace

Family make_webview_family(WindowHost& host) {
  // The web view of `label`, or of the caller.
  auto find = [&host](const std::optional<std::string>& label, const CommandCall& call) -> std::optional<WebviewInfo> {
    // Only an absent label falls back to the caller's own web view; a label that is present but
    // empty is looked up as it stands.
    const std::string wanted = label.value_or(call.context.webview_label);
    // `webviews()` returns a vector by value that lives until the loop ends, so moving an element
    // out of it leaves the host's own data untouched.
    for (WebviewInfo& view : host.webviews())
      if (view.label == wanted) return std::move(view);
    return std::nullopt;
  };
  return Family(
      "webview",
      {
          command("get_all_webviews",
                  [&host](const CommandCall&, ReplySink& sink) {
                    // Made an array from the start, so that without any web view the answer is []
                    // and not null.
                    json all = json::array();
                    for (const WebviewInfo& view : host.webviews())
                      all.push_back({{"label", view.label}, {"windowLabel", view.window_label}});
                    sink.resolve(all);
                  }),
          command("webview_position", decode_label,
                  [find](LabelArgs a, const CommandCall& call, ReplySink& sink) {
                    const auto view = find(a.label, call);
                    if (!view) return sink.reject(webview_not_found_text(a.label.value_or(call.context.webview_label)));
                    sink.resolve(to_json(view->bounds.position));
                  }),
          command("webview_size", decode_label,
                  [find](LabelArgs a, const CommandCall& call, ReplySink& sink) {
                    const auto view = find(a.label, call);
                    if (!view) return sink.reject(webview_not_found_text(a.label.value_or(call.context.webview_label)));
                    sink.resolve(to_json(view->bounds.size));
                  }),
          // Developer tools stay off in this program, whatever a setting says.
          command("internal_toggle_devtools", [](const CommandCall&, ReplySink& sink) { sink.resolve(nullptr); }),
      });
}

}  // namespace talvero::families
