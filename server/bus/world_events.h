#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace posyvaled {

// Something that happened in the world which other users must be told of.
// One process delivers it to its users at once; processes sharing a bus
// publish it there, and each delivers it to its own users when it comes
// back, so every user sees the events in the order the bus gave them.
struct WorldEvent {
  enum class Kind : char {
    // A user logged in, or a present was put down (`subject` negative).
    kArrival = 'a',
    // A user or present went away: logged out, timed out, picked up.
    kDeparture = 'd',
    // A move within the mover's map, told to that map.
    kMove = 'm',
    // A move to another map, told to everyone.
    kMapChange = 'M',
    kChat = 'c',
    kAppearance = 'e',
    kTicker = 't',
    // The operator's moderation of user `subject`: ending the session, and
    // refusing chat for `x` minutes from when a process hears of it (0
    // lifts the mute). Login times stay untouched: they order sessions.
    kKick = 'k',
    kMute = 'u',
    // A postcard was stored for `subject`; the process where that user is
    // tells them how many cards wait.
    kPostcard = 'p',
    // Only between processes: a process asking who is where, an answer
    // naming one resident, the end of one process's answer, and a sign of
    // life.
    kSnapshotRequest = 's',
    // A process asking where the users on `map` stand and how they look,
    // when a user of its own enters a map none of its users stood on.
    kMapSnapshotRequest = 'S',
    kResident = 'r',
    kRosterEnd = 'R',
    kHeartbeat = 'h',
  };
  Kind kind = Kind::kHeartbeat;
  // The user it comes from, who is not told of it; 0 for none.
  int sender = 0;
  // Whom the message is about: a user number, or a present's negative item
  // id.
  int subject = 0;
  int appearance = 0;
  int x = 0;
  int y = 0;
  int map = 0;
  // Which of the sending process's answers a resident or an answer's end
  // belongs to; 0 for a resident named in an answer about one map.
  int roster = 0;
  // When the user's session logged in (a user's arrival, a resident):
  // microseconds since 1970, or later when needed to stay ahead of every
  // login heard of on the bus. Of two sessions of one user, the later login
  // is the one that stays.
  std::int64_t login = 0;
  // A chat line, a ticker text or a handle name (CP932).
  std::string text{};
};

// An event as it travels between processes, with the id of the process it
// comes from.
struct BusMessage {
  std::string process;
  WorldEvent event;
};

// The events a process published within one write interval travel
// together, each with its scope: the map of a move, chat line or change
// of looks, which only the users on that map are told of, or kEveryMap.
// A process reads the scope alone of an event for a map none of its users
// stands on, and skips the event.
inline constexpr int kEveryMap = -1;
int EventScope(const WorldEvent& event);

struct PackedEvent {
  int scope = kEveryMap;
  WorldEvent::Kind kind = WorldEvent::Kind::kHeartbeat;
  // The event as EncodeBusMessage writes it, not yet read.
  std::string_view message;
};
struct BusPacket {
  std::string process;
  std::vector<PackedEvent> events;
};

// Begins a packet of `process`; AppendToPacket adds each event in turn.
std::string StartPacket(std::string_view process);
void AppendToPacket(std::string& packet, std::string_view process, const WorldEvent& event);
// Empty for anything StartPacket and AppendToPacket cannot have made; the
// events are only split off (each begins with the packet's process and a
// known kind) and are read with DecodeBusMessage.
std::optional<BusPacket> DecodeBusPacket(std::string_view packet);

// Far beyond any clock (some 285 years after 1970), and far from overflowing
// when a process keeps its own login times ahead of one.
inline constexpr std::int64_t kMaxLoginTime = std::int64_t{1} << 53;

// Process ids are 1 to 32 letters and digits; login times lie between 0 and
// kMaxLoginTime.
std::string EncodeBusMessage(std::string_view process, const WorldEvent& event);
// Empty for anything EncodeBusMessage cannot have made: a bus may carry
// messages from anyone who can reach it.
std::optional<BusMessage> DecodeBusMessage(std::string_view message);

}  // namespace posyvaled
