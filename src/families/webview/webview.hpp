#pragma once
// The family `webview`: what a page may ask about the web views of the application.
// The web views are the window family's host's (`WindowHost::webviews`).

#include <string>
#include <string_view>

#include "families/family.hpp"
#include "families/window/window.hpp"

namespace talvero::families {

// "webview {label} not found".
[[nodiscard]] std::string webview_not_found_text(std::string_view label);

// `host` must outlive the family.
[[nodiscard]] Family make_webview_family(WindowHost& host);

}  // namespace talvero::families
