/*
 * Turns a page's notify call into the arguments of a desktop notification and builds the command
 * family that answers such calls. Decoding copies four text options into a NotificationRequest and
 * checks the type or shape of the others it knows; the first fault is left in the reader and
 * yields an empty request. The family's handlers then move the reply sink to a worker, where
 * notify resolves the call before it builds the arguments and passes them to the service's show
 * function. The service sits behind one shared pointer to const, so handlers and queued tasks
 * share it without changing it.
 */
#include "families/notification/notification.hpp"

#include <glib.h>

#include <array>
#include <limits>
#include <memory>
#include <utility>

#include "bridge/page_scripts.hpp"
#include "families/embedded.hpp"
#include "util/text.hpp"

namespace talvero::families {

namespace {

// ---- decoding -------------------------------------------------------------------

using Field = FieldReader::Field;

constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// The number of days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the end of its year; January and February
  // belong to the year before.
  year -= month <= 2;
  // Division truncates toward zero, so 399 is taken off a negative year first to round down: year
  // -1 gives era -1, which keeps year_of_era within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Gives the day counted from 1 March. The term with 153 yields the days before each month: 0 for
  // March, 31 for April, 306 for January.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // A 400-year era has 146097 days, and 719468 shifts the count to 1970. For 1970-01-01 the year
  // becomes 1969, the era 4, year_of_era 369 and day_of_era 135080, so 584388 + 135080 - 719468 is
  // 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The value of `count` ASCII digits at the front of `text`, which it consumes.
std::optional<unsigned> digits(std::string_view& text, std::size_t count) {
  // Too little text or a character that is no digit gives nullopt and leaves the text as it was,
  // since the prefix is removed only after the whole loop has succeeded.
  if (text.size() < count) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

// Removes the character only when it is the next one, so a failed attempt can be followed by
// another, as with the two signs of a year.
bool consume(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The month must be 1 to 12, because it indexes the table; is_javascript_date tests the month
// before it calls this. Negative years work too, as the leap rule only compares remainders with
// zero.
unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : days[month - 1];
}

// Whether `text` is what a JavaScript Date encodes to JSON (its toISOString):
// "YYYY-MM-DDTHH:mm:ss.sssZ" for the years 0 to 9999, "+YYYYYY-..." and "-YYYYYY-..."
// beyond them, within the 8.64e15 milliseconds either side of 1970 that a Date holds.
bool is_javascript_date(std::string_view text) {
  // Noted before parsing, because consume takes the sign off the text.
  const bool before_year_0 = text.starts_with('-');
  // The conditional applies to the whole "or": with either sign the year has six digits, without
  // one it has four.
  const std::optional<unsigned> year =
      consume(text, '+') || consume(text, '-') ? digits(text, 6) : digits(text, 4);
  if (!year || (before_year_0 && *year == 0)) return false;  // "-000000" is no year
  std::optional<unsigned> month, day, hour, minute, second, millisecond;
  // Each step eats its part of the text and the first failure stops the chain. The assignments
  // test whether an optional holds a value, not whether the number is nonzero, so an hour of "00"
  // passes. Ending on empty text refuses anything after the Z.
  const bool shaped = consume(text, '-') && (month = digits(text, 2)) && consume(text, '-') &&
                      (day = digits(text, 2)) && consume(text, 'T') && (hour = digits(text, 2)) &&
                      consume(text, ':') && (minute = digits(text, 2)) && consume(text, ':') &&
                      (second = digits(text, 2)) && consume(text, '.') && (millisecond = digits(text, 3)) &&
                      consume(text, 'Z') && text.empty();
  if (!shaped) return false;
  const std::int64_t y = before_year_0 ? -std::int64_t{*year} : std::int64_t{*year};
  // The month is tested first, so that days_in_month is only reached with a month it can look up.
  // The fields are unsigned, so hour, minute and second need just an upper bound.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(y, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return false;
  }
  // The time of day stays below 86400 seconds and fits an unsigned int; it is widened before it
  // becomes milliseconds. 1970-01-02T00:00:01.500Z gives 86400000 + 1000 + 500 = 86401500.
  const std::int64_t ms = days_from_civil(y, *month, *day) * 86'400'000 +
                          ((*hour * 60 + *minute) * 60 + *second) * std::int64_t{1000} + *millisecond;
  constexpr std::int64_t date_range = 8'640'000'000'000'000;
  return ms >= -date_range && ms <= date_range;
}

// A date-time as a JavaScript date encodes to JSON ("2026-12-15T09:30:00.000Z"), any
// year a Date holds; other ISO 8601 forms for the years 1 to 9999.
void read_date(FieldReader& r, const Field& f) {
  if (!r.string(f)) return;
  const std::string& text = f.value->get_ref<const std::string&>();
  // GLib would stop reading at a NUL and could accept just the front of the text, so text that
  // holds one goes straight to the error.
  if (text.find('\0') == std::string::npos) {
    if (is_javascript_date(text)) return;
    GTimeZone* utc = g_time_zone_new_utc();
    // UTC stands in for a missing offset. The parsed value itself is not kept: the read only
    // decides whether the text is a date-time.
    GDateTime* parsed = g_date_time_new_from_iso8601(text.c_str(), utc);
    g_time_zone_unref(utc);
    if (parsed) return g_date_time_unref(parsed);
  }
  r.invalid_value(f, "expected a date-time, found " + f.value->dump());
}

void read_absolute_url(FieldReader& r, const Field& f) {
  if (!r.string(f)) return;
  const std::string& text = f.value->get_ref<const std::string&>();
  // Checked whole: GLib reads a C string, which would end at a NUL.
  if (text.find('\0') == std::string::npos &&
      g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr))
    return;
  r.invalid_value(f, "expected an absolute URL, found " + f.value->dump());
}

// Calls read(r, item) for the items in order and stops after the first one that fails, so later
// items cannot add to the error.
template <class Read>
void read_array_of(FieldReader& r, const Field& f, Read read) {
  if (!r.array(f)) return;
  for (std::size_t i = 0; i < f.value->size() && !r.failed(); ++i) read(r, f.item(i));
}

// Both members are required, and the url must be absolute; nothing is stored.
void read_attachment(FieldReader& r, const Field& f) {
  if (!r.object(f)) return;
  if (const Field id = f.member("id"); r.required(id)) r.string(id);
  if (const Field url = f.member("url"); r.required(url)) read_absolute_url(r, url);
}

constexpr std::array<std::string_view, 8> every_kinds{"year", "month", "twoWeeks", "week",
                                                      "day",  "hour",  "minute",   "second"};

// The kind is compared without regard to ASCII case, so "twoweeks" counts as "twoWeeks". An
// unknown kind fails with its own message instead of the one for invalid values.
void read_every_kind(FieldReader& r, const Field& f) {
  if (!r.string(f)) return;
  const auto& kind = f.value->get_ref<const std::string&>();
  for (std::string_view known : every_kinds) {
    if (util::equals_ignore_ascii_case(kind, known)) return;
  }
  r.fail("unknown every kind '" + kind + "'");
}

// Each field is optional and bounded only by the 32-bit range, not by the calendar: a month of 13
// is within the bounds given here.
void read_interval_fields(FieldReader& r, const Field& f) {
  if (!r.object(f)) return;
  for (std::string_view key : {"year", "month", "day", "weekday", "hour", "minute", "second"}) {
    if (const Field field = f.member(key); r.given_non_null(field))
      r.integer(field, int32_min, int32_max, "an integer");
  }
}

// Exactly one of "at", "interval" and "every".
void read_schedule(FieldReader& r, const Field& f) {
  if (!r.object(f)) return;
  // Having exactly one member is also what makes it valid to take the first key from begin()
  // below.
  if (f.value->size() != 1) return r.invalid_value(f, "expected exactly one of `at`, `interval`, `every`");
  const std::string& kind = f.value->begin().key();
  if (kind != "at" && kind != "interval" && kind != "every") {
    return r.invalid_value(f, "unknown schedule `" + kind + "`");
  }
  const Field body = f.member(kind);
  if (!r.object(body)) return;
  // "at" needs a date and may have a repeating flag, "interval" needs an object of calendar
  // fields, and "every" needs a kind and a count. For example {"every": {"interval": "day",
  // "count": 2}} takes the last branch. All three share the optional allowWhileIdle.
  if (kind == "at") {
    if (const Field date = body.member("date"); r.required(date)) read_date(r, date);
    if (const Field repeating = body.member("repeating"); r.given(repeating)) r.boolean(repeating);
  } else if (kind == "interval") {
    if (const Field interval = body.member("interval"); r.required(interval))
      read_interval_fields(r, interval);
  } else {
    if (const Field interval = body.member("interval"); r.required(interval)) read_every_kind(r, interval);
    if (const Field count = body.member("count"); r.required(count)) {
      r.integer(count, 0, 255, "an integer from 0 to 255");
    }
  }
  if (const Field idle = body.member("allowWhileIdle"); r.given(idle)) r.boolean(idle);
}

// The members of the request that are read, and those that are only checked.
constexpr std::array<std::string_view, 4> read_keys{"title", "body", "icon", "sound"};
constexpr std::array<std::string_view, 7> ignored_string_keys{
    "channelId", "largeBody", "summary", "actionTypeId", "group", "largeIcon", "iconColor"};
constexpr std::array<std::string_view, 4> ignored_bool_keys{"groupSummary", "ongoing", "autoCancel",
                                                            "silent"};

// Checks members that have no place in NotificationRequest, so a wrong type still refuses the call
// although the value would go unused.
void read_ignored_members(FieldReader& r, const Field& options) {
  for (std::string_view key : ignored_string_keys) {
    if (const Field f = options.member(key); r.given_non_null(f)) r.string(f);
  }
  for (std::string_view key : ignored_bool_keys) {
    if (const Field f = options.member(key); r.given(f)) r.boolean(f);
  }
  if (const Field id = options.member("id"); r.given(id))
    r.integer(id, int32_min, int32_max, "a 32-bit integer");
  if (const Field schedule = options.member("schedule"); r.given_non_null(schedule))
    read_schedule(r, schedule);
  if (const Field lines = options.member("inboxLines"); r.given(lines)) {
    read_array_of(r, lines, [](FieldReader& r, const Field& f) { r.string(f); });
  }
  if (const Field attachments = options.member("attachments"); r.given(attachments)) {
    read_array_of(r, attachments, read_attachment);
  }
  if (const Field extra = options.member("extra"); r.given(extra)) r.object(extra);
}

}  // namespace

