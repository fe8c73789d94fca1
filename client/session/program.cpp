/*
 * Defines the state shared by every part of the client and two small services: centring a window
 * on the desktop, and starting the page viewer with a command text built from a size, a title and
 * a URL.
 */
#include "client/session/program.h"

#include <cstdio>

#include "client/platform/files.h"

platform::WindowHandle MainWindow = nullptr;
std::string InstallDir;
bool MoveMode = true;
double StepClock = 0.0;

int CenterWindow(platform::WindowHandle window, int dx, int dy) {
  if (!window) return 0;
  const platform::Rect desktop = platform::GetDesktopRect();
  const platform::Rect own = platform::GetWindowRect(window);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // Only the desktop's right and bottom are used: with right 1024, a width of 200 and dx 0 the
  // left edge lands at 412.
  platform::MoveWindowOnTop(window, dx + (desktop.right - width) / 2, dy + (desktop.bottom - height) / 2);
  return 0;
}

std::string ViewerCommandLine(int width, int height, std::string_view title, std::string_view url) {
  char text[256];
  // snprintf cuts the text at 255 bytes, so a very long title or URL loses its end and the closing
  // newline.
  std::snprintf(text, sizeof text, "%d@%d@%.*s@%.*s\n", width, height, static_cast<int>(title.size()),
                title.data(), static_cast<int>(url.size()), url.data());
  return text;
}

int OpenPageViewer(int width, int height, std::string_view title, std::string_view url) {
  const std::string command = ViewerCommandLine(width, height, title, url);
  // Starts "Posyvales" from InstallDir, in that folder, with the command text given twice.
  platform::StartProgram(InstallDir + "Posyvales", {command, command}, InstallDir);
  return 0;
}
