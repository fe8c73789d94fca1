// Reads arbitrary bytes as a message from the bus that server processes
// share; whatever is taken must be exactly what the encoder writes for it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "world_events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<posyvaled::BusMessage> message = posyvaled::DecodeBusMessage(input);
  if (message && posyvaled::EncodeBusMessage(message->process, message->event) != input) {
    __builtin_trap();
  }
  return 0;
}
