#include "app/commands.hpp"

#include <cstdlib>

#include "app/downloads_folder.hpp"
#include "runtime/gtk/process.hpp"

namespace talvero {

bool handle_command(bridge::CommandCall& call, bridge::ReplySink& sink) {
  if (call.command != "open_downloads_folder") return false;
  // Whether the opener starts or not, the page gets success; nothing is reported.
  runtime::start_program({"xdg-open", downloads_folder(std::getenv("HOME"))});
  sink.resolve(nullptr);
  return true;
}

}  // namespace talvero
