#pragma once
// A value, or the text of what went wrong. Used where a failure must travel back
// across the C callback boundary without an exception. `Result<void>` is the same
// answer for work that has no value to give: it worked, or here is why not.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace talvero::util {

struct Error {
  std::string text;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Error> state_;
};

// Success (`Result<void>()`, or `return {};`), or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  [[nodiscard]] bool ok() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] const std::string& error() const { return error_->text; }

 private:
  std::optional<Error> error_;
};

}  // namespace talvero::util
