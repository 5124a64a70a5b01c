#pragma once
// What the fuzz targets share: a dispatcher with the program's grant and key, the real
// built-in and channel families, and families that read their arguments the way command
// families do. Every call must be answered at most once, and every script the host
// builds for a page (channel messages, listener records, events) must hold page text
// escaped.
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "families/channel/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "families/notification/notification.hpp"
#include "families/registry.hpp"
#include "families/shell/shell.hpp"
#include "command_names.hpp"
#include "stand_in_hosts.hpp"

namespace talvero::fuzz {

inline void require(bool condition) {
  if (!condition) std::abort();
}

// No line terminator that would end a string literal, no "</" that could end a script.
inline bool script_safe(std::string_view script) {
  return script.find("\xE2\x80\xA8") == std::string_view::npos &&
         script.find("\xE2\x80\xA9") == std::string_view::npos && script.find("</") == std::string_view::npos;
}

using test_support::FixedWindows;
using test_support::inert_image_codec;
using test_support::InertMenus;
using test_support::InertTrays;

class Host {
 public:
  Host() : grant_(program_grant()), key_(bridge::InvokeKey::from_bytes(key_bytes())),
           dispatcher_(grant_, key_, "https://app.talvero.be") {
    // The desktop services stand in as families that read arguments; the built-in
    // families are the real ones.
    dispatcher_.register_family(reading_family(
        "shell", test_support::command_names(families::make_shell_family(families::OpenRule::standard(), nullptr, nullptr).record())));
    dispatcher_.register_family(reading_family("notification", test_support::command_names(families::make_notification_family({}).record())));
    for (const families::Family& family : families::builtin_families(families::FamilyHosts{
             .identity = {"Talvero", "1.0.0", "com.talvero.desktop", std::string(families::bridge_version),
                          std::nullopt},
             .state = state_,
             .windows = windows_,
             .paths = {.environment = [] { return families::PathEnvironment{.home = "/home/u"}; },
                       .cwd = [] { return std::string("/work"); }},
             .event_glue = {.evaluate_in_caller = [](const bridge::CallContext&, std::string script) {
                              require(script_safe(script));
                              return true;
                            },
                            .after_unlisten = {}},
             .image_codec = inert_image_codec(),
             .menus = menus_,
             .trays = trays_,
             .channels = [this](bridge::DocumentRef document, bridge::CallbackId id) {
               return channels_.open(document, id);
             },
         })) {
      dispatcher_.register_family(family.record());
    }
    state_.events.set_delivery([](bridge::DocumentRef, std::string script) { require(script_safe(script)); });
    dispatcher_.register_family(families::make_channel_family(store_));
    dispatcher_.set_command_handler([](bridge::CommandCall& call, bridge::ReplySink& sink) {
      if (call.command != "open_downloads_folder") return false;
      sink.resolve(nullptr);
      return true;
    });
  }

  [[nodiscard]] std::string key_text() const { return std::string(key_.text_for_transport_script()); }
  bridge::ChannelDataStore& store() { return store_; }
  families::PageState& state() { return state_; }

  // Dispatches and checks that at most one reply came, and one unless the key was wrong.
  std::optional<bridge::InvokeReply> dispatch(bridge::InvokeMessage message, bridge::DocumentRef document = {1, 1}) {
    const bool right_key = key_.matches(message.invoke_key);
    int replies = 0;
    std::optional<bridge::InvokeReply> reply;
    const auto key_match = dispatcher_.match_key(message.invoke_key);
    dispatcher_.dispatch_invoke(std::move(message), key_match, {"main", "main", document.webview, document.generation},
                                bridge::ReplySink([&](bridge::InvokeReply r) {
                                  ++replies;
                                  reply = std::move(r);
                                }));
    require(replies == (right_key ? 1 : 0));
    return reply;
  }

 private:
  // Built once: a target may make a host for each input.
  static const settings::AccessGrant& program_grant() {
    static const settings::AccessGrant grant = settings::build_access_grant();
    return grant;
  }

  static std::array<std::uint8_t, 16> key_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
  }

  // Offers the commands of the real family of that name; each reads a few named
  // arguments, copies the body, and answers with what it read.
  static bridge::CommandFamily reading_family(std::string name, const std::vector<std::string>& commands) {
    bridge::CommandFamily family{std::move(name), {}};
    for (const std::string& command : commands) {
      family.commands.push_back({command, [](bridge::CommandCall& call, bridge::ReplySink& sink) {
                                   nlohmann::json answer = nlohmann::json::object();
                                   families::ArgReader reader(call.command, call.body);
                                   for (const char* key : {"label", "value", "options", "rid"}) {
                                     if (auto argument = reader.optional<nlohmann::json>(key))
                                       answer[key] = std::move(*argument);
                                   }
                                   if (call.command == "drop") return;  // settles through the dropped sink
                                   if (call.command == "fail") throw std::runtime_error("failed");
                                   sink.resolve(answer);
                                 }});
    }
    return family;
  }

  const settings::AccessGrant& grant_;
  const bridge::InvokeKey key_;
  bridge::ChannelDataStore store_;
  bridge::ChannelTable channels_{store_, [](bridge::DocumentRef) {
                                   return [](std::string script) { require(script_safe(script)); };
                                 }};
  InertMenus menus_;  // outlive the pages' menus in state_
  InertTrays trays_;
  families::PageState state_;
  FixedWindows windows_;
  bridge::Dispatcher dispatcher_;
};

}  // namespace talvero::fuzz
