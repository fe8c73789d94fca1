// The FTP session against a real FTP server on loopback.
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "client/platform/ftp.h"
#include "tests/support/ftp_server.h"
#include "tests/support/loopback_address.h"

namespace {

using testsupport::ReadFile;
using testsupport::FolderNames;

using platform::FtpEntry;
using platform::FtpSession;
using testsupport::FtpServer;

// Every status report the session makes, as (status code, byte count) in the order it arrives.
// SetUp clears it for each test, and the limit test also clears it for each case.
std::vector<std::pair<int, std::uint32_t>> Reports;

// The status callback handed to every session that reports: it only appends, so the order of calls
// stays visible.
void Record(int status_code, std::uint32_t byte_count) { Reports.emplace_back(status_code, byte_count); }

// Linear search for an exact match. Server commands are matched as bare verbs such as "EPRT", so a
// verb with arguments attached would not match.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

// Gives each test its own fresh folder under /tmp for downloaded files, and deletes that folder
// with everything in it afterwards.
class FtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reports.clear();
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/posyvale-ftp-client-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  // The path of `name` inside this test's folder, where every download is written.
  std::string Local(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

// A package-like payload that is not text.
std::string Payload(std::size_t size) {
  // Byte i is (i * 7 + 3) & 0xFF, for example 3, 10, 17, and at i = 37 it is 262 & 0xFF = 6.
  // Because 7 is odd, every 256 bytes run through all byte values, NUL, CR and LF included, so any
  // text-mode handling of the transfer would alter the file.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

TEST_F(FtpSessionTest, ReportsTheStatusCodesInTheirOrder) {
  // Each test passes its own number (150 to 159, then 191), so no two servers in the run share
  // one.
  FtpServer server(150);
  const std::string payload = Payload(70000);
  server.AddFile("pub/17.exe", payload);
  {
    // The session lives in its own block, so its destruction, which produces the closing reports
    // 50 and 51, happens before the reports are checked.
    FtpSession session(server.Address(), 21, "", "");
    ASSERT_TRUE(session.SetStatusCallback(Record));
    std::vector<FtpEntry> entries;
    ASSERT_TRUE(session.ListFolder("pub/", &entries));
    // The arguments are the remote path, the local path, the expected size (here the real one),
    // the size limit (0 here), and the permission bits for the new file.
    ASSERT_TRUE(session.GetFile("pub/17.exe", Local("17.exe"), payload.size(), 0, 0644));
  }
  // At least the six opening reports plus the two closing ones.
  ASSERT_GE(Reports.size(), 8u);

  // Connection set-up, then the greeting and the login command.
  const std::vector<int> opening = {10, 11, 20, 21, 41, 31};
  // Report 4 (code 41) counts the greeting bytes received, and report 5 (code 31) counts the bytes
  // of the login command sent.
  for (std::size_t i = 0; i < opening.size(); ++i) EXPECT_EQ(Reports[i].first, opening[i]) << "report " << i;
  // The session was given an empty user, and the sent count equals the 16 bytes of this anonymous
  // login line.
  EXPECT_EQ(Reports[5].second, std::string("USER anonymous\r\n").size());
  // Closing comes last, after the farewell exchange.
  EXPECT_EQ(Reports[Reports.size() - 2].first, 50);
  EXPECT_EQ(Reports.back().first, 51);

  // One connection serves both requests, and every byte of the package is
  // reported as received.
  std::uint64_t received = 0;
  int connects = 0;
  // Code 41 adds up received bytes and code 20 counts connections. Only 31 (sent) and 41
  // (received) may carry a byte count; every other code must report 0.
  for (const auto& [code, count] : Reports) {
    if (code == 41) received += count;
    if (code == 20) ++connects;
    if (code != 31 && code != 41) {
      EXPECT_EQ(count, 0u) << "code " << code;
    }
  }
  EXPECT_EQ(connects, 1);
  // Strictly greater, because the 41 reports also count control-channel replies such as the
  // greeting, on top of the 70000 package bytes.
  EXPECT_GT(received, payload.size());
  EXPECT_TRUE(ReadFile(Local("17.exe")) == payload) << "the file differs from the package";
}

TEST_F(FtpSessionTest, NoServerStopsAfterConnecting) {
  // No server was started for this number, so every connection attempt fails.
  FtpSession session(testsupport::LoopbackAddress(151), 21, "", "");
  ASSERT_TRUE(session.SetStatusCallback(Record));
  std::vector<FtpEntry> entries;
  EXPECT_FALSE(session.ListFolder("pub/", &entries));
  EXPECT_FALSE(session.GetFile("pub/17.exe", Local("17.exe"), 0, 0, 0644));
  session.Close();
  std::vector<int> codes;
  for (const auto& report : Reports) codes.push_back(report.first);
  // Each of the two requests makes its own attempt and reports 10, 11, 20 and nothing after. Close
  // after a failed connection adds no closing reports 50 and 51.
  EXPECT_EQ(codes, (std::vector<int>{10, 11, 20, 10, 11, 20}));
  // A failed GetFile creates no file at all.
  EXPECT_TRUE(FolderNames(folder_).empty());
}

TEST_F(FtpSessionTest, ListsNamesWithTheir64BitSizes) {
  FtpServer server(152);
  server.AddFile("pub/17.exe", Payload(1234));
  server.AddFile("pub/with space.txt", "abc");
  server.AddFile("pub/huge.exe", "x");
  // The listing claims 5368709120 bytes, more than 2^32 = 4294967296, while the content is one
  // byte, so only the parsed listing can yield this size.
  server.ListSizeAs("huge.exe", 5368709120ull);  // 5 GiB
  server.AddFile("pub/old/readme", "");
  FtpSession session(server.Address(), 21, "", "");
  std::vector<FtpEntry> entries;
  ASSERT_TRUE(session.ListFolder("pub/", &entries));

  std::vector<std::pair<std::string, std::uint64_t>> files;
  for (const FtpEntry& entry : entries) {
    // "old" is the entry for the folder made by pub/old/readme; its size is not checked.
    if (entry.name != "old") files.emplace_back(entry.name, entry.size);
  }
  // Sorted so the check does not depend on the order the server lists in.
  std::sort(files.begin(), files.end());
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"17.exe", 1234}, {"huge.exe", 5368709120ull}, {"with space.txt", 3}};
  EXPECT_EQ(files, expected);
}

TEST(FtpListLine, ReadsUnixAndDosLines) {
  struct Case {
    const char* line;
    bool parsed;
    const char* name;
    std::uint64_t size;
  };
  // Accepted: Unix lines (one lacking the group column, names with spaces, a link whose name ends
  // before " -> ") and DOS lines, where <DIR> gives size 0. Rejected: the "total" line, an empty
  // line, a size past the 64-bit range, a line with no name, and names holding CR or CR LF.
  const Case cases[] = {
      {"-rw-r--r--   1 ftp      ftp          1234 Jan 02 12:00 17.exe\r\n", true, "17.exe", 1234},
      {"-rw-r--r--   1 ftp   5368709120 Dec 31  2023 big file.exe", true, "big file.exe", 5368709120ull},
      {"lrwxrwxrwx   1 root root 7 Mar 04 10:00 latest.exe -> 17.exe", true, "latest.exe", 7},
      {"drwxr-xr-x   2 root root 4096 Mar 04 10:00 old", true, "old", 4096},
      {"01-15-24  10:30AM               4321 18.exe", true, "18.exe", 4321},
      {"01-15-24  10:30AM       <DIR>          pub", true, "pub", 0},
      {"total 12", false, "", 0},
      {"", false, "", 0},
      {"-rw-r--r-- 1 ftp ftp 99999999999999999999999 Jan 02 12:00 overflow.exe", false, "", 0},
      {"-rw-r--r-- 1 ftp ftp 12 Jan 02 12:00", false, "", 0},
      {"-rw-r--r-- 1 ftp ftp 12 Jan 02 12:00 o\rld", false, "", 0},
      {"01-12-24  10:00AM       <DIR> 1 \r\nold\r\n", false, "", 0},
  };
  for (const Case& c : cases) {
    // Preset values. The fields are only compared when the line is expected to parse.
    FtpEntry entry{"", 0};
    EXPECT_EQ(platform::ParseFtpListLine(c.line, &entry), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(entry.name, c.name) << c.line;
    EXPECT_EQ(entry.size, c.size) << c.line;
  }
}

// Active mode first; passive only when the server cannot use active mode.
TEST_F(FtpSessionTest, UsesActiveModeAndFallsBackToPassive) {
  struct Case {
    FtpServer::Mode mode;
    int octet;
    bool expect_passive;
  };
  // Normal: active mode works. The other two modes make active mode fail, by refusal or by an
  // address the server cannot reach, so passive must follow.
  const Case cases[] = {
      {FtpServer::Mode::Normal, 153, false},
      {FtpServer::Mode::RefuseActive, 154, true},
      {FtpServer::Mode::UnreachableActive, 155, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.octet);
    FtpServer server(c.octet, c.mode);
    const std::string payload = Payload(5000);
    server.AddFile("pub/17.exe", payload);
    const std::string local = Local(std::to_string(c.octet) + ".exe");
    {
      FtpSession session(server.Address(), 21, "", "");
      std::vector<FtpEntry> entries;
      ASSERT_TRUE(session.ListFolder("pub/", &entries));
      // Only pub/17.exe exists on the server.
      ASSERT_EQ(entries.size(), 1u);
      ASSERT_TRUE(session.GetFile("pub/17.exe", local, payload.size(), 0, 0644));
    }
    EXPECT_TRUE(ReadFile(local) == payload) << "the file differs from the package";
    const std::vector<std::string> commands = server.Commands();
    // Which modes were tried is read from the commands the server received, not from the session.
    const bool active = Contains(commands, "EPRT") || Contains(commands, "PORT");
    const bool passive = Contains(commands, "EPSV") || Contains(commands, "PASV");
    EXPECT_TRUE(active) << "active mode is always tried first";
    EXPECT_EQ(passive, c.expect_passive);
  }
}

TEST_F(FtpSessionTest, DownloadedFileGetsThePermissionBits) {
  FtpServer server(156);
  server.AddFile("pub/17.exe", "#!/bin/sh\n");
  FtpSession session(server.Address(), 21, "", "");
  // Expected size 0 and limit 0, with bits 0755, so the test can check that the mode reaches the
  // file.
  ASSERT_TRUE(session.GetFile("pub/17.exe", Local("17.exe"), 0, 0, 0755));
  struct stat info {};
  ASSERT_EQ(stat(Local("17.exe").c_str(), &info), 0);
  // Masked with 0777 so only the permission bits are compared, not the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Exactly one name in the folder: no temporary or partial file is left next to the download.
  EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"17.exe"});
}

