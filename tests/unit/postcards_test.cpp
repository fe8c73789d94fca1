// Postcard files written from the server's "h" messages, card numbers, and
// the requests and checks of a card to send.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/community/mailbox.h"
#include "client/community/postcard_send.h"
#include "client/session/program.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// HandlePostcardMessage takes writable text, so each message is copied into a string that lives
// for the call.
void Handle(std::string text) { HandlePostcardMessage(text.data()); }

// Sorted file names of the mail folder, so the result can be compared with a fixed list.
std::vector<std::string> MailFiles(const fs::path& mail) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mail)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PostcardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-mail-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(Mail());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Mail() const { return folder_ / "mail"; }
  // Writes one byte; only whether the name exists matters to the card numbering.
  void Touch(const char* name) { std::ofstream(Mail() / name) << "x"; }

  fs::path folder_;
};

TEST_F(PostcardFileTest, ACardIsWrittenWithItsHeaderAndMessageInCp932AndCrLf) {
  // A card arrives as "1" with date, time, sender number, name and subject, then "2" pieces, then
  // a "3" piece that ends it. The file starts name TAB number, then the subject, then the date
  // with the time in brackets, each line ending CR LF, and the message follows with no final line
  // end.
  Handle("1,2003/05/01,12:30,345,hana,hello");
  Handle("2はがき、");
  Handle("3です");
  EXPECT_EQ(ReadBytes(Mail() / "1.hgk"), "hana\t345\r\nhello\r\n2003/05/01 [12:30]\r\nはがき、です");

  // A subject sent with a comma arrives cut at it; the rest is a field too many.
  Handle("1,2003/05/02,09:00,345,hana,hi,there");
  // This second card goes to 2.hgk because 1.hgk is taken.
  Handle("3x");
  EXPECT_EQ(ReadBytes(Mail() / "2.hgk"), "hana\t345\r\nhi\r\n2003/05/02 [09:00]\r\nx");
}

TEST_F(PostcardFileTest, LineBreaksOfTheMessageAreStoredAsCrLfAlsoWhenAPieceEndsBetweenThem) {
  Handle("1x,d,t,7,momo,s");
  // The CR ending this piece and the LF starting the next are stored as one CR LF, not two line
  // breaks; lone CR and lone LF each become CR LF too.
  Handle("2one\r");
  Handle("2\ntwo\nthree\r\n");
  Handle("3four\rfive");
  EXPECT_EQ(ReadBytes(Mail() / "1.hgk"), "momo\t7\r\ns\r\nd [t]\r\none\r\ntwo\r\nthree\r\nfour\r\nfive");
}

TEST_F(PostcardFileTest, ANewCardTakesTheFirstNumberWhoseUnreadAndReadFilesAreBothFree) {
  struct Case {
    std::vector<const char*> present;
    int number;
  } const cases[] = {
      {{}, 1},
      {{"1.hgk", "2.hgk"}, 3},
      {{"2.hgk"}, 1},
      {{"01.hgk"}, 2},
      {{"01.hgk", "2.hgk", "03.hgk", "5.hgk"}, 4},
  };
  for (const Case& c : cases) {
    fs::remove_all(Mail());
    fs::create_directory(Mail());
    for (const char* name : c.present) Touch(name);
    EXPECT_EQ(NextCardNumber(), c.number) << c.present.size() << " files";
  }
  EXPECT_EQ(CardFilePath(12), InstallDir + "mail/12.hgk");
  EXPECT_EQ(ReadCardPath(CardFilePath(12)), InstallDir + "mail/012.hgk");
}

// A server that sends one card without end cannot make it larger than the
// card limit; the card number is found among many stored cards.
TEST_F(PostcardFileTest, ACardKeepsWithinItsSizeAndItsNumberIsFoundAmongManyCards) {
  // Odd numbers 1 to 599 as unread and even 2 to 600 as read make 600 cards. Friend.dat, 00.hgk
  // and x5.hgk are not counted, and removing 0500.hgk leaves 599 with 500 as the only free number.
  for (int number = 1; number < 600; number += 2) {
    Touch((std::to_string(number) + ".hgk").c_str());
    Touch(("0" + std::to_string(number + 1) + ".hgk").c_str());
  }
  Touch("Friend.dat");
  Touch("00.hgk");
  Touch("x5.hgk");
  fs::remove(Mail() / "0500.hgk");
  EXPECT_EQ(StoredCardCount(), 599);
  EXPECT_EQ(NextCardNumber(), 500);
  Handle("1x,d,t,7,momo,long");
  const std::string piece(240, 'z');
  // Sends twice the card limit in 240-byte pieces; the file must stay within kMaxCardBytes and no
  // more than two bytes under it.
  for (long sent = 0; sent < 2 * kMaxCardBytes; sent += static_cast<long>(piece.size())) Handle("2" + piece);
  Handle("3\r\n");
  EXPECT_EQ(StoredCardCount(), 600);
  EXPECT_LE(static_cast<long>(fs::file_size(Mail() / "500.hgk")), kMaxCardBytes);
  EXPECT_GE(static_cast<long>(fs::file_size(Mail() / "500.hgk")), kMaxCardBytes - 2);
  // Card 500 now fills the last gap, so every number from 1 to 600 is taken and the next is 601.
  EXPECT_EQ(NextCardNumber(), 601);
}

