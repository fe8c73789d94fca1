// The ignore list: its file, read however damaged and rewritten in one
// step, and what an ignored user no longer does to the world and the chimes.
#include "client/community/ignore_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/dispatch.h"
#include "client/platform/clock.h"
#include "client/session/program.h"
#include "client/world/world_state.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Every test gets a fresh installation folder and an in-memory list loaded from it; the list is
// shared program state, so it must be reloaded around each test.
class IgnoreListTest : public ::testing::Test {
 protected:
  // Loading after InstallDir points at the new folder, where no Ignore.dat exists yet, starts the
  // test with an empty list.
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-ignore-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    LoadIgnoreList();
  }
  void TearDown() override {
    fs::remove_all(folder_);
    LoadIgnoreList();  // the folder is gone: an empty list for the next test
  }

  fs::path ListPath() const { return folder_ / "mail" / "Ignore.dat"; }
  // Reads the list file's raw bytes so CR LF line ends can be compared exactly.
  std::string ListBytes() const { return testsupport::ReadFile(ListPath().string()); }

  fs::path folder_;
};

// Keeps only the numbers, in file order, so a parse result can be compared with a plain vector.
std::vector<int> Numbers(const std::vector<IgnoredUser>& users) {
  std::vector<int> numbers;
  for (const IgnoredUser& user : users) numbers.push_back(user.number);
  return numbers;
}

TEST(IgnoreListFile, DamagedLinesAreSkippedAndTheRestIsRead) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<int> numbers;
  };
  // Each row's numbers are what must survive: a line needs a name, a comma, then a positive number
  // right after that first comma, and a repeated number keeps only its first line.
  const Case cases[] = {
      {"CR LF lines", "花子,12\r\nmomo,13\r\n", {12, 13}},
      {"LF lines and no final line end", "hana,12\nmomo,13", {12, 13}},
      {"a line without a comma", "hana12\r\nmomo,13\r\n", {13}},
      {"zero, negative and non-numeric numbers", "a,0\r\nb,-5\r\nc,x\r\nd,7\r\n", {7}},
      {"a number listed twice keeps its first line", "a,7\r\nb,7\r\n", {7}},
      {"an empty name", ",42\r\n", {42}},
      {"blanks before the number and text after it", "hana, 12 extra,\r\n", {12}},
      {"the number must follow the first comma", "hana,,12\r\n", {}},
      {"bytes that are no text", std::string("\0\xff,\x81\r\n\xfe,9\r\r\n", 12), {9}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Numbers(ParseIgnoreList(c.content)), c.numbers);
  }
  // A 40-byte name is read but cut to kIgnoredNameMax bytes.
  const auto users = ParseIgnoreList("花子,12\r\n" + std::string(40, 'x') + ",13\r\n");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "花子");
  EXPECT_EQ(users[1].name, std::string(kIgnoredNameMax, 'x'));
}

TEST(IgnoreListFile, NamesAreStoredOnOneLineAndCutBetweenCharacters) {
  const std::string long_name = std::string(34, 'x') + "あ";  // 36 bytes: the double-byte character goes whole
  // CR, LF and commas in a name each become a blank, so "a\r\nb,c" is written as "a  b c" and
  // every entry stays one line with one separating comma. The 36-byte name is cut to 34 bytes,
  // before the double-byte character, so no half character is written.
  EXPECT_EQ(FormatIgnoreList({{12, "花子"}, {13, "a\r\nb,c"}, {14, long_name}}),
            "花子,12\r\na  b c,13\r\n" + std::string(34, 'x') + ",14\r\n");
  // An empty name and a five-digit number survive a write and a read.
  const std::vector<IgnoredUser> users = {{12, "花子"}, {99999, ""}};
  const auto read_back = ParseIgnoreList(FormatIgnoreList(users));
  ASSERT_EQ(read_back.size(), 2u);
  EXPECT_EQ(read_back[0].name, "花子");
  EXPECT_EQ(read_back[1].number, 99999);
}

TEST_F(IgnoreListTest, EveryChangeRewritesTheFileWhichTheNextStartReads) {
  EXPECT_FALSE(IsIgnored(42));
  EXPECT_TRUE(SetIgnored(42, "花子", true));
  EXPECT_TRUE(SetIgnored(43, "momo", true));
  // A number already listed keeps its first name and the call still succeeds, so the file holds
  // two lines, not three.
  EXPECT_TRUE(SetIgnored(42, "other name", true)) << "already ignored: nothing changes";
  EXPECT_EQ(ListBytes(), "花子,42\r\nmomo,43\r\n");
  // The rewrite goes through ListPath plus ".tmp", which must be gone once the file is replaced.
  EXPECT_FALSE(fs::exists(ListPath().string() + ".tmp"));

  // Reloading from the file alone gives the same answers, so each change was written through at
  // once.
  LoadIgnoreList();
  EXPECT_TRUE(IsIgnored(42));
  EXPECT_TRUE(IsIgnored(43));
  EXPECT_FALSE(IsIgnored(44));

  EXPECT_TRUE(SetIgnored(42, "", false));
  EXPECT_EQ(ListBytes(), "momo,43\r\n");
  EXPECT_FALSE(IsIgnored(42));
  // Number 0 is accepted without error but never listed, just as the parser rejects 0.
  EXPECT_TRUE(SetIgnored(0, "nobody", true));
  EXPECT_FALSE(IsIgnored(0)) << "only user numbers are listed";
}

