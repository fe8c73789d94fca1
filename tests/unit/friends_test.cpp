// The friends list file, read and rewritten without any window.
#include "client/community/friends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/program.h"

namespace {

namespace fs = std::filesystem;

// The three failure texts the list operations report; each check compares Failure(outcome) against
// one of them byte for byte.
constexpr char kCannotOpen[] = "友達登録ファイルをオープン出来ませんでした。";
constexpr char kCannotCreate[] = "友達登録ファイルを作成に失敗しました。";
constexpr char kCannotWrite[] = "友達登録ファイル書き込みに失敗しました。";

// Reads the file as raw bytes, so CR LF, lone CR and double-byte names come back unchanged; on a
// missing file the stream fails and the range is empty, giving "".
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of this statement, so the bytes are on
// disk before the code under test opens the file.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh installation folder with its "mail" folder.
class FriendsFileTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array. InstallDir
  // gets a trailing slash because the list paths are built from it, as the path test checks, and
  // the list functions can only be pointed at this folder through it.
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-friends-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
  }
  // remove_all also takes away a rewrite file, a directory or a symlink a test left at either
  // path.
  void TearDown() override { fs::remove_all(folder_); }

  // The list lies in mail while the rewrite file lies one folder up in the installation folder;
  // the rename test relies on these being different folders.
  fs::path ListPath() const { return folder_ / "mail" / "Friend.dat"; }
  fs::path RewritePath() const { return folder_ / "Friend.$$$"; }

  fs::path folder_;
};

// failure may be null; turning null into "" lets every check compare with a string, and an
// expected "" means no failure text.
std::string Failure(const FriendsOutcome& outcome) { return outcome.failure ? outcome.failure : ""; }

// The operations take no path arguments, so these two paths are the only places they read and
// write.
TEST_F(FriendsFileTest, PathsLieInMailAndInTheInstallationFolder) {
  EXPECT_EQ(FriendsFilePath(), ListPath().string());
  EXPECT_EQ(FriendsRewritePath(), RewritePath().string());
}

// One table row: before is written as the list's bytes, run performs one operation, and result,
// failure and after are what it must return and leave behind.
struct FileCase {
  const char* name;
  std::optional<std::string> before;  // no file when empty
  std::function<FriendsOutcome()> run;
  int result;
  const char* failure;
  std::optional<std::string> after;  // the file afterwards; no file when empty
};

