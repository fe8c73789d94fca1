// Ignoring a user from the profile window, with the real windows: the
// button, the file, the balloons and the mailbox list.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/community/ignore_list.h"
#include "client/community/mailbox.h"
#include "client/platform/clock.h"
#include "client/resources/mailbox_dialog.h"
#include "client/resources/profile_dialog.h"
#include "client/session/program.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/world_state.h"
#include "tests/support/loopback_server.h"
#include "tests/support/modal_script.h"
#include "tests/support/test_files.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// The own user number, put into OwnAvatar by SetUp; opening this user's profile must hide the
// ignore button, as the last step of the first test shows.
constexpr int kOwn = 7;
// The user who gets ignored; it matches the number in the header of card 1.hgk ("花子\t42"), so
// ignoring this user hides that card and leaves card 2.hgk from 43.
constexpr int kOther = 42;

class IgnoreTest : public ::testing::Test {
 protected:
  // InstallDir must be set and the mail folder created before LoadIgnoreList, so the list is read
  // from this test's empty folder rather than from whatever an earlier test left.
  void SetUp() override {
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    OwnAvatar.user_number = kOwn;
    char pattern[] = "/tmp/posyvale-ignore-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(Mail());
    LoadIgnoreList();
    ASSERT_EQ(CreateMainWindow(), 1);
  }

  // The profile window and the mailbox are closed through their own paths before the main window
  // is destroyed.
  void TearDown() override {
    if (GetProfileWindow()) ToggleProfileWindow(MainWindow, 0);
    if (GetMailbox()) testsupport::ClickButtonOf(GetMailbox(), resources::kMailboxCloseButton);
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    fs::remove_all(folder_);
    // Reloads the list once the folder is gone, so the entries this test added in memory are
    // replaced by what the missing folder yields.
    LoadIgnoreList();
  }

  fs::path Mail() const { return folder_ / "mail"; }

  // The text is copied into a writable buffer because HandleProfileMessage takes a char pointer;
  // answers must fit in 256 bytes. The first field of the answer is the name that ends up in
  // Ignore.dat.
  void OpenProfile(int user_number, const char* answer) {
    ToggleProfileWindow(MainWindow, user_number);
    EXPECT_EQ(server_.NextRequest(), "q" + std::to_string(user_number));
    ASSERT_NE(GetProfileWindow(), nullptr);
    char text[256];
    std::strcpy(text, answer);
    HandleProfileMessage(text);
  }
  void CloseProfile() { ToggleProfileWindow(MainWindow, 0); }

  std::string IgnoreLabel() const {
    return platform::GetDlgItemText(GetProfileWindow(), resources::kIgnoreButton, 63);
  }
  bool IgnoreShown() const {
    return platform::IsWindowVisible(platform::GetDlgItem(GetProfileWindow(), resources::kIgnoreButton));
  }

  testsupport::LoopbackServer server_;
  fs::path folder_;
};

// The mailbox is opened first so the test can see the list lose and regain the card from kOther.
TEST_F(IgnoreTest, TheButtonIgnoresAtOnceAndTheNextWindowOffersToStop) {
  std::ofstream(Mail() / "1.hgk", std::ios::binary) << "花子\t42\r\nfrom hana\r\n2003/05/01 [12:30]\r\nhi";
  std::ofstream(Mail() / "2.hgk", std::ios::binary) << "momo\t43\r\nfrom momo\r\n2003/05/02 [12:30]\r\nyo";
  OpenMailbox(MainWindow);
  platform::ShowWindow(GetMailbox(), platform::Show::Normal);
  ASSERT_EQ(platform::GetListItemCount(GetCardList()), 2);
  // Slot 0 holds kOther with a balloon due to end 5 seconds later; ignoring must end it at once
  // (expiry 0).
  AvatarTable.id[0] = kOther;
  AvatarTable.rect[0] = {100, 100, 130, 130};
  AvatarTable.balloon_expiry[0] = platform::TickCount() + 5000;

  OpenProfile(kOther, "花子,hello,1,1");
  EXPECT_TRUE(IgnoreShown());
  EXPECT_EQ(IgnoreLabel(), "無視する");
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kIgnoreButton);
  EXPECT_EQ(IgnoreLabel(), "無視をやめる");
  EXPECT_TRUE(IsIgnored(kOther));
  // One line per ignored user: the name from the profile answer, a comma, the user number, CRLF.
  EXPECT_EQ(testsupport::ReadFile((Mail() / "Ignore.dat").string()), "花子,42\r\n");
  EXPECT_EQ(AvatarTable.balloon_expiry[0], 0u) << "the balloon shown ends";
  ASSERT_EQ(platform::GetListItemCount(GetCardList()), 1);
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 0, 19), "momo");
  EXPECT_TRUE(fs::exists(Mail() / "1.hgk")) << "the card stays on disk";
  // An empty result after waiting 100 ms means no request went out.
  EXPECT_EQ(server_.NextRequest(100), "") << "the server is not told";

  CloseProfile();
  OpenProfile(kOther, "花子,hello,1,1");
  // A freshly opened window already shows the stop label, so the label follows the stored list and
  // not the window's own state.
  EXPECT_EQ(IgnoreLabel(), "無視をやめる");
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kIgnoreButton);
  EXPECT_EQ(IgnoreLabel(), "無視する");
  EXPECT_FALSE(IsIgnored(kOther));
  EXPECT_EQ(testsupport::ReadFile((Mail() / "Ignore.dat").string()), "");
  EXPECT_EQ(platform::GetListItemCount(GetCardList()), 2) << "the card is listed again";

  CloseProfile();
  OpenProfile(kOwn, "Own,me,1,1");
  EXPECT_FALSE(IgnoreShown()) << "nobody ignores themselves";
}

TEST_F(IgnoreTest, AListThatCannotBeSavedIsSaidAndIgnoringHoldsForThisRun) {
  testsupport::ModalScript script;
  // A directory where the file Ignore.dat.tmp would go makes the save fail.
  fs::create_directory(Mail() / "Ignore.dat.tmp");
  OpenProfile(kOther, "花子,hello,1,1");
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kIgnoreButton);
  EXPECT_TRUE(IsIgnored(kOther));
  EXPECT_EQ(IgnoreLabel(), "無視をやめる");
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "無視リストを保存できませんでした。次に起動したときには元に戻ります。\n" + IgnoreListPath());
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONHAND);
  // The box is owned by a window rather than shown on its own.
  EXPECT_TRUE(boxes[0].has_owner);
}

}  // namespace
