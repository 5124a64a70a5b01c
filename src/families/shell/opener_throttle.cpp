/*
 * Decides whether an opener may start, and starts it in the same locked step. The throttle looks
 * only at the last start of the target; the gate also counts user input and remembers the last
 * start of any target. Both record successful starts alone and sweep old targets once the table
 * reaches a limit.
 */
#include "families/shell/opener_throttle.hpp"

#include <algorithm>

namespace talvero::families {

namespace {

using Starts = std::unordered_map<std::string, OpenerClock::time_point>;

// Drops the targets whose window has passed; then waits until the table has doubled
// before looking again, so that each start pays a constant share of the sweeps.
void forget_old(Starts& started, std::size_t& forget_at, OpenerClock::time_point now,
                std::chrono::milliseconds window) {
  std::erase_if(started, [&](const auto& entry) { return opener_due(entry.second, now, window); });
  // With 100 targets left the next sweep waits for 200; with 3 it waits for 64.
  forget_at = std::max<std::size_t>(64, 2 * started.size());
}

std::optional<OpenerClock::time_point> last_start_of(const Starts& started, const std::string& target) {
  const auto found = started.find(target);
  return found != started.end() ? std::optional(found->second) : std::nullopt;
}

}  // namespace

bool opener_due(std::optional<OpenerClock::time_point> last_start, OpenerClock::time_point now,
                std::chrono::milliseconds window) {
  return !last_start || now - *last_start >= window;
}

bool OpenerThrottle::run(const std::string& target, OpenerClock::time_point now,
                         const std::function<bool()>& start) {
  // `start` runs with the mutex held, so it must not call back into this throttle.
  std::lock_guard lock(mutex_);
  if (!opener_due(last_start_of(started_, target), now, window_)) return false;
  if (start()) {
    started_.insert_or_assign(target, now);
    if (started_.size() >= forget_at_) forget_old(now);
  } else {
    started_.erase(target);
  }
  return true;
}

std::size_t OpenerThrottle::kept() const {
  std::lock_guard lock(mutex_);
  return started_.size();
}

void OpenerThrottle::forget_old(OpenerClock::time_point now) {
  families::forget_old(started_, forget_at_, now, window_);
}

void OpenerGate::note_user_input(OpenerClock::time_point now) {
  std::lock_guard lock(mutex_);
  ++inputs_;
  last_input_ = now;
}

GateVerdict OpenerGate::run(const std::string& target, OpenerClock::time_point now, bool needs_gesture,
                            const std::function<bool()>& start) {
  std::lock_guard lock(mutex_);
  if (!opener_due(last_start_of(started_, target), now, window_)) return GateVerdict::same_target;
  // Input does not add up: with 5 inputs seen and 2 used, one start sets the used count to 5, and
  // there is no gesture again until new input arrives.
  const bool gesture = inputs_ != used_input_ && last_input_ && now - *last_input_ <= life_;
  if (!gesture) {
    if (needs_gesture) return GateVerdict::no_gesture;
    if (!opener_due(last_start_, now, window_)) return GateVerdict::too_soon;
  }
  // A failed start returns before anything is recorded, so the same click can serve another try
  // while it is young enough.
  if (!start()) return GateVerdict::start_failed;
  if (gesture) used_input_ = inputs_;
  last_start_ = now;
  started_.insert_or_assign(target, now);
  if (started_.size() >= forget_at_) families::forget_old(started_, forget_at_, now, window_);
  return GateVerdict::started;
}

std::size_t OpenerGate::kept() const {
  std::lock_guard lock(mutex_);
  return started_.size();
}

OpenerGate& opener_gate() {
  // Built once, on the first call, even when several threads make that call together.
  static OpenerGate gate;
  return gate;
}

}  // namespace talvero::families
