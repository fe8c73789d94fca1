// The installation that cmake --install makes: one folder with the
// programs, the data folders, the desktop entry and icons, and the script
// that registers it with the user's desktop; and the version option, which
// needs no display.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    ASSERT_EQ(ExitStatus("cmake --install '" + std::string(POSYVALE_BUILD_DIR) + "' --prefix '" + folder_.string() +
                         "'"),
              0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the registration script of an installation for a user whose data
  // folder lies in the test's folder.
  int Register(const fs::path& installation, const std::string& option = "") const {
    return ExitStatus("XDG_DATA_HOME='" + Data().string() + "' '" + (installation / "register-desktop.sh").string() +
                      "' " + option);
  }
  fs::path Data() const { return root_ / "data"; }
  fs::path Entry() const { return Data() / "applications" / "posyvale.desktop"; }
  fs::path ThemeIcon(int size) const {
    const std::string box = std::to_string(size) + "x" + std::to_string(size);
    return Data() / "icons" / "hicolor" / box / "apps" / "posyvale.png";
  }

  fs::path root_, folder_;
};

TEST(ClientProgram, VersionIsPrintedWithoutADisplay) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(POSYVALE_CLIENT_PROGRAM) + "' --version";
  EXPECT_EQ(RunShell(command), "Posyvale Client Program Ver 1.6\n");
  EXPECT_EQ(ExitStatus(command), 0);
}

TEST_F(InstallationTest, TheFolderHoldsTheProgramsDataFoldersDesktopEntryAndIcons) {
  for (const char* name : {"Posyvale", "Posyvales", "register-desktop.sh"}) {
    EXPECT_EQ(access((folder_ / name).c_str(), X_OK), 0) << name;
  }
  for (const char* name : {"icon", "mail", "log", "desktop"}) EXPECT_TRUE(fs::is_directory(folder_ / name)) << name;
  for (int size : kIconSizes) {
    const fs::path icon = folder_ / "desktop" / ("posyvale-" + std::to_string(size) + ".png");
    EXPECT_EQ(PngSize(ReadFile(icon.string())), std::make_pair(size, size)) << icon;
  }
  const std::string entry = ReadFile((folder_ / "desktop" / "posyvale.desktop").string());
  EXPECT_NE(entry.find("\nExec=\"" + folder_.string() + "/Posyvale\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=" + folder_.string() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + folder_.string() + "/desktop/posyvale-256.png\n"), std::string::npos) << entry;
  EXPECT_EQ(RunShell("desktop-file-validate '" + (folder_ / "desktop" / "posyvale.desktop").string() + "' 2>&1"), "");
}

TEST_F(InstallationTest, AMovedInstallationRegistersItselfAndOnlyItRemovesItsEntry) {
  const fs::path moved = root_ / "moved here";
  fs::rename(folder_, moved);
  ASSERT_EQ(Register(moved), 0);
  const std::string entry = ReadFile(Entry().string());
  EXPECT_NE(entry.find("\nExec=\"" + moved.string() + "/Posyvale\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=" + moved.string() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=posyvale\n"), std::string::npos) << entry;
  EXPECT_EQ(RunShell("desktop-file-validate '" + Entry().string() + "' 2>&1"), "");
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
