// A user's session with the real client against the real server, driven
// only through the desktop's input as a user drives it: walking, talking and
// F1 back to walking, using an item from the items window, reading a
// postcard from the mailbox. The same tests run on an X display and on a
// Wayland compositor (POSYVALE_TEST_DESKTOP=wayland); on either, nothing
// the client writes to its standard error may be a toolkit assertion or a
// GTK critical.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/bmp_reader.h"
#include "tests/support/desktop.h"
#include "tests/support/raw_login.h"
#include "tests/support/reference_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ClientInstall;

constexpr char kMainTitle[] = "Posyvale Client Program  Ver 1.6";
// How long a window or a file may take to follow a user's action: long, as
// the program and the test's desktop share a busy machine with other tests.
constexpr int kFollowMs = 15000;

// A request frame: its length with the two digits in hex, then the body.
void SendFrame(int socket, const std::string& body) {
  char length[3];
  std::snprintf(length, sizeof length, "%02x", static_cast<unsigned>(body.size() + 2));
  const std::string frame = length + body;
  ASSERT_EQ(write(socket, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const long long deadline = testsupport::NowMs() + timeout_ms;
  while (!done()) {
    if (testsupport::NowMs() > deadline) return false;
    usleep(50 * 1000);
  }
  return true;
}

bool OnWaylandDesktop() {
  const char* desktop = std::getenv("POSYVALE_TEST_DESKTOP");
  return desktop && std::string(desktop) == "wayland";
}

class UserActions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnWaylandDesktop() && !std::getenv("SWAYSOCK")) GTEST_SKIP() << "no Wayland compositor to run on";
  }

  void TearDown() override {
    const std::string errors = install_.ErrorOutput();
    EXPECT_EQ(errors.find("assertion"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
  }

  // Starts the client with the remembered login, presses Enter in the login
  // dialog and closes the news page; the main window.
  std::string LogIn(const std::string& login, const std::string& password) {
    install_.RememberLogin(login, password);
    pid_ = install_.Start(server_.Address());
    const std::string dialog = testsupport::FindWindowOf(pid_, "☆彡 ログイン", 20000);
    EXPECT_FALSE(dialog.empty()) << "the login dialog did not appear";
    testsupport::SendKeys(dialog, "Return");
    EXPECT_TRUE(testsupport::WaitGone("☆彡 ログイン", 10000)) << "the login was not accepted";
    const std::string main_window = testsupport::FindWindowOf(pid_, kMainTitle, kFollowMs);
    // The news page opens in the page viewer, over the scene: closed first.
    EXPECT_FALSE(testsupport::FindWindow("★★★　お知らせ　★★★", 10000).empty()) << "no news page";
    install_.CloseViewers();
    EXPECT_TRUE(testsupport::WaitGone("★★★　お知らせ　★★★", kFollowMs));
    usleep(300 * 1000);
    return main_window;
  }

  // True once the scene shows the character picture at (x, y), stretched to
  // the own character's 32 x 32 pixels: every visible pixel of its lower
  // half (a speech balloon may cover the top).
  bool OwnCharacterShownAt(const std::string& window, int appearance, int x, int y) {
    const auto picture = ReadBmpFile(install_.Folder() + "/" + std::to_string(appearance) + ".bmp");
    if (!picture) return false;
    const std::uint32_t key = picture->pixels[0] | 0x800000;
    return WaitFor(
        [&] {
          const std::vector<std::uint32_t> screen = testsupport::CaptureWindow(window, 640, 480);
          if (screen.empty()) return false;
          int shown = 0, visible = 0;
          for (int row = 16; row < 32; ++row) {
            for (int column = 0; column < 32; ++column) {
              const std::uint32_t source =
                  picture->pixels[static_cast<std::size_t>(row * 31 / 32) * picture->width + column * 31 / 32];
              if (source == key) continue;
              ++visible;
              shown += screen[static_cast<std::size_t>(y + row) * 640 + x + column] == source;
            }
          }
          return visible > 50 && shown == visible;
        },
        kFollowMs);
  }

  // How many colours the first cell of the items window's icon grid shows:
  // one while the list is empty, those of the icon once an item is in it.
  static int FirstItemCellColours(const std::string& items) {
    constexpr int kLeft = 14, kTop = 27, kRight = 56, kBottom = 65;
    const std::vector<std::uint32_t> shown = testsupport::CaptureWindow(items, kRight, kBottom);
    std::set<std::uint32_t> colours;
    for (int row = kTop; row < kBottom && !shown.empty(); ++row) {
      colours.insert(shown.begin() + row * kRight + kLeft, shown.begin() + (row + 1) * kRight);
    }
    return static_cast<int>(colours.size());
  }

  // A point of a side window given in dialog units, from the window's size
  // and its layout's size in those units.
  static std::pair<int, int> DialogPoint(const std::string& window, int layout_width, int layout_height, int x,
                                         int y) {
    const auto [width, height] = testsupport::WindowSize(window);
    return {x * width / layout_width, y * height / layout_height};
  }

  testsupport::ReferenceServer server_{45};
  ClientInstall install_;
  pid_t pid_ = -1;
};

TEST_F(UserActions, WalkTalkAndATapOfF1WalksAgain) {
  server_.AddAccount("hana", "pw1", "Hana", 3, 100, 200, 0);
  const std::string window = LogIn("hana", "pw1");
  ASSERT_FALSE(window.empty());
  testsupport::SendKeys(window, "Up Up Up");
  ASSERT_TRUE(OwnCharacterShownAt(window, 3, 100, 185)) << "the arrow keys do not walk";

  // Each round: Tab to the chat input, a line sent with Enter, F1 tapped
  // (down and up at once, shorter than a step), then the arrows walk again.
  int y = 185;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    testsupport::SendKeys(window, "Tab");
    testsupport::TypeText(window, "hello");
    testsupport::SendKeys(window, "Return");
    testsupport::TapKey(window, "F1");
    usleep(50 * 1000);  // F1 counts at the next step, within 17 ms
    testsupport::SendKeys(window, "Up Up");
    y -= 10;
    EXPECT_TRUE(OwnCharacterShownAt(window, 3, 100, y)) << "F1 did not return to walking";
  }
}

