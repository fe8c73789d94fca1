/*
 * Encodes world events as text for the bus and reads them back, rejecting anything the encoder
 * could not have produced. A message is one header line (the process id, the kind letter and eight
 * decimal numbers) followed by the raw text. A packet is a "P <process>" line followed by events,
 * each framed by a scope character and its byte length. DecodeBusPacket only splits and checks the
 * frames and each event's process and kind, so a receiver can skip events by scope before
 * DecodeBusMessage parses the rest.
 */
#include "bus/world_events.h"

#include <array>
#include <charconv>

#include "base/text_encoding.h"
#include "protocol/world_messages.h"

namespace posyvaled {
namespace {

constexpr std::size_t kMaxProcessIdBytes = 32;
// Longer than any chat line, ticker or handle name.
constexpr std::size_t kMaxEventTextBytes = 255;

// Holds the character of every Kind value; decoding accepts a kind only if it appears here.
constexpr std::string_view kKinds = "admMcetkupsSrRh";
constexpr std::string_view kPacketMark = "P ";
// A scope and a length in front of each event: "* 52\n" or "3 48\n".
constexpr std::size_t kMaxEventBytes = 512;

bool IsProcessId(std::string_view id) {
  if (id.empty() || id.size() > kMaxProcessIdBytes) return false;
  for (char c : id) {
    bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) return false;
  }
  return true;
}

// Takes the text up to the next space (or to the end) off the front.
std::string_view TakeWord(std::string_view& text) {
  std::size_t end = text.find(' ');
  std::string_view word = text.substr(0, end);
  // Without a space the whole rest is taken, so a missing field reads as an empty word and fails
  // WholeNumber.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return word;
}

template <typename Number>
std::optional<Number> WholeNumber(std::string_view word) {
  Number value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars would take 12 off the front of "12x", so the end check rejects it; a leading minus
  // is still accepted for signed types.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

int EventScope(const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  bool map_only = event.kind == Kind::kMove || event.kind == Kind::kChat ||
                  event.kind == Kind::kAppearance;
  return map_only ? event.map : kEveryMap;
}

std::string StartPacket(std::string_view process) {
  std::string packet(kPacketMark);
  packet += process;
  packet += '\n';
  return packet;
}

void AppendToPacket(std::string& packet, std::string_view process, const WorldEvent& event) {
  std::string message = EncodeBusMessage(process, event);
  int scope = EventScope(event);
  // A map's scope is the character '0' plus its number, so map 3 begins its frame with "3 48\n"
  // for a 48-byte message.
  packet += scope == kEveryMap ? '*' : static_cast<char>('0' + scope);
  packet += ' ';
  packet += std::to_string(message.size());
  packet += '\n';
  packet += message;
}

std::optional<BusPacket> DecodeBusPacket(std::string_view packet) {
  if (!packet.starts_with(kPacketMark)) return std::nullopt;
  packet.remove_prefix(kPacketMark.size());
  std::size_t line_end = packet.find('\n');
  if (line_end == std::string_view::npos || !IsProcessId(packet.substr(0, line_end))) {
    return std::nullopt;
  }
  BusPacket decoded;
  decoded.process = packet.substr(0, line_end);
  packet.remove_prefix(line_end + 1);
  std::string prefix = decoded.process + ' ';
  while (!packet.empty()) {
    // "<scope> <length>\n<message>"
    line_end = packet.find('\n');
    // line_end < 3 needs a scope, a space and at least one length digit before the newline.
    if (line_end == std::string_view::npos || line_end < 3 || packet[1] != ' ') return std::nullopt;
    PackedEvent event;
    char scope = packet[0];
    if (scope >= '0' && scope < '0' + kMapCount) {
      event.scope = scope - '0';
    } else if (scope != '*') {
      return std::nullopt;
    }
    std::string_view length_text = packet.substr(2, line_end - 2);
    std::optional<std::size_t> length = WholeNumber<std::size_t>(length_text);
    // A leading zero is refused so each frame has one spelling. The last check keeps the message
    // inside the packet: "3 48\n" followed by only 40 bytes fails.
    if (!length || length_text[0] == '0' || *length > kMaxEventBytes ||
        *length > packet.size() - line_end - 1) {
      return std::nullopt;
    }
    event.message = packet.substr(line_end + 1, *length);
    packet.remove_prefix(line_end + 1 + *length);
    // Every event is the packet's process's, of a known kind.
    if (!event.message.starts_with(prefix) || event.message.size() <= prefix.size() ||
        kKinds.find(event.message[prefix.size()]) == std::string_view::npos) {
      return std::nullopt;
    }
    // The kind is the character right after "<process> ", which kKinds has already vouched for.
    event.kind = static_cast<WorldEvent::Kind>(event.message[prefix.size()]);
    decoded.events.push_back(event);
  }
  return decoded;
}

std::string EncodeBusMessage(std::string_view process, const WorldEvent& event) {
  std::string message(process);
  message += ' ';
  message += static_cast<char>(event.kind);
  for (int number : {event.sender, event.subject, event.appearance, event.x, event.y, event.map,
                     event.roster}) {
    message += ' ';
    message += std::to_string(number);
  }
  message += ' ';
  message += std::to_string(event.login);
  message += '\n';
  // The text follows the header's newline unescaped, and the decoder takes everything after the
  // first newline, so the text may itself hold newlines.
  message += event.text;
  return message;
}

std::optional<BusMessage> DecodeBusMessage(std::string_view message) {
  std::size_t header_end = message.find('\n');
  if (header_end == std::string_view::npos) return std::nullopt;
  std::string_view header = message.substr(0, header_end);
  std::string_view text = message.substr(header_end + 1);
  // The text is checked before the header, and an empty text skips the CP932 check.
  if (text.size() > kMaxEventTextBytes || (!text.empty() && !IsCp932Text(text))) {
    return std::nullopt;
  }
  BusMessage decoded;
  std::string_view process = TakeWord(header);
  std::string_view kind = TakeWord(header);
  if (!IsProcessId(process) || kind.size() != 1 || kKinds.find(kind[0]) == std::string_view::npos) {
    return std::nullopt;
  }
  decoded.process = process;
  WorldEvent& event = decoded.event;
  event.kind = static_cast<WorldEvent::Kind>(kind[0]);
  for (int* field : {&event.sender, &event.subject, &event.appearance, &event.x, &event.y,
                     &event.map, &event.roster}) {
    std::optional<int> number = WholeNumber<int>(TakeWord(header));
    if (!number) return std::nullopt;
    *field = *number;
  }
  std::optional<std::int64_t> login = WholeNumber<std::int64_t>(TakeWord(header));
  if (!login || *login < 0 || *login > kMaxLoginTime) return std::nullopt;
  event.login = *login;
  if (event.map < 0 || event.map >= kMapCount) return std::nullopt;
  event.text = text;
  // One spelling per event: no stray spaces, signs or leading zeros.
  if (EncodeBusMessage(decoded.process, event) != message) return std::nullopt;
  return decoded;
}

}  // namespace posyvaled
