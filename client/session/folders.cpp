/*
 * Decides once, at start, where installed data, the settings file and the user's files lie, and
 * answers every later query from that choice. ChooseFolders looks for a marker picture beside the
 * program, then in ../share/posyvale. LocateFolders stores the result. Until it has run, the
 * accessors fall back to InstallDir.
 */
#include "client/session/folders.h"

#include <cstdlib>
#include <filesystem>

#include "client/platform/files.h"
#include "client/platform/text.h"
#include "client/session/program.h"

namespace {

// A picture every installation has; it tells where the data lies.
constexpr char kDataMarker[] = "map0.bmp";

// The stored choice and whether it has been made; while located is false every accessor returns
// InstallDir.
ClientFolders Located;
bool located = false;

// Appends "/" only when missing, so an empty folder becomes "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// $variable when it names an absolute folder, else the home folder and
// `fallback`; the folder "posyvale" in it.
std::string XdgFolder(const char* variable, const char* fallback) {
  // Only an absolute value counts; an unset, empty or relative variable falls back, so with home H
  // and XDG_CONFIG_HOME unset the result is H/.config/posyvale/.
  const char* value = std::getenv(variable);
  const std::string base = value && value[0] == '/' ? value : platform::HomeFolder() + "/" + fallback;
  return WithSlash(base) + "posyvale/";
}

}  // namespace

ClientFolders ChooseFolders(const std::string& program_folder) {
  ClientFolders folders;
  folders.data = program_folder;
  // For "/usr/bin/" this normalises "/usr/bin/../share/posyvale" to "/usr/share/posyvale/".
  const std::string shared =
      WithSlash(std::filesystem::path(program_folder + "../share/posyvale").lexically_normal().string());
  // The marker beside the program wins; the shared folder is used only when the marker is missing
  // there and present in it.
  if (!platform::FileExists(program_folder + kDataMarker) && platform::FileExists(shared + kDataMarker)) {
    folders.data = shared;
    folders.system_install = true;
  }
  // A system install, or a program folder that may not be written, sends the settings and the
  // user's files to the XDG folders.
  if (!folders.system_install && platform::FolderWritable(program_folder)) {
    folders.config = folders.user = program_folder;
  } else {
    folders.config = XdgFolder("XDG_CONFIG_HOME", ".config");
    folders.user = XdgFolder("XDG_DATA_HOME", ".local/share");
  }
  return folders;
}

void LocateFolders() {
  InstallDir = platform::ProgramFolder();
  Located = ChooseFolders(InstallDir);
  located = true;
}

const std::string& DataFolder() { return located ? Located.data : InstallDir; }

const std::string& ConfigFolder() { return located ? Located.config : InstallDir; }

const std::string& UserFolder() { return located ? Located.user : InstallDir; }

std::string MailFolder() { return UserFolder() + "mail"; }

bool IsSystemInstall() { return located && Located.system_install; }

bool PrepareUserFolder(const std::string& folder) {
  return platform::MakePrivateFolder(folder) && platform::FolderWritable(folder);
}

void ShowWriteFailure(platform::WindowHandle owner, const char* text, const std::string& path) {
  platform::MessageBox(owner, std::string(text) + "\n" + platform::Utf8ToCp932(path), "エラー",
                       platform::MB_ICONHAND);
}
