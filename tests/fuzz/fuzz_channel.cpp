// Channel-data ids as pages send them (the Bridge-Channel-Id header), and fetches by
// documents that did and did not store the body.
#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/reply_script.hpp"
#include "fuzz_support.hpp"

using namespace talvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  bridge::ChannelDataStore store;
  store.set_next_id(input.ConsumeIntegral<std::uint32_t>());
  const bridge::DocumentRef owner{1, input.ConsumeIntegralInRange<std::uint64_t>(0, 3)};
  std::vector<std::uint32_t> ids;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        ids.push_back(store.store(owner, bridge::JsonText{input.ConsumeRandomLengthString(16)}));
        break;
      case 1: {
        const bridge::DocumentRef caller{input.ConsumeIntegralInRange<std::uint64_t>(1, 2),
                                         input.ConsumeIntegralInRange<std::uint64_t>(0, 3)};
        const std::string value = input.ConsumeRandomLengthString(16);
        const std::size_t before = store.size();
        const bridge::InvokeReply reply =
            families::fetch_channel_data(store, caller, {{std::string(bridge::channel_id_header), value}});
        // Only the document that stored a body can take it, and only once.
        fuzz::require(reply.is_ok() == (store.size() == before - 1));
        if (reply.is_ok()) fuzz::require(caller == owner);
        break;
      }
      case 2:
        store.document_gone({input.ConsumeIntegralInRange<std::uint64_t>(1, 2)});
        break;
      default:
        if (!ids.empty()) (void)store.take(owner, ids[input.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)]);
        break;
    }
  }
  return 0;
}
