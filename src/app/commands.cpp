#include "app/commands.hpp"

#include "app/downloads_folder.hpp"

namespace talvero {

bool handle_command(bridge::CommandCall& call, bridge::ReplySink& sink) {
  if (call.command != "open_downloads_folder") return false;
  // The folder where downloads land, created when missing. Whether the opener starts or
  // not, the page gets success; nothing is reported.
  open_folder(user_downloads_folder());
  sink.resolve(nullptr);
  return true;
}

}  // namespace talvero
