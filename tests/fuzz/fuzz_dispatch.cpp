// A command name and its JSON arguments through authorization, routing and argument
// reading; and a command name as the scheme path carries it (percent-encoded).
#include <fuzzer/FuzzedDataProvider.h>

#include "util/text.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Host host;
  FuzzedDataProvider input(data, size);
  bridge::InvokeMessage message;
  message.command = input.ConsumeRandomLengthString(80);
  if (input.ConsumeBool()) message.command = util::utf8_lossy(util::percent_decode(message.command));
  message.origin = input.ConsumeBool() ? "https://app.talvero.be" : input.ConsumeRandomLengthString(40);
  message.invoke_key = host.key_text();
  message.headers.emplace_back(input.ConsumeRandomLengthString(20), input.ConsumeRandomLengthString(20));
  const std::string arguments = input.ConsumeRemainingBytesAsString();
  if (bridge::json_nesting_exceeds(arguments)) return 0;  // refused before parsing
  message.body = nlohmann::json::parse(arguments, nullptr, false);
  const bridge::CommandName name = bridge::split_command_name(message.command);
  fuzz::require(name.is_family == message.command.starts_with("plugin:"));
  host.dispatch(std::move(message));
  return 0;
}