TEST_F(FriendsFileTest, OperationsFollowTheFileRules) {
  // Two lines carry the name hana with different numbers, so look-up must return the first (12)
  // and deletion must drop both.
  const std::string hanas = "hana,12\r\nhanako,5\r\nhana,13\r\nmomo,7\r\n";
  const std::string long_line = std::string(130, 'a') + ",5\r\n";  // read as 126 bytes, then "aaaa,5"
  const std::string long_name(40, 'n');
  const FileCase cases[] = {
      {"first registration creates the file", std::nullopt, [] { return AppendFriend("hana", 12); }, 0, "",
       "hana,12\r\n"},
      {"a listed number is not registered again under another name", "hanako,12\r\n",
       [] { return AppendFriend("hana", 12); }, 1, "", "hanako,12\r\n"},
      {"the same name with another number is appended", "hana,13\r\n", [] { return AppendFriend("hana", 12); },
       0, "", "hana,13\r\nhana,12\r\n"},
      {"a line without a number counts as number 0", "nocomma\r\n", [] { return AppendFriend("x", 0); }, 1, "",
       "nocomma\r\n"},
      {"double-byte names are written as they are", "", [] { return AppendFriend("花子", 21); }, 0, "",
       "花子,21\r\n"},
      {"a last line without its line end gets one before the new friend", "Bob,2",
       [] { return AppendFriend("Alice", 5); }, 0, "", "Bob,2\r\nAlice,5\r\n"},
      {"a last line of exactly one piece without its line end gets none", std::string(126, 'b'),
       [] { return AppendFriend("Alice", 5); }, 0, "", std::string(126, 'b') + "Alice,5\r\n"},
      {"a last line ending in a lone CR keeps it", "Bob,2\r", [] { return AppendFriend("Alice", 5); }, 0, "",
       "Bob,2\r\r\nAlice,5\r\n"},
      {"look-up gives the first of two lines", hanas, [] { return FindFriendNumber("hana"); }, 12, "", hanas},
      {"look-up of the beginning of a name finds nothing", hanas, [] { return FindFriendNumber("han"); }, 0, "",
       hanas},
      {"names compare case-sensitively", hanas, [] { return FindFriendNumber("Hana"); }, 0, "", hanas},
      {"a line without a comma keeps its line end in the name", "nocomma\r\n",
       [] { return FindFriendNumber("nocomma"); }, 0, "", "nocomma\r\n"},
      {"leading commas and comma runs separate once", ",,hana,,,12\r\n", [] { return FindFriendNumber("hana"); },
       12, "", ",,hana,,,12\r\n"},
      {"a long line reads as two lines", long_line, [] { return FindFriendNumber("aaaa"); }, 5, "", long_line},
      {"look-up without a file", std::nullopt, [] { return FindFriendNumber("hana"); }, -1, kCannotOpen,
       std::nullopt},
      {"deletion drops every line of the name and keeps the order", hanas,
       [] { return RemoveFriendLines("hana"); }, 0, "", "hanako,5\r\nmomo,7\r\n"},
      {"a name over 31 bytes is cut and then matches nothing", long_name + ",3\r\n",
       [&] { return RemoveFriendLines(long_name); }, 0, "", long_name + ",3\r\n"},
      {"deletion with no recipient chosen", hanas, [] { return RemoveFriendLines(""); }, -1, "", hanas},
      {"deletion without a file", std::nullopt, [] { return RemoveFriendLines("hana"); }, -1, kCannotOpen,
       std::nullopt},
  };
  // All rows share one folder, so each row first removes the list and writes its own; the rows
  // then do not depend on one another.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ListPath());
    if (c.before) WriteBytes(ListPath(), *c.before);
    const FriendsOutcome outcome = c.run();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(Failure(outcome), c.failure);
    // An ASSERT here ends the whole test, so no later row runs and ReadBytes never reads a file
    // that should not exist.
    ASSERT_EQ(fs::exists(ListPath()), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(ReadBytes(ListPath()), *c.after);
    }
    // Holds for look-ups and appends too: no row, failing or not, may leave Friend.$$$ behind.
    EXPECT_FALSE(fs::exists(RewritePath())) << "the rewrite file was left behind";
  }
}

// The CR LF put after "Bob,2" before appending makes the two entries separate lines, so each name
// is found with its own number.
TEST_F(FriendsFileTest, AFriendAddedAfterALastLineWithoutLineEndIsFound) {
  WriteBytes(ListPath(), "Bob,2");
  ASSERT_EQ(AppendFriend("Alice", 5).result, 0);
  EXPECT_EQ(FindFriendNumber("Alice").result, 5);
  EXPECT_EQ(FindFriendNumber("Bob").result, 2);
}

TEST_F(FriendsFileTest, NamesAreListedInFileOrderWithTheirPieces) {
  // The 130 a's line is longer than one piece, so the reader takes 126 bytes first and then the
  // remaining "aaaa,5".
  WriteBytes(ListPath(), "hana,12\r\nnocomma\r\n" + std::string(130, 'a') + ",5\r\n花子,21\r\n");
  std::vector<std::string> names;
  const FriendsOutcome outcome = ReadFriendNames(names);
  EXPECT_EQ(outcome.result, 0);
  // Traced: "hana" stops at its comma; "nocomma" has no comma, so its name runs on to the line end
  // and arrives as "nocomma\n"; the long line gives 126 a's, then "aaaa"; the double-byte name
  // comes through whole.
  const std::vector<std::string> expected = {"hana", "nocomma\n", std::string(126, 'a'), "aaaa", "花子"};
  EXPECT_EQ(names, expected);

  // Without a file the reader returns -1 and adds nothing to the vector.
  fs::remove(ListPath());
  names.clear();
  EXPECT_EQ(ReadFriendNames(names).result, -1);
  EXPECT_TRUE(names.empty());
}

