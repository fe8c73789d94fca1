// Screenshots: F12 saves the scene as it is shown (at the screen's scale) as
// a PNG file and says where in the chat log.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

// The folder of the user's pictures, without a trailing "/":
// environment_value ($XDG_PICTURES_DIR) when set, else the XDG_PICTURES_DIR
// line of user_dirs (the content of user-dirs.dirs, "$HOME" standing for
// home), else home + "/Pictures".
std::string PicturesFolder(const char* environment_value, std::string_view user_dirs, const std::string& home);

// Where screenshots go, with a trailing "/": the folder "screenshots" of the
// install folder when the user's files are kept beside the program, else
// "Posyvale" in the user's pictures folder.
std::string ScreenshotFolder();

// The file name of a screenshot taken at `when` (local time); attempts after
// the first add "-2", "-3", ... so that no file is replaced.
std::string ScreenshotName(std::time_t when, int attempt);

// Saves the back buffer as a new file in ScreenshotFolder and logs the
// path, or the failure, in the chat log.
void SaveScreenshot();

// F12 pressed in the main window (or its controls) since the last step
// takes a screenshot.
void CheckScreenshotKey();
