#include "client/app/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "client/app/desktop_notices.h"
#include "client/app/dispatch.h"
#include "client/community/ignore_list.h"
#include "client/platform/clock.h"
#include "client/platform/files.h"
#include "client/platform/font.h"
#include "client/resources/templates.h"
#include "client/session/connection.h"
#include "client/session/folders.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/session/settings.h"
#include "client/sidewindows/chat_history.h"
#include "client/sidewindows/chat_log.h"
#include "client/world/control_row.h"
#include "client/world/frame.h"
#include "client/world/main_window.h"
#include "client/world/screenshot.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

namespace {

// The tick's receive buffer: any body plus its terminating zero.
char tick_buffer[256];

void EndAfterDisconnect() {
  platform::MessageBox(MainWindow, "サーバセッションが切断されました。", "エラー", platform::MB_ICONHAND);
  platform::ExitProcessNow(-1);
}

}  // namespace

int CreateMainWindow() {
  const std::string title = std::string(kMainWindowClass) + "  " + kVersionText;
  MainWindow = platform::CreateMainWindow(title, resources::kProgramIcon, 640, 480, 510, TheMainWindowProc());
  if (!MainWindow) return 0;
  platform::ShowWindow(MainWindow, platform::Show::Normal);
  return 1;
}

void CloseScreenSaver() { platform::ResetScreenSaver(); }

int AdvanceStepClock(std::uint32_t now, void (*step)()) {
  const double clock = static_cast<double>(now);
  if (clock < StepClock) StepClock = clock;
  double elapsed = std::fabs(clock - StepClock);
  int steps = 0;
  while (elapsed >= kStepLength) {
    elapsed -= kStepLength;
    StepClock += kStepLength;
    ++steps;
    step();
  }
  return steps;
}

int MillisecondsToNextStep(std::uint32_t now) {
  const double due = StepClock + kStepLength - static_cast<double>(now);
  return due > 0 ? static_cast<int>(std::ceil(due)) : 0;
}

bool HandleArrivedMessages() {
  const std::uint64_t start = platform::MonotonicMicroseconds();
  for (;;) {
    const std::uint32_t pending_before = PendingBodyLength;
    const int length = ReceiveMessage(tick_buffer);
    if (length == 0) EndAfterDisconnect();
    if (length > 0) {
      tick_buffer[length] = '\0';
      DispatchServerMessage(tick_buffer);
      LogChatMessage(tick_buffer, length);
      NotifyAboutMessage(tick_buffer);
      if (platform::MonotonicMicroseconds() - start >= kMessageBudgetMicroseconds) return true;
      continue;
    }
    if (PendingBodyLength == pending_before) return false;  // nothing more has arrived
  }
}

namespace {

// A key the steps look at (F1, F12) went down and was not yet taken, or F1
// is held.
bool StepKeyWaiting() {
  return MainWindow && (platform::KeyPressWaiting(platform::VK_F1, MainWindow) ||
                        platform::KeyDownWaiting(platform::VK_F12, MainWindow));
}

// How long the main loop may sleep after a tick: until the next step while
// something moves with the steps (the ticker sliding in, a key of the steps
// waiting), until the picture changes by time alone (a balloon
// or the ticker text expiring) or a changed picture held back by the frame
// gap may be shown; with none of these, without a limit: input, the server
// and the toolkit's timers (the keep-alive) wake it.
int MillisecondsToWakeUp(std::uint32_t now, int change_due) {
  int wait = platform::kNoTimeLimit;
  if (TickerSlides() || StepKeyWaiting()) wait = MillisecondsToNextStep(now);
  if (change_due > 0) wait = platform::SoonerWait(wait, change_due);
  return platform::SoonerWait(wait, MillisecondsToNextExpiry(now));
}

}  // namespace

// One idle pass of the main loop: the messages that have arrived are
// handled, then, when a step is due, the scene's frame; between steps a
// changed picture is drawn as soon as the frame gap allows. Afterwards the
// loop sleeps until something is due (see MillisecondsToWakeUp) or the
// server sends more, unless the budget left messages waiting.
platform::IdleWait MainLoopTick() {
  const bool more_waiting = HandleArrivedMessages();
  const SceneRect& own = OwnAvatar.rect;
  int change_due = 0;
  if (AdvanceStepClock(platform::TickCount(), CheckStepKeys) > 0) {
    RenderFrame(own.left, own.top, own.right, own.bottom);
  } else {
    change_due = ShowChangeBetweenSteps(own.left, own.top, own.right, own.bottom);
  }
  if (more_waiting) return {};
  return {MillisecondsToWakeUp(platform::TickCount(), change_due), ServerSocket()};
}

void CheckStepKeys() {
  CheckF1Key();
  CheckScreenshotKey();
}

// F1 pressed in the main window since the last step, or held while it is
// active, returns to move mode.
void CheckF1Key() {
  if (!MainWindow || !platform::TakeKeyPress(platform::VK_F1, MainWindow)) return;
  platform::SetFocus(MainWindow);
  MoveMode = true;
  SetModeButtonImage(ModeButton, true);
  SetImeOpen(false);
}

namespace {

// Told in ASCII, which every font shows, before the first Japanese text.
void ReportMissingJapaneseFont() {
  if (platform::HasJapaneseFont()) return;
  std::fputs(kNoJapaneseFontText, stderr);
  platform::MessageBox(MainWindow, kNoJapaneseFontText, "Posyvale", platform::MB_ICONEXCLAMATION);
}

}  // namespace

int ProgramEntry() {
  if (platform::AnotherInstanceRunning(kMainWindowClass)) return 0;
  LocateFolders();
  if (!CreateMainWindow()) return 0;
  platform::SetInstanceWindow(MainWindow);
  CloseScreenSaver();
  ReportMissingJapaneseFont();
  if (!InitSurfaces()) {
    ReportDrawingFailure();
    return 0;
  }
  LoadServiceEndpoints();
  SetupSettingsPath();
  LoadIgnoreList();
  LoadChatHistorySetting();
  LoadNoticeSwitches();
  LoadRememberedLogin();
  if (LoginLoop() != LoginOutcome::Accepted) return 0;
  NoteLoginTime(platform::TickCount());

  OpenPageViewer(450, 320, "-", ServicePageUrl("/oshirase/oshirase.htm"));
  CreateChatLogWindow(MainWindow);
  platform::ShowWindow(GetChatLogWindow(), platform::Show::NoActivate);
  LogChatMessage(LoginAnswer, LoginAnswerLength);
  CenterWindow(GetChatLogWindow(), 360, 0);
  CenterWindow(MainWindow, -80, 0);
  return platform::RunMessageLoop(MainLoopTick);
}
