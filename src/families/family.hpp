#pragma once
// One way to write a command family: a table of commands, each with a decoder that
// turns the call's JSON arguments into a plain struct and a handler that answers.
// What the family offers is exactly its table.
//
//   struct SetTitleArgs { std::optional<std::string> label; std::string value; };
//   SetTitleArgs decode_set_title(ArgReader& r) {
//     return {r.optional<std::string>("label"), r.required<std::string>("value")};
//   }
//   Family window("window", {
//       command("set_title", decode_set_title,
//               [](SetTitleArgs a, const CommandCall& call, ReplySink& sink) { ... }),
//       command("title", [](const CommandCall& call, ReplySink& sink) { ... }),
//   });
//
// Decoding stops at the first bad argument and the call is rejected with its text:
// "command {} missing required key {}" or "invalid args `{}` for command `{}`: {}".

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/command.hpp"
#include "util/result.hpp"

namespace talvero::families {

using bridge::CommandCall;
using bridge::ReplySink;
using nlohmann::json;

// A position or length in pixels, given by the page as a JSON number: any number from
// -2147483648 to 2147483647 (what the toolkit's coordinates hold), a fraction counting
// as the pixel that holds it (rounded down: 10.7 is 10, -0.5 is -1).
struct Pixel {
  std::int32_t value = 0;
};

// Converts one JSON argument to T, or gives the reason it cannot.
// Supported: bool, std::string, the integer types, double, Pixel, json (any value),
// std::vector of a supported type, and any type with an nlohmann `from_json`.
// An integer argument takes a whole number in the type's range (2.0 counts as 2); a
// fraction or a number out of range is refused, before any cast.
template <class T>
util::Result<T> convert_argument(const json& value);

// Reads the named arguments of one call. The first failure is kept; later reads then
// give empty values, so a decoder can read every field and check `failed()` once
// (the table's `command` does that).
class ArgReader {
 public:
  // `command` is the name used in error texts; `body` the call's arguments (a JSON
  // object; anything else has no keys).
  ArgReader(std::string_view command, const bridge::InvokeBody& body);

  // The argument, converted; missing or null is an error.
  template <class T>
  T required(std::string_view name) {
    const json* value = find(name);
    if (!value || value->is_null()) {
      fail(bridge::missing_key_text(command_, name));
      return T{};
    }
    return take<T>(name, *value);
  }

  // The argument, converted; missing or null gives nothing.
  template <class T>
  std::optional<T> optional(std::string_view name) {
    const json* value = find(name);
    if (!value || value->is_null()) return std::nullopt;
    T converted = take<T>(name, *value);
    if (failed()) return std::nullopt;
    return converted;
  }

  // Lets a decoder refuse a value it has read: "invalid args `{name}` for command ...".
  void invalid(std::string_view name, std::string_view reason);

  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] const std::string& error() const { return *error_; }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  const json* find(std::string_view name) const;
  void fail(std::string text);

  template <class T>
  T take(std::string_view name, const json& value) {
    if (failed()) return T{};
    util::Result<T> converted = convert_argument<T>(value);
    if (!converted) {
      invalid(name, converted.error());
      return T{};
    }
    return std::move(converted).value();
  }

  std::string command_;
  const json* object_ = nullptr;
  std::optional<std::string> error_;
};

// Reads a record held by one argument ("options": {"title": ..., "schedule": {...}})
// with the ArgReader's habits: the first failure is kept and fails the call as that
// argument's ("invalid args `options` for command ...: {reason}"), and once anything
// failed no check passes. Reasons name the value by its path from the argument:
//   "missing field `options.schedule.at.date`"
//   "invalid type for `options.title`: expected a string, found number"
//   "invalid value for `options.id`: expected a 32-bit integer, found 2147483648"
class FieldReader {
 public:
  // One value of the record and its path; `value` is null for a member that is absent.
  struct Field {
    std::string path;
    const json* value = nullptr;

    // Member `key` of an object (absent when it has none), item `index` of an array.
    [[nodiscard]] Field member(std::string_view key) const;
    [[nodiscard]] Field item(std::size_t index) const;
  };

  // `args` outlives the reader; `argument` names the argument that holds the record.
  FieldReader(ArgReader& args, std::string argument) : args_(args), argument_(std::move(argument)) {}

  // The argument's value, at the path named after the argument.
  [[nodiscard]] Field root(const json& value) const { return {argument_, &value}; }

