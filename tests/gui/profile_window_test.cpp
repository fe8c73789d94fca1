// The profile window with its real widgets: the answer shown, toggling,
// storing the own profile, the friend button and the community page.
#include "client/sidewindows/profile_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/platform/clock.h"
#include "client/resources/profile_dialog.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/world/world_state.h"
#include "tests/support/loopback_server.h"
#include "tests/support/modal_script.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// kOwn is set as the own user number in SetUp; any other number, such as kOther, is another user.
constexpr int kOwn = 7;
constexpr int kOther = 42;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The handler takes a writable char*, so the message is copied into a 256-byte buffer; every
// message in these tests is shorter.
void Deliver(const char* message) {
  char text[256];
  std::strcpy(text, message);
  HandleProfileMessage(text);
}

class ProfileWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the own avatar and the remembered handle so an earlier test's answer cannot show
    // through.
    OwnAvatar = {};
    OwnAvatar.user_number = kOwn;
    std::memset(ProfileHandleName, 0, sizeof ProfileHandleName);
    char pattern[] = "/tmp/posyvale-profile-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    ASSERT_EQ(CreateMainWindow(), 1);
  }

  void TearDown() override {
    // Any open profile window is closed by a toggle whatever the number passed, so 0 is enough.
    if (GetProfileWindow()) ToggleProfileWindow(MainWindow, 0);
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    fs::remove_all(folder_);
  }

  // Clicks a character and expects the query and an open window.
  void Open(int user_number) {
    // Opening sends the query "q" plus the user number and shows the window before any answer.
    ToggleProfileWindow(MainWindow, user_number);
    EXPECT_EQ(server_.NextRequest(), "q" + std::to_string(user_number));
    ASSERT_NE(GetProfileWindow(), nullptr);
  }

  // Reads a profile control's text with a limit of 200.
  std::string Text(int id) const { return platform::GetDlgItemText(GetProfileWindow(), id, 200); }
  bool Shown(int id) const { return platform::IsWindowVisible(platform::GetDlgItem(GetProfileWindow(), id)); }

  testsupport::LoopbackServer server_;
  fs::path folder_;
};

TEST_F(ProfileWindowTest, TheAnswerFillsTheOwnOrTheOtherUsersControls) {
  struct Case {
    int user;
    const char* message;
    const char* handle;
    const char* text;
    const char* points;
    const char* health;
  };
  // The fourth field shows 250 as 2, 99 as 0 and -150 as -1, which matches whole division by 100
  // rounding toward zero; for other users those controls get "^^" and stay hidden.
  const Case cases[] = {
      {kOwn, "Hana,hello,120,250", "Hana", "hello", "120", "2"},
      {kOwn, "Hana,hello,120,99", "Hana", "hello", "120", "0"},
      {kOwn, "Hana,hello,120,-150", "Hana", "hello", "120", "-1"},
      {kOwn, "花子,こんにちは", "花子", "こんにちは", "", ""},  // fewer fields: the rest stays empty
      {kOther, "Hana,hello,120,250", "Hana", "hello", "^^", "^^"},
      {kOwn, "", "", "", "", ""},  // an answer with no fields at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Open(c.user);
    const bool own = c.user == kOwn;
    EXPECT_EQ(Text(resources::kProfileHandleEdit), "") << "empty until the answer";
    Deliver(c.message);
    EXPECT_EQ(Text(resources::kProfileHandleEdit), c.handle);
    EXPECT_STREQ(ProfileHandleName, c.handle);
    EXPECT_EQ(Text(resources::kProfileTextEdit), c.text);
    EXPECT_EQ(Text(resources::kProfilePointsEdit), c.points);
    EXPECT_EQ(Text(resources::kProfileHealthEdit), c.health);
    for (int id : {resources::kProfilePointsEdit, resources::kProfileHealthEdit, resources::kProfilePointsLabel,
                   resources::kProfileHealthLabel}) {
      // Points, health and their labels are shown only on the own profile, the friend button only
      // on another's, and the text is editable only on the own.
      EXPECT_EQ(Shown(id), own) << "control " << id;
    }
    EXPECT_EQ(Shown(resources::kRegisterFriendButton), !own);
    EXPECT_EQ(platform::IsEditReadOnly(platform::GetDlgItem(GetProfileWindow(), resources::kProfileTextEdit)),
              !own);
    ToggleProfileWindow(MainWindow, c.user);  // the second click closes it
    EXPECT_EQ(GetProfileWindow(), nullptr);
    EXPECT_EQ(server_.NextRequest(100), "");
  }
}

TEST_F(ProfileWindowTest, AClickWhileOpenOnlyClosesAndAnAnswerAfterwardsChangesNothing) {
  Open(kOther);
  Deliver("Momo,hi,1,1");
  // A click on a different user while the window is open only closes it; no new query goes out.
  ToggleProfileWindow(MainWindow, 43);
  EXPECT_EQ(GetProfileWindow(), nullptr);
  EXPECT_EQ(server_.NextRequest(100), "") << "closing asks for nothing";
  // An answer arriving after the close leaves the remembered handle and user number as they were.
  Deliver("Late,late,1,1");
  EXPECT_STREQ(ProfileHandleName, "Momo");
  EXPECT_EQ(ProfileUserNumber, kOther);

  // Toggling with 0 and no window open opens nothing and asks for nothing.
  ToggleProfileWindow(MainWindow, 0);
  EXPECT_EQ(GetProfileWindow(), nullptr);
  EXPECT_EQ(server_.NextRequest(100), "");
  Open(43);
  EXPECT_EQ(ProfileUserNumber, 43);
}

