#include "families/shell/opener_throttle.hpp"

#include <algorithm>

namespace talvero::families {

bool opener_due(std::optional<OpenerClock::time_point> last_start, OpenerClock::time_point now,
                std::chrono::milliseconds window) {
  return !last_start || now - *last_start >= window;
}

bool OpenerThrottle::run(const std::string& target, OpenerClock::time_point now,
                         const std::function<bool()>& start) {
  std::lock_guard lock(mutex_);
  const auto found = started_.find(target);
  const std::optional<OpenerClock::time_point> last =
      found != started_.end() ? std::optional(found->second) : std::nullopt;
  if (!opener_due(last, now, window_)) return false;
  if (start()) {
    started_.insert_or_assign(target, now);
    if (started_.size() >= forget_at_) forget_old(now);
  } else if (found != started_.end()) {
    started_.erase(found);
  }
  return true;
}

std::size_t OpenerThrottle::kept() const {
  std::lock_guard lock(mutex_);
  return started_.size();
}

// Drops the targets whose window has passed; then waits until the table has doubled
// before looking again, so that each start pays a constant share of the sweeps.
void OpenerThrottle::forget_old(OpenerClock::time_point now) {
  std::erase_if(started_, [&](const auto& entry) { return opener_due(entry.second, now, window_); });
  forget_at_ = std::max<std::size_t>(64, 2 * started_.size());
}

}  // namespace talvero::families
