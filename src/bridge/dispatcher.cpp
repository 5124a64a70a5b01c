/*
 * Takes a call whose key is already judged through a fixed order of tests: key, refusal, grant,
 * then the search for a family row or the program's handler. Because the grant comes before the
 * search, a call it refuses gets the same error whether or not the command exists. `allows_body`
 * applies the first three tests ahead of time, while the body is still unread.
 */
#include "bridge/dispatcher.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "bridge/authorization.hpp"

namespace talvero::bridge {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";


// The exception's text becomes the error reply. If the handler had already answered or moved the
// sink elsewhere, the reject here does nothing.
void run_handler(const std::function<void()>& body, ReplySink& sink) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    sink.reject(e.what());
  } catch (...) {
    sink.reject("command failed");
  }
}

}  // namespace

// The command name is written as a JSON string so that whatever the page sent stays on
// that one line (a cut UTF-8 sequence becomes U+FFFD); the key is never written.
std::string key_mismatch_line(std::string_view command) {
  return "invoke key mismatch for command " + json_string_literal(command.substr(0, logged_command_bytes)) +
         ": call dropped\n";
}

void report_key_mismatch(std::string_view command) noexcept {
  try {
    const std::string line = key_mismatch_line(command);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

// "plugin:a|b|c" gives family "a" and command "b"; "plugin:a" gives family "a" and an empty
// command; "a|b" is no family and stays whole. The parts are views into `name` and must not
// outlive it.
CommandName split_command_name(std::string_view name) noexcept {
  if (!name.starts_with(plugin_prefix)) return {false, {}, name};
  std::string_view rest = name.substr(plugin_prefix.size());
  const std::size_t first = rest.find('|');
  if (first == std::string_view::npos) return {true, rest, {}};
  std::string_view command = rest.substr(first + 1);
  if (const std::size_t second = command.find('|'); second != std::string_view::npos) {
    command = command.substr(0, second);
  }
  return {true, rest.substr(0, first), command};
}

std::string plugin_not_found_text(std::string_view family) {
  return "plugin " + std::string(family) + " not found";
}

Dispatcher::Dispatcher(const settings::AccessGrant& grant, const InvokeKey& key, std::string own_pages_base,
                       const InvokeKey* remote_key)
    : grant_(grant), key_(key), remote_key_(remote_key), own_pages_base_(std::move(own_pages_base)) {}

KeyMatch Dispatcher::match_key(std::string_view candidate) const noexcept {
  if (key_.matches(candidate)) return KeyMatch::own;
  if (remote_key_ && remote_key_->matches(candidate)) return KeyMatch::remote;
  return KeyMatch::none;
}

bool Dispatcher::allows_body(const InvokeMessage& message, KeyMatch key, const CallContext& context) const noexcept {
  try {
    // Only the own key gets past this test, which is why the origin below is judged with the
    // remote flag false.
    if (key != KeyMatch::own || message.refusal) return false;
    const CallOrigin origin = judge_call_origin(message, false, own_pages_base_);
    return authorize_call(grant_, message.command, context.window_label, context.webview_label, origin).has_value();
  } catch (...) {
    // A failure while judging counts as a no, so the body stays unread.
    return false;
  }
}

bool Dispatcher::register_family(CommandFamily family) {
  for (const CommandFamily& known : families_) {
    if (known.name == family.name) return false;
  }
  // This may move the stored families, while a running dispatch holds a pointer to one of them, so
  // registration must not overlap with dispatching.
  families_.push_back(std::move(family));
  return true;
}

void Dispatcher::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

void Dispatcher::dispatch_invoke(InvokeMessage message, KeyMatch key, const CallContext& context,
                                 ReplySink sink) const noexcept {
  try {
    if (key == KeyMatch::none) {
      report_key_mismatch(message.command);
      // Without this the sink's destructor would reject the call, and the page would get a reply
      // after all.
      sink.discard();
      return;
    }
    const CallOrigin origin = judge_call_origin(message, key == KeyMatch::remote, own_pages_base_);
    if (message.refusal) {
      sink.reject(*message.refusal);
      return;
    }

    std::optional<GrantEntries> entries =
        authorize_call(grant_, message.command, context.window_label, context.webview_label, origin);
    // The views point into `message.command`, which has to stay unmoved until routing ends;
    // `make_call` copies the command and moves only the other parts.
    const CommandName name = split_command_name(message.command);
    if (!entries) {
      sink.reject(acl_refusal_text(message.command));
      return;
    }

    // Moves the body, headers and entries out, so it can serve only once per dispatch; the family
    // branch returns before the program's handler could need it.
    auto make_call = [&](std::string_view command) {
      return CommandCall{std::string(command), std::move(message.body), std::move(message.headers),
                         std::move(*entries), context};
    };

    if (name.is_family) {
      const CommandFamily* family = nullptr;
      for (const CommandFamily& candidate : families_) {
        if (candidate.name == name.family) {
          family = &candidate;
          break;
        }
      }
      if (!family) {
        sink.reject(plugin_not_found_text(name.family));
        return;
      }
      // The family's table row: the command's decoder and handler (families::command).
      const CommandRow* row = family->find(name.command);
      if (!row || !row->run) {
        sink.reject(command_not_found_text(name.command));
        return;
      }
      CommandCall call = make_call(name.command);
      // `call` and `sink` are locals of this function. A row that answers later has to move the
      // sink out and take along what it needs of the call; a sink left here still pending rejects
      // when the function returns.
      run_handler([&] { row->run(call, sink); }, sink);
      return;
    }

    bool handled = false;
    if (command_handler_) {
      CommandCall call = make_call(message.command);
      run_handler([&] { handled = command_handler_(call, sink); }, sink);
    }
    // After a handler that threw, `handled` is still false, but `run_handler` has already rejected
    // the call, so this second reject is ignored.
    if (!handled) sink.reject(command_not_found_text(message.command));
  } catch (const std::exception& e) {
    sink.reject(e.what());
  } catch (...) {
    sink.reject("dispatch failed");
  }
}

}  // namespace talvero::bridge
