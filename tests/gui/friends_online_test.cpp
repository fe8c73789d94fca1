// Friends whose characters are in the world are marked in the send
// window's recipient list and in the profile window's title, following the
// arrivals and departures the server sends.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/community/postcard_send.h"
#include "client/platform/clock.h"
#include "client/resources/postcard_dialog.h"
#include "client/session/program.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/world_state.h"
#include "tests/support/loopback_server.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// Serves the window events and the messages that arrive, as the main loop
// does, for ms milliseconds.
void ServeMessages(int ms) {
  const std::uint32_t until = platform::TickCount() + static_cast<std::uint32_t>(ms);
  platform::RunMessageLoop([until] {
    HandleArrivedMessages();
    if (platform::TickCount() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });
}

class FriendsOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-online-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    std::ofstream(folder_ / "mail" / "Friend.dat", std::ios::binary) << "Taro,12\r\nKumi,20\r\n";
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    OwnAvatar.user_number = 7;
    ASSERT_EQ(CreateMainWindow(), 1);
  }
  void TearDown() override {
    if (GetProfileWindow()) ToggleProfileWindow(MainWindow, 0);
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    fs::remove_all(folder_);
  }

  testsupport::LoopbackServer server_;
  fs::path folder_;
};

TEST_F(FriendsOnline, TheRecipientListMarksFriendsInTheWorldAndKeepsTheChoice) {
  server_.Send("a12,3,100,200,0");
  ServeMessages(200);
  OpenPostcardSender(MainWindow);
  const platform::WindowHandle sender = GetPostcardSender();
  ASSERT_NE(sender, nullptr);
  platform::ShowWindow(sender, platform::Show::Normal);
  testsupport::ServeEventsFor(100);
  const platform::WindowHandle list = platform::GetDlgItem(sender, resources::kRecipientList);
  ASSERT_EQ(platform::GetDropDownCount(list), 2);
  EXPECT_EQ(platform::GetDropDownLabel(list, 0), "Kumi");
  EXPECT_EQ(platform::GetDropDownLabel(list, 1), "Taro （オンライン）");
  testsupport::ChooseDropDownEntry(list, 1);

  server_.Send("a20,3,150,200,4");  // on another map: still in the world
  server_.Send("d12");
  ServeMessages(300);
  EXPECT_EQ(platform::GetDropDownLabel(list, 0), "Kumi （オンライン）");
  EXPECT_EQ(platform::GetDropDownLabel(list, 1), "Taro");
  // The chosen recipient is still Taro, by the name alone.
  EXPECT_EQ(platform::GetDropDownSelection(list), 1);
  EXPECT_EQ(platform::GetDlgItemText(sender, resources::kRecipientList, 31), "Taro");

  // A send window that went away with its owner is left alone by the next
  // arrival.
  platform::DestroyWindow(MainWindow);
  testsupport::ServeEventsFor(100);
  ASSERT_EQ(CreateMainWindow(), 1);
  EXPECT_EQ(GetPostcardSender(), nullptr);
  server_.Send("a12,3,100,200,0");
  ServeMessages(200);
}

TEST_F(FriendsOnline, TheProfileTitleTellsWhetherTheFriendShownIsOnline) {
  server_.Send("a20,3,150,200,0");
  server_.Send("a13,3,350,200,0");
  platform::ShowWindow(MainWindow, platform::Show::Normal);
  ServeMessages(300);
  struct Case {
    int user;
    int x;  // a click on the character
    const char* title;
  } cases[] = {{20, 160, "プロファイル　友達（オンライン）"}, {13, 360, "プロファイル"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    testsupport::ClickScene(MainWindow, c.x, 205);
    ServeMessages(200);
    EXPECT_EQ(server_.NextRequest(), "q" + std::to_string(c.user));
    ASSERT_NE(GetProfileWindow(), nullptr);
    EXPECT_EQ(platform::GetWindowText(GetProfileWindow(), 100), c.title);
    if (c.user == 20) {
      server_.Send("d20");
      ServeMessages(300);
      EXPECT_EQ(platform::GetWindowText(GetProfileWindow(), 100), "プロファイル　友達（オフライン）");
    }
    testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
    ServeMessages(100);
  }
}

}  // namespace