// Failure is reported through the reader, not the result: the empty request returned then looks
// the same as one from empty options, so a caller has to ask the reader.
NotificationRequest decode_notify_arguments(families::ArgReader& reader) {
  const json options = reader.required<json>("options");
  if (reader.failed()) return {};
  if (!options.is_object()) {
    reader.invalid("options", std::string("expected an object, found ") + options.type_name());
    return {};
  }
  FieldReader r(reader, "options");
  const Field root = r.root(options);
  NotificationRequest request;
  // Paired with read_keys by position: title, body, icon, sound. A change to the order or number
  // of one must be made in the other.
  std::array<std::optional<std::string>*, 4> targets{&request.title, &request.body, &request.icon,
                                                     &request.sound};
  for (std::size_t i = 0; i < read_keys.size(); ++i) {
    const Field f = root.member(read_keys[i]);
    if (r.given_non_null(f) && r.string(f)) *targets[i] = f.value->get<std::string>();
  }
  read_ignored_members(r, root);
  // A fault in a later member discards the fields already copied, so no half-read request gets
  // out.
  if (r.failed()) return {};
  return request;
}

// Fallbacks apply to absent fields only; a title sent as an empty string stays empty. Without a
// title, a display name of "Notes" becomes the summary, and without either the summary is empty.
NotifyArguments notify_arguments(const NotificationRequest& request, std::string_view executable_name,
                                 const std::optional<std::string>& display_name) {
  NotifyArguments a;
  a.app_name = std::string(executable_name);
  // In the Notify protocol, 0 asks for a new notification rather than a replacement, and the
  // expire_timeout of -1 below leaves the duration to the server.
  a.replaces_id = 0;
  a.app_icon = request.icon ? *request.icon : std::string(executable_name);
  a.summary = request.title ? *request.title : display_name.value_or("");
  a.body = request.body.value_or("");
  if (request.sound) a.hints.emplace("sound-name", *request.sound);
  a.expire_timeout = -1;
  return a;
}

