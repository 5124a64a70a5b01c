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

// The user's request that a page let go of its window or of the program (the window's
// close, the program's quit: every road to an end asks the page through this), while the
// page may put a question to the user before it goes, for such a request or for a reload
// or a link of its own. One request waits at a time: a later one joins it, whether the
// page is still being asked or its question is open. The user's answer to a question
// ends what waits: "leave" carries it out, "stay" drops it, so nothing of a request
// outlives the answer that kept the page.
class LeaveRequest {
 public:
  // The user asks. True when the page is to be asked now (round() names the ask); false
  // when an ask in progress, or the question open, serves this request too.
  bool request();
  // The page puts its question to the user (its answer time no longer runs).
  void question_opened() { question_open_ = true; }
  // The user's answer to the page's question: true when a request waited and is to be
  // carried out now. Either way nothing waits afterwards.
  bool user_answered(bool leave);
  // The page let go without a question, in answer to the ask `round`: true when the
  // request is to be carried out now (a late answer of an earlier ask counts for nothing).
  bool page_let_go(unsigned round);
  // The page has neither let go nor asked the user within its answer time: true when a
  // request waits, and it is carried out now.
  bool timed_out();

  [[nodiscard]] unsigned round() const { return round_; }
  // A request waits for the page, which has not put its question yet.
  [[nodiscard]] bool asking() const { return waiting_ && !question_open_; }
  [[nodiscard]] bool waiting() const { return waiting_; }
  [[nodiscard]] bool question_open() const { return question_open_; }

 private:
  bool end();

  bool waiting_ = false;        // a request of the user waits for the page or the user
  bool question_open_ = false;  // the page's question to the user is open
  unsigned round_ = 0;          // counts the asks, so that a late answer finds its own
};

}  // namespace talvero::families
