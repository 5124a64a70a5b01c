#pragma once
// Keeps pages from starting openers again and again. Two bounds:
// - OpenerThrottle: the same target opens at most once in a short window (the
//   downloads-folder command's own table).
// - OpenerGate: the program's one gate that every opener of every road goes through
//   (links and frames handed to the desktop, shell.open, the downloads folder): one
//   click or key of the user opens at most one program, a page without one opens at
//   most one program in a window, and the same target opens at most once in a window.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace talvero::families {

// How long the same target is not opened again after its opener started, and how long
// after any start a page opens nothing more without a new click or key of the user.
inline constexpr std::chrono::milliseconds opener_window{2000};
// How long a click or key of the user lets a page open a program.
inline constexpr std::chrono::milliseconds gesture_life{5000};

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

// What the gate made of a request to open.
enum class GateVerdict {
  started,       // the opener started
  start_failed,  // the opener was tried and did not start (nothing is counted)
  same_target,   // the same target started less than the window ago
  no_gesture,    // the road needs a click or key of the user, and none is left unused
  too_soon,      // no unused click or key, and another program started less than the window ago
};

// The one gate of the program's openers. Safe from any thread: one call decides and
// starts under the lock.
class OpenerGate {
 public:
  explicit OpenerGate(std::chrono::milliseconds window = opener_window,
                      std::chrono::milliseconds life = gesture_life)
      : window_(window), life_(life) {}

  // A click or key press of the user in the program's window (or another act of the
  // user, such as picking an item of the page's context menu).
  void note_user_input(OpenerClock::time_point now);

  // Runs `start` when the gate lets `target` open at `now`:
  // - never when the same target started less than the window ago;
  // - with a click or key of the user that is younger than the gesture's life and has
  //   opened nothing yet: `start` runs, and a successful start uses the click or key up;
  // - without one: refused when `needs_gesture`, else when any opener started less than
  //   the window ago.
  // `start` returns whether an opener started.
  GateVerdict run(const std::string& target, OpenerClock::time_point now, bool needs_gesture,
                  const std::function<bool()>& start);

  // Targets kept; those older than the window are dropped as the table grows.
  [[nodiscard]] std::size_t kept() const;

 private:
  const std::chrono::milliseconds window_;
  const std::chrono::milliseconds life_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, OpenerClock::time_point> started_;
  std::size_t forget_at_ = 64;
  std::uint64_t inputs_ = 0;     // clicks and keys seen
  std::uint64_t used_input_ = 0;  // the last of them that opened a program
  std::optional<OpenerClock::time_point> last_input_;
  std::optional<OpenerClock::time_point> last_start_;
};

// The program's gate, shared by every road that starts an opener.
[[nodiscard]] OpenerGate& opener_gate();

}  // namespace talvero::families
