// The items and postcard windows against the real server, one user after
// the other in this process: a card sent by one user is received and read by
// the other, and a present put down by one is picked up by the other and
// then found in the picker's inventory.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "client/app/dispatch.h"
#include "client/app/startup.h"
#include "client/community/items_window.h"
#include "client/community/mailbox.h"
#include "client/community/postcard_send.h"
#include "client/platform/clock.h"
#include "client/resources/items_dialog.h"
#include "client/resources/mailbox_dialog.h"
#include "client/resources/postcard_dialog.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/world/scene_clicks.h"
#include "client/world/world_state.h"
#include "tests/support/modal_script.h"
#include "tests/support/reference_server.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// Binary read of the whole file, as in the mailbox tests; a missing file gives "".
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves the windows and handles the server's messages as the main loop
// does until done() holds; false after 5 seconds.
bool ServeUntil(const std::function<bool()>& done) {
  // One buffer is reused for every message; the inner loop drains all pending server messages
  // before done() is checked, as the main loop would.
  char buffer[kReceiveBufferSize];
  return testsupport::ServeEventsUntil(
      [&] {
        while (ReceiveMessage(buffer) > 0) DispatchServerMessage(buffer);
        return done();
      },
      5000);
}

// Shows a window and lets it come on screen.
void Show(platform::WindowHandle window) {
  // Shows the window and serves 100 ms of events so it is on screen before the next click or
  // typing.
  platform::ShowWindow(window, platform::Show::Normal);
  testsupport::ServeEventsFor(100);
}


// One reference server with two accounts serves both users in turn; each test starts from its own
// install folder, an empty avatar table and no pending present.
class ServerRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-roundtrip-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    // AddAccount returns the new user's number, used later for the friend line and for checks on
    // the stored card.
    hana_ = server_.AddAccount("hana", "pw1", "Hana", 3, 100, 200, 0);
    taro_ = server_.AddAccount("taro", "pw2", "Taro", 4, 300, 300, 0);
    ServiceHost = server_.Address();
    // Zeroing the avatar table keeps slots from an earlier test from satisfying FindAvatarSlot.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    PendingPresentId[0] = '\0';
  }

  void TearDown() override {
    // The connection is closed before the main window is destroyed; the window exists only in
    // tests that created it.
    CloseConnection();
    if (MainWindow) platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    fs::remove_all(folder_);
  }

  // Closes any earlier connection first so the next user logs in anew in the same process, and
  // clears the avatar table so the previous user's scene cannot answer later checks.
  void LogIn(const std::string& login, const std::string& password) {
    CloseConnection();
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    SessionIdentity = {login, password};
    testsupport::ModalScript script;
    // The script answers IDOK to the modal shown while LoginLoop runs, with the credentials
    // already placed in SessionIdentity.
    script.Answer(platform::IDOK);
    ASSERT_EQ(LoginLoop(), LoginOutcome::Accepted) << login;
  }

  testsupport::ReferenceServer server_{44};
  int hana_ = 0, taro_ = 0;
  fs::path folder_;
};

