// The mailbox and the postcard send windows with their real widgets: a
// delivery, showing, deleting and answering cards, sending and the result.
#include "client/community/mailbox.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "client/community/postcard_send.h"
#include "client/resources/mailbox_dialog.h"
#include "client/resources/postcard_dialog.h"
#include "client/session/program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/modal_script.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so the "\r\n" line ends survive unchanged; a file that
// cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Taking the text by value gives HandlePostcardMessage a writable, NUL-terminated char buffer of
// its own; the caller's literal is never handed over.
void Postcard(std::string text) { HandlePostcardMessage(text.data()); }

// Reads a control's caption with a length limit of 63, enough for labels such as the receive
// button's count.
std::string ButtonText(platform::WindowHandle window, int id) { return platform::GetDlgItemText(window, id, 63); }

// Each test gets a fresh temporary install folder with an empty "mail" subfolder, plus a loopback
// server whose NextRequest returns the next line the client sent, or "" once the wait runs out.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/posyvale-mailbox-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    // Cards (N.hgk) and the friend list (Friend.dat) all live in this subfolder, so it must exist
    // before any test writes or delivers there.
    fs::create_directory(Mail());
  }

  void TearDown() override {
    // Only a mailbox left open needs closing; it is first shown and given 100 ms of events so the
    // click on its close button reaches a visible window.
    if (const platform::WindowHandle mailbox = GetMailbox()) {
      platform::ShowWindow(mailbox, platform::Show::Normal);  // a reply hides it
      testsupport::ServeEventsFor(100);
      testsupport::ClickButtonOf(mailbox, resources::kMailboxCloseButton);
    }
    // Removes the temporary tree with every card and Friend.dat a test left behind.
    fs::remove_all(folder_);
  }

  fs::path Mail() const { return folder_ / "mail"; }
  // Writes in binary so "\r\n" stays as given; the temporary stream is flushed and closed at the
  // end of the statement, before the next line reads the folder.
  void Write(const char* name, const std::string& bytes) { std::ofstream(Mail() / name, std::ios::binary) << bytes; }

  // Opens the mailbox with no owner, shows it and serves 100 ms of events so its list and buttons
  // are on screen before the test clicks them; callers check the returned handle for null.
  platform::WindowHandle Open() {
    OpenMailbox(nullptr);
    platform::ShowWindow(GetMailbox(), platform::Show::Normal);
    testsupport::ServeEventsFor(100);
    return GetMailbox();
  }

  testsupport::LoopbackServer server_;
  fs::path folder_;
};

// Cards beyond the mailbox's count are not stored, and the user is told
// once, not once for every card.
TEST_F(MailboxTest, AFullMailboxStoresNoMoreCardsAndSaysSoOnce) {
  // Fills every slot: files 1.hgk up to kMaxStoredCards.hgk, each holding a single "x".
  for (int number = 1; number <= kMaxStoredCards; ++number) Write((std::to_string(number) + ".hgk").c_str(), "x");
  // The script records message boxes instead of letting them block, so the count of warnings can
  // be checked.
  testsupport::ModalScript boxes;
  // Each card is a "1" header message followed by a "3" end message; all three arrive with the
  // mailbox full.
  for (int card = 0; card < 3; ++card) {
    Postcard("1,2003/05/01,12:30,345,hana,more");
    Postcard("3end");
  }
  EXPECT_EQ(StoredCardCount(), kMaxStoredCards);
  ASSERT_EQ(boxes.MessageBoxes().size(), 1u);
  EXPECT_EQ(boxes.MessageBoxes()[0].text, "メールデータファイルを作成出来ませんでした。\n" + Mail().string());
  // Freeing 7.hgk leaves one gap, and the next card is stored under exactly that free number, even
  // after the earlier warning.
  fs::remove(Mail() / "7.hgk");
  Postcard("1,2003/05/01,12:30,345,hana,fits");
  Postcard("3end");
  // Stored layout: handle TAB sender number, the subject, "date [time]", then the body; the
  // leading "3" of the end message is dropped, so "3end" adds "end".
  EXPECT_EQ(ReadBytes(Mail() / "7.hgk"), "hana\t345\r\nfits\r\n2003/05/01 [12:30]\r\nend");
}