TEST_F(ProfileWindowTest, OkStoresTheOwnProfileUnlessItHasACommaOrIsTooLong) {
  testsupport::ModalScript script;
  Open(kOwn);
  Deliver("Hana,hello,120,250");
  // A comma in the text is refused with a message box and the window stays open with the text as
  // typed.
  testsupport::TypeInto(platform::GetDlgItem(GetProfileWindow(), resources::kProfileTextEdit), "a,b");
  testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
  EXPECT_NE(GetProfileWindow(), nullptr) << "a comma keeps the window open";
  EXPECT_EQ(Text(resources::kProfileTextEdit), "a,b");

  // "u7," + text + ",120" must fit 127 bytes: 120 bytes of text do, 121 do
  // not.
  testsupport::TypeInto(platform::GetDlgItem(GetProfileWindow(), resources::kProfileTextEdit), std::string(119, 'x') + "あ");
  testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
  EXPECT_NE(GetProfileWindow(), nullptr) << "an over-long text keeps the window open";
  EXPECT_EQ(server_.NextRequest(100), "");

  testsupport::TypeInto(platform::GetDlgItem(GetProfileWindow(), resources::kProfileTextEdit), std::string(120, 'x'));
  testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
  // With 120 bytes the request is 3 + 120 + 4 = 127 bytes, is sent with the points from the
  // answer, and the window closes.
  EXPECT_EQ(server_.NextRequest(), "u7," + std::string(120, 'x') + ",120");
  EXPECT_EQ(GetProfileWindow(), nullptr);

  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, " ' , ' (コンマ)文字は使用出来ません。");
  EXPECT_EQ(boxes[1].text, "プロファイルが長すぎます。短くしてください。");
  // The length warning is owned by a window rather than shown on its own.
  EXPECT_TRUE(boxes[1].has_owner);
}

TEST_F(ProfileWindowTest, AnEmptyOwnProfileIsStoredAsNoProfileAndOkOnAnotherSendsNothing) {
  Open(kOwn);
  Deliver("Hana,hello,120,250");
  // An emptied text is sent as "no profile" in place of the text.
  testsupport::TypeInto(platform::GetDlgItem(GetProfileWindow(), resources::kProfileTextEdit), "");
  testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
  EXPECT_EQ(server_.NextRequest(), "u7,no profile,120");
  EXPECT_EQ(GetProfileWindow(), nullptr);

  Open(kOther);
  Deliver("Momo,hi,1,1");
  // OK on another user's profile only closes the window.
  testsupport::ClickButtonOf(GetProfileWindow(), platform::IDOK);
  EXPECT_EQ(GetProfileWindow(), nullptr);
  EXPECT_EQ(server_.NextRequest(100), "");
}

TEST_F(ProfileWindowTest, TheFriendButtonRegistersOnceAndThenSaysSo) {
  testsupport::ModalScript script;
  Open(kOther);
  // Before any answer the handle is still empty, so the friend line is just "," and the number.
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kRegisterFriendButton);  // before the answer
  EXPECT_EQ(ReadBytes(folder_ / "mail" / "Friend.dat"), ",42\r\n");
  fs::remove(folder_ / "mail" / "Friend.dat");

  Deliver("花子,hi,1,1");
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kRegisterFriendButton);
  EXPECT_EQ(ReadBytes(folder_ / "mail" / "Friend.dat"), "花子,42\r\n");
  EXPECT_TRUE(script.MessageBoxes().empty());

  // A second registration leaves Friend.dat unchanged and shows a single exclamation box instead.
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kRegisterFriendButton);
  EXPECT_EQ(ReadBytes(folder_ / "mail" / "Friend.dat"), "花子,42\r\n");
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "既に登録されています。");
  EXPECT_EQ(boxes[0].caption, "確　認");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONEXCLAMATION);
  EXPECT_TRUE(boxes[0].has_owner);
}

TEST_F(ProfileWindowTest, TheCommunityPageOpensInTheBrowserOrTellsWhyNot) {
  testsupport::ModalScript script;
  CommunitySite = "http://community.example";
  // The current PATH is kept so it can be restored after the test points it elsewhere.
  const std::string saved_path = std::getenv("PATH");
  const fs::path opener = folder_ / "xdg-open";
  // A shell script named xdg-open in the temporary folder writes its first argument to the file
  // "opened"; with PATH set to the folder it is the opener found.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (folder_ / "opened").string() << "\"\n";
  chmod(opener.c_str(), 0755);

  Open(kOther);
  setenv("PATH", folder_.c_str(), 1);
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kCommunityPageButton);
  // Polls up to three seconds for the file; it exists as soon as the redirection opens it, so a
  // further 50 ms lets printf finish writing.
  for (int waited = 0; waited < 3000 && !fs::exists(folder_ / "opened"); waited += 10) platform::SleepMs(10);
  platform::SleepMs(50);
  // The page address is the community site, "/userinfo.php?uid=" and the user number 42.
  EXPECT_EQ(ReadBytes(folder_ / "opened"), "http://community.example/userinfo.php?uid=42");
  EXPECT_TRUE(script.MessageBoxes().empty());

  // With PATH pointing at a folder that does not exist no opener is found, so the click ends in an
  // error box.
  setenv("PATH", (folder_ / "none").c_str(), 1);
  testsupport::ClickButtonOf(GetProfileWindow(), resources::kCommunityPageButton);
  // PATH is restored at once so later tests find their programs again.
  setenv("PATH", saved_path.c_str(), 1);
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ブラウザの起動に失敗しました。");
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONHAND);
  EXPECT_TRUE(boxes[0].has_owner);
}

}  // namespace
