// The Debian package as a user gets it: dist/posyvale_<version>_<arch>.deb
// (made by tools/package.sh) is installed with dpkg, its /usr/bin/Posyvale
// runs as an unprivileged user on the test's X display against the
// reference server and is driven through the display's input, and the
// package is removed again. Installing needs root; elsewhere the tests are
// skipped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/desktop.h"
#include "tests/support/loopback_address.h"
#include "tests/support/raw_login.h"
#include "tests/support/reference_server.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::FindWindow;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::SendKeys;
using testsupport::TypeText;
using testsupport::WaitGone;

constexpr char kUser[] = "posyvale-test";
constexpr char kLoginTitle[] = "☆彡 ログイン";
constexpr char kMainTitle[] = "Posyvale Client Program  Ver 1.6";
constexpr char kMailboxTitle[] = "はがき受信";
// The message box titled "Posyvale" alone: the window finder matches the
// start of a title, and every window's class names "Posyvale" too.
constexpr char kNoticeTitle[] = "Posyvale\": (";

int ExitStatus(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A frame of the wire protocol: two hex digits of the length, then the body.
void SendFrame(int connection, const std::string& body) {
  char length[3];
  std::snprintf(length, sizeof length, "%02x", static_cast<unsigned>(body.size() + 2));
  const std::string frame = length + body;
  ASSERT_EQ(write(connection, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

// The bodies that arrive within a second.
std::string ReadBodies(int connection) {
  std::string bytes;
  char buffer[512];
  for (;;) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) break;
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    const std::string deb = RunShell("ls '" POSYVALE_SOURCE_DIR "'/dist/posyvale_*.deb 2>/dev/null | head -n1");
    installed_ = !deb.empty() && ExitStatus("dpkg -i '" + deb.substr(0, deb.find('\n')) + "'") == 0;
    if (ExitStatus(std::string("id -u ") + kUser) != 0) {
      ExitStatus(std::string("useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin ") +
                 kUser);
    }
  }
  static void TearDownTestSuite() {
    if (installed_) ExitStatus("dpkg -r posyvale");
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "installing the package needs root";
    ASSERT_TRUE(installed_) << "dist/posyvale_*.deb is missing or dpkg could not install it (run tools/package.sh)";
    char pattern[] = "/tmp/posyvale-user-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ / "home";
    runtime_ = root_ / "runtime";
    fs::create_directories(home_);
    fs::create_directories(runtime_);
    ASSERT_EQ(ExitStatus("chown -R " + std::string(kUser) + ": '" + root_.string() + "' && chmod 700 '" +
                         runtime_.string() + "' '" + home_.string() + "'"),
              0);
    stamp_ = root_ / "stamp";
    std::ofstream(stamp_) << "";
  }

  void TearDown() override {
    if (root_.empty()) return;
    EndPrograms();
    fs::remove_all(root_);
  }

  // /usr/bin/Posyvale as the test user, with a home and a desktop session
  // of its own; `extra` are more variables of its environment. `command`
  // starts it.
  void Start(const std::string& service_host, const std::vector<std::string>& extra = {},
             const std::vector<std::string>& command = {"/usr/bin/Posyvale"}) {
    std::vector<std::string> args = {"runuser", "-u", kUser, "--", "env", "-i", "PATH=/usr/bin:/bin",
                                     "HOME=" + home_.string(), "DISPLAY=" + std::string(std::getenv("DISPLAY")),
                                     "XDG_RUNTIME_DIR=" + runtime_.string(), "POSYVALE_SERVICE_HOST=" + service_host};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&runner_, "runuser", nullptr, nullptr, argv.data(), environ), 0);
  }

  // Types the login into the login dialog and waits for the main window.
  std::string LogIn(const std::string& login, const std::string& password) {
    const std::string dialog = FindWindow(kLoginTitle, 20000);
    EXPECT_FALSE(dialog.empty()) << "the login dialog did not appear";
    if (dialog.empty()) return {};
    TypeText(dialog, login);
    SendKeys(dialog, "Tab");
    TypeText(dialog, password);
    SendKeys(dialog, "Return");
    EXPECT_TRUE(WaitGone(kLoginTitle, 10000)) << "the login was not accepted";
    return FindWindow(kMainTitle, 5000);
  }

  // Opens the mailbox from its spot in the scene and presses its receive
  // button, which stands at 170,94 (39 x 14) of the dialog's 287 x 215 units.
  std::string Receive(const std::string& main_window) {
    ClosePageViewers();
    testsupport::ClickAt(main_window, 85, 106);
    const std::string mailbox = FindWindow(kMailboxTitle, 5000);
    EXPECT_FALSE(mailbox.empty()) << "the mailbox did not open";
    if (mailbox.empty()) return {};
    int width = 0, height = 0;
    std::sscanf(RunShell("xdotool getwindowgeometry " + mailbox + " | grep Geometry").c_str(), "  Geometry: %dx%d",
                &width, &height);
    testsupport::ClickAt(mailbox, (170 * 2 + 39) * width / (2 * 287), (94 * 2 + 14) * height / (2 * 215));
    return mailbox;
  }

  fs::path UserConfig() const { return home_ / ".config" / "posyvale"; }
  fs::path UserData() const { return home_ / ".local" / "share" / "posyvale"; }

  // What appeared under /usr since the test started.
  static std::string NewUnderUsr(const fs::path& stamp) {
    return RunShell("find /usr/bin /usr/share/posyvale /usr/share/applications -newer '" + stamp.string() +
                    "' 2>/dev/null");
  }

  void ClosePageViewers() { KillPrograms("/usr/bin/Posyvales"); }

  void EndPrograms() {
    KillPrograms("/usr/bin/Posyvale*");
    if (runner_ > 0) waitpid(runner_, nullptr, 0);
    runner_ = -1;
  }

  // Ends the test user's processes of a program, by their ids.
  static void KillPrograms(const std::string& program) {
    ExitStatus("for exe in /proc/[0-9]*/exe; do case \"$(readlink $exe)\" in " + program +
               ") kill -9 $(basename $(dirname $exe));; esac; done");
  }

  static bool installed_;
  fs::path root_, home_, runtime_, stamp_;
  pid_t runner_ = -1;
};

