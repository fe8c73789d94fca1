// Switching the desktop's input method on and off.
#pragma once

namespace platform {

// Asks the desktop's input method framework to switch the input method on
// (open) or off for the window that has the keyboard: fcitx5 through its
// controller on the session bus. Only a change from the last request goes
// out; it goes out without waiting for an answer, so the program never
// stalls, and where no framework answers nothing happens.
void SetInputMethodOpen(bool open);

}  // namespace platform