families::Family make_notification_family(NotificationService service) {
  auto shared = std::make_shared<const NotificationService>(std::move(service));
  // Hands the call's sink to `answer` on a worker. A task that cannot be queued (the
  // pool stops only at exit) drops the sink with it, which settles the call.
  auto on_worker = [shared](bridge::ReplySink& sink, std::function<void(bridge::ReplySink&)> answer) {
    // std::function needs a copyable callable, so the sink is moved into a shared pointer the task
    // can hold. The handler's own sink is moved from afterwards and must not be used again.
    auto task_sink = std::make_shared<bridge::ReplySink>(std::move(sink));
    shared->run_on_worker([task_sink, answer = std::move(answer)] { answer(*task_sink); });
  };
  return families::Family(
      "notification",
      {
          families::command("is_permission_granted",
                            [on_worker](const bridge::CommandCall&, bridge::ReplySink& sink) {
                              on_worker(sink, [](bridge::ReplySink& s) { s.resolve(true); });
                            }),
          families::command("request_permission",
                            [on_worker](const bridge::CommandCall&, bridge::ReplySink& sink) {
                              on_worker(sink, [](bridge::ReplySink& s) { s.resolve("granted"); });
                            }),
          families::command("notify", decode_notify_arguments,
                            [shared, on_worker](NotificationRequest request, const bridge::CommandCall&,
                                                bridge::ReplySink& sink) {
                              // The request moves into the task, as the handler returns before the
                              // task need have run. An empty show function is allowed: the page
                              // still gets its answer and nothing is shown.
                              on_worker(sink, [shared, request = std::move(request)](bridge::ReplySink& s) {
                                const NotifyArguments arguments =
                                    notify_arguments(request, shared->executable_name, shared->display_name);
                                s.resolve(nullptr);  // the page does not wait for the desktop
                                if (shared->show) shared->show(arguments);
                              });
                            }),
      });
}

std::string notification_page_script() {
  // The script's one placeholder names the host system; this host is never Windows.
  const std::array values{bridge::TemplateValue{"is_windows", "false"}};
  return bridge::fill_template(notification_family, values);
}

}  // namespace talvero::families
