// Reads arbitrary bytes as a packet from the bus that server processes
// share, and as one event of it; whatever is taken must be exactly what the
// encoder writes for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bus/world_events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<posyvaled::BusMessage> message = posyvaled::DecodeBusMessage(input);
  if (message && posyvaled::EncodeBusMessage(message->process, message->event) != input) {
    __builtin_trap();
  }
  std::optional<posyvaled::BusPacket> packet = posyvaled::DecodeBusPacket(input);
  if (!packet) return 0;
  // The packet again, from the scopes and events read.
  std::string written = posyvaled::StartPacket(packet->process);
  for (const posyvaled::PackedEvent& event : packet->events) {
    written += event.scope == posyvaled::kEveryMap ? '*' : static_cast<char>('0' + event.scope);
    written += ' ' + std::to_string(event.message.size()) + '\n';
    written += event.message;
    std::optional<posyvaled::BusMessage> read = posyvaled::DecodeBusMessage(event.message);
    if (read && (read->process != packet->process || read->event.kind != event.kind)) {
      __builtin_trap();
    }
  }
  if (written != input) __builtin_trap();
  return 0;
}