// Line breaks and TABs in a card's header fields (a subject or handle name
// as another user or the server sent it) become blanks: the file keeps its
// three header lines and the sender's number after the first TAB.
TEST_F(MailboxTest, HeaderFieldsCannotAddLinesOrMoveTheSenderNumber) {
  // The header message as delivered and the exact bytes expected in the card file.
  struct Case {
    const char* header;
    const char* stored;
  };
  const Case cases[] = {
      {"1,2003/05/01,12:30,345,ha\nna,hi", "ha na\t345\r\nhi\r\n2003/05/01 [12:30]\r\nend"},
      {"1,2003/05/01,12:30,345,ha\tna,hi", "ha na\t345\r\nhi\r\n2003/05/01 [12:30]\r\nend"},
      {"1,2003/05/01,12:30,345,hana,h\r\ni\r", "hana\t345\r\nh  i \r\n2003/05/01 [12:30]\r\nend"},
      {"1,2003\n/05/01,12:30\t,345,hana,hi", "hana\t345\r\nhi\r\n2003 /05/01 [12:30 ]\r\nend"},
  };
  // Each case is stored as 1.hgk and then removed, so the next case again lands on number 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Postcard(c.header);
    Postcard("3end");
    EXPECT_EQ(ReadBytes(Mail() / "1.hgk"), c.stored);
    fs::remove(Mail() / "1.hgk");
  }
}

// Covers the whole receive cycle: request, per-card progress on the button label, the closing
// message, and the refilled list.
TEST_F(MailboxTest, ADeliveryIsStoredAndCountedOnTheReceiveButton) {
  const platform::WindowHandle mailbox = Open();
  ASSERT_NE(mailbox, nullptr);
  const platform::WindowHandle receive = platform::GetDlgItem(mailbox, resources::kReceiveButton);
  EXPECT_EQ(platform::GetListItemCount(GetCardList()), 0);
  // With no card selected there is nothing to answer, so Reply starts disabled.
  EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(mailbox, resources::kReplyButton)));
  testsupport::ClickButtonOf(mailbox, resources::kReceiveButton);
  // A click on Receive sends "h0" and disables the button until the delivery ends.
  EXPECT_EQ(server_.NextRequest(), "h0");
  EXPECT_FALSE(platform::IsWindowEnabled(receive));
  // Each card is a "1" header, a "2" body piece and a "3" end; after card k (from 0) ends, the
  // label still reads k, one behind the cards stored.
  for (int card = 0; card < 3; ++card) {
    Postcard("1,2003/05/0" + std::to_string(card + 1) + ",12:30,345,hana,card" + std::to_string(card));
    Postcard("2text ");
    Postcard("3end");
    EXPECT_EQ(ButtonText(mailbox, resources::kReceiveButton), "受信(" + std::to_string(card) + ")");
  }
  // The "4" message closes the delivery: the label catches up to 3 and the button is enabled
  // again.
  Postcard("4");
  EXPECT_EQ(ButtonText(mailbox, resources::kReceiveButton), "受信(3)");
  EXPECT_TRUE(platform::IsWindowEnabled(receive));
  ASSERT_EQ(platform::GetListItemCount(GetCardList()), 3);
  // Body pieces are joined as sent: "2text " plus "3end" gives "text end".
  EXPECT_EQ(ReadBytes(Mail() / "3.hgk"), "hana\t345\r\ncard2\r\n2003/05/03 [12:30]\r\ntext end");
  // The files listed in name order, each put on top.
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 1, 39), "card2");
  // Column 0 is the handle, 1 the subject, 2 "date [time]", 3 the sender number and 4 the card's
  // full path, read with a longer limit of 126.
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 0, 39), "hana");
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 2, 39), "2003/05/03 [12:30]");
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 3, 39), "345");
  EXPECT_EQ(platform::GetListItemText(GetCardList(), 0, 4, 126), (Mail() / "3.hgk").string());
}

