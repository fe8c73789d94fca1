// The installations that cmake --install makes: the system layout (programs
// in bin, data in share/posyvale, the desktop entry, icons and AppStream
// data where desktops look for them) and the self-contained folder with the
// script that registers it with the user's desktop; and the options that
// need no display.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunShell;

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto word = [&bytes](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {word(16), word(20)};
}

// A path as one word of the shell.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The shell's exit status of a command, its output dropped.
int ExitStatus(const std::string& command) {
  return std::stoi(RunShell(command + " >/dev/null 2>&1; echo $?"));
}

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-install-XXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ / "Posyvale";
    ASSERT_EQ(ExitStatus("cmake --install '" + std::string(POSYVALE_BUILD_DIR) + "' --component folder --prefix '" +
                         folder_.string() + "'"),
              0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the registration script of an installation for a user whose data
  // folder lies in the test's folder.
  int Register(const fs::path& installation, const std::string& option = "") const {
    return ExitStatus("XDG_DATA_HOME=" + Quoted(Data()) + " " + Quoted(installation / "register-desktop.sh") + " " +
                      option);
  }
  fs::path Data() const { return root_ / "data"; }
  fs::path Entry() const { return Data() / "applications" / "posyvale.desktop"; }
  fs::path ThemeIcon(int size) const {
    const std::string box = std::to_string(size) + "x" + std::to_string(size);
    return Data() / "icons" / "hicolor" / box / "apps" / "posyvale.png";
  }

  fs::path root_, folder_;
};

// Both programs answer --help and --version without a display.
TEST(ClientProgram, HelpAndVersionNeedNoDisplay) {
  struct Case {
    std::string program;
    const char* option;
    const char* starts;
  };
  const Case cases[] = {
      {POSYVALE_CLIENT_PROGRAM, "--version", "Posyvale Client Program Ver 1.6\n"},
      {POSYVALE_CLIENT_PROGRAM, "--help", "Usage: Posyvale [--help | --version]\n"},
      {POSYVALE_VIEWER_PROGRAM, "--version", "Posyvales Version 1.0.0.1\n"},
      {POSYVALE_VIEWER_PROGRAM, "--help", "Usage: Posyvales [--help | --version]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.option);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + c.program + "' " + c.option;
    const std::string output = RunShell(command + " 2>&1");
    EXPECT_EQ(output.substr(0, std::string(c.starts).size()), c.starts) << output;
    EXPECT_EQ(ExitStatus(command), 0);
  }
  EXPECT_EQ(RunShell("env -u DISPLAY -u WAYLAND_DISPLAY '" POSYVALE_CLIENT_PROGRAM "' --version"),
            "Posyvale Client Program Ver 1.6\n");
}

TEST(SystemInstallation, FollowsTheFileSystemHierarchy) {
  char pattern[] = "/tmp/posyvale-system-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const fs::path usr = root / "usr";
  ASSERT_EQ(ExitStatus("cmake --install '" + std::string(POSYVALE_BUILD_DIR) + "' --prefix '" + usr.string() + "'"), 0);
  std::vector<std::string> top = testsupport::FolderNames(usr.string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"bin", "share"}));
  std::vector<std::string> programs = testsupport::FolderNames((usr / "bin").string());
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"Posyvale", "Posyvales"}));
  for (const char* name : {"map0.bmp", "99.bmp", "item10.bmp", "CHIME-1.WAV", "icon/i10.ico"}) {
    EXPECT_TRUE(fs::is_regular_file(usr / "share" / "posyvale" / name)) << name;
  }
  for (const char* name : {"mail", "log", "Posyvale.ini"}) EXPECT_FALSE(fs::exists(usr / "share" / "posyvale" / name));
  for (int size : kIconSizes) {
    const std::string box = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = usr / "share" / "icons" / "hicolor" / box / "apps" / "posyvale.png";
    EXPECT_EQ(PngSize(ReadFile(icon.string())), std::make_pair(size, size)) << icon;
  }
  const fs::path entry = usr / "share" / "applications" / "posyvale.desktop";
  EXPECT_EQ(RunShell("desktop-file-validate '" + entry.string() + "' 2>&1"), "");
  EXPECT_NE(ReadFile(entry.string()).find("\nStartupWMClass=posyvale\n"), std::string::npos);
  const fs::path metainfo = usr / "share" / "metainfo" / "posyvale.metainfo.xml";
  EXPECT_EQ(ExitStatus("appstreamcli validate --no-net '" + metainfo.string() + "'"), 0)
      << RunShell("appstreamcli validate --no-net '" + metainfo.string() + "' 2>&1");
  fs::remove_all(root);
}

