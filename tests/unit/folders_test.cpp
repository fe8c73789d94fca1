// Where the client looks for its installed data and keeps the user's files:
// beside the program in a self-contained folder, under the system's
// layout and the user's XDG folders in a system install.
#include "client/session/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    char pattern[] = "/tmp/posyvale-folders-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("HOME", (root_ / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    fs::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // A folder with the data marker in it.
  static std::string DataIn(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "map0.bmp") << "BM";
    return folder.string() + "/";
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FoldersTest, EachLayoutFindsItsDataAndKeepsTheUserFilesWhereTheyMayBeWritten) {
  const std::string home = (root_ / "home").string();
  const std::string own = DataIn(root_ / "Posyvale");
  fs::create_directories(root_ / "usr" / "bin");
  const std::string shared = DataIn(root_ / "usr" / "share" / "posyvale");
  const std::string bin = (root_ / "usr" / "bin").string() + "/";

  // The self-contained folder keeps everything beside the program.
  ClientFolders folders = ChooseFolders(own);
  EXPECT_EQ(folders.data, own);
  EXPECT_EQ(folders.config, own);
  EXPECT_EQ(folders.user, own);
  EXPECT_FALSE(folders.system_install);

  // The system layout: data in ../share/posyvale, user files in the XDG
  // folders, also when the program's folder could be written (as root).
  folders = ChooseFolders(bin);
  EXPECT_EQ(folders.data, shared);
  EXPECT_EQ(folders.config, home + "/.config/posyvale/");
  EXPECT_EQ(folders.user, home + "/.local/share/posyvale/");
  EXPECT_TRUE(folders.system_install);

  // The XDG variables count when they name absolute folders.
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  folders = ChooseFolders(bin);
  EXPECT_EQ(folders.config, (root_ / "cfg").string() + "/posyvale/");
  EXPECT_EQ(folders.user, home + "/.local/share/posyvale/");

  // A self-contained folder the user may not write keeps its data there
  // and the user's files in the XDG folders.
  if (geteuid() != 0) {
    fs::permissions(own, fs::perms::owner_write, fs::perm_options::remove);
    folders = ChooseFolders(own);
    EXPECT_EQ(folders.data, own);
    EXPECT_EQ(folders.config, (root_ / "cfg").string() + "/posyvale/");
    EXPECT_FALSE(folders.system_install);
    fs::permissions(own, fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(FoldersTest, UserFoldersAreMadeOnFirstUseForTheUserAlone) {
  const fs::path mail = root_ / "home" / ".local" / "share" / "posyvale" / "mail";
  ASSERT_TRUE(PrepareUserFolder(mail.string()));
  for (const fs::path& made : {mail, mail.parent_path(), mail.parent_path().parent_path()}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  // A folder already there keeps its mode.
  fs::create_directories(root_ / "shared");
  chmod((root_ / "shared").c_str(), 0755);
  ASSERT_TRUE(PrepareUserFolder((root_ / "shared" / "mail").string()));
  struct stat info {};
  stat((root_ / "shared").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // A file where the folder should be is no folder.
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(PrepareUserFolder((root_ / "file" / "mail").string()));
}

}  // namespace
