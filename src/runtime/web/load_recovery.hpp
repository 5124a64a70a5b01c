#pragma once
// Keeps the main web view useful when its page cannot be shown: the program's own page
// instead of the engine's error page when the platform cannot be reached or its
// certificate is refused, retries until the wanted page loads, a neutral page when
// another site fails, and a reload when the web process dies.
#include <webkit2/webkit2.h>

#include <string>

namespace talvero::runtime {

// Watches `view` for the rest of its life. `start_address` is the platform's start page:
// its origin tells the platform's pages from other sites, and it is the page to load
// again when the view dies before any page was committed.
void install_load_recovery(WebKitWebView* view, std::string start_address);

}  // namespace talvero::runtime
