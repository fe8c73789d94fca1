/*
 * Saves the back buffer as a PNG when F12 is pressed in the main window. The folder is the install
 * folder's "screenshots" when user files live there. Otherwise it is "Posyvale" under the pictures
 * folder, which is found from $XDG_PICTURES_DIR, then from user-dirs.dirs under $XDG_CONFIG_HOME
 * or ~/.config, then as ~/Pictures. The file name carries the local time, with a counter added
 * until no existing file has that name. The outcome is logged in the chat log, with the path
 * converted to CP932.
 */
#include "client/world/screenshot.h"

#include <cstdio>
#include <cstdlib>

#include "client/platform/files.h"
#include "client/platform/png_file.h"
#include "client/platform/text.h"
#include "client/platform/ui.h"
#include "client/session/folders.h"
#include "client/session/program.h"
#include "client/sidewindows/chat_log.h"
#include "client/world/surfaces.h"

namespace {

constexpr std::string_view kPicturesKey = "XDG_PICTURES_DIR=";

// The value of the XDG_PICTURES_DIR line, quotes taken off and "$HOME"
// replaced; empty when there is none.
std::string PicturesLine(std::string_view user_dirs, const std::string& home) {
  std::string found;
  // Every line is read to the end, so a later XDG_PICTURES_DIR line overrides an earlier one.
  // Values that start with neither $HOME nor '/' are dropped. With home "/home/a",
  // XDG_PICTURES_DIR="$HOME/Bilder" yields "/home/a/Bilder".
  while (!user_dirs.empty()) {
    const std::size_t end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, end);
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
    // Lets files saved with CRLF line ends match as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(kPicturesKey)) continue;
    line.remove_prefix(kPicturesKey.size());
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    if (line.starts_with("$HOME")) {
      found = home + std::string(line.substr(5));
    } else if (line.starts_with('/')) {
      found = line;
    }
  }
  return found;
}

std::string ReadUserDirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is absolute. A missing file gives empty content, so
  // PicturesFolder falls back to ~/Pictures.
  const std::string path = (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::string content;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, got);
    std::fclose(file);
  }
  return content;
}

// A lone "/" is kept, while "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string PicturesFolder(const char* environment_value, std::string_view user_dirs, const std::string& home) {
  // A relative or empty environment value falls through to the user-dirs.dirs lookup.
  if (environment_value && *environment_value == '/') return WithoutTrailingSlash(environment_value);
  const std::string listed = PicturesLine(user_dirs, home);
  if (!listed.empty()) return WithoutTrailingSlash(listed);
  return home + "/Pictures";
}

std::string ScreenshotFolder() {
  if (UserFolder() == InstallDir) return InstallDir + "screenshots/";
  const std::string home = platform::HomeFolder();
  return PicturesFolder(std::getenv("XDG_PICTURES_DIR"), ReadUserDirs(home), home) + "/Posyvale/";
}

std::string ScreenshotName(std::time_t when, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&when));
  std::string name = std::string("Posyvale-") + stamp;
  // Attempt 1 gives Posyvale-YYYYMMDD-HHMMSS.png; attempt 2 adds "-2" before the extension.
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".png";
}

void SaveScreenshot() {
  const std::string folder = ScreenshotFolder();
  const std::time_t now = std::time(nullptr);
  std::string path = folder + ScreenshotName(now, 1);
  // The name is chosen before the folder is made. While the folder does not exist yet, the first
  // name is free.
  for (int attempt = 2; platform::FileExists(path); ++attempt) path = folder + ScreenshotName(now, attempt);
  // The && skips the write when the folder cannot be made. The file has the back buffer's size, so
  // it holds the scene scaled by SceneScale.
  const bool saved = platform::MakePrivateFolder(folder) &&
                     platform::WritePngFile(path, BackBuffer.pixels.data(), BackBuffer.width, BackBuffer.height);
  LogClientLine((saved ? "スクリーンショットを保存しました: " : "スクリーンショットを保存できませんでした: ") +
                platform::Utf8ToCp932(path));
}

void CheckScreenshotKey() {
  // Nothing is checked before the main window exists.
  if (MainWindow && platform::TakeKeyDown(platform::VK_F12, MainWindow)) SaveScreenshot();
}
