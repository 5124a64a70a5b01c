/*
 * Prints a message that needs no terminating NUL, flushing it before the abort.
 */
#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace talvero::util {

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace talvero::util
