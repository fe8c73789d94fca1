// The mail command as the server starts it: what it inherits, and what
// becomes of one that never ends.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "web/mail_command.h"

namespace posyvaled {
namespace {

std::string TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Processes of group `group` that still run (zombies left to their new
// parent are dead already).
std::set<int> LivingMembers(int group) {
  std::set<int> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::istringstream stat(ReadFile(entry.path() / "stat"));
    int pid = 0;
    std::string name;
    char state = 0;
    int parent = 0;
    int process_group = 0;
    // The name is in parentheses and holds no blank for the commands here.
    if (stat >> pid >> name >> state >> parent >> process_group && process_group == group &&
        state != 'Z') {
      members.insert(pid);
    }
  }
  return members;
}

TEST(MailCommand, StartsWithOnlyItsStandardDescriptors) {
  // Descriptors as the server holds them: a listening socket and an open
  // file, neither of them close-on-exec.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);

  const std::string listing = TempPath("mail-command-fds");
  ASSERT_TRUE(RunMailCommand("cat > /dev/null && ls /proc/self/fd > '" + listing + "'", "To: x\r\n"));
  std::set<std::string> descriptors;
  std::istringstream lines(ReadFile(listing));
  for (std::string line; std::getline(lines, line);) descriptors.insert(line);
  // Besides 0, 1 and 2, ls has only the folder it lists open.
  for (const char* standard : {"0", "1", "2"}) descriptors.erase(standard);
  EXPECT_LE(descriptors.size(), 1u) << ReadFile(listing);
  close(file);
  close(listener);
  std::filesystem::remove(listing);
}

// A mail relay that does not answer: the command, and whatever it started,
// is ended at the time limit, and the call says it failed.
TEST(MailCommand, OneThatOutlastsItsTimeLimitIsKilledWithItsChildren) {
  struct Case {
    const char* what;
    std::string command;
    std::size_t message_bytes;
  };
  const Case cases[] = {
      {"never ends", "sleep 600", 100},
      {"waits for a child of its own", "sleep 600 & wait", 100},
      {"never reads a long message", "sleep 600", 8 << 20},
  };
  for (const Case& c : cases) {
    const std::string group_file = TempPath("mail-command-group");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunMailCommand("echo $$ > '" + group_file + "'; " + c.command,
                                std::string(c.message_bytes, 'x'), std::chrono::seconds(1)))
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
    // The shell leads the group it was started in.
    const int group = std::stoi("0" + ReadFile(group_file));
    ASSERT_GT(group, 0) << c.what;
    // A killed child is gone once its new parent notices; wait for that.
    for (int i = 0; i < 100 && !LivingMembers(group).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(LivingMembers(group).empty()) << c.what;
    std::filesystem::remove(group_file);
  }
}

}  // namespace
}  // namespace posyvaled
