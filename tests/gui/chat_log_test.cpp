// The chat log window with its real widgets: what is logged, clearing,
// saving and hiding.
#include "client/sidewindows/chat_log.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/community/ignore_list.h"
#include "client/platform/clock.h"
#include "client/platform/text.h"
#include "client/resources/chat_log_dialog.h"
#include "client/session/program.h"
#include "client/session/settings.h"
#include "client/sidewindows/chat_history.h"
#include "client/world/world_state.h"
#include "tests/support/modal_script.h"
#include "tests/support/user_input.h"

namespace {

namespace fs = std::filesystem;

// Serves the pending window events for a while, so that layout and
// scrolling happen.
void ServeEvents(int ms) {
  // The deadline wraps with the 32-bit tick count; the idle callback posts the quit message on its
  // first call at or after the deadline and otherwise asks to be called again after a short wait.
  const std::uint32_t until = platform::TickCount() + static_cast<std::uint32_t>(ms);
  platform::RunMessageLoop([until] {
    if (platform::TickCount() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Kept history lines without their "[hh:mm:ss] " times, which each must
// have.
std::string WithoutTimes(const std::string& kept) {
  std::string text;
  // Each line must end in '\n'; a trailing piece without one is put into the result with a note,
  // so the comparison fails and shows it.
  for (std::size_t start = 0, end; start < kept.size(); start = end + 1) {
    end = kept.find('\n', start);
    if (end == std::string::npos) return text + "missing line end: " + kept.substr(start);
    const std::string line = kept.substr(start, end - start);
    // "[hh:mm:ss] " is 11 bytes: '[' at 0, ':' at 3 and 6, "] " at 9 and 10, and only the first
    // digit is checked. For example, "[12:34:56] Hana> hello" becomes "Hana> hello\n", while a
    // line without the prefix is kept with "untimed: " before it so a mismatch shows.
    const bool timed = line.size() >= 11 && line[0] == '[' && line[3] == ':' && line[6] == ':' &&
                       line.compare(9, 2, "] ") == 0 && std::isdigit(static_cast<unsigned char>(line[1]));
    text += timed ? line.substr(11) + "\n" : "untimed: " + line + "\n";
  }
  return text;
}

// Passes the message's full byte length, as a whole received message.
void Log(const std::string& message) { LogChatMessage(message.c_str(), static_cast<int>(message.size())); }

class ChatLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared avatar globals. The own user is number 7 on map 1; avatar 42 is on map 1,
    // 43 on map 2 and 44 on map 1 in slot 2, whose rect top is then zeroed.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    OwnAvatar.user_number = 7;
    MapNumber = 1;
    Place(0, 42, 1);  // near
    Place(1, 43, 2);  // on another map
    Place(2, 44, 1);
    AvatarTable.rect[2].top = 0;  // a freed slot still tells its map
    window_ = CreateChatLogWindow(nullptr);
    ASSERT_NE(window_, nullptr);
    box_ = platform::GetDlgItem(window_, resources::kChatLogBox);
    ASSERT_NE(box_, nullptr);
    platform::ShowWindow(window_, platform::Show::Normal);
    // Lets the window show and lay out before ButtonsShown reads the controls' visibility.
    testsupport::ServeEventsFor(100);
    // The window lives as long as the program: start from an empty log.
    if (ButtonsShown()) Clear(platform::IDYES);
    // mkdtemp fills in the X's in place, giving each test its own folder. InstallDir ends with "/"
    // so that names are appended directly; later tests put "mail", "log" and "Posyvale.ini" there.
    char pattern[] = "/tmp/posyvale-chatlog-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
  }

  void TearDown() override {
    // The history setting and the search field outlive each test, like the window, so both are
    // reset here.
    SetChatHistoryEnabled(false);
    platform::SetWindowText(Search(), "");
    fs::remove_all(folder_);
  }

  platform::WindowHandle Search() const { return platform::GetDlgItem(window_, resources::kChatSearchEdit); }
  std::string CountText() const { return platform::GetDlgItemText(window_, resources::kChatSearchCount, 63); }
  // The selected part of the log.
  std::string Selected() const {
    std::size_t start = 0;
    std::size_t end = 0;
    platform::GetEditSelection(box_, &start, &end);
    // The selection offsets are used as byte offsets into LogText().
    return LogText().substr(start, end - start);
  }
  std::size_t SelectionStart() const {
    std::size_t start = 0;
    std::size_t end = 0;
    platform::GetEditSelection(box_, &start, &end);
    return start;
  }

  // Every placed avatar gets the same 30×30 rect at (100, 100); only slot 2's top is later set to
  // 0.
  static void Place(int slot, int id, int map) {
    AvatarTable.id[slot] = id;
    AvatarTable.map[slot] = map;
    AvatarTable.rect[slot] = {100, 100, 130, 130};
  }

  std::string LogText() const { return platform::GetWindowText(box_, kChatLogCapacity); }
  bool Shown(int id) const { return platform::IsWindowVisible(platform::GetDlgItem(window_, id)); }
  // Also checks that the clear and save buttons show together and that the banner shows exactly
  // when they do not. Failures are non-fatal, and the result is whether the buttons show.
  bool ButtonsShown() const {
    EXPECT_EQ(Shown(resources::kClearLogButton), Shown(resources::kSaveLogButton));
    EXPECT_NE(Shown(resources::kClearLogButton), Shown(resources::kChatLogBanner)) << "banner and buttons";
    return Shown(resources::kClearLogButton);
  }

  // Saves through the save dialog answered with path, answering a question
  // that follows with `then`.
  void SaveAs(testsupport::ModalScript& script, const std::string& path, std::optional<int> then = {}) {
    // Handlers are queued in the order the modals come: first the file dialog, then the overwrite
    // question if one is expected.
    script.Then([path](const platform::ModalInfo& info) { platform::AnswerFileDialog(info.window, path); });
    if (then) script.Answer(*then);
    testsupport::ClickButtonOf(window_, resources::kSaveLogButton);
  }

  // The clear button, with the question answered.
  void Clear(int answer) {
    // The script lives only for this click, so its answer goes to the question the click brings.
    testsupport::ModalScript script;
    script.Answer(answer);
    testsupport::ClickButtonOf(window_, resources::kClearLogButton);
  }

  platform::WindowHandle window_ = nullptr;
  platform::WindowHandle box_ = nullptr;
  fs::path folder_;
};

TEST_F(ChatLogTest, OwnLinesAndLinesHeardOnTheOwnMapAreLogged) {
  // A `length` of -1 means the whole message, and anything below -1 is passed as -1, a receive
  // that got nothing. For example, -1 - 1000 is -1001, which becomes -1, and "c42,abcdef" with
  // length 6 is seen as "c42,ab" and logs "ab".
  struct Case {
    const char* name;
    std::string message;
    int length;
    std::string logged;  // "" when nothing is logged
  };
  const Case cases[] = {
      {"own line", "c7,Hana> hello", -1, "Hana> hello\r\n"},
      {"near speaker", "c42,yo", -1, "yo\r\n"},
      {"freed slot on the own map", "c44,still here", -1, "still here\r\n"},
      {"speaker on another map", "c43,far away", -1, ""},
      {"unknown speaker", "c99,who", -1, ""},
      {"text cut at its first comma", "c42,one,two", -1, "one\r\n"},
      {"only the given length counts", "c42,abcdef", 6, "ab\r\n"},
      {"speaker without a text", "c42", -1, ""},
      {"another message type", "a42,3,100,100,1", -1, ""},
      {"nothing received", "c42,yo", -1 - 1000, ""},
      {"zero length", "c42,yo", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the box so that each case's result stands alone.
    platform::SetWindowText(box_, "");
    const int length = c.length == -1 ? static_cast<int>(c.message.size()) : c.length < -1 ? -1 : c.length;
    LogChatMessage(c.message.c_str(), length);
    EXPECT_EQ(LogText(), c.logged);
  }
}

TEST_F(ChatLogTest, AnIgnoredSpeakerIsNotLogged) {
  // SetIgnored is expected to succeed once the install folder has a "mail" folder.
  fs::create_directory(folder_ / "mail");
  ASSERT_TRUE(SetIgnored(42, "hana", true));
  Log("c42,ignored");
  Log("c7,Hana> hello");
  ASSERT_TRUE(SetIgnored(42, "hana", false));
  Log("c42,heard again");
  EXPECT_EQ(LogText(), "Hana> hello\r\nheard again\r\n");
}

// Lines are appended to the box, and once the log is full its oldest whole
// lines go: the text is the same as appending to the whole text would give.
TEST_F(ChatLogTest, AFullLogDropsItsOldestWholeLinesAsBefore) {
  // Line lengths vary by up to 36 dots, so the capacity limit falls at different places within
  // lines; the expected text is built with the same AppendWithinCapacity rule the box uses.
  std::string expected;
  for (int line = 0; line < 6000; ++line) {
    const std::string text = "Hana> ログの行 " + std::to_string(line) + std::string(line % 37, '.');
    Log("c7," + text);
    expected = AppendWithinCapacity(expected, text + "\r\n");
  }
  ASSERT_GT(expected.size(), kChatLogCapacity - 100);
  // The first line being gone proves that dropping happened at least once.
  ASSERT_EQ(expected.find("Hana> ログの行 0\r\n"), std::string::npos) << "the log never became full";
  EXPECT_EQ(LogText(), expected);
  // Cleared, it starts again from nothing.
  Clear(platform::IDYES);
  Log("c7,again");
  EXPECT_EQ(LogText(), "again\r\n");
}

TEST_F(ChatLogTest, TheFirstLineShowsTheButtonsAndClearingAfterYesRestoresTheBanner) {
  testsupport::ModalScript script;
  // A fresh, empty log shows the banner instead of the buttons.
  EXPECT_FALSE(ButtonsShown());
  Log("c7,Hana> hello");
  Log("c42,yo");
  EXPECT_TRUE(ButtonsShown());
  EXPECT_EQ(LogText(), "Hana> hello\r\nyo\r\n");

  // Answering No to the clear question leaves both the text and the buttons unchanged.
  script.Answer(platform::IDNO);
  testsupport::ClickButtonOf(window_, resources::kClearLogButton);
  EXPECT_EQ(LogText(), "Hana> hello\r\nyo\r\n");
  EXPECT_TRUE(ButtonsShown());

  script.Answer(platform::IDYES);
  testsupport::ClickButtonOf(window_, resources::kClearLogButton);
  EXPECT_EQ(LogText(), "");
  EXPECT_FALSE(ButtonsShown());

  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "チャットログを消去しますか？");
  EXPECT_EQ(boxes[0].caption, "確 認");
  EXPECT_EQ(boxes[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
  EXPECT_TRUE(boxes[0].has_owner);
}

TEST_F(ChatLogTest, SavedFileHasEveryLineEndedByCrLfAndLongLinesCut) {
  testsupport::ModalScript script;
  Log("c7,Hana> hello");
  Log("c42," + std::string(126, 'x') + "あい");  // 130 bytes
  Log("c42,花子> こんにちは");
  // Every saved line ends in CRLF, and the file ends with one more CRLF after the last line.
  SaveAs(script, (folder_ / "log").string());

  // Only the file dialog is recorded: no overwrite question comes for a new name.
  ASSERT_EQ(script.Shown().size(), 1u) << "no question for a new file";
  const platform::ModalInfo& dialog = script.Shown()[0];
  EXPECT_EQ(dialog.dialog_id, platform::kFileDialogId);
  EXPECT_EQ(dialog.caption, "名前を付けて保存");
  EXPECT_EQ(dialog.filters, "text(*.txt)|*.txt|All files(*.*)|*.*");
  EXPECT_EQ(dialog.default_extension, "txt");
  EXPECT_TRUE(dialog.has_owner);
  // The name typed without an extension gets ".txt"; the line cut at 127
  // bytes keeps no half of a double-byte character.
  EXPECT_EQ(ReadBytes(folder_ / "log.txt"),
            "Hana> hello\r\n" + std::string(126, 'x') + "\r\n花子> こんにちは\r\n\r\n");
}

// Terminal escapes another user typed do not reach the saved file; a file
// that cannot be written is told with its path.
TEST_F(ChatLogTest, SavingDropsControlBytesAndSaysWhenTheFileCannotBeWritten) {
  testsupport::ModalScript script;
  // ESC and BEL become spaces while the tab is kept, so "\x1b[31mred\x07\tend" is saved as "
  // [31mred \tend".
  Log("c42,\x1b[31mred\x07\tend");
  SaveAs(script, (folder_ / "log.txt").string());
  EXPECT_EQ(ReadBytes(folder_ / "log.txt"), " [31mred \tend\r\n\r\n");
  EXPECT_TRUE(script.MessageBoxes().empty());

  // The folder does not exist, so opening the file fails and the message box shows the path.
  const std::string unwritable = (folder_ / "no such folder" / "log.txt").string();
  SaveAs(script, unwritable);
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "チャットログを保存できませんでした。\n" + unwritable);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_TRUE(boxes[0].has_owner);
}

TEST_F(ChatLogTest, AnExistingFileIsReplacedOnlyAfterYes) {
  testsupport::ModalScript script;
  const fs::path path = folder_ / "old.txt";
  // The temporary stream writes "old" and closes at the end of the statement.
  std::ofstream(path, std::ios::binary) << "old";
  Log("c42,yo");

  // Answering No to the overwrite question keeps the old content.
  SaveAs(script, path.string(), platform::IDNO);
  EXPECT_EQ(ReadBytes(path), "old");

  SaveAs(script, path.string(), platform::IDYES);
  EXPECT_EQ(ReadBytes(path), "yo\r\n\r\n");

  // Only the two overwrite questions count as message boxes; the file dialogs are recorded apart.
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "既にファイルが存在します。上書きしますか？");
  EXPECT_EQ(boxes[0].caption, "確 認");
  EXPECT_EQ(boxes[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);

  // Cancelling the dialog writes nothing.
  script.Answer(platform::IDCANCEL);
  testsupport::ClickButtonOf(window_, resources::kSaveLogButton);
  EXPECT_EQ(ReadBytes(path), "yo\r\n\r\n");
  // Only old.txt is in the folder: cancelling made no file of its own.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ChatLogTest, TheViewFollowsTheNewestLine) {
  // With 200 lines and time to scroll, a first visible line above 150 means the view is near the
  // bottom.
  for (int i = 0; i < 200; ++i) Log("c42,line " + std::to_string(i));
  ServeEvents(300);
  EXPECT_GT(platform::GetEditFirstVisibleLine(box_), 150);
}

TEST_F(ChatLogTest, HiddenByItsCancelCommandItKeepsItsContent) {
  Log("c42,yo");
  testsupport::CloseByWindowManager(window_);
  EXPECT_FALSE(platform::IsWindowVisible(window_));
  platform::ShowWindow(window_, platform::Show::Normal);
  EXPECT_TRUE(platform::IsWindowVisible(window_));
  EXPECT_EQ(LogText(), "yo\r\n");
  EXPECT_TRUE(ButtonsShown());
}

TEST_F(ChatLogTest, TheLogBoxFillsTheWindowBetweenTheButtonsAndTheSearchRow) {
  const platform::Rect client = platform::GetClientRect(window_);
  const platform::Rect box = platform::GetWindowRect(box_);
  const platform::Rect search = platform::GetWindowRect(Search());
  const platform::Rect count = platform::GetWindowRect(platform::GetDlgItem(window_, resources::kChatSearchCount));
  EXPECT_EQ(box.right - box.left, client.right);
  // The box's height leaves 28 + 26 pixels of the client area for the button row and the search
  // row.
  EXPECT_EQ(box.bottom - box.top, client.bottom - 28 - 26);
  EXPECT_GT(search.top, box.bottom - 1);
  EXPECT_LE(search.right, count.left);
  EXPECT_GT(search.right - search.left, client.right / 2);
}

TEST_F(ChatLogTest, TypingFindsTheNextMatchAndEnterGoesOnAroundTheEnd) {
  Log("c42,花子> Hello");
  Log("c42,no match here");
  Log("c7,Hana> hello again, hello");  // cut at the comma: "Hana> hello again"
  Log("c42,HELLO");
  // Matching ignores case: "hel" matches "Hello", "hello again" and "HELLO", which makes three
  // matches, and the first is selected.
  testsupport::TypeInto(Search(), "hel");
  EXPECT_EQ(SelectionStart(), std::string("花子> ").size());
  EXPECT_EQ(Selected(), "Hel");
  EXPECT_EQ(CountText(), "1/3件");

  testsupport::TypeText("lo");  // a longer query keeps the match while it fits
  EXPECT_EQ(CountText(), "1/3件");
  EXPECT_EQ(SelectionStart(), std::string("花子> ").size());

  // rfind of "HELLO" finds only the fourth line, because the earlier matches are not upper case.
  const std::size_t third = LogText().rfind("HELLO");
  std::vector<std::pair<std::size_t, std::string>> seen;
  for (int press = 0; press < 3; ++press) {
    testsupport::PressKeys("Return");
    // Each Return moves to the next match and records where the selection starts and what the
    // count says.
    seen.emplace_back(SelectionStart(), CountText());
  }
  EXPECT_EQ(seen[0].second, "2/3件");
  EXPECT_EQ(seen[0].first, LogText().find("hello again"));
  EXPECT_EQ(seen[1].second, "3/3件");
  EXPECT_EQ(seen[1].first, third);
  EXPECT_EQ(seen[2].second, "1/3件") << "after the last match the first follows";
  EXPECT_TRUE(platform::IsWindowVisible(window_)) << "Enter in the search field keeps the window";

  testsupport::TypeInto(Search(), "goodbye");
  // A query with no match shows "0件", and an empty query shows no count at all.
  EXPECT_EQ(CountText(), "0件");
  testsupport::TypeInto(Search(), "");
  EXPECT_EQ(CountText(), "");
}

TEST_F(ChatLogTest, EveryLoggedLineIsKeptInTheFileOfTheDayUnlessSwitchedOff) {
  testsupport::ModalScript script;
  // This settings file has no ChatHistory key, so history keeping stays on.
  std::ofstream(folder_ / "Posyvale.ini", std::ios::binary) << "[Posyvale]\r\nID=hana\r\n";
  SetupSettingsPath();
  LoadChatHistorySetting();
  ASSERT_TRUE(ChatHistoryEnabled()) << "kept unless switched off";
  const std::time_t before = std::time(nullptr);
  Log("c7,Hana> hello");
  Log("c43,far away");  // not shown, not kept
  Log("c42,花子> こんにちは");
  const std::string path = ChatHistoryPath(std::time(nullptr));
  // Comparing the paths for the time before and after logging makes sure all three lines went to
  // one day's file.
  ASSERT_EQ(path, ChatHistoryPath(before)) << "the test ran over midnight";
  const std::string kept = ReadBytes(path);
  // The kept file holds UTF-8 text with LF line ends, while the box shows CP932 text with CRLF.
  EXPECT_EQ(WithoutTimes(kept), "Hana> hello\n" + platform::Cp932ToUtf8("花子> こんにちは") + "\n");

  // With ChatHistory=0 reloaded, the box still logs but the day's file stays unchanged.
  std::ofstream(folder_ / "Posyvale.ini", std::ios::binary) << "[Posyvale]\r\nChatHistory=0\r\n";
  LoadChatHistorySetting();
  Log("c42,not kept");
  EXPECT_EQ(ReadBytes(path), kept);
  EXPECT_EQ(LogText(), "Hana> hello\r\n花子> こんにちは\r\nnot kept\r\n");
  EXPECT_TRUE(script.MessageBoxes().empty());
}

TEST_F(ChatLogTest, AHistoryThatCannotBeWrittenIsSaidOnce) {
  testsupport::ModalScript script;
  // A plain file named "log" stands where the history folder would go, so every history write
  // fails. Yet the failure is told only once, for the first line.
  std::ofstream(folder_ / "log") << "a file where the folder should be";
  SetChatHistoryEnabled(true);
  Log("c42,one");
  Log("c42,two");
  EXPECT_EQ(LogText(), "one\r\ntwo\r\n") << "the log goes on";
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "チャットの履歴をファイルに書き込めませんでした。\n" + ChatHistoryPath(std::time(nullptr)));
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONHAND);
}

}  // namespace
