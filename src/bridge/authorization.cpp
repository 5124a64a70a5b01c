/*
 * Classifies the page behind a call as local or remote, then picks the grant rules that let its
 * command through. A call is first bound to its document, then judged for origin, and that origin
 * selects rules by their context. An exception on the way yields a remote origin, a foreign frame
 * or no rules.
 */
#include "bridge/authorization.hpp"

#include <algorithm>
#include <variant>

#include "util/url_pattern.hpp"

namespace talvero::bridge {
namespace {

// A rule serves one side only: one with a remote context never matches a local page, even if its
// URL pattern would, and one without never matches a remote page.
bool rule_matches_origin(const settings::CommandRule& rule, const CallOrigin& origin) {
  if (const auto* remote = std::get_if<settings::RemoteContext>(&rule.context)) {
    return !origin.is_local() && remote->url.matches(origin.url);
  }
  return origin.is_local();
}

bool any_matches(const std::vector<util::WildcardPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const util::WildcardPattern& p) { return p.matches(label); });
}

}  // namespace

CallOrigin is_local_origin(std::string_view url, std::string_view own_pages_base) noexcept {
  try {
    // Starts as remote; only the two matches below make it local.
    CallOrigin origin{CallOrigin::Kind::remote, std::string(url)};
    const std::optional<util::UrlParts> parts = util::parse_url(url);
    if (!parts) return origin;
    if (parts->scheme == own_scheme && parts->host == own_host) {
      origin.kind = CallOrigin::Kind::local;
      return origin;
    }
    const std::optional<util::UrlParts> base = util::parse_url(own_pages_base);
    // All three parts must agree: with a base on port 1420, a page of the same host on port 1421
    // stays remote.
    if (base && parts->scheme == base->scheme && parts->host == base->host && parts->port == base->port) {
      origin.kind = CallOrigin::Kind::local;
    }
    return origin;
  } catch (...) {
    return CallOrigin{};
  }
}

void bind_to_document(InvokeMessage& message, std::string_view document_origin) noexcept {
  try {
    if (util::same_origin(message.origin, document_origin)) {
      message.origin = std::string(document_origin);
    } else {
      message.from_other_frame = true;
    }
  } catch (...) {
    message.from_other_frame = true;
  }
}

CallOrigin judge_call_origin(const InvokeMessage& message, bool remote_key, std::string_view own_pages_base) noexcept {
  CallOrigin origin = is_local_origin(message.origin, own_pages_base);
  // This can only lower a local origin to remote, never raise a remote one.
  if (remote_key || message.from_other_frame) origin.kind = CallOrigin::Kind::remote;
  return origin;
}

GrantEntries find_grant_entries(const settings::AccessGrant& grant, std::string_view command,
                                std::string_view window_label, std::string_view webview_label,
                                const CallOrigin& origin) noexcept {
  try {
    if (const settings::RuleList* denied = grant.denied_rules(command)) {
      for (const settings::CommandRule& rule : *denied) {
        // A matching denial outranks the allowed rules and ignores the window and webview labels.
        if (rule_matches_origin(rule, origin)) return {};
      }
    }
    GrantEntries entries;
    if (const settings::RuleList* allowed = grant.allowed_rules(command)) {
      for (const settings::CommandRule& rule : *allowed) {
        // The origin must match, and then either label is enough; a rule with both lists empty
        // adds no entry.
        if (rule_matches_origin(rule, origin) &&
            (any_matches(rule.webviews, webview_label) || any_matches(rule.windows, window_label))) {
          // Points into the grant, which must outlive the entries.
          entries.push_back(&rule);
        }
      }
    }
    return entries;
  } catch (...) {
    return {};
  }
}

std::optional<GrantEntries> authorize_call(const settings::AccessGrant& grant, std::string_view command,
                                           std::string_view window_label, std::string_view webview_label,
                                           const CallOrigin& origin) noexcept {
  GrantEntries entries = find_grant_entries(grant, command, window_label, webview_label, origin);
  // Family commands need a rule; the program's own commands (bare names) do not.
  const bool subject_to_grant = command.starts_with("plugin:");
  // A "plugin:" command with no matching rule is refused here, while a bare name passes with an
  // empty list.
  if (subject_to_grant && command != channel_fetch_command && entries.empty()) {
    return std::nullopt;
  }
  return entries;
}

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace talvero::bridge