// A failed download leaves an existing file alone and no partial file.
TEST_F(FtpSessionTest, IncompleteDownloadsLeaveNothingBehind) {
  struct Case {
    const char* what;
    FtpServer::Mode mode;
    int octet;
    const char* remote;
    std::uint64_t expected_size;
  };
  const std::string payload = Payload(20000);
  // A remote file that does not exist; a server that cuts the transfer short; and an expected size
  // one byte below the 20000 actually sent.
  const Case cases[] = {
      {"missing file", FtpServer::Mode::Normal, 157, "pub/18.exe", 0},
      {"transfer cut in half", FtpServer::Mode::TruncateTransfers, 158, "pub/17.exe", payload.size()},
      {"more bytes than listed", FtpServer::Mode::Normal, 159, "pub/17.exe", payload.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtpServer server(c.octet, c.mode);
    server.AddFile("pub/17.exe", payload);
    // An existing file at the target path, which every failed download must leave as it is.
    std::ofstream(Local("17.exe")) << "old";
    FtpSession session(server.Address(), 21, "", "");
    // Each case fails in its own way, yet all three must leave the folder in the same state.
    EXPECT_FALSE(session.GetFile(c.remote, Local("17.exe"), c.expected_size, 0, 0755));
    EXPECT_TRUE(ReadFile(Local("17.exe")) == "old") << "the existing file was replaced";
    EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"17.exe"});
  }
}