TEST_F(ServerRoundTripTest, ACardSentByOneUserIsReceivedAndReadByTheOther) {
  LogIn("hana", "pw1");
  // A friend list holding only Taro and his number makes him entry 0 of the recipient list.
  std::ofstream(folder_ / "mail" / "Friend.dat", std::ios::binary) << "Taro," << taro_ << "\r\n";
  OpenPostcardSender(nullptr);
  const platform::WindowHandle sender = GetPostcardSender();
  Show(sender);
  testsupport::ChooseDropDownEntry(platform::GetDlgItem(sender, resources::kRecipientList), 0);
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kSubjectEdit), "hello");
  // 300 bytes before the line break, more than one send piece, followed by a multibyte line.
  const std::string message = std::string(300, 'a') + "\r\nはがきです";
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kMessageEdit), message);
  testsupport::ClickButtonOf(sender, resources::kSendButton);
  // The send result line stays empty until the server answers, so a non-empty line means the
  // result arrived.
  ASSERT_TRUE(ServeUntil(
      [sender] { return !platform::GetDlgItemText(sender, resources::kSendResultLine, 200).empty(); }));
  EXPECT_EQ(platform::GetDlgItemText(sender, resources::kSendResultLine, 200), "送信が完了しました。");
  testsupport::ClickButtonOf(sender, platform::IDCANCEL);
  EXPECT_EQ(GetPostcardSender(), nullptr);

  LogIn("taro", "pw2");
  OpenMailbox(nullptr);
  const platform::WindowHandle mailbox = GetMailbox();
  Show(mailbox);
  testsupport::ClickButtonOf(mailbox, resources::kReceiveButton);
  const platform::WindowHandle receive = platform::GetDlgItem(mailbox, resources::kReceiveButton);
  // The receive button is enabled again only when the delivery has ended.
  ASSERT_TRUE(ServeUntil([receive] { return platform::IsWindowEnabled(receive); }));
  EXPECT_EQ(platform::GetWindowText(receive, 31), "受信(1)");
  const std::string card = ReadBytes(folder_ / "mail" / "1.hgk");
  const std::string header = "Hana\t" + std::to_string(hana_) + "\r\nhello\r\n";
  // Only the handle, sender number and subject are compared; date and time come from the server.
  EXPECT_EQ(card.substr(0, header.size()), header);
  // The body follows the closing bracket of "date [time]" and its line end, exactly as typed.
  EXPECT_TRUE(card.ends_with("]\r\n" + message)) << card;

  ASSERT_EQ(platform::GetListItemCount(GetCardList()), 1);
  testsupport::ClickListEntry(GetCardList(), 0);
  // Reading the card renames it with the leading "0" that marks it as read.
  EXPECT_TRUE(fs::exists(folder_ / "mail" / "01.hgk"));
  EXPECT_EQ(platform::GetDlgItemText(mailbox, resources::kCardViewer, 999),
            " " + std::string(300, 'a') + "\r\nはがきです\r\n");
  EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(mailbox, resources::kReplyButton)));
  testsupport::ClickButtonOf(mailbox, resources::kMailboxCloseButton);
}

TEST_F(ServerRoundTripTest, APresentPutDownByOneUserEndsInThePickersInventory) {
  // CreateMainWindow returns 1 on success; the scene clicks below need the main window.
  ASSERT_EQ(CreateMainWindow(), 1);
  Show(MainWindow);
  LogIn("taro", "pw2");
  OpenItemsWindow(MainWindow);
  platform::WindowHandle items = GetItemsWindow();
  Show(items);
  platform::WindowHandle list = platform::GetDlgItem(items, resources::kItemsList);
  // The inventory comes from the server, so the test waits for the list to fill.
  ASSERT_TRUE(ServeUntil([list] { return platform::GetListItemCount(list) > 0; })) << "no starter items";
  testsupport::ClickListEntry(list, 0, 2);
  // Column 1 of an inventory row holds the item's id.
  const std::string id = platform::GetListItemText(list, 0, 1, 31);
  ASSERT_FALSE(id.empty());
  // With the tab at index 2 chosen, OK closes the window, and the scene click at (200, 300) then
  // puts the item down.
  testsupport::ClickTab(platform::GetDlgItem(items, resources::kItemsTabs), 2);
  testsupport::ClickButtonOf(items, platform::IDOK);
  EXPECT_EQ(GetItemsWindow(), nullptr);
  testsupport::ClickScene(MainWindow, 200, 300);
  // A present on the ground shows up in the avatar table under the negated item id.
  EXPECT_TRUE(ServeUntil([&id] { return FindAvatarSlot(-std::stoi(id)) >= 0; })) << "the present is not put down";

  LogIn("hana", "pw1");
  const int present = -std::stoi(id);
  ASSERT_TRUE(ServeUntil([present] { return FindAvatarSlot(present) >= 0; })) << "the present is not shown";
  const int slot = FindAvatarSlot(present);
  // A click at (210, 305), next to where the present lies, makes Hana pick it up.
  testsupport::ClickScene(MainWindow, 210, 305);
  EXPECT_EQ(AvatarTable.rect[slot].top, 0) << "the picked-up present stays on the ground";

  OpenItemsWindow(MainWindow);
  items = GetItemsWindow();
  Show(items);
  list = platform::GetDlgItem(items, resources::kItemsList);
  // Searches column 1 of every inventory row for the present's id.
  auto holds_present = [list, &id] {
    for (int i = 0; i < platform::GetListItemCount(list); ++i) {
      if (platform::GetListItemText(list, i, 1, 31) == id) return true;
    }
    return false;
  };
  EXPECT_TRUE(ServeUntil(holds_present)) << "the picked-up item is not in the inventory";
  testsupport::ClickButtonOf(items, platform::IDCANCEL);
}

}  // namespace
