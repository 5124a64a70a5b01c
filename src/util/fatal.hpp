#pragma once
#include <string_view>

namespace talvero::util {

// Start-up failures end here: the message goes to standard error, then the process aborts.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace talvero::util