// A file served beyond its limit (a listed size, or a cap when none is
// listed) ends the transfer after the first pieces: a server cannot fill
// the disk with it.
TEST_F(FtpSessionTest, TransfersBeyondTheLimitEndEarly) {
  struct Case {
    const char* what;
    std::uint64_t expected_size;
    std::uint64_t max_size;
  };
  // 8 MiB, so a transfer that ignored the 130-byte limit would be caught by the check of under 1
  // MiB received.
  const std::string payload = Payload(8 * 1024 * 1024);
  // One case has no listed size and a cap of 130; the other has a listed size of 130 and no cap.
  const Case cases[] = {
      {"over the cap", 0, 130},
      {"over the listed size", 130, 0},
  };
  // One server serves both cases; each case opens a new session to it.
  FtpServer server(191);
  server.AddFile("pub/17.exe.sig", payload);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp clears the reports only once per test, so each case clears them itself before
    // counting.
    Reports.clear();
    {
      FtpSession session(server.Address(), 21, "", "");
      ASSERT_TRUE(session.SetStatusCallback(Record));
      EXPECT_FALSE(session.GetFile("pub/17.exe.sig", Local("17.exe.sig"), c.expected_size, c.max_size, 0644));
    }
    std::uint64_t received = 0;
    for (const auto& [code, count] : Reports) {
      if (code == 41) received += count;
    }
    // The received count also includes control-channel bytes, so only a bound far below 8 MiB is
    // checked.
    EXPECT_LT(received, 1024u * 1024u) << "the transfer went on";
    // The failed transfer leaves neither the file nor a partial copy.
    EXPECT_TRUE(FolderNames(folder_).empty());
  }
}

}  // namespace
