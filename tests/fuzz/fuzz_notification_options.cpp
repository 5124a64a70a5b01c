// The options of a notification as a page passes them to "plugin:notification|notify":
// every field is type-checked, only title, body, icon and sound reach the desktop, and
// what reaches it is what the page gave (or the fallbacks).
#include <cstdio>
#include <cstring>

#include "families/notification/notification.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

namespace {

// What a page's `new Date(ms).toJSON()` gives: "YYYY-MM-DDTHH:mm:ss.sssZ" for the years 0
// to 9999, a sign and six digits for the year beyond.
std::string javascript_date(std::int64_t ms) {
  constexpr std::int64_t day_ms = 86'400'000;
  std::int64_t days = ms / day_ms, rest = ms % day_ms;
  if (rest < 0) {
    rest += day_ms;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2);
  char text[40];
  const char* year_format = year >= 0 && year <= 9999 ? "%04lld" : year < 0 ? "-%06lld" : "+%06lld";
  int at = std::snprintf(text, sizeof text, year_format, static_cast<long long>(year < 0 ? -year : year));
  std::snprintf(text + at, sizeof text - at, "-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(rest / 3'600'000), static_cast<long long>(rest / 60'000 % 60),
                static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every date a page's Date encodes is taken: a time from the first bytes, anywhere in
  // the 8.64e15 ms either side of 1970 that a Date holds.
  if (size >= sizeof(std::int64_t)) {
    std::int64_t ms = 0;
    std::memcpy(&ms, data, sizeof ms);
    ms %= 8'640'000'000'000'001;
    const bridge::InvokeBody at(
        nlohmann::json{{"options", {{"schedule", {{"at", {{"date", javascript_date(ms)}}}}}}}});
    families::ArgReader date_reader("notify", at);
    (void)families::decode_notify_arguments(date_reader);
    fuzz::require(!date_reader.failed());
  }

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
  // A date or address was checked whole: none that was taken holds a NUL.
  const auto no_nul = [](const nlohmann::json& value) {
    return !value.is_string() || value.get_ref<const std::string&>().find('\0') == std::string::npos;
  };
  const auto date = nlohmann::json::json_pointer("/schedule/at/date");
  fuzz::require(!options.contains(date) || no_nul(options[date]));
  if (options.contains("attachments") && options["attachments"].is_array()) {
    for (const auto& attachment : options["attachments"]) fuzz::require(no_nul(attachment.value("url", "")));
  }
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
