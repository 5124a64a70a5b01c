#pragma once
// Keeps pages from starting the same opener again and again: an opener for a target that
// was started less than a short window ago is not started again, and the call is
// answered as the start that is still fresh was (success).
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace talvero::families {

// How long the same target is not opened again after its opener started.
inline constexpr std::chrono::milliseconds opener_window{2000};

using OpenerClock = std::chrono::steady_clock;

// Whether an opener for a target may start at `now`, given when one last started for the
// same target (nothing: never, or so long ago that it was forgotten).
[[nodiscard]] bool opener_due(std::optional<OpenerClock::time_point> last_start, OpenerClock::time_point now,
                              std::chrono::milliseconds window = opener_window);

// The starts of the last window, by target. Safe from any thread: one call decides and
// starts under the lock, so two calls for the same target never both start.
class OpenerThrottle {
 public:
  explicit OpenerThrottle(std::chrono::milliseconds window = opener_window) : window_(window) {}

  // Runs `start` unless an opener for `target` started less than the window before
  // `now`; `start` returns whether an opener started (a failed start is not kept, so
  // the next call tries again and gets its own answer). Returns whether `start` ran.
  bool run(const std::string& target, OpenerClock::time_point now, const std::function<bool()>& start);

  // Targets kept; those older than the window are dropped as the table grows.
  [[nodiscard]] std::size_t kept() const;

 private:
  void forget_old(OpenerClock::time_point now);

  const std::chrono::milliseconds window_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, OpenerClock::time_point> started_;
  std::size_t forget_at_ = 64;
};

}  // namespace talvero::families
