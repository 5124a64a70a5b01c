// The options of a notification as a page passes them to "plugin:notification|notify":
// every field is type-checked, only title, body, icon and sound reach the desktop, and
// what reaches it is what the page gave (or the fallbacks).
#include "fuzz_support.hpp"
#include "families/notification/notification.hpp"

using namespace talvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (bridge::json_nesting_exceeds(text)) return 0;
  const nlohmann::json options = nlohmann::json::parse(text, nullptr, false);
  if (options.is_discarded()) return 0;

  const bridge::InvokeBody body(nlohmann::json{{"options", options}});
  families::ArgReader reader("notify", body);
  const families::NotificationRequest request = families::decode_notify_arguments(reader);
  const auto field = [&](const char* key) -> std::optional<std::string> {
    if (!options.is_object() || !options.contains(key) || !options[key].is_string()) return std::nullopt;
    return options[key].get<std::string>();
  };
  if (reader.failed()) {
    fuzz::require(options.is_null() ? reader.error() == "command notify missing required key options"
                                    : reader.error().starts_with("invalid args `options` for command `notify`: "));
    return 0;
  }
  // What was read is what the page gave.
  fuzz::require(options.is_object());
  fuzz::require(request.title == field("title") && request.body == field("body") && request.icon == field("icon") &&
                request.sound == field("sound"));

  const families::NotifyArguments a = families::notify_arguments(request, "talvero", std::string("Talvero"));
  fuzz::require(a.app_name == "talvero" && a.replaces_id == 0 && a.actions.empty() && a.expire_timeout == -1);
  fuzz::require(a.hints.size() <= 1 && (a.hints.empty() || a.hints.begin()->first == "sound-name"));
  if (const auto title = field("title")) fuzz::require(a.summary == *title);
  if (const auto icon = field("icon")) fuzz::require(a.app_icon == *icon);
  if (!field("icon")) fuzz::require(a.app_icon == "talvero");
  return 0;
}
