/*
 * Checks the JSON arguments of a command call and turns them into C++ values, or words the
 * refusal. A decoder asks the reader for named arguments, and the number helpers test ranges
 * before they cast. Records nested in one argument are walked as pairs of path and value, whose
 * failures land in the same reader's single error slot. A member must be found present before its
 * kind is checked, since the kind checks dereference it.
 */
#include "families/family.hpp"

#include <cmath>
#include <memory>


namespace talvero::families {

// object_ points into body and is no copy, so the body must outlive the reader. If the body holds
// anything but a JSON object the pointer stays null, and required then reports a missing key.
ArgReader::ArgReader(std::string_view command, const bridge::InvokeBody& body) : command_(command) {
  if (const auto* value = std::get_if<json>(&body); value && value->is_object()) object_ = value;
}

const json* ArgReader::find(std::string_view name) const {
  if (!object_) return nullptr;
  const auto it = object_->find(name);
  return it == object_->end() ? nullptr : &*it;
}

void ArgReader::fail(std::string text) {
  if (!error_) error_ = std::move(text);
}

void ArgReader::invalid(std::string_view name, std::string_view reason) {
  fail(bridge::invalid_args_text(name, command_, reason));
}

// The path grows even when the member is absent, so required can name it: from `options`,
// member("title") gives `options.title` with a null value. An absent field yields absent members
// and items, so a chain needs no check between steps.
FieldReader::Field FieldReader::Field::member(std::string_view key) const {
  Field field{path + "." + std::string(key), nullptr};
  if (value && value->is_object()) {
    const auto it = value->find(key);
    if (it != value->end()) field.value = &*it;
  }
  return field;
}

FieldReader::Field FieldReader::Field::item(std::size_t index) const {
  Field field{path + "[" + std::to_string(index) + "]", nullptr};
  if (value && value->is_array() && index < value->size()) field.value = &(*value)[index];
  return field;
}

bool FieldReader::required(const Field& field) {
  // After an earlier failure this is false even for a present member, so false does not prove
  // absence. A member holding JSON null counts as present, unlike in ArgReader::required.
  if (failed()) return false;
  if (!field.value) fail("missing field `" + field.path + "`");
  return field.value != nullptr;
}

void FieldReader::invalid_type(const Field& field, std::string_view expected) {
  const char* found = field.value ? field.value->type_name() : "nothing";
  fail("invalid type for `" + field.path + "`: expected " + std::string(expected) + ", found " + found);
}

void FieldReader::invalid_value(const Field& field, std::string_view reason) {
  fail("invalid value for `" + field.path + "`: " + std::string(reason));
}

// True when the field is of the expected kind; else the reader fails with its type.
bool FieldReader::expect(const Field& field, bool is_kind, std::string_view kind) {
  if (failed()) return false;
  if (!is_kind) invalid_type(field, kind);
  return !failed();
}

bool FieldReader::object(const Field& field) { return expect(field, field.value->is_object(), "an object"); }
bool FieldReader::array(const Field& field) { return expect(field, field.value->is_array(), "an array"); }
bool FieldReader::string(const Field& field) { return expect(field, field.value->is_string(), "a string"); }
bool FieldReader::boolean(const Field& field) { return expect(field, field.value->is_boolean(), "a boolean"); }

bool FieldReader::integer(const Field& field, std::int64_t min, std::int64_t max, std::string_view expected) {
  if (failed()) return false;
  const json& value = *field.value;
  if (!value.is_number_integer()) {
    invalid_type(field, expected);
    return false;
  }
  // Unsigned values are compared as unsigned, because one above the int64 range would wrap to a
  // negative number if read as signed. The cast of max needs max to be zero or more.
  const bool in_range = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max) &&
                                  (min <= 0 || value.get<std::uint64_t>() >= static_cast<std::uint64_t>(min))
                            : value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max;
  if (!in_range) invalid_value(field, "expected " + std::string(expected) + ", found " + value.dump());
  return in_range;
}

// The body is not looked at, so arguments sent to such a command are ignored, not refused.
FamilyCommand command(std::string name, std::function<void(const CommandCall&, ReplySink&)> handle) {
  return FamilyCommand{std::move(name),
                       [handle = std::move(handle)](CommandCall& call, ReplySink& sink) { handle(call, sink); }};
}

void answer(ReplySink& sink, const util::Result<json>& result) {
  if (result) {
    sink.resolve(result.value());
  } else {
    sink.reject(result.error());
  }
}

Family::Family(std::string name, std::vector<FamilyCommand> commands)
    : table_{std::move(name), std::move(commands)} {}

namespace detail {

std::string json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "bytes";
    case json::value_t::number_float:
      return "a number with a fraction";
    default:
      return "a number";
  }
}

namespace {
// A JSON float that holds a whole number (2.0) counts as an integer.
std::optional<double> whole_float(const json& value) {
  if (!value.is_number_float()) return std::nullopt;
  const double d = value.get<double>();
  // Infinity equals its own floor, so the finite test is what keeps it out.
  if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
  return d;
}
}  // namespace

util::Result<std::int64_t> to_integer(const json& value, std::int64_t min, std::int64_t max) {
  const std::string range = "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // Must come before the next test, because is_number_integer is also true for unsigned values:
  // 18446744073709551615 read as int64 would be -1. min is not compared here, which relies on
  // callers passing 0 or less, as convert_argument does.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return util::Error{range + ", got " + std::to_string(n)};
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < min || n > max) return util::Error{range + ", got " + std::to_string(n)};
    return n;
  }
  if (auto d = whole_float(value)) {
    // The largest int64 has no exact double: it rounds up to 2^63, and adding 1.0 changes nothing,
    // so >= refuses 2^63, which the cast could not hold. For a max of 2147483647 the bound is
    // 2147483648.0, so 2147483647.0 still passes.
    if (*d < static_cast<double>(min) || *d >= static_cast<double>(max) + 1.0)
      return util::Error{range + ", got " + value.dump()};
    return static_cast<std::int64_t>(*d);
  }
  return util::Error{range + ", got " + (value.is_number() ? value.dump() : json_kind(value))};
}

util::Result<std::uint64_t> to_unsigned(const json& value, std::uint64_t max) {
  const std::string range = "expected an integer from 0 to " + std::to_string(max);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return util::Error{range + ", got " + std::to_string(n)};
    return n;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return util::Error{range + ", got " + value.dump()};
    return static_cast<std::uint64_t>(n);
  }
  if (auto d = whole_float(value)) {
    if (*d < 0 || *d >= static_cast<double>(max) + 1.0) return util::Error{range + ", got " + value.dump()};
    return static_cast<std::uint64_t>(*d);
  }
  return util::Error{range + ", got " + (value.is_number() ? value.dump() : json_kind(value))};
}

util::Result<Pixel> to_pixel(const json& value) {
  constexpr double low = -2147483648.0;  // the range of std::int32_t, exact as doubles
  constexpr double high = 2147483648.0;
  if (!value.is_number()) return util::Error{"expected a number, got " + json_kind(value)};
  // Rounding comes before the range test, so 2147483647.9 becomes 2147483647 and passes, while
  // -2147483648.5 becomes -2147483649 and is refused.
  const double d = std::floor(value.get<double>());
  if (!(d >= low && d < high))  // NaN fails too
    return util::Error{"expected a number from -2147483648 to 2147483647, got " + value.dump()};
  return Pixel{static_cast<std::int32_t>(d)};
}

}  // namespace detail

}  // namespace talvero::families
