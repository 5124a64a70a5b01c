#pragma once
#include <string>
#include <vector>

namespace talvero::runtime {

// Starts argv[0], looked up through PATH, with the program's environment, working
// folder and standard streams, without waiting for it. The child is reaped by the
// main loop when it ends. False when it could not be started.
bool start_program(const std::vector<std::string>& argv);

// Starts argv[0], looked up through PATH, as a detached process: the leader of a new
// session, its standard streams on /dev/null, no other descriptor inherited, signal
// mask and dispositions reset. Returns once the program has been executed: 0, or the
// error number of the failed start (ENOENT for a program that is not found). Never
// waits for the program; the main loop reaps it when it ends. Safe from any thread.
int start_detached(const std::vector<std::string>& argv);

}  // namespace talvero::runtime
