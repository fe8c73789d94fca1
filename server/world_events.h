#pragma once

#include <optional>
#include <string>
#include <string_view>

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
    // Only between processes: a login (`session` is the connection id),
    // a new process asking who is where, an answer naming one resident,
    // and a sign of life.
    kLogin = 'l',
    kSnapshotRequest = 's',
    kResident = 'r',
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
  int session = 0;
  // A chat line, a ticker text or a handle name (CP932).
  std::string text{};
};

// An event as it travels between processes, with the id of the process it
// comes from.
struct BusMessage {
  std::string process;
  WorldEvent event;
};

// Process ids are 1 to 32 letters and digits.
std::string EncodeBusMessage(std::string_view process, const WorldEvent& event);
// Empty for anything EncodeBusMessage cannot have made: a bus may carry
// messages from anyone who can reach it.
std::optional<BusMessage> DecodeBusMessage(std::string_view message);

}  // namespace posyvaled