  // Whether to check a member: `required` fails on an absent one, `given` skips it,
  // `given_non_null` skips an absent or null one.
  bool required(const Field& field);
  [[nodiscard]] bool given(const Field& field) const { return !failed() && field.value; }
  [[nodiscard]] bool given_non_null(const Field& field) const {
    return given(field) && !field.value->is_null();
  }

  // Checks of a given value: whether it passes; one that does not fails the argument.
  bool object(const Field& field);
  bool array(const Field& field);
  bool string(const Field& field);
  bool boolean(const Field& field);
  // A JSON integer (2.0 is a number, not an integer) from `min` to `max`; `expected`
  // names what is accepted ("a 32-bit integer").
  bool integer(const Field& field, std::int64_t min, std::int64_t max, std::string_view expected);

  // Refusals of a value for the caller's own reasons.
  void invalid_type(const Field& field, std::string_view expected);  // "invalid type for `{path}`: ..."
  void invalid_value(const Field& field, std::string_view reason);   // "invalid value for `{path}`: {reason}"
  void fail(std::string_view reason) { args_.invalid(argument_, reason); }  // the reason as it stands

  [[nodiscard]] bool failed() const { return args_.failed(); }

 private:
  bool expect(const Field& field, bool is_kind, std::string_view kind);  // see object()
  ArgReader& args_;
  std::string argument_;
};

// One row of a family's table.
using FamilyCommand = bridge::CommandRow;

// A command whose arguments `decode(ArgReader&)` reads into a struct; `handle(args,
// call, sink)` runs only when decoding succeeded. The handler may answer later (move
// the sink into work for another thread).
template <class Decode, class Handle>
FamilyCommand command(std::string name, Decode decode, Handle handle) {
  using Args = std::invoke_result_t<Decode&, ArgReader&>;
  return FamilyCommand{std::move(name), [decode = std::move(decode), handle = std::move(handle)](
                                            CommandCall& call, ReplySink& sink) {
                         ArgReader reader(call.command, call.body);
                         Args args = decode(reader);
                         if (reader.failed()) return sink.reject(reader.error());
                         handle(std::move(args), static_cast<const CommandCall&>(call), sink);
                       }};
}

// A command that reads no arguments.
FamilyCommand command(std::string name, std::function<void(const CommandCall&, ReplySink&)> handle);

// Answers with the value or rejects with the error text.
void answer(ReplySink& sink, const util::Result<json>& result);

// A named table of commands.
class Family {
 public:
  Family(std::string name, std::vector<FamilyCommand> commands);

  [[nodiscard]] const std::string& name() const { return table_.name; }
  [[nodiscard]] bool offers(std::string_view command) const { return table_.offers(command); }

  // The table as the dispatcher routes to it.
  [[nodiscard]] bridge::CommandFamily record() const { return table_; }

 private:
  bridge::CommandFamily table_;
};

// ---- conversions ---------------------------------------------------------------

namespace detail {
std::string json_kind(const json& value);  // "a string", "a number", ... for reasons
util::Result<std::int64_t> to_integer(const json& value, std::int64_t min, std::int64_t max);
util::Result<std::uint64_t> to_unsigned(const json& value, std::uint64_t max);
util::Result<Pixel> to_pixel(const json& value);
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
}  // namespace detail

template <class T>
util::Result<T> convert_argument(const json& value) {
  if constexpr (std::is_same_v<T, json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return util::Error{"expected a boolean, got " + detail::json_kind(value)};
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return util::Error{"expected a string, got " + detail::json_kind(value)};
    return value.get<std::string>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return util::Error{"expected a number, got " + detail::json_kind(value)};
    return value.get<T>();
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    auto n = detail::to_unsigned(value, std::numeric_limits<T>::max());
    if (!n) return util::Error{n.error()};
    return static_cast<T>(n.value());
  } else if constexpr (std::is_integral_v<T>) {
    auto n = detail::to_integer(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!n) return util::Error{n.error()};
    return static_cast<T>(n.value());
  } else if constexpr (std::is_same_v<T, Pixel>) {
    return detail::to_pixel(value);
  } else if constexpr (detail::is_vector<T>::value) {
    if (!value.is_array()) return util::Error{"expected an array, got " + detail::json_kind(value)};
    T items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = convert_argument<typename T::value_type>(value[i]);
      if (!item) return util::Error{"item " + std::to_string(i) + ": " + item.error()};
      items.push_back(std::move(item).value());
    }
    return items;
  } else {
    try {
      return value.get<T>();
    } catch (const std::exception& e) {
      return util::Error{e.what()};
    }
  }
}

}  // namespace talvero::families
