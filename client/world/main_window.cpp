/*
 * Routes the main window's messages. Creating it adds the chat input, send button and mode button,
 * whose handles the other handlers and the click code share. Destroying it releases the drawing
 * surfaces and ends the message loop. Timer ticks send keep-alives, and moves follow the window on
 * the screen. Key-downs walk the character. Chat, Tab and command messages switch MoveMode between
 * moving (keyboard to the window, IME closed) and speaking (keyboard to the chat input, IME open),
 * keeping the mode button's image in step.
 */
#include "client/world/main_window.h"

#include "client/resources/templates.h"
#include "client/session/connection.h"
#include "client/session/program.h"
#include "client/world/control_row.h"
#include "client/world/frame.h"
#include "client/world/scene_clicks.h"
#include "client/world/surfaces.h"
#include "client/world/walking.h"

namespace {

class MainWindowProcedure : public platform::MainWindowProc {
 public:
  void OnCreate(platform::WindowHandle window) override {
    ChatInput = platform::CreateChildControl(window, resources::ChatInputControl);
    SendButton = platform::CreateChildControl(window, resources::SendButtonControl);
    ModeButton = platform::CreateChildControl(window, resources::ModeButtonControl);
    // The button starts by showing whatever MoveMode holds when the window is made.
    SetModeButtonImage(ModeButton, MoveMode);
  }

  void OnDestroy(platform::WindowHandle) override {
    platform::SetInstanceWindow(nullptr);
    ReleaseSurfaces();
    platform::PostQuitMessage(0);
  }

  // Every timer id sends a keep-alive; the id is not looked at.
  void OnTimer(platform::WindowHandle, int) override { SendKeepAlive(); }

  void OnMove(platform::WindowHandle) override { UpdateScreenRect(); }

  // Nothing is painted here (the scene comes from the frame); a repaint
  // notices when the keyboard went to the chat input or the send button.
  void OnPaint(platform::WindowHandle) override {
    const platform::WindowHandle focus = platform::GetFocus();
    // Only the flag changes here; the mode button keeps its image until a later switch sets it.
    if (focus && (focus == ChatInput || focus == SendButton)) MoveMode = false;
  }

  // Every key goes through. HandleWalkKey moves the character only on arrows but runs the walk-in
  // checks for any key.
  void OnKeyDown(platform::WindowHandle, int virtual_key) override { HandleWalkKey(virtual_key); }

  void OnChar(platform::WindowHandle, int character) override {
    if (character != platform::VK_TAB) return;
    MoveMode = false;
    SetModeButtonImage(ModeButton, false);
    platform::SetFocus(ChatInput);
  }

  void OnCommand(platform::WindowHandle window, int id) override {
    switch (id) {
      case resources::kSendButtonId:
        SendChatLine(window);
        platform::SetFocus(ChatInput);
        break;
      case resources::kChatInputId:  // any notification: focus gained or lost, text changed
        MoveMode = false;
        SetModeButtonImage(ModeButton, false);
        SetImeOpen(true);
        break;
      case resources::kModeButtonId:
        // The mode button flips the mode, and the focus follows it: to the chat input for speech,
        // to the main window for moving.
        if (MoveMode) {
          MoveMode = false;
          platform::SetFocus(ChatInput);
        } else {
          MoveMode = true;
          platform::SetFocus(window);
        }
        SetModeButtonImage(ModeButton, MoveMode);
        SetImeOpen(!MoveMode);
        break;
      default:
        break;
    }
  }

  void OnLeftButtonUp(platform::WindowHandle, int x, int y) override { HandleSceneClick(x, y); }
};

}  // namespace

platform::MainWindowProc& TheMainWindowProc() {
  // A function-local static: one procedure, built on the first call and kept for the program's
  // life.
  static MainWindowProcedure procedure;
  return procedure;
}
