/*
 * Holds the window handles of the control row under the scene, and sets the mode button's picture
 * and the input method for move or speech mode.
 */
#include "client/world/control_row.h"

#include "client/platform/input_method.h"
#include "client/resources/templates.h"

platform::WindowHandle ChatInput = nullptr;
platform::WindowHandle SendButton = nullptr;
platform::WindowHandle ModeButton = nullptr;

void SetModeButtonImage(platform::WindowHandle button, bool move_mode) {
  platform::SetButtonBitmap(button, move_mode ? resources::kMoveModePicture : resources::kSpeechModePicture);
}

void SetImeOpen(bool open) { platform::SetInputMethodOpen(open); }