TEST_F(PostcardFileTest, ACardBeganWhileAnotherIsOpenClosesItWithWhatItReceived) {
  Handle("1x,d,t,1,a,first");
  Handle("2half of it");
  // A new header while card 1 is open closes it with the half it received, and the new card gets
  // number 2.
  Handle("1x,d,t,2,b,second");
  Handle("3whole");
  EXPECT_EQ(ReadBytes(Mail() / "1.hgk"), "a\t1\r\nfirst\r\nd [t]\r\nhalf of it");
  EXPECT_EQ(ReadBytes(Mail() / "2.hgk"), "b\t2\r\nsecond\r\nd [t]\r\nwhole");
}

TEST_F(PostcardFileTest, PiecesWithoutAnOpenCardWriteNothing) {
  Handle("1x,d,t,1,a,s");
  Handle("3done");
  const std::string first = ReadBytes(Mail() / "1.hgk");
  // ReceivedCount is reset so any count from the stray pieces would show.
  ReceivedCount = 0;
  // With no card open, both piece kinds are dropped: no file changes and none is made.
  Handle("2stray");
  Handle("3stray");
  EXPECT_EQ(ReadBytes(Mail() / "1.hgk"), first);
  EXPECT_EQ(MailFiles(Mail()), std::vector<std::string>{"1.hgk"});
  EXPECT_EQ(ReceivedCount, 0) << "no stored card, nothing counted";
}

TEST(PostcardRequestsTest, TheMessageGoesInPiecesOf240Bytes) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> h2_pieces;
    std::size_t h3_piece;
  } const cases[] = {
      {1, {}, 1}, {240, {}, 240}, {241, {240}, 1}, {480, {240}, 240}, {799, {240, 240, 240}, 79},
  };
  // The first request is always "h1" with number, name and subject; every full 240-byte piece but
  // the last goes as "h2", and the last piece always goes as "h3", full or not. For 799 bytes that
  // is three h2 pieces and an h3 of 79; for 480 it is one h2 and a full h3.
  for (const Case& c : cases) {
    std::string message;
    for (std::size_t i = 0; i < c.size; ++i) message += static_cast<char>('a' + i % 26);
    const std::vector<std::string> requests = PostcardRequests(345, "hana", "hi", message);
    ASSERT_EQ(requests.size(), c.h2_pieces.size() + 2) << c.size;
    EXPECT_EQ(requests[0], "h1345,hana,hi");
    std::string joined;
    for (std::size_t i = 0; i < c.h2_pieces.size(); ++i) {
      EXPECT_EQ(requests[i + 1].substr(0, 2), "h2");
      EXPECT_EQ(requests[i + 1].size() - 2, c.h2_pieces[i]) << c.size;
      joined += requests[i + 1].substr(2);
    }
    EXPECT_EQ(requests.back().substr(0, 2), "h3");
    EXPECT_EQ(requests.back().size() - 2, c.h3_piece) << c.size;
    joined += requests.back().substr(2);
    EXPECT_EQ(joined, message);
  }
}

TEST(PostcardRequestsTest, LineBreaksAndDoubleByteCharactersGoAsBytes) {
  // 239 bytes, then a double-byte character across the piece boundary.
  const std::string message = std::string(237, 'a') + "\r\n" + "あい";
  // The message is 243 bytes; the split is by bytes, so the first piece ends one byte into the
  // first double-byte character and the last request is "h3" plus 3 bytes.
  const std::vector<std::string> requests = PostcardRequests(0, "momo", "s", message);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], "h2" + message.substr(0, 240));
  EXPECT_EQ(requests[2], "h3" + message.substr(240));
  EXPECT_EQ(requests[2].size(), 5u);
}

TEST(PostcardChecksTest, TheFirstFailingCheckInOrderIsShown) {
  const std::string longest(799, 'x');
  struct Case {
    const char* recipient;
    const char* subject;
    std::string message;
    const char* warning;
  } const cases[] = {
      {"", "", "", "送信先を選択してください。"},
      {"hana", "", "", "件名を選択してください。"},
      {"hana", "s", "", "送信メッセージを入力してください。"},
      {"hana", "s", longest + "x", "送信メッセージは、８００文字以内です。"},
      {"hana", "s", longest, nullptr},
  };
  // The checks run in row order (recipient, subject, empty message, length), and the first that
  // fails gives the warning; 799 bytes pass while 800 get the length warning.
  for (const Case& c : cases) {
    const char* warning = CheckPostcard(c.recipient, c.subject, c.message);
    EXPECT_STREQ(warning, c.warning) << c.recipient << "/" << c.subject << "/" << c.message.size();
  }
}

TEST(SendResultTest, CodesAndTheirTexts) {
  // Codes 0 to 3 each have their own text; any other code, such as 9, gives the general failure
  // text with the number in it.
  EXPECT_EQ(SendResultText(0), "送信が完了しました。");
  EXPECT_EQ(SendResultText(1), "メールの送信に失敗しました。「相手のメールボックスが一杯です。」");
  EXPECT_EQ(SendResultText(2), "メールの送信に失敗しました。「送信先ＩＤ該当なし」");
  EXPECT_EQ(SendResultText(3), "メールの送信に失敗しました。「ハンドル名、送信先ＩＤ不一致」");
  EXPECT_EQ(SendResultText(9), "メールの送信に失敗しました。「エラー番号 9」");
}

}  // namespace
