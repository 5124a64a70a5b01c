/*
 * Decides when a request to close or leave goes through, without touching page or window itself.
 * Both classes raise their round number when a request ends, so an answer that names an earlier
 * round is ignored.
 */
#include "families/event/close_request.hpp"

#include <utility>

namespace talvero::families {

CloseDecision decide_close_request(bool held, std::optional<std::chrono::milliseconds> unanswered_for) {
  if (!held) return CloseDecision::close;
  if (unanswered_for && *unanswered_for >= close_answer_time) return CloseDecision::close;
  return CloseDecision::ask_page;
}

CloseRequest::Step CloseRequest::request(bool held, Time now) {
  std::optional<std::chrono::milliseconds> unanswered_for;
  if (unanswered_since_)
    unanswered_for = std::chrono::duration_cast<std::chrono::milliseconds>(now - *unanswered_since_);
  if (decide_close_request(held, unanswered_for) == CloseDecision::close) {
    forget();
    return {CloseDecision::close, !held};
  }
  pending_ = true;
  // Keeps the time of the oldest unanswered request: with requests at 0, 2 and 3 seconds the first
  // two ask the page and the third closes, since 3000 ms reaches the bound.
  if (!unanswered_since_) unanswered_since_ = now;
  return {CloseDecision::ask_page, false};
}

bool CloseRequest::answer(unsigned round, bool answered) {
  if (round != round_ || awaited_ == 0) return false;
  // A failed answer is counted down too, but when it is the last one the round is not settled.
  return --awaited_ == 0 && answered;
}

bool CloseRequest::settle(bool held) {
  if (!pending_) return false;
  forget();
  return !held;
}

void CloseRequest::forget_page_answers() {
  pending_ = false;
  awaited_ = 0;
  ++round_;
}

void CloseRequest::forget() {
  forget_page_answers();
  unanswered_since_.reset();
}

bool LeaveRequest::request() {
  const bool ask = !waiting_ && !question_open_;
  waiting_ = true;
  if (ask) ++round_;
  return ask;
}

bool LeaveRequest::user_answered(bool leave) {
  question_open_ = false;
  // Read before end(), which clears waiting_.
  const bool carry_out = leave && waiting_;
  end();
  return carry_out;
}

bool LeaveRequest::page_let_go(unsigned round) {
  if (round != round_ || !asking()) return false;
  return end();
}

bool LeaveRequest::timed_out() {
  if (!asking()) return false;
  return end();
}

// Ends the waiting request, and with it the answers still due to its ask.
bool LeaveRequest::end() {
  const bool waited = std::exchange(waiting_, false);
  ++round_;
  return waited;
}

}  // namespace talvero::families
