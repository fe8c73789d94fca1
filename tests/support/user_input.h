// A user's mouse and keyboard for tests that run the client's windows in
// their own process: every press and click goes through the X server's
// input (xdotool, on the XTest extension), exactly as a real user's, while
// this process keeps serving its windows so that they see the input as it
// comes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "client/platform/ui.h"

namespace testsupport {

// Serves the windows' events until done() holds or timeout_ms passed;
// done()'s last answer.
bool ServeEventsUntil(const std::function<bool()>& done, int timeout_ms);
// Serves the windows' events for the milliseconds.
void ServeEventsFor(int milliseconds);

// A left click at a point of the screen.
void ClickScreenAt(int x, int y);
// A left click on the scene of the main window at (x, y), counted in the
// screen's pixels from the scene's corner.
void ClickScene(platform::WindowHandle main_window, int x, int y);
// A left click (or a double-click) at the centre of a control or window.
void Click(platform::WindowHandle control, int clicks = 1);
// A left click on the button with this id of a dialog.
void ClickButtonOf(platform::WindowHandle dialog, int id);
// A left click (or double-click) on an entry of a list view.
void ClickListEntry(platform::WindowHandle list, int item, int clicks = 1);
// Chooses an entry of a drop-down list as a user does with the keyboard
// after a click on it.
void ChooseDropDownEntry(platform::WindowHandle list, int index);
// A left click on a tab.
void ClickTab(platform::WindowHandle tabs, int index);
// Keys (xdotool key names separated by blanks: "Delete", "Return",
// "ctrl+a") pressed and released one after the other, to the window that
// has the keyboard.
void PressKeys(const std::string& keys);
// Types text (CP932; CR LF is the Enter key) into the window that has the
// keyboard.
void TypeText(const std::string& text);
// Replaces the text of an edit as a user does: a click into it, everything
// selected, then the text (CP932; CR LF is the Enter key) typed.
void TypeInto(platform::WindowHandle edit, const std::string& text);

// Asks a top-level window to close as its close box does: the display
// server carries the window manager's request to the window.
void CloseByWindowManager(platform::WindowHandle window);

// Clicks and keys for a message box or modal dialog that has just been
// shown and runs its own loop: given in order, then sent together in the
// background (after a moment for the display server to map the window)
// while the window serves its events. For use inside a ModalScript action.
class InputLater {
 public:
  InputLater();
  InputLater& Click(platform::WindowHandle control);
  InputLater& ClickButtonOf(platform::WindowHandle dialog, int id);
  // A click into the edit, everything selected and the text typed.
  InputLater& TypeInto(platform::WindowHandle edit, const std::string& text);
  InputLater& Keys(const std::string& keys);
  InputLater& Pause(double seconds);
  void Start();

 private:
  InputLater& Add(const std::vector<std::string>& words);

  std::vector<std::string> commands_;
};

// A click on a button of a message box or modal dialog just shown, sent in
// the background; IDCANCEL on a dialog without such a button is the Escape
// key.
void ClickButtonLater(platform::WindowHandle dialog, int id);

}  // namespace testsupport
