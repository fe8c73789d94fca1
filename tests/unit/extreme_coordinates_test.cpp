// Server messages with coordinates at the ends of the 32-bit range, sent
// over a real connection, handled as the main loop handles them and drawn:
// the client keeps every coordinate within the range its drawing computes
// with (under the sanitizer build an overflow anywhere fails the test).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/platform/clock.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/settings.h"
#include "client/world/frame.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"
#include "tests/support/loopback_server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t L = kWorldCoordinateLimit;

std::uint32_t FixedTick() { return 5000; }

class ExtremeCoordinatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-extreme-XXXXXX";
    folder_ = mkdtemp(pattern);
    for (const auto& entry : fs::directory_iterator(POSYVALE_STAGE_DIR)) {
      if (entry.path().extension() == ".bmp") fs::create_symlink(entry.path(), folder_ / entry.path().filename());
    }
    InstallDir = folder_.string() + "/";
    SetupSettingsPath();
    platform::SetTickSource(FixedTick);
    ASSERT_EQ(InitSurfaces(), 1);
    AvatarTable = {};
    OwnAvatar = {};
    MapNumber = 0;
  }
  void TearDown() override {
    ReleaseSurfaces();
    platform::SetTickSource(nullptr);
    fs::remove_all(folder_);
  }

  fs::path folder_;
};

// Sends the messages, takes them as the main loop does and draws a frame.
void Play(testsupport::LoopbackServer& server, const std::vector<std::string>& messages) {
  for (const std::string& message : messages) server.Send(message);
  // The messages arrive at once on loopback; a few passes take them all.
  for (int pass = 0; pass < 200; ++pass) {
    HandleArrivedMessages();
    usleep(1000);
  }
  RenderFrame(OwnAvatar.rect.left, OwnAvatar.rect.top, OwnAvatar.rect.right, OwnAvatar.rect.bottom);
}

TEST_F(ExtremeCoordinatesTest, OtherCharactersAreKeptWithinTheLimitAndDrawn) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    SceneRect kept;
  } const cases[] = {
      {"arrival at the top of the range", {"a2,3,2147483647,2147483647,0"}, {L, L, L + 30, L + 30}},
      {"arrival at the bottom of the range", {"a2,3,-2147483648,-2147483648,0"}, {-L, -L, -L + 30, -L + 30}},
      {"arrival beyond the range", {"a2,3,99999999999,-99999999999,0"}, {L, -L, L + 30, -L + 30}},
      {"move to the bottom, then a balloon", {"a2,3,10,10,0", "m2,-2147483648,100,0", "c2,hello"},
       {-L, 100, -L + 30, 130}},
      {"move to the top with a long balloon",
       {"a2,3,10,10,0", "m2,2147483647,2147483647,0", "c2," + std::string(120, 'w')},
       {L, L, L + 30, L + 30}},
      {"ordinary places stay as they are", {"a2,3,300,200,0", "m2,-31,479,0"}, {-31, 479, -1, 509}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarTable = {};
    testsupport::LoopbackServer server;
    Play(server, c.messages);
    const SceneRect& rect = AvatarTable.rect[0];
    EXPECT_EQ(rect.left, c.kept.left);
    EXPECT_EQ(rect.top, c.kept.top);
    EXPECT_EQ(rect.right, c.kept.right);
    EXPECT_EQ(rect.bottom, c.kept.bottom);
  }
}

TEST_F(ExtremeCoordinatesTest, TheOwnPlaceFromTheLoginAnswerIsKeptWithinTheLimit) {
  struct Case {
    const char* answer;
    std::int32_t left, top;
  } const cases[] = {
      {"1,5,Alice,16,2147483647,2147483647,0", L, L},
      {"1,5,Alice,16,-2147483648,-2147483648,0", -L, -L},
      {"1,5,Alice,16,320,240,0", 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(AcceptLoginAnswer(SplitWireFields(c.answer)));
    EXPECT_EQ(OwnAvatar.rect.left, c.left);
    EXPECT_EQ(OwnAvatar.rect.top, c.top);
    EXPECT_EQ(OwnAvatar.rect.right, c.left + kOwnAvatarSize);
    EXPECT_EQ(OwnAvatar.rect.bottom, c.top + kOwnAvatarSize);
    // The own balloon and the ticker are drawn with the frame.
    std::snprintf(OwnAvatar.balloon_text, sizeof OwnAvatar.balloon_text, "Alice> %s", std::string(60, 'x').c_str());
    OwnAvatar.balloon_expiry = FixedTick() + 1000;
    testsupport::LoopbackServer server;
    Play(server, {"oa ticker line"});
  }
}

}  // namespace
