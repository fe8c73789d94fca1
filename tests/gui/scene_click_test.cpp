// Clicks on the scene and the chat line, with the real main window: every
// click and key goes through the display server as a user's does.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/community/items_window.h"
#include "client/platform/clock.h"
#include "client/resources/chat_log_dialog.h"
#include "client/resources/templates.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/sidewindows/chat_log.h"
#include "client/world/control_row.h"
#include "client/world/world_state.h"
#include "tests/support/desktop.h"
#include "tests/support/fake_viewer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/modal_script.h"
#include "tests/support/user_input.h"

namespace {

// The clock the client reads during these tests: SetUp starts it at 50000 and only the tests move
// it, so timed values are exact, e.g. the chat test expects a balloon expiry of 56000, which is
// 6000 past this start.
std::uint32_t fake_now = 0;
// Installed as the platform tick source in SetUp, so every tick read returns fake_now unchanged
// until a test advances it.
std::uint32_t FakeTick() { return fake_now; }

// Each test gets a cleared avatar table, a known own avatar on map 1, a fixed service host, the
// fake clock and a freshly created real main window; requests the client sends are read back from
// server_.
class SceneClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared so entries left by an earlier test cannot satisfy or disturb the checks on slot 0 of
    // the table.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    OwnAvatar.user_number = 7;
    std::strcpy(OwnAvatar.handle_name, "Hana");
    // The own character's rectangle: the clicks at (410, 305) in the profile test land inside it.
    OwnAvatar.rect = {400, 300, 432, 332};
    MapNumber = 1;
    PendingPresentId[0] = '\0';
    // The about box text and both viewer page addresses are expected to contain this host.
    ServiceHost = "svc.example";
    fake_now = 50000;
    platform::SetTickSource(FakeTick);
    // CreateMainWindow reports success as 1; without a window, Click and the later dialog lookups
    // have nothing to act on.
    ASSERT_EQ(CreateMainWindow(), 1);
    testsupport::ServeEventsFor(200);  // shown and laid out before the first click
  }

  static void Click(int x, int y) { testsupport::ClickScene(MainWindow, x, y); }

  // Restores the default clock, then destroys the window and clears the global so the next SetUp
  // starts from no window.
  void TearDown() override {
    platform::SetTickSource(nullptr);
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
  }

  // The tests treat an empty string from NextRequest(200) as nothing sent within that wait.
  testsupport::LoopbackServer server_;
};

TEST_F(SceneClickTest, ExitZoneAsksBeforeEndingAndAnswersThirtyTwoPixelsAboveItsRectangle) {
  testsupport::ModalScript script;
  // IDNO declines ending the program, so the test process keeps running after the question.
  script.Answer(platform::IDNO);
  Click(50, 20);  // 20 + 32 = 52 lies inside 35..70
  Click(50, 50);  // 82 does not
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "終了してもよいですか");
  EXPECT_EQ(boxes[0].caption, "終了確認");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONQUESTION | platform::MB_YESNO);
  EXPECT_TRUE(boxes[0].has_owner);
  // After the declined exit the client is back in move mode.
  EXPECT_TRUE(MoveMode);
}

TEST_F(SceneClickTest, AboutZoneShowsTheVersionAndTheServiceSite) {
  testsupport::ModalScript script;
  Click(600, 0);
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "\nPosyvale Client Program Ver 1.6\n\nhttp://svc.example/");
  EXPECT_EQ(boxes[0].caption, "バージョン情報");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONASTERISK);
}

TEST_F(SceneClickTest, PagesOfTheClickZonesOpenInTheViewer) {
  testsupport::FakeViewer viewer;
  // The item shop address is built from these login values, while the board address uses the
  // handle name.
  SessionIdentity = {"hana", "pw"};
  Click(380, 290);  // board
  Click(120, 420);  // item shop
  const auto started = viewer.Started(2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], "700@500@Posyvale_伝言版@http://svc.example/bbs/shortBBS2.php?name=Hana&key2=Qilvor");
  EXPECT_EQ(started[1], "650@500@アイテムＳｈｏｐ@http://svc.example/ItemShop/item.php?id=hana&pass=pw");
}

