#pragma once
// The user's requests to close a window whose page may hold it: a page that listens
// for its window's close request holds the window until its listeners have run; once
// no such listener is left while a request waits, the window closes. The host asks the
// page and closes the window; what follows each step is decided here.

#include <chrono>
#include <optional>

namespace talvero::families {

// How long a page may take to answer a close request of its window (its listeners have
// run and the promises they returned have settled) before another request of the user
// closes the window whatever the page holds.
inline constexpr std::chrono::milliseconds close_answer_time{3000};

enum class CloseDecision {
  close,    // the window closes now
  ask_page  // the page hears the request and holds the window
};

// What the user's request to close a window does. `held`: a live page listens for it with
// the window's label (kind Window or WebviewWindow). `unanswered_for`: how long an
// earlier request has waited for the page's answer; nothing when the page has answered
// every request (it let the window go, or kept it), or when there was none.
[[nodiscard]] CloseDecision decide_close_request(bool held,
                                                 std::optional<std::chrono::milliseconds> unanswered_for);

// One window's close requests: whether one waits for the page's answer, since when the
// user has waited for one, and which of the page's answers still count.
class CloseRequest {
 public:
  using Time = std::chrono::microseconds;  // on a monotonic clock

  // What the user's request does. `announce`: the window closes without asking, and
  // the listeners hear of the request on the way; a page that holds the window but has
  // left the last request unanswered (it hangs) is not told again.
  struct Step {
    CloseDecision decision;
    bool announce = false;
  };
  Step request(bool held, Time now);

  // The pages asked in this round answer with `answer(round, ...)`; `asked` counts each.
  [[nodiscard]] unsigned round() const { return round_; }
  void asked() { ++awaited_; }
  // One page's answer: `answered` when its listeners have run. True when it settles the
  // round: the last answer awaited, and an answer (a failed script is none).
  bool answer(unsigned round, bool answered);
  // No page was asked in `round` (its document went meanwhile): the round is settled.
  [[nodiscard]] bool nobody_asked(unsigned round) const { return awaited_ == 0 && round_ == round; }

  // A settled round while a request waits: true when the window closes (no listener
  // `held` it any more: the page let it go); false when the page kept it, or when no
  // request waits. The request is answered either way.
  bool settle(bool held);
  // A page removed a listener: true when a waiting request now finds nothing that
  // `held` the window, which then closes.
  [[nodiscard]] bool let_go(bool held) const { return pending_ && !held; }
  [[nodiscard]] bool pending() const { return pending_; }

  // The page asked has gone (a new document): its answers no longer count, but the
  // user's request still waits for one.
  void forget_page_answers();
  // The window closes or has gone: nothing waits.
  void forget();

 private:
  // A page listener holds the window and has not answered yet.
  bool pending_ = false;
  // When the user made the oldest request that no page has answered yet. A new document
  // does not restart it: the bound runs from the user's request, however often the page
  // reloads.
  std::optional<Time> unanswered_since_;
  unsigned round_ = 0;    // counts requests that wait for answers
  unsigned awaited_ = 0;  // answers of this round still to come
};

}  // namespace talvero::families
