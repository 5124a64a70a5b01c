#pragma once
#include <string>
#include <vector>

namespace talvero::runtime {

// Starts argv[0], looked up through PATH, with the program's environment, working
// folder and standard streams, without waiting for it. The child is reaped by the
// main loop when it ends. False when it could not be started.
bool start_program(const std::vector<std::string>& argv);

}  // namespace talvero::runtime
