// Enter and Escape typed on the real keyboard into the windows beside the
// main window: they neither close a window nor press one of its buttons, so
// nothing typed is lost to them.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/community/items_window.h"
#include "client/community/mailbox.h"
#include "client/community/postcard_send.h"
#include "client/platform/clock.h"
#include "client/resources/chat_log_dialog.h"
#include "client/resources/mailbox_dialog.h"
#include "client/resources/postcard_dialog.h"
#include "client/resources/profile_dialog.h"
#include "client/session/program.h"
#include "client/sidewindows/chat_log.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/world_state.h"
#include "tests/support/desktop.h"
#include "tests/support/loopback_server.h"
#include "tests/support/modal_script.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// The own user number; a profile request for it reads "q7".
constexpr int kOwn = 7;

// Runs the message loop until ms milliseconds of the platform tick count have passed, checking
// every 5 ms, then posts a quit message to end it.
void ServeEvents(int ms) {
  const std::uint32_t until = platform::TickCount() + static_cast<std::uint32_t>(ms);
  platform::RunMessageLoop([until] {
    if (platform::TickCount() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });
}

// Each test gets a temporary install folder holding one friend entry, an own avatar numbered kOwn
// and the real main window; TearDown closes whatever side windows the test opened.
class SideWindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-keys-XXXXXX";
    // mkdtemp replaces the X characters with a unique name and creates the folder.
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    // The only friend entry, so the recipient drop-down has an entry 0 for the send test to
    // choose.
    std::ofstream(folder_ / "mail" / "Friend.dat", std::ios::binary) << "hana,345\r\n";
    OwnAvatar = {};
    OwnAvatar.user_number = kOwn;
    ASSERT_EQ(CreateMainWindow(), 1);
  }

  void TearDown() override {
    // CloseShown returns at once for a window that was never created.
    CloseShown(GetMailbox(), resources::kMailboxCloseButton);
    CloseShown(GetItemsWindow(), platform::IDCANCEL);
    // Toggled with 0 while it is open, which closes it before the main window goes.
    if (GetProfileWindow()) ToggleProfileWindow(MainWindow, 0);
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    // Deleted so every test starts without mail files from another test.
    fs::remove_all(folder_);
  }

  // Shows the window and clicks its closing button.
  static void CloseShown(platform::WindowHandle window, int button) {
    if (!window) return;
    platform::ShowWindow(window, platform::Show::Normal);
    testsupport::ClickButtonOf(window, button);
  }

  // Puts the focus on a control of the shown window (by title), types the
  // keys (xdotool names) into that window and serves the events they make.
  static void PressKeys(platform::WindowHandle window, const std::string& title, int control,
                        const std::string& keys) {
    // Shown and served first so the window exists on the display and FindWindow can find it by its
    // title.
    platform::ShowWindow(window, platform::Show::Normal);
    ServeEvents(300);
    const std::string id = testsupport::FindWindow(title, 3000);
    ASSERT_FALSE(id.empty()) << "no window " << title;
    // The focus decides which control gets the keys; the serve after it lets the focus change take
    // effect before typing.
    platform::SetFocus(platform::GetDlgItem(window, control));
    ServeEvents(100);
    testsupport::SendKeys(id, keys);
    // Served so the handlers for the typed keys run before the caller checks the result.
    ServeEvents(300);
  }

  // A request that Enter or Escape triggered would appear here.
  testsupport::LoopbackServer server_;
  fs::path folder_;
};

TEST_F(SideWindowKeysTest, SendWindowKeepsTheCardAndTakesLineBreaksInTheMessage) {
  testsupport::ModalScript script;
  OpenPostcardSender(MainWindow);
  const platform::WindowHandle sender = GetPostcardSender();
  ASSERT_NE(sender, nullptr);
  platform::ShowWindow(sender, platform::Show::Normal);
  testsupport::ChooseDropDownEntry(platform::GetDlgItem(sender, resources::kRecipientList), 0);
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kSubjectEdit), "hi");
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kMessageEdit), "abc");

  // Enter and Escape in the subject neither send the card nor close the window, and the subject
  // text stays.
  PressKeys(sender, "メール送信", resources::kSubjectEdit, "Return Escape");
  EXPECT_EQ(server_.NextRequest(300), "") << "Enter sent the card";
  EXPECT_TRUE(platform::IsWindowVisible(sender));
  EXPECT_EQ(platform::GetDlgItemText(sender, resources::kSubjectEdit, 31), "hi");

  // End moves to the end of the message, so Return adds a line break after "abc" and x follows it.
  PressKeys(sender, "メール送信", resources::kMessageEdit, "End Return x");
  EXPECT_EQ(platform::GetDlgItemText(sender, resources::kMessageEdit, 800), "abc\r\nx");
  EXPECT_TRUE(platform::IsWindowVisible(sender));
  // No modal box appeared during any of the key presses.
  EXPECT_TRUE(script.Shown().empty());
  testsupport::ClickButtonOf(sender, platform::IDCANCEL);
}

TEST_F(SideWindowKeysTest, OtherSideWindowsStayOpenAndPressNothing) {
  testsupport::ModalScript script;
  ToggleProfileWindow(MainWindow, kOwn);
  EXPECT_EQ(server_.NextRequest(), "q7");
  char answer[] = "Hana,hello,120,250";
  // The answer to the "q7" request, which fills the profile window.
  HandleProfileMessage(answer);
  OpenItemsWindow(MainWindow);
  EXPECT_EQ(server_.NextRequest(), "i");
  OpenMailbox(MainWindow);
  CreateChatLogWindow(nullptr);

  struct Case {
    const char* title;
    std::function<platform::WindowHandle()> window;
    int focus;
  };
  // Each window's title, getter and the control that holds the focus while the keys are typed.
  const Case cases[] = {
      {"プロファイル", GetProfileWindow, resources::kProfileTextEdit},  // OK would send "u"
      {"持ち物リスト", GetItemsWindow, platform::IDOK},
      {"はがき受信", GetMailbox, resources::kMailboxCloseButton},
      {"チャットログ", GetChatLogWindow, resources::kChatLogBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const platform::WindowHandle window = c.window();
    ASSERT_NE(window, nullptr);
    PressKeys(window, c.title, c.focus, "Return Escape");
    // Getting the window again returns the same handle, so it was not closed and made anew.
    EXPECT_EQ(c.window(), window);
    EXPECT_TRUE(platform::IsWindowVisible(window));
    platform::ShowWindow(window, platform::Show::Hide);
  }
  // Checked once after all four windows: none of them sent a request.
  EXPECT_EQ(server_.NextRequest(300), "");
  EXPECT_TRUE(script.Shown().empty());
}

}  // namespace
