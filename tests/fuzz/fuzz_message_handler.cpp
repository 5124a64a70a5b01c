// The "ipc" message handler's text, through to the dispatcher.
#include "bridge/message_handler.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Host host;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Let the fuzzer reach the key check: "@KEY@" stands for the real key.
  if (const std::size_t at = text.find("@KEY@"); at != std::string::npos) text.replace(at, 5, host.key_text());
  auto parsed = bridge::parse_handler_message(text, "https://app.talvero.be");
  if (!parsed) {
    fuzz::require(bridge::handler_error_script(parsed.error()).starts_with("console.error(\""));
    return 0;
  }
  host.dispatch(std::move(parsed.value().message));
  return 0;
}
