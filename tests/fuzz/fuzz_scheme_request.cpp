// The ipc scheme's request reading: method, path, headers and body as a page (or any
// process that reaches the scheme) can shape them, through to the dispatcher.
#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/scheme_request.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

// Shapes one scheme request from the fuzz input and hands it to build_invoke_from_scheme. A
// resulting message goes on to a host kept across inputs; a refusal must carry status 200, 405 or
// 500. Strings come off the front of the input, flags and counts off its end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Host host;
  FuzzedDataProvider input(data, size);
  bridge::SchemeRequest request;
  request.method = input.ConsumeBool() ? "POST" : input.ConsumeRandomLengthString(8);
  request.path = input.ConsumeRandomLengthString(64);
  const bool right_key = input.ConsumeBool();
  request.headers.emplace_back("Bridge-Invoke-Key", right_key ? host.key_text() : input.ConsumeRandomLengthString(24));
  const std::size_t header_count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < header_count; ++i) {
    // Read in its own statement: the evaluation order of function arguments is unspecified, and
    // both reads advance the same input.
    std::string name = input.ConsumeRandomLengthString(24);
    request.headers.emplace_back(std::move(name), input.ConsumeRandomLengthString(64));
  }
  // Needs two odd bytes; after a first false the second is not consumed and stays in the body.
  request.body_too_large = input.ConsumeBool() && input.ConsumeBool();
  const std::string body = input.ConsumeRemainingBytesAsString();
  request.body.assign(body.begin(), body.end());

  auto outcome = bridge::build_invoke_from_scheme(std::move(request), true);
  if (auto* message = std::get_if<bridge::InvokeMessage>(&outcome)) {
    host.dispatch(std::move(*message));
  } else {
    const auto& response = std::get<bridge::SchemeResponse>(outcome);
    fuzz::require(response.status == 200 || response.status == 405 || response.status == 500);
  }
  (void)bridge::media_type_essence(body);
  return 0;
}