TEST_F(MailboxTest, AShownCardIsMarkedReadAndDeletedUnderItsReadName) {
  // A card file named without a leading "0" is unread; "02.hgk" has one and so counts as read.
  Write("7.hgk", "hana\t345\r\nhello\r\n2003/05/01 [12:30]\r\nline one\r\nline two");
  Write("02.hgk", "momo\t5\r\nold\r\n2003/04/01 [09:00]\r\nseen");
  const platform::WindowHandle mailbox = Open();
  const platform::WindowHandle list = GetCardList();
  ASSERT_EQ(platform::GetListItemCount(list), 2);
  EXPECT_EQ(platform::GetListItemText(list, 0, 0, 19), "hana");
  EXPECT_EQ(platform::GetListItemImage(list, 0), 0) << "unread";
  EXPECT_EQ(platform::GetListItemImage(list, 1), 1) << "read";

  // Showing an unread card renames it with a leading "0" (7.hgk to 07.hgk) and switches its list
  // image from 0 to 1.
  testsupport::ClickListEntry(list, 0);
  EXPECT_TRUE(fs::exists(Mail() / "07.hgk"));
  EXPECT_FALSE(fs::exists(Mail() / "7.hgk"));
  EXPECT_EQ(platform::GetListItemImage(list, 0), 1);
  // The viewer shows each body line followed by "\r\n", with one blank in front of the first line.
  EXPECT_EQ(platform::GetDlgItemText(mailbox, resources::kCardViewer, 999), " line one\r\nline two\r\n");
  // The sender's header line is kept for a later reply.
  EXPECT_STREQ(CurrentCardSenderLine, "hana\t345");
  EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(mailbox, resources::kReplyButton)));

  testsupport::ClickListEntry(list, 1);  // already read: keeps its name
  EXPECT_TRUE(fs::exists(Mail() / "02.hgk"));
  EXPECT_EQ(platform::GetDlgItemText(mailbox, resources::kCardViewer, 999), " seen\r\n");

  testsupport::ModalScript script;
  // The next confirmation is answered No, so the Delete key leaves the file in place.
  script.Answer(platform::IDNO);
  testsupport::PressKeys("Delete");  // the list has the keyboard since the click
  EXPECT_TRUE(fs::exists(Mail() / "02.hgk"));
  ASSERT_EQ(script.MessageBoxes().size(), 1u) << "the Delete key asks first";
  // Names sort as "02" then "07" and each is put on top, so 07.hgk ends up as row 0 after the
  // refill.
  testsupport::ClickListEntry(list, 0);  // 07.hgk, above 02.hgk in the list filled again
  EXPECT_EQ(platform::GetListItemText(list, 0, 4, 126), (Mail() / "07.hgk").string());
  // This time the confirmation is answered Yes, so the delete button removes the selected card.
  script.Answer(platform::IDYES);
  testsupport::ClickButtonOf(mailbox, resources::kDeleteCardButton);
  EXPECT_FALSE(fs::exists(Mail() / "07.hgk"));
  ASSERT_EQ(platform::GetListItemCount(list), 1);
  const auto boxes = script.MessageBoxes();
  // One confirmation came from the Delete key and one from the button; the second is checked for
  // text, caption and a Yes/No question style.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "削除しますか？");
  EXPECT_EQ(boxes[1].caption, "確 認");
  EXPECT_EQ(boxes[1].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
}

