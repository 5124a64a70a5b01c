#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "families/event/close_request.hpp"

namespace talvero::families {
namespace {

using std::chrono::milliseconds;
using Time = CloseRequest::Time;

// A page that listens keeps the window; one that has left a request unanswered for
// close_answer_time does not hold it against the next.
TEST(CloseRequest, HeldUntilThePageLeavesARequestUnansweredTooLong) {
  using std::chrono::milliseconds;
  struct Case {
    bool held;
    std::optional<milliseconds> unanswered_for;
    CloseDecision decision;
  };
  const Case cases[] = {
      {false, std::nullopt, CloseDecision::close},
      {false, milliseconds(10), CloseDecision::close},
      {true, std::nullopt, CloseDecision::ask_page},  // answered every request: asked again
      {true, milliseconds(0), CloseDecision::ask_page},
      {true, close_answer_time - milliseconds(1), CloseDecision::ask_page},
      {true, close_answer_time, CloseDecision::close},
      {true, milliseconds(600000), CloseDecision::close},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_close_request(c.held, c.unanswered_for), c.decision)
        << c.held << " " << (c.unanswered_for ? c.unanswered_for->count() : -1);
  }
}

// The steps of one window's requests, as the host takes them.
TEST(CloseRequest, AListenerHoldsTheWindowUntilThePageAnswers) {
  CloseRequest c;
  const auto step = c.request(false, Time(0));
  EXPECT_EQ(step.decision, CloseDecision::close);
  EXPECT_TRUE(step.announce);  // the listeners that do not hold it hear of it
  EXPECT_FALSE(c.pending());

  EXPECT_EQ(c.request(true, Time(0)).decision, CloseDecision::ask_page);
  EXPECT_TRUE(c.pending());
  EXPECT_FALSE(c.let_go(true));
  EXPECT_TRUE(c.let_go(false));  // the page removed its last listener
  // The page let it go: its listeners ran and none is left.
  EXPECT_TRUE(c.settle(false));
  EXPECT_FALSE(c.pending());
  EXPECT_FALSE(c.settle(false));  // nothing waits any more
}

TEST(CloseRequest, APageThatKeepsTheWindowIsAskedAgainNextTime) {
  CloseRequest c;
  c.request(true, Time(0));
  EXPECT_FALSE(c.settle(true));  // kept
  EXPECT_FALSE(c.pending());
  // Answered: the time it took no longer counts against the page.
  EXPECT_EQ(c.request(true, milliseconds(60000)).decision, CloseDecision::ask_page);
}

TEST(CloseRequest, APageThatHangsIsNotAskedOnceTheBoundHasPassed) {
  CloseRequest c;
  c.request(true, Time(0));
  EXPECT_EQ(c.request(true, close_answer_time - milliseconds(1)).decision, CloseDecision::ask_page);
  // A new document does not restart the bound, which runs from the user's first request.
  c.forget_page_answers();
  EXPECT_FALSE(c.pending());
  const auto step = c.request(true, close_answer_time);
  EXPECT_EQ(step.decision, CloseDecision::close);
  EXPECT_FALSE(step.announce);
  // Closed: the next window state starts afresh.
  EXPECT_EQ(c.request(true, close_answer_time * 3).decision, CloseDecision::ask_page);
}

TEST(CloseRequest, OnlyTheLastAnswerOfTheCurrentRoundSettlesIt) {
  CloseRequest c;
  c.request(true, Time(0));
  const unsigned round = c.round();
  EXPECT_TRUE(c.nobody_asked(round));
  c.asked();
  c.asked();
  EXPECT_FALSE(c.nobody_asked(round));
  EXPECT_FALSE(c.answer(round, true));  // one of two
  EXPECT_TRUE(c.answer(round, true));
  EXPECT_FALSE(c.answer(round, true));  // nothing more awaited

  // A failed script is no answer, and answers of a page that has gone do not count.
  c.request(true, Time(1));
  const unsigned failed = c.round();
  c.asked();
  EXPECT_FALSE(c.answer(failed, false));
  c.request(true, Time(2));
  const unsigned old = c.round();
  c.asked();
  c.forget_page_answers();
  EXPECT_FALSE(c.answer(old, true));
  EXPECT_FALSE(c.nobody_asked(old));
  EXPECT_TRUE(c.nobody_asked(c.round()));
}

// The user's answer to the page's question ends the request it answered: "stay" leaves
// nothing behind for a later question (a reload, a link) to carry out.
TEST(LeaveRequest, TheUsersAnswerEndsTheRequestWhateverQuestionComesLater) {
  struct Case {
    const char* what;
    bool first_answer_leaves;
    bool later_question;  // the page asks again, for a reload or a link of its own
    bool later_answer_leaves;
    bool carried_out_first;
    bool carried_out_later;
  };
  const Case cases[] = {
      {"leave", true, false, false, true, false},
      {"stay", false, false, false, false, false},
      {"stay, then leave a reload", false, true, true, false, false},
      {"stay, then stay on a reload", false, true, false, false, false},
      {"leave, then leave a reload", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    LeaveRequest r;
    EXPECT_TRUE(r.request()) << c.what;
    const unsigned asked = r.round();
    r.question_opened();
    EXPECT_FALSE(r.asking()) << c.what;
    EXPECT_EQ(r.user_answered(c.first_answer_leaves), c.carried_out_first) << c.what;
    EXPECT_FALSE(r.waiting()) << c.what;
    EXPECT_FALSE(r.page_let_go(asked)) << c.what;  // the engine's late word counts for nothing
    EXPECT_FALSE(r.timed_out()) << c.what;
    if (c.later_question) {
      r.question_opened();
      EXPECT_EQ(r.user_answered(c.later_answer_leaves), c.carried_out_later) << c.what;
    }
    EXPECT_TRUE(r.request()) << c.what;  // the next request asks the page afresh
  }
}

// Requests made while one waits, or while the page's question is open, are one request.
TEST(LeaveRequest, ARequestWhileOneWaitsOrAQuestionIsOpenJoinsIt) {
  LeaveRequest asking;
  EXPECT_TRUE(asking.request());
  EXPECT_FALSE(asking.request());
  EXPECT_TRUE(asking.page_let_go(asking.round()));
  EXPECT_FALSE(asking.timed_out());

  LeaveRequest questioned;  // the page asks for a link of its own, then the user quits
  questioned.question_opened();
  EXPECT_FALSE(questioned.request());
  EXPECT_FALSE(questioned.request());
  EXPECT_FALSE(questioned.timed_out());  // the user's answer is awaited, however long
  EXPECT_TRUE(questioned.user_answered(true));
  EXPECT_FALSE(questioned.user_answered(true));

  LeaveRequest own;  // the page's own question without a request carries nothing out
  own.question_opened();
  EXPECT_FALSE(own.user_answered(true));
}

TEST(LeaveRequest, APageThatHangsIsLeftOnceAndOnlyByItsOwnAsk) {
  LeaveRequest r;
  r.request();
  const unsigned first = r.round();
  EXPECT_TRUE(r.timed_out());
  EXPECT_FALSE(r.timed_out());
  EXPECT_FALSE(r.page_let_go(first));
  r.request();
  EXPECT_FALSE(r.page_let_go(first));  // an answer to the earlier ask
  EXPECT_TRUE(r.page_let_go(r.round()));
}

}  // namespace
}  // namespace talvero::families