TEST_F(UserActions, AnItemDoubleClickedAndUsedWithOkChangesTheOwnLook) {
  // At the left of the scene: where a desktop places the chat log over the
  // main window (Wayland), it covers the middle.
  const int hana = server_.AddAccount("hana", "pw1", "Hana", 4, 60, 300, 0, false);
  server_.AddItem(hana, "6");
  const std::string window = LogIn("hana", "pw1");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(OwnCharacterShownAt(window, 4, 60, 300));

  testsupport::ClickAt(window, 145, 10);  // the items sign
  const std::string items = testsupport::FindWindowOf(pid_, "持ち物リスト", kFollowMs);
  ASSERT_FALSE(items.empty()) << "the items window did not open";
  // The one item is the first of the icon grid, at the list's top left; the
  // use tab is chosen from the start. The window opens with an empty list
  // and the items come from the server after it: a user double-clicks the
  // item once its icon shows.
  ASSERT_TRUE(WaitFor([&] { return FirstItemCellColours(items) >= 8; }, kFollowMs)) << "the item did not show";
  testsupport::ClickAt(items, 12 + 22, 25 + 20, 2);
  const auto [ok_x, ok_y] = DialogPoint(items, 267, 109, 148 + 25, 88 + 7);
  testsupport::ClickAt(items, ok_x, ok_y);
  EXPECT_TRUE(testsupport::WaitGone("持ち物リスト", kFollowMs)) << "OK did not close the items window";
  EXPECT_TRUE(OwnCharacterShownAt(window, 6, 60, 300)) << "the item was not used";
}

TEST_F(UserActions, APostcardIsFetchedReadAndAnswered) {
  const int hana = server_.AddAccount("hana", "pw1", "Hana", 3, 300, 300, 0);
  server_.AddAccount("taro", "pw2", "Taro", 4, 100, 100, 1);
  {
    const int taro = testsupport::RawLogin(server_.Address(), "ltaro,pw2");
    SendFrame(taro, "h1" + std::to_string(hana) + ",Hana,hello");
    SendFrame(taro, "h3a card for Hana");
    usleep(500 * 1000);
    close(taro);
  }
  const std::string window = LogIn("hana", "pw1");
  ASSERT_FALSE(window.empty());
  testsupport::ClickAt(window, 85, 106);  // the mailbox
  const std::string mailbox = testsupport::FindWindowOf(pid_, "はがき受信", kFollowMs);
  ASSERT_FALSE(mailbox.empty()) << "the mailbox did not open";

  const auto [receive_x, receive_y] = DialogPoint(mailbox, 287, 215, 170 + 19, 94 + 7);
  testsupport::ClickAt(mailbox, receive_x, receive_y);
  const fs::path mail = fs::path(install_.Folder()) / "mail";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(mail / "1.hgk"); }, kFollowMs)) << "the card was not fetched";

  // The first row of the card list, under its column titles.
  testsupport::ClickAt(mailbox, 50, 40);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(mail / "01.hgk"); }, kFollowMs)) << "the card was not shown as read";
  EXPECT_FALSE(fs::exists(mail / "1.hgk"));

  const auto [reply_x, reply_y] = DialogPoint(mailbox, 287, 215, 124 + 19, 94 + 7);
  testsupport::ClickAt(mailbox, reply_x, reply_y);
  EXPECT_FALSE(testsupport::FindWindowOf(pid_, "メール送信", kFollowMs).empty()) << "the reply opened no send window";
}

}  // namespace
