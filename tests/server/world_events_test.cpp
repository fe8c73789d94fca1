// The messages server processes exchange on their bus: what is encoded is
// decoded unchanged, and anything else is refused.
#include <gtest/gtest.h>

#include "world_events.h"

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

}  // namespace
}  // namespace posyvaled
