#pragma once
// Page commands that exist only in the test host (talvero-desktop-test-host, built with
// the tests), never in the product: they let end-to-end tests hold a call open for as
// long as they like, answer late, or let a call go without an answer.
//
//   test_reply {value, delayMs = 0, fill = 0, hold}
//       answers `value` after `delayMs` ms, or, with `hold` (a name), when test_release
//       names that hold; with `fill` > 0 the answer is the object
//       {"value": value, "fill": "xxx..."} with `fill` x's (a reply large enough to
//       travel through the channel-data store).
//   test_release {hold}
//       answers every call held under that name, in order, then answers their count.
//   test_count {}
//       answers how many times it has run in this process, this run included (takes no
//       arguments, so that a call sent by hand without its body counts too).
//   test_drop {delayMs = 0}
//       lets the call's reply sink go after `delayMs` ms without answering.
//   test_work {value, delayMs = 0}
//       answers `value` from a worker thread of the program's pool after sleeping
//       `delayMs` ms there (the reply finishes on the worker).
#include <functional>

#include "bridge/command.hpp"
#include "util/worker_pool.hpp"

namespace talvero::test_host {

// The product's handler, with the test commands in front of it.
bridge::CommandHandler with_test_commands(bridge::CommandHandler product);

// The program's worker pool, for test_work; set before the main loop runs.
void use_workers(util::WorkerPool& workers);

}  // namespace talvero::test_host
