// Files, folders, processes and the desktop shell.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder of the running program file, with a trailing "/".
std::string ProgramFolder();

bool FileExists(const std::string& path);

// True when this process may create and replace files in the folder.
bool FolderWritable(const std::string& folder);

// The user's home folder: $HOME, or the password database's entry.
std::string HomeFolder();

// Makes the folder and every missing folder above it, each new one
// accessible to its owner only (mode 0700); folders already there are left
// as they are. True when the folder exists afterwards.
bool MakePrivateFolder(const std::string& folder);

// Replaces a file's whole content in one step: the bytes go to path + ".tmp"
// beside it, reach the disk, and the temporary file is then renamed over the
// file, so a crash leaves either the old or the new content, never a mix.
// False when anything failed; the file is then as it was.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

// Writes content to path, replacing a file that is there, with the file
// readable and writable by its owner only (mode 0600). False when it could
// not be written whole.
bool WritePrivateFile(const std::string& path, std::string_view content);

// Starts a program and does not wait for it. args[0] is the program's
// argument 0; the program itself is found at path.
bool StartProgram(const std::string& path, const std::vector<std::string>& args,
                  const std::string& working_folder = {});

// Opens an address in the user's web browser; false when no browser could
// be started.
bool OpenInBrowser(const std::string& url);

// Plays a WAV file in the background; nothing happens without a device.
void PlayWaveAsync(const std::string& path);

// Ends the process at once with the given code, releasing nothing.
[[noreturn]] void ExitProcessNow(int code);

}  // namespace platform
