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
//   test_drop {delayMs = 0}
//       lets the call's reply sink go after `delayMs` ms without answering.
#include "bridge/command.hpp"

namespace talvero::test_host {

// The product's handler, with the test commands in front of it.
bridge::CommandHandler with_test_commands(bridge::CommandHandler product);

}  // namespace talvero::test_host
