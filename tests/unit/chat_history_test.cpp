// Searching the chat log's text, and the history files of the days.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "client/session/program.h"
#include "client/sidewindows/chat_history.h"
#include "client/sidewindows/chat_search.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The expected position when nothing is found; number and count are then both 0.
constexpr auto npos = std::string_view::npos;

// FindInLog starts at byte offset from and returns the match's byte position, its 1-based number
// among all matches, and the match count; a start past the last match wraps to the first. For
// example, matches at 4 and 11 with from 5 give {11, 2, 2}.
TEST(ChatSearch, MatchesStartOnCharactersAndLettersFoldCase) {
  struct Case {
    const char* name;
    std::string log;
    std::string query;
    std::size_t from;
    LogSearchResult expected;
  };
  // "ア" is 0x83 0x41: its second byte is the letter "A".
  const Case cases[] = {
      {"first match", "yo\r\nhello\r\nHELLO\r\n", "hello", 0, {4, 1, 2}},
      {"next after from", "yo\r\nhello\r\nHELLO\r\n", "hello", 5, {11, 2, 2}},
      {"wraps around", "yo\r\nhello\r\nHELLO\r\n", "hello", 12, {4, 1, 2}},
      {"none", "yo\r\n", "hello", 0, {npos, 0, 0}},
      {"empty query", "yo\r\n", "", 0, {npos, 0, 0}},
      {"no match inside a double-byte character", "ア\r\n", "a", 0, {npos, 0, 0}},
      {"double-byte characters compare exactly", "アa\r\nア\r\n", "ア", 1, {5, 2, 2}},
      {"a trail byte that looks like a letter does not fold", "ア", "\x83\x61", 0, {npos, 0, 0}},
      {"Japanese text", "花子> こんにちは\r\nこんばんは\r\n", "こん", 0, {6, 1, 2}},
      {"overlapping matches count", "aaa", "aa", 0, {0, 1, 2}},
      {"a query longer than the log", "ab", "abc", 0, {npos, 0, 0}},
      {"a lead byte at the very end", "ab\x83", "b", 0, {1, 1, 1}},
  };
  // All cases share one test body, so SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogSearchResult found = FindInLog(c.log, c.query, c.from);
    EXPECT_EQ(found.position, c.expected.position);
    EXPECT_EQ(found.number, c.expected.number);
    EXPECT_EQ(found.count, c.expected.count);
  }
}

class ChatHistoryTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place and returns the new folder. InstallDir gets a trailing slash
  // because history paths are joined to it as InstallDir + "log/...". TZ is forced to UTC so fixed
  // timestamps fall on known days and times, and tzset makes the change apply to time conversion.
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-history-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    const char* zone = std::getenv("TZ");
    saved_zone_ = zone ? zone : "";
    had_zone_ = zone != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // TZ is unset when it was absent instead of being set to an empty string, so the environment is
  // left as it was found.
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", saved_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    fs::remove_all(folder_);
  }

  fs::path folder_;
  // saved_zone_ with had_zone_ tells an empty TZ from a missing one.
  std::string saved_zone_;
  bool had_zone_ = false;
};

// The literals of these tests are CP932; the history file holds UTF-8.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The file is for the usual Linux tools: UTF-8, LF line ends, and no byte
// that would steer a terminal (a TAB stays).
TEST_F(ChatHistoryTest, LinesGoToTheFileOfTheirDayInUtf8WithoutControlBytes) {
  // This is the last second of a UTC day, so late + 1 lands in the next day's file.
  const std::time_t late = 1766102399;  // 2025-12-18 23:59:59 UTC
  EXPECT_EQ(ChatHistoryPath(late), InstallDir + "log/2025-12-18.txt");
  ASSERT_TRUE(AppendChatHistory("花子> こんばんは", late)) << "the folder is made when missing";
  ASSERT_TRUE(AppendChatHistory("a line\r\nbroken", late));
  // ESC, BEL, DEL and 0x01 each become a blank and the TAB stays. Likewise CR LF becomes two
  // blanks.
  ASSERT_TRUE(AppendChatHistory("\x1b[2J\x1b]0;owned\x07" "bell\x7f\x01\ttab", late));
  ASSERT_TRUE(AppendChatHistory("おはよう", late + 1));
  EXPECT_EQ(testsupport::ReadFile(InstallDir + "log/2025-12-18.txt"),
            Utf8(u8"[23:59:59] 花子> こんばんは\n") + "[23:59:59] a line  broken\n" +
                "[23:59:59]  [2J ]0;owned bell  \ttab\n");
  EXPECT_EQ(testsupport::ReadFile(InstallDir + "log/2025-12-19.txt"), Utf8(u8"[00:00:00] おはよう\n"));
}

TEST_F(ChatHistoryTest, ALineThatCannotBeWrittenIsReported) {
  // Opening a folder as the day's file fails, so the append returns false.
  fs::create_directories(folder_ / "log" / "2025-12-18.txt");  // a folder where the file should be
  EXPECT_FALSE(AppendChatHistory("lost", 1766102399));
}

}  // namespace
