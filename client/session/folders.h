// Where the client finds what it was installed with and where it keeps the
// user's own files.
//
// Installed data (pictures, sounds, item icons, the update key) lies beside
// the program in a self-contained folder, or in ../share/posyvale relative
// to the program in a system install (/usr/bin/Posyvale with
// /usr/share/posyvale). The user's files (the settings file, the folders
// "mail" and "log") stay beside the program when its folder holds the data
// and may be written; otherwise the settings file goes to
// $XDG_CONFIG_HOME/posyvale and the rest to $XDG_DATA_HOME/posyvale
// (~/.config and ~/.local/share when unset), made on first use and
// private to the user.
#pragma once
#include <string>

#include "client/platform/ui.h"

// Every folder ends with "/".
struct ClientFolders {
  std::string data;
  std::string config;
  std::string user;
  bool system_install = false;
};

// The folders of a program that lives in program_folder.
ClientFolders ChooseFolders(const std::string& program_folder);

// Sets InstallDir to the program's folder and the folders below from it;
// done once at start. Until then all of them are InstallDir, the
// self-contained layout.
void LocateFolders();

const std::string& DataFolder();    // pictures, sounds, item icons, update key
const std::string& ConfigFolder();  // Posyvale.ini
const std::string& UserFolder();    // mail and log
// The folder "mail" of the user's files: postcards, friends and ignore list.
std::string MailFolder();
// True when the program was installed by the system's package manager,
// which also brings its updates.
bool IsSystemInstall();

// Makes a folder for the user's files when it is missing; true when it is
// there afterwards and may be written.
bool PrepareUserFolder(const std::string& folder);

// Tells the user that a file could not be written: the text, then the path
// on a line of its own (caption "エラー").
void ShowWriteFailure(platform::WindowHandle owner, const char* text, const std::string& path);
