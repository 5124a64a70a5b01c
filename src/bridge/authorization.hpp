#pragma once
// Which page may call what: classifying the caller's origin and finding the grant
// rules that let a command through.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "settings/access_grant.hpp"

namespace talvero::bridge {

struct CallOrigin {
  enum class Kind { local, remote };

  Kind kind = Kind::remote;
  std::string url;  // the calling page's URL (kept for both kinds)

  [[nodiscard]] bool is_local() const noexcept { return kind == Kind::local; }
};

// The scheme and host of the application's own address, bridge://localhost.
inline constexpr std::string_view own_scheme = "bridge";
inline constexpr std::string_view own_host = "localhost";

// The channel-data command, which the grant never refuses.
inline constexpr std::string_view channel_fetch_command = "plugin:__BRIDGE_CHANNEL__|fetch";

// Local when the URL is on bridge://localhost, or has the scheme, host and port of
// `own_pages_base` (a default port counts as no port); remote otherwise, including
// any URL that does not parse.
[[nodiscard]] CallOrigin is_local_origin(std::string_view url, std::string_view own_pages_base) noexcept;

// Where a call comes from is judged here, in two steps, for both transports.
//
// First the glue binds the call to the document committed in the calling web view:
// `message.origin` holds the origin of the frame that made the call (the scheme's
// Origin header; the message handler's calls come from the document itself). When it
// is the document's origin, the call takes the document's origin as recorded at load
// commit; otherwise it comes from a frame of another origin inside the page
// (`from_other_frame`) and keeps the frame's origin.
void bind_to_document(InvokeMessage& message, std::string_view document_origin) noexcept;

// Then the dispatcher classifies it: a call from another frame, or with the key of
// every other document, is remote whatever its origin; any other is local or remote as
// `is_local_origin` says.
[[nodiscard]] CallOrigin judge_call_origin(const InvokeMessage& message, bool remote_key,
                                           std::string_view own_pages_base) noexcept;

using GrantEntries = std::vector<const settings::CommandRule*>;  // borrowed from the grant

// The rules of `command` that match the origin and the labels; empty means none.
[[nodiscard]] GrantEntries find_grant_entries(const settings::AccessGrant& grant, std::string_view command,
                                              std::string_view window_label, std::string_view webview_label,
                                              const CallOrigin& origin) noexcept;

// The decision: the matching entries (possibly none, for the program's own commands),
// or nothing when the call is refused.
[[nodiscard]] std::optional<GrantEntries> authorize_call(const settings::AccessGrant& grant,
                                                         std::string_view command,
                                                         std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const CallOrigin& origin) noexcept;

// "Command {} not allowed by ACL".
[[nodiscard]] std::string acl_refusal_text(std::string_view command);

}  // namespace talvero::bridge
