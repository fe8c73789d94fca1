// The row of controls under the scene: the chat input, the send button and
// the mode button, and the switch between move mode and speech mode that
// they show.
#pragma once
#include "client/platform/ui.h"

extern platform::WindowHandle ChatInput;
extern platform::WindowHandle SendButton;
extern platform::WindowHandle ModeButton;

// Shows the move-mode picture on the button when move_mode is true, the
// speech-mode picture otherwise.
void SetModeButtonImage(platform::WindowHandle button, bool move_mode);

// Switches the input method on for typing in speech mode, and off for the
// arrow keys of move mode.
void SetImeOpen(bool open);