// Message lines are read in pieces of 999 bytes; a line end right after
// 998 bytes still belongs to its line.
TEST_F(MailboxTest, LongMessageLinesAreShownInPiecesOf999Bytes) {
  // The length of the single long body line, and the viewer text expected for it.
  struct Case {
    std::size_t length;
    std::string shown;
  };
  const Case cases[] = {
      {998, " " + std::string(998, 'a') + "\r\nend\r\n"},
      {1200, " " + std::string(999, 'a') + "\r\n" + std::string(201, 'a') + "\r\nend\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The mail folder is emptied for each case so 01.hgk is the only card listed.
    fs::remove_all(Mail());
    fs::create_directory(Mail());
    Write("01.hgk", "hana\t345\r\nlong\r\n2003/05/01 [12:30]\r\n" + std::string(c.length, 'a') + "\r\nend");
    const platform::WindowHandle mailbox = Open();
    testsupport::ClickListEntry(GetCardList(), 0);
    // With 998 bytes the line and its end fit one piece; with 1200 bytes the viewer shows a line
    // of 999 and then one of 201 (999 + 201 = 1200).
    EXPECT_EQ(platform::GetDlgItemText(mailbox, resources::kCardViewer, 4000), c.shown);
    // Closing here lets the next case open a freshly filled mailbox and leaves TearDown nothing to
    // close.
    testsupport::ClickButtonOf(mailbox, resources::kMailboxCloseButton);
  }
}

TEST_F(MailboxTest, AReplyRegistersTheSenderAndHidesTheMailboxForLater) {
  Write("Friend.dat", "momo,5\r\n");
  Write("1.hgk", "hana\t345\r\nhello\r\n2003/05/01 [12:30]\r\nhi");
  const platform::WindowHandle mailbox = Open();
  testsupport::ClickListEntry(GetCardList(), 0);
  // Replying twice shows the sender is added to Friend.dat only once: the file is the same after
  // both rounds.
  for (int reply = 0; reply < 2; ++reply) {
    testsupport::ClickButtonOf(mailbox, resources::kReplyButton);
    EXPECT_EQ(ReadBytes(Mail() / "Friend.dat"), "momo,5\r\nhana,345\r\n");
    // The reply window has its recipient fixed to the card's sender, the recipient list disabled,
    // the delete-friend button hidden, and the subject prefixed with "Re: ".
    const platform::WindowHandle sender = GetPostcardSender();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(platform::GetDlgItemText(sender, resources::kRecipientList, 31), "hana");
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(sender, resources::kRecipientList)));
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(sender, resources::kDeleteFriendButton)));
    EXPECT_EQ(platform::GetDlgItemText(sender, resources::kSubjectEdit, 63), "Re: hello");
    // The mailbox is hidden, not destroyed: opening again returns the same handle and the viewer
    // still holds the shown card.
    EXPECT_FALSE(platform::IsWindowVisible(mailbox));
    OpenMailbox(nullptr);
    EXPECT_EQ(GetMailbox(), mailbox) << "the hidden mailbox is kept";
    platform::ShowWindow(mailbox, platform::Show::Normal);
    testsupport::ServeEventsFor(100);
    EXPECT_EQ(platform::GetDlgItemText(mailbox, resources::kCardViewer, 999), " hi\r\n");
    // Cancelling the reply window lets the next round open a new one.
    testsupport::ClickButtonOf(sender, platform::IDCANCEL);
  }
}

// Reuses the mailbox fixture for its temporary folder, loopback server and teardown.
class PostcardSenderTest : public MailboxTest {};

