// The running client program: its name, the state shared by every area and
// the small services every area uses.
#pragma once
#include <string>
#include <string_view>

#include "client/platform/ui.h"

inline constexpr char kMainWindowClass[] = "Posyvale Client Program";
// POSYVALE_VERSION comes from the project's version in CMake.
inline constexpr char kVersionText[] = "Ver " POSYVALE_VERSION;

// The client's one top-level window.
extern platform::WindowHandle MainWindow;

// The folder of the running client with a trailing "/"; every data file,
// sound and the page viewer are looked up in it.
extern std::string InstallDir;

// True in move mode (arrow keys walk), false in speech mode (typing in the
// chat input).
extern bool MoveMode;

// The time in milliseconds up to which fixed steps have been taken.
extern double StepClock;

// Centres a window on the desktop, shifted by (dx, dy), and shows it on top.
int CenterWindow(platform::WindowHandle window, int dx, int dy);

// The command text handed to the page viewer: "width@height@title@URL\n".
std::string ViewerCommandLine(int width, int height, std::string_view title, std::string_view url);
// Starts the page viewer for a page; the outcome is not examined.
int OpenPageViewer(int width, int height, std::string_view title, std::string_view url);
