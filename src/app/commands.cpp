#include "app/commands.hpp"

#include "app/downloads_folder.hpp"
#include "families/shell/opener_throttle.hpp"

namespace talvero::app {

bool handle_command(bridge::CommandCall& call, bridge::ReplySink& sink) {
  if (call.command != "open_downloads_folder") return false;
  // Any page may call it: the folder where downloads land (created when missing) opens
  // once in a window however often it is asked for. Whether the opener starts or not,
  // the page gets success; nothing is reported.
  static families::OpenerThrottle throttle;
  const std::string folder = user_downloads_folder();
  throttle.run(folder, families::OpenerClock::now(), [&] { return open_folder(folder); });
  sink.resolve(nullptr);
  return true;
}

}  // namespace talvero::app