TEST_F(SceneClickTest, PendingPresentIsPlacedByTheNextClickAndPickedUpByAClickOnIt) {
  std::strcpy(PendingPresentId, "123");
  Click(200, 300);
  // The request carries the present id after "a-", then 34, the click position and map number 1.
  EXPECT_EQ(server_.NextRequest(), "a-123,34,200,300,1");
  EXPECT_EQ(PendingPresentId[0], '\0');
  // The table keeps the present under the negated id.
  ASSERT_EQ(AvatarTable.id[0], -123);
  EXPECT_EQ(AvatarTable.appearance[0], 34);
  EXPECT_EQ(AvatarTable.map[0], 1);
  EXPECT_EQ(AvatarTable.rect[0].left, 200);
  // Bottom is the click y plus 30: a click at y 300 gives 330.
  EXPECT_EQ(AvatarTable.rect[0].bottom, 330);
  EXPECT_EQ(server_.NextRequest(200), "") << "the placing click must not pick the present up";

  // (210, 305) lies inside the placed present's rectangle, so this click picks it up and its top
  // is reset to 0.
  Click(210, 305);
  EXPECT_EQ(server_.NextRequest(), "d-123");
  EXPECT_EQ(AvatarTable.rect[0].top, 0);
}

TEST_F(SceneClickTest, ClicksOnCharactersAskForTheirProfileOnAnyMap) {
  // Appears at (100, 100): (110, 105) hits it, while (100, 105) on its left edge does not.
  char arrival[] = "42,3,100,100,4";  // on another map than the own
  HandleArrivalMessage(arrival);
  Click(110, 105);
  EXPECT_EQ(server_.NextRequest(), "q42");
  Click(410, 305);  // a second click closes the open profile window
  EXPECT_EQ(server_.NextRequest(200), "");
  Click(410, 305);  // the own character
  EXPECT_EQ(server_.NextRequest(), "q7");
  Click(410, 305);
  Click(100, 105);  // the left edge itself is outside
  EXPECT_EQ(server_.NextRequest(200), "");
}

// The strips beside and under the row of controls are client area too: a
// real click there ends in move mode like a click on the scene.
TEST_F(SceneClickTest, ClicksBesideAndUnderTheControlsReturnToMoveMode) {
  const std::string window = testsupport::FindWindow("Posyvale Client Program", 3000);
  ASSERT_FALSE(window.empty());
  for (const char* at : {"636 492", "300 508"}) {
    SCOPED_TRACE(at);
    // Reset first so only this click can set move mode again.
    MoveMode = false;
    // xdotool moves the pointer relative to the window and clicks, so the click travels through
    // the display server.
    std::system(("xdotool mousemove --window " + window + " " + at + " click 1").c_str());
    EXPECT_TRUE(testsupport::ServeEventsUntil([] { return MoveMode; }, 3000));
  }
}

TEST_F(SceneClickTest, ChatLineIsSentShownLoggedAndClearedButNotWithAComma) {
  testsupport::ModalScript script;
  const platform::WindowHandle log_box = platform::GetDlgItem(CreateChatLogWindow(nullptr), resources::kChatLogBox);
  auto log = [log_box] { return platform::GetWindowText(log_box, kChatLogCapacity); };
  const std::string logged_before = log();
  const platform::WindowHandle input = platform::GetDlgItem(MainWindow, resources::kChatInputId);
  // The line break ends the chat line and sends it.
  testsupport::TypeInto(input, "hello\r\n");
  EXPECT_EQ(server_.NextRequest(), "c7,Hana> hello");
  EXPECT_STREQ(OwnAvatar.balloon_text, "Hana> hello");
  // 50000 + 6000.
  EXPECT_EQ(OwnAvatar.balloon_expiry, 56000u);
  EXPECT_EQ(log(), logged_before + "Hana> hello\r\n");
  EXPECT_EQ(platform::GetDlgItemText(MainWindow, resources::kChatInputId, 63), "");

  // Moved forward so a renewed expiry would show as 57000 instead of 56000.
  fake_now += 1000;
  testsupport::TypeInto(input, "a,b\r\n");
  EXPECT_EQ(server_.NextRequest(200), "");
  ASSERT_EQ(script.MessageBoxes().size(), 1u);
  EXPECT_EQ(script.MessageBoxes()[0].text, " ' , ' (コンマ)文字は使用出来ません。");
  EXPECT_EQ(platform::GetDlgItemText(MainWindow, resources::kChatInputId, 63), "a,b");
  EXPECT_STREQ(OwnAvatar.balloon_text, "Hana> a,b") << "the balloon is composed before the check";
  EXPECT_EQ(OwnAvatar.balloon_expiry, 56000u) << "the expiry is not renewed";
  EXPECT_EQ(log(), logged_before + "Hana> hello\r\n") << "nothing sent, nothing logged";

  // Clears the field and presses Return: an empty chat line sends nothing.
  testsupport::PressKeys("ctrl+a BackSpace Return");
  EXPECT_EQ(server_.NextRequest(200), "");
}

}  // namespace