TEST_F(PostcardSenderTest, ACardIsCheckedSentInPiecesAndTheWindowLocked) {
  // The recipient drop-down lists these as anna, hana, Momo: the order ignores case, since byte
  // order would put "Momo" first.
  Write("Friend.dat", "hana,345\r\nMomo,6\r\nanna,7\r\n");
  OpenPostcardSender(nullptr);
  const platform::WindowHandle sender = GetPostcardSender();
  ASSERT_NE(sender, nullptr);
  platform::ShowWindow(sender, platform::Show::Normal);
  testsupport::ServeEventsFor(100);
  const platform::WindowHandle recipients = platform::GetDlgItem(sender, resources::kRecipientList);
  ASSERT_EQ(platform::GetDropDownCount(recipients), 3);
  EXPECT_EQ(platform::GetDropDownEntry(recipients, 0), "anna");
  EXPECT_EQ(platform::GetDropDownEntry(recipients, 2), "Momo");

  testsupport::ModalScript script;
  // Sending with no recipient chosen only warns; NextRequest(200) returning "" shows nothing went
  // out.
  testsupport::ClickButtonOf(sender, resources::kSendButton);
  ASSERT_EQ(script.MessageBoxes().size(), 1u);
  EXPECT_EQ(script.MessageBoxes()[0].text, "送信先を選択してください。");
  EXPECT_EQ(script.MessageBoxes()[0].caption, "警告");
  EXPECT_EQ(script.MessageBoxes()[0].style, platform::MB_ICONHAND);
  EXPECT_EQ(server_.NextRequest(200), "");

  // Entry 1 is hana, user 345, which becomes the first field of the "h1" request.
  testsupport::ChooseDropDownEntry(recipients, 1);
  EXPECT_EQ(platform::GetDropDownSelection(recipients), 1);
  const std::string subject = "hi" + std::string(38, 'x');  // goes cut to 31 bytes
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kSubjectEdit), subject);
  // 238 bytes, "\r\n" and three characters of 3 bytes each in UTF-8: 249 bytes in all.
  const std::string message = std::string(238, 'a') + "\r\nあいう";
  testsupport::TypeInto(platform::GetDlgItem(sender, resources::kMessageEdit), message);
  testsupport::ClickButtonOf(sender, resources::kSendButton);
  // The card goes out as "h1" with number, handle and cut subject, then the body in pieces of 240
  // bytes: "h2" with bytes 0-239, ending just after the line break, and "h3" with the last 9.
  EXPECT_EQ(server_.NextRequest(), "h1345,hana," + subject.substr(0, 31));
  EXPECT_EQ(server_.NextRequest(), "h2" + message.substr(0, 240));
  EXPECT_EQ(server_.NextRequest(), "h3" + message.substr(240));
  // After sending, the send button, recipient list and message edit are locked, and the cancel
  // button's caption changes.
  EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(sender, resources::kSendButton)));
  EXPECT_FALSE(platform::IsWindowEnabled(recipients));
  EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(sender, resources::kMessageEdit)));
  EXPECT_EQ(ButtonText(sender, platform::IDCANCEL), "終 了");
  testsupport::ClickButtonOf(sender, platform::IDCANCEL);
  // Closing clears the window handle at once; the window itself goes away only once events are
  // served.
  EXPECT_EQ(GetPostcardSender(), nullptr);
  testsupport::ServeEventsFor(200);  // the closed window is deleted
}

TEST_F(PostcardSenderTest, ResultsGoToTheNewestWindowWithTheMailboxClosed) {
  Write("Friend.dat", "hana,345\r\nmomo,6\r\n");
  OpenPostcardSender(nullptr);
  // Two sender windows are open at once; GetPostcardSender returns the one opened last.
  const platform::WindowHandle first = GetPostcardSender();
  OpenPostcardSender(nullptr);
  const platform::WindowHandle second = GetPostcardSender();
  ASSERT_EQ(GetMailbox(), nullptr);
  // An "et" result goes to the newest sender window only; the older window's result line stays
  // empty.
  Postcard("et2");
  EXPECT_EQ(platform::GetDlgItemText(second, resources::kSendResultLine, 200),
            "メールの送信に失敗しました。「送信先ＩＤ該当なし」");
  EXPECT_EQ(platform::GetDlgItemText(first, resources::kSendResultLine, 200), "");
  Postcard("et0");
  EXPECT_EQ(platform::GetDlgItemText(second, resources::kSendResultLine, 200), "送信が完了しました。");

  // Deleting a friend rewrites the file and lists the rest, none chosen.
  const platform::WindowHandle recipients = platform::GetDlgItem(first, resources::kRecipientList);
  platform::ShowWindow(first, platform::Show::Normal);
  testsupport::ServeEventsFor(100);
  // In the sorted list entry 0 is hana, so Friend.dat is rewritten with momo's line alone.
  testsupport::ChooseDropDownEntry(recipients, 0);
  testsupport::ClickButtonOf(first, resources::kDeleteFriendButton);
  EXPECT_EQ(ReadBytes(Mail() / "Friend.dat"), "momo,6\r\n");
  ASSERT_EQ(platform::GetDropDownCount(recipients), 1);
  EXPECT_EQ(platform::GetDropDownSelection(recipients), -1);

  platform::ShowWindow(second, platform::Show::Normal);
  testsupport::ServeEventsFor(100);
  testsupport::ClickButtonOf(second, platform::IDCANCEL);
  // Closing the newest window leaves no current sender, even though the first is still open.
  EXPECT_EQ(GetPostcardSender(), nullptr);
  Postcard("et1");  // the newest window is gone: seen nowhere
  EXPECT_EQ(platform::GetDlgItemText(first, resources::kSendResultLine, 200), "");
  testsupport::ClickButtonOf(first, platform::IDCANCEL);
}

}  // namespace