bool PackageTest::installed_ = false;

// The user's files go to the XDG folders, private to the user, and a card
// is fetched into them; nothing is written where the package lives.
TEST_F(PackageTest, TheInstalledClientKeepsTheLoginAndACardInTheUsersFolders) {
  testsupport::ReferenceServer server(70);
  const int hana = server.AddAccount("hana", "pw1", "Hana", 3, 100, 200, 0);
  const int taro = server.AddAccount("taro", "pw2", "Taro", 4, 300, 300, 0);
  const int sender = testsupport::RawLogin(server.Address(), "ltaro,pw2");
  SendFrame(sender, "h1" + std::to_string(hana) + ",Hana,hello");
  SendFrame(sender, "h3a card for hana");
  ASSERT_NE(ReadBodies(sender).find("het0"), std::string::npos) << "the card was not sent";
  close(sender);

  Start(server.Address());
  const std::string main_window = LogIn("hana", "pw1");
  ASSERT_FALSE(main_window.empty());
  // The desktop ties the window to posyvale.desktop by its class.
  EXPECT_EQ(RunShell("xprop -id " + main_window + " WM_CLASS"), "WM_CLASS(STRING) = \"posyvale\", \"Posyvale\"\n");
  const std::string settings = ReadFile((UserConfig() / "Posyvale.ini").string());
  EXPECT_NE(settings.find("ID=hana\r\n"), std::string::npos) << settings;

  Receive(main_window);
  const fs::path card = UserData() / "mail" / "1.hgk";
  for (int waited = 0; waited < 5000 && !fs::exists(card); waited += 100) usleep(100 * 1000);
  const std::string header = "Taro\t" + std::to_string(taro) + "\r\nhello\r\n";
  EXPECT_EQ(ReadFile(card.string()).substr(0, header.size()), header);
  EXPECT_TRUE(ReadFile(card.string()).ends_with("]\r\na card for hana"));
  for (const fs::path& folder : {UserConfig(), UserData(), UserData() / "mail"}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(NewUnderUsr(stamp_), "");
}

// With a mail folder the user cannot write, the client says so and does
// not ask for the cards, which stay on the server. A newer version named by
// the server is left to the package manager.
TEST_F(PackageTest, AnUnwritableMailFolderLeavesTheCardOnTheServer) {
  testsupport::ReferenceServer server(71, 17);
  const int hana = server.AddAccount("hana", "pw1", "Hana", 3, 100, 200, 0);
  server.AddAccount("taro", "pw2", "Taro", 4, 300, 300, 0);
  const int sender = testsupport::RawLogin(server.Address(), "ltaro,pw2");
  SendFrame(sender, "h1" + std::to_string(hana) + ",Hana,kept");
  SendFrame(sender, "h3stays on the server");
  ASSERT_NE(ReadBodies(sender).find("het0"), std::string::npos);
  close(sender);
  fs::create_directories(UserData() / "mail");
  ASSERT_EQ(ExitStatus("chown -R " + std::string(kUser) + ": '" + (home_ / ".local").string() +
                       "' && chown root: '" + (UserData() / "mail").string() + "' && chmod 755 '" +
                       (UserData() / "mail").string() + "'"),
            0);

  Start(server.Address());
  const std::string dialog = FindWindow(kLoginTitle, 20000);
  ASSERT_FALSE(dialog.empty());
  TypeText(dialog, "hana");
  SendKeys(dialog, "Tab");
  TypeText(dialog, "pw1");
  SendKeys(dialog, "Return");
  const std::string notice = FindWindow("お知らせ", 10000);
  ASSERT_FALSE(notice.empty()) << "the newer version was not told";
  SendKeys(notice, "Return");
  const std::string main_window = FindWindow(kMainTitle, 10000);
  ASSERT_FALSE(main_window.empty());

  Receive(main_window);
  const std::string error = FindWindow("エラー", 5000);
  EXPECT_FALSE(error.empty()) << "the unwritable folder was not told";
  EXPECT_TRUE(testsupport::FolderNames((UserData() / "mail").string()).empty());
  EndPrograms();

  const int again = testsupport::RawLogin(server.Address(), "lhana,pw1");
  ReadBodies(again);
  SendFrame(again, "h0");
  const std::string delivered = ReadBodies(again);
  close(again);
  EXPECT_NE(delivered.find("kept"), std::string::npos) << "the card is gone from the server: " << delivered;
  EXPECT_NE(delivered.find("stays on the server"), std::string::npos);
  EXPECT_EQ(NewUnderUsr(stamp_), "");
}

// Without a font that has Japanese glyphs the client says so in ASCII
// before anything else and goes on to the login. It is started as the
// desktop starts it, through GLib and the package's menu entry.
TEST_F(PackageTest, WithoutAJapaneseFontTheClientSaysSoAndGoesOn) {
  const fs::path config = root_ / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                           "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
                        << (root_ / "font-cache").string() << "</cachedir></fontconfig>\n";
  ExitStatus("chmod 644 '" + config.string() + "' && chmod 755 '" + root_.string() + "'");
  Start(testsupport::LoopbackAddress(72), {"FONTCONFIG_FILE=" + config.string()},
        {"gio", "launch", "/usr/share/applications/posyvale.desktop"});
  const std::string notice = FindWindow(kNoticeTitle, 20000);
  ASSERT_FALSE(notice.empty());
  EXPECT_TRUE(FindWindow(kLoginTitle, 500).empty()) << "the login came before the message";
  SendKeys(notice, "Return");
  EXPECT_FALSE(FindWindow(kLoginTitle, 10000).empty()) << "the client did not go on";
}

// Removing the package takes the programs and the data away; the user's
// files stay.
TEST_F(PackageTest, RemovingThePackageLeavesNothingOfItUnderUsr) {
  ASSERT_EQ(ExitStatus("dpkg -r posyvale"), 0);
  installed_ = false;
  for (const char* path : {"/usr/bin/Posyvale", "/usr/bin/Posyvales", "/usr/share/posyvale",
                           "/usr/share/applications/posyvale.desktop", "/usr/share/metainfo/posyvale.metainfo.xml"}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
}

}  // namespace
