// The messages server processes exchange on their bus: what is encoded is
// decoded unchanged, and anything else is refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus/world_events.h"

namespace posyvaled {
namespace {

TEST(WorldEvents, EveryKindTravelsUnchanged) {
  using Kind = WorldEvent::Kind;
  const WorldEvent events[] = {
      {.kind = Kind::kArrival, .sender = 2, .subject = 2, .appearance = 3, .x = 100, .y = 200,
       .map = 1, .login = 1765000000123456, .text = "Hanako"},
      {.kind = Kind::kArrival, .sender = 2, .subject = -17, .appearance = 34, .x = 639, .y = 479,
       .map = 4},
      {.kind = Kind::kChat, .sender = 4, .subject = 4, .map = 1,
       .text = "Taro> \x82\xcd\x82\xc8, 1 2\n3"},
      {.kind = Kind::kResident, .sender = 4, .subject = 4, .roster = 2147483647,
       .login = kMaxLoginTime, .text = "Taro"},
      {.kind = Kind::kRosterEnd, .roster = 3},
      {.kind = Kind::kTicker, .text = "news"},
      {.kind = Kind::kKick, .subject = 4},
      {.kind = Kind::kMute, .subject = 4, .x = 10080},
      {.kind = Kind::kHeartbeat},
  };
  for (const WorldEvent& event : events) {
    std::string message = EncodeBusMessage("p1", event);
    SCOPED_TRACE(message);
    std::optional<BusMessage> decoded = DecodeBusMessage(message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->process, "p1");
    const WorldEvent& got = decoded->event;
    EXPECT_EQ(got.kind, event.kind);
    EXPECT_EQ((std::vector<int>{got.sender, got.subject, got.appearance, got.x, got.y, got.map,
                                got.roster}),
              (std::vector<int>{event.sender, event.subject, event.appearance, event.x, event.y,
                                event.map, event.roster}));
    EXPECT_EQ(got.login, event.login);
    EXPECT_EQ(got.text, event.text);
  }
}

TEST(WorldEvents, AnythingTheEncoderCannotHaveWrittenIsRefused) {
  const std::string refused[] = {
      "",
      "p1 m 2 2 0 1 2 1 0 0",            // no end of the header
      "p1 x 2 2 0 1 2 1 0 0\n",          // unknown kind
      "p1 m 2 2 0 1 2 1 0\n",            // a number short
      "p1 m 2 2 0 1 2 1 0 0 0\n",        // a number too many
      "p1 m 2 2 0 1 2 1 0 0 \n",         // a trailing space
      "p1 m  2 2 0 1 2 1 0 0\n",         // two spaces
      "p1 m 02 2 0 1 2 1 0 0\n",         // a leading zero
      "p1 m +2 2 0 1 2 1 0 0\n",         // a plus sign
      "p1 m 2 2 0 1 2 5 0 0\n",          // no such map
      "p1 m 2 2 0 1 2 -1 0 0\n",         // no such map
      "p1 m 2 2 0 1 2 1 2147483648 0\n", // beyond an int
      "p1 a 2 2 0 1 2 1 0 -1\n",         // a login before 1970
      "p1 a 2 2 0 1 2 1 0 9007199254740993\n",  // a login beyond any clock
      "p1 a 2 2 0 1 2 1 0 9223372036854775808\n",
      "p-1 m 2 2 0 1 2 1 0 0\n",         // not a process id
      std::string(33, 'p') + " h 0 0 0 0 0 0 0 0\n",
      "p1 c 2 2 0 0 0 1 0 0\n\x82",      // text not CP932
      "p1 c 2 2 0 0 0 1 0 0\n" + std::string(256, 'x'),
      std::string("p1 c 2 2 0 0 0 1 0 0\nA\0B", 25),
  };
  for (const std::string& message : refused) {
    EXPECT_FALSE(DecodeBusMessage(message)) << message;
  }
}

TEST(WorldEvents, APacketKeepsItsEventsInOrderWithTheirMaps) {
  using Kind = WorldEvent::Kind;
  const std::vector<WorldEvent> events = {
      {.kind = Kind::kMove, .sender = 2, .subject = 2, .x = 5, .y = 6, .map = 3},
      {.kind = Kind::kMapChange, .sender = 2, .subject = 2, .x = 5, .y = 447, .map = 4},
      {.kind = Kind::kChat, .sender = 2, .subject = 2, .map = 4, .text = "Taro> 1 2\n3"},
      {.kind = Kind::kAppearance, .sender = 2, .subject = 2, .appearance = 9, .map = 0},
      {.kind = Kind::kMapSnapshotRequest, .map = 1},
  };
  std::string packet = StartPacket("p1");
  for (const WorldEvent& event : events) AppendToPacket(packet, "p1", event);
  std::optional<BusPacket> decoded = DecodeBusPacket(packet);
  ASSERT_TRUE(decoded) << packet;
  EXPECT_EQ(decoded->process, "p1");
  ASSERT_EQ(decoded->events.size(), events.size());
  const int scopes[] = {3, kEveryMap, 4, 0, kEveryMap};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(decoded->events[i].scope, scopes[i]) << i;
    EXPECT_EQ(decoded->events[i].kind, events[i].kind) << i;
    EXPECT_EQ(decoded->events[i].message, EncodeBusMessage("p1", events[i])) << i;
  }
}

TEST(WorldEvents, APacketTheEncoderCannotHaveWrittenIsRefused) {
  const std::string move = "p1 m 2 2 0 5 6 3 0 0\n";  // 21 bytes
  const std::string refused[] = {
      "",
      "P p1",                              // no end of the first line
      "Q p1\n",                            // not a packet
      "P p-1\n",                           // not a process id
      "P p1\n3 21\n" + move.substr(0, 20),  // shorter than it says
      "P p1\n3 021\n" + move,              // a leading zero
      "P p1\n3 +21\n" + move,              // a sign
      "P p1\n5 21\n" + move,               // no such map
      "P p1\n- 21\n" + move,               // no such scope
      "P p1\n321\n" + move,                // no blank after the scope
      "P p1\n3 21" + move,                  // no end of the length
      "P p2\n3 21\n" + move,               // another process's event
      "P p1\n3 21\np1 x 2 2 0 5 6 3 0 0\n",  // an unknown kind
      "P p1\n3 999999999999999999999\n" + move,
  };
  for (const std::string& packet : refused) {
    EXPECT_FALSE(DecodeBusPacket(packet)) << packet;
  }
  EXPECT_TRUE(DecodeBusPacket("P p1\n3 21\n" + move));
}

}  // namespace
}  // namespace posyvaled