TEST_F(InstallationTest, TheFolderHoldsTheProgramsDataFoldersDesktopEntryAndIcons) {
  for (const char* name : {"Posyvale", "Posyvales", "register-desktop.sh"}) {
    EXPECT_EQ(access((folder_ / name).c_str(), X_OK), 0) << name;
  }
  for (const char* name : {"icon", "mail", "log", "desktop"}) EXPECT_TRUE(fs::is_directory(folder_ / name)) << name;
  for (const char* name : {"map0.bmp", "CHIME-3.WAV", "icon/3.ico"}) EXPECT_TRUE(fs::is_regular_file(folder_ / name));
  for (int size : kIconSizes) {
    const fs::path icon = folder_ / "desktop" / ("posyvale-" + std::to_string(size) + ".png");
    EXPECT_EQ(PngSize(ReadFile(icon.string())), std::make_pair(size, size)) << icon;
  }
  EXPECT_EQ(RunShell("desktop-file-validate '" + (folder_ / "desktop" / "posyvale.desktop").string() + "' 2>&1"), "");
}

// A folder name with every character the entry format reserves: GLib loads
// the entry and starts the program of that folder.
TEST_F(InstallationTest, AMovedInstallationRegistersItselfAndOnlyItRemovesItsEntry) {
  const fs::path moved = root_ / "moved \"here\" $HOME `x` 100% \\ 'q'";
  fs::rename(folder_, moved);
  // The program writes where it was started from and how.
  const fs::path marker = root_ / "started";
  std::ofstream(moved / "Posyvale", std::ios::trunc)
      << "#!/bin/sh\nprintf '%s|%s|%s' \"$0\" \"$#\" \"$(pwd)\" > '" << marker.string() << "'\n";
  ASSERT_EQ(Register(moved), 0);
  const std::string entry = ReadFile(Entry().string());
  EXPECT_NE(entry.find("\nIcon=posyvale\n"), std::string::npos) << entry;
  EXPECT_EQ(RunShell("desktop-file-validate '" + Entry().string() + "' 2>&1"), "");
  EXPECT_EQ(ExitStatus("gio launch " + Quoted(Entry())), 0) << RunShell("gio launch " + Quoted(Entry()) + " 2>&1");
  for (int waited = 0; waited < 5000 && !fs::exists(marker); waited += 50) usleep(50 * 1000);
  EXPECT_EQ(ReadFile(marker.string()), (moved / "Posyvale").string() + "|0|" + moved.string());
  for (int size : kIconSizes) {
    EXPECT_EQ(ReadFile(ThemeIcon(size).string()),
              ReadFile((moved / "desktop" / ("posyvale-" + std::to_string(size) + ".png")).string()))
        << size;
  }

  // Another installation does not take the entry away.
  fs::create_directories(folder_);
  fs::copy_file(moved / "register-desktop.sh", folder_ / "register-desktop.sh");
  EXPECT_EQ(Register(folder_, "--remove"), 1);
  EXPECT_TRUE(fs::exists(Entry()));

  EXPECT_EQ(Register(moved, "--remove"), 0);
  EXPECT_FALSE(fs::exists(Entry()));
  for (int size : kIconSizes) EXPECT_FALSE(fs::exists(ThemeIcon(size))) << size;
  EXPECT_EQ(Register(moved, "--bogus"), 2);
}

}  // namespace