TEST_F(IgnoreListTest, AFailedRewriteKeepsTheOldFileAndTheChangeHoldsForThisRun) {
  ASSERT_TRUE(SetIgnored(42, "hana", true));
  // A directory at the temporary path makes the rewrite fail at its first step.
  fs::create_directory(ListPath().string() + ".tmp");  // the temporary file cannot be made
  // The call reports failure, yet the user is ignored in memory for this run while the file keeps
  // its old bytes.
  EXPECT_FALSE(SetIgnored(43, "momo", true));
  EXPECT_TRUE(IsIgnored(43));
  EXPECT_EQ(ListBytes(), "hana,42\r\n");
}

TEST_F(IgnoreListTest, AnUnreadableFileIsAnEmptyList) {
  // A directory at the list path cannot be read as a file, which loads as an empty list.
  fs::create_directory(ListPath());
  LoadIgnoreList();
  EXPECT_TRUE(IgnoredUsers().empty());
  fs::remove(ListPath());
  // Of this content only "hana,5" is taken, although it has no final line end.
  std::ofstream(ListPath(), std::ios::binary) << "\xff\xfe garbage\r\n,,,\r\nhana,5";
  LoadIgnoreList();
  EXPECT_EQ(Numbers(IgnoredUsers()), std::vector<int>{5});
}

TEST_F(IgnoreListTest, AnIgnoredUsersBalloonIsNotSetAndAShownOneEnds) {
  // AvatarTable is global; zeroing it gives every slot an empty balloon and no expiry.
  std::memset(&AvatarTable, 0, sizeof AvatarTable);
  AvatarTable.id[0] = 42;
  AvatarTable.id[1] = 43;
  AvatarTable.id[2] = 42;  // a second slot with the same id
  // Slot 2 shows a balloon five seconds ahead, so only HideBalloonsOf can bring its expiry to 0.
  AvatarTable.balloon_expiry[2] = platform::TickCount() + 5000;
  // HandleChatMessage takes writable text, so the messages are arrays rather than string literals.
  char chat[] = "42,hello";
  char other[] = "43,hi";
  ASSERT_TRUE(SetIgnored(42, "hana", true));
  HideBalloonsOf(42);
  HandleChatMessage(chat);
  HandleChatMessage(other);
  EXPECT_STREQ(AvatarTable.balloon_text[0], "");
  EXPECT_EQ(AvatarTable.balloon_expiry[0], 0u);
  EXPECT_EQ(AvatarTable.balloon_expiry[2], 0u);
  EXPECT_STREQ(AvatarTable.balloon_text[1], "hi");
}

// The chimes are played by a sound player found on PATH; a stand-in
// records the file of every chime.
TEST_F(IgnoreListTest, AnIgnoredUserArrivesAndLeavesWithoutAChime) {
  const fs::path played = folder_ / "played";
  // PATH is set to the test folder alone, so this script is the only player that can be found; it
  // appends its first argument, the chime file, to played.
  const fs::path player = folder_ / "paplay";
  std::ofstream(player) << "#!/bin/sh\necho \"$1\" >> '" << played.string() << "'\n";
  chmod(player.c_str(), 0755);
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", folder_.c_str(), 1);
  ASSERT_TRUE(SetIgnored(42, "hana", true));
  // Arrivals are "a", departures "d" and chat "c"; only user 43's arrival and departure may chime,
  // and the chat line adds none.
  for (const char* message : {"a42,1,100,100,0", "a43,1,100,100,0", "d42", "d43", "c43,hi"}) {
    PlayChime(message);
  }
  setenv("PATH", saved_path.c_str(), 1);
  const std::string expected = InstallDir + "CHIME-1.WAV\n" + InstallDir + "CHIME-3.WAV\n";
  // Chimes are recorded after PlayChime returns, so the test polls up to 3 seconds for both
  // expected lines.
  for (int waited = 0; waited < 3000 && testsupport::ReadFile(played.string()).size() < expected.size(); waited += 10) {
    platform::SleepMs(10);
  }
  platform::SleepMs(100);  // a chime of the ignored user would have come by now
  std::string lines = testsupport::ReadFile(played.string());
  // Sizes and finds are checked instead of exact text because the two lines may arrive in either
  // order.
  EXPECT_EQ(lines.size(), expected.size()) << lines;
  EXPECT_NE(lines.find("CHIME-1.WAV"), std::string::npos);
  EXPECT_NE(lines.find("CHIME-3.WAV"), std::string::npos);
}

}  // namespace