// Reading without the mail folder fails to open; registering a friend
// makes the folder, as every folder of the user's files is made on first
// use.
TEST_F(FriendsFileTest, WithoutTheMailFolderReadsFailAndRegisteringMakesIt) {
  // fs::remove deletes the mail folder only because it is empty here; SetUp made it fresh and
  // nothing was written yet.
  fs::remove(folder_ / "mail");
  std::vector<std::string> names;
  EXPECT_EQ(Failure(ReadFriendNames(names)), kCannotOpen);
  EXPECT_EQ(Failure(FindFriendNumber("hana")), kCannotOpen);
  EXPECT_EQ(Failure(RemoveFriendLines("hana")), kCannotOpen);
  // Appending succeeds with no failure text although all three reads above failed to open.
  const FriendsOutcome registered = AppendFriend("hana", 12);
  EXPECT_EQ(registered.result, 0);
  EXPECT_EQ(Failure(registered), "");
  EXPECT_EQ(ReadBytes(ListPath()), "hana,12\r\n");
}

// Each way a rewrite can stop before it is complete leaves the old list in
// place.
TEST_F(FriendsFileTest, AnUnfinishedRewriteLeavesTheOldList) {
  const std::string list = "hana,12\r\nmomo,7\r\n";
  WriteBytes(ListPath(), list);

  // A directory at the rewrite path cannot be opened for writing, so deletion stops with
  // kCannotCreate before the list is changed.
  fs::create_directory(RewritePath());  // the rewrite file cannot be made
  EXPECT_EQ(Failure(RemoveFriendLines("hana")), kCannotCreate);
  EXPECT_EQ(ReadBytes(ListPath()), list);
  fs::remove(RewritePath());

  // Opening through the link succeeds, so the failure comes at the write step and is reported as
  // kCannotWrite, not kCannotCreate.
  fs::create_symlink("/dev/full", RewritePath());  // every write fails
  const FriendsOutcome full = RemoveFriendLines("hana");
  EXPECT_EQ(full.result, -1);
  EXPECT_EQ(Failure(full), kCannotWrite);
  EXPECT_EQ(ReadBytes(ListPath()), list);
  fs::remove(RewritePath());
}

// When the final rename cannot happen (here: the mail folder lies on
// another file system), the list must still be there.
TEST_F(FriendsFileTest, AFailedRenameKeepsTheOldListAndTheNewOneBeside) {
  // rename cannot move a file between file systems; comparing st_dev tells whether /dev/shm can
  // host a mail folder on another device, and the test is skipped otherwise.
  struct stat install {}, shared {};
  ASSERT_EQ(stat(folder_.c_str(), &install), 0);
  ASSERT_EQ(stat("/dev/shm", &shared), 0);
  if (install.st_dev == shared.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
  char pattern[] = "/dev/shm/posyvale-mail-XXXXXX";
  const fs::path mail = mkdtemp(pattern);
  fs::remove(folder_ / "mail");
  // mail becomes a link to the folder on /dev/shm, so the list and the rewrite file keep their
  // paths but lie on different devices.
  fs::create_directory_symlink(mail, folder_ / "mail");
  const std::string list = "hana,12\r\nmomo,7\r\n";
  WriteBytes(ListPath(), list);

  // The rewrite completes, as the check on Friend.$$$ shows with hana dropped, but the rename
  // fails, so the result is -1 and both files stay.
  EXPECT_EQ(RemoveFriendLines("hana").result, -1);
  EXPECT_EQ(ReadBytes(ListPath()), list);
  EXPECT_EQ(ReadBytes(RewritePath()), "momo,7\r\n");
  // TearDown's remove_all deletes the link, not what it points to, so the /dev/shm folder is
  // removed here.
  fs::remove_all(mail);
}

}  // namespace
