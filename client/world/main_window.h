// The main window: the scene and the row of controls under it.
#pragma once
#include "client/platform/ui.h"

// The window procedure of the main window.
platform::MainWindowProc& TheMainWindowProc();
