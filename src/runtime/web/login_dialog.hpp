#pragma once
// The program's own dialog for a page's or a proxy's request for a user name and
// password (HTTP authentication), in the user's language. What the server says of
// itself (its realm) is shown as plain text, never as markup; the password is kept by
// the engine for this session only, in memory. GUI thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace talvero::runtime {

// The server's realm as the dialog shows it: control and direction-changing characters
// become spaces, invalid UTF-8 is replaced, and a long text is cut at 200 bytes with "…".
[[nodiscard]] std::string shown_realm(std::string_view realm);

// The server as the dialog names it: the host, with its port when that is not 80 or 443.
[[nodiscard]] std::string shown_server(std::string_view host, unsigned port);

// The dialog's first line: which site or proxy asks (translated).
[[nodiscard]] std::string login_prompt(std::string_view server, bool proxy);

// Answers every password request of `view` with the program's dialog.
void ask_for_logins(WebKitWebView* view);

}  // namespace talvero::runtime
