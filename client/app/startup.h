// Program start and the main loop.
#pragma once
#include <cstdint>

#include "client/platform/ui.h"

// One fixed step of the main loop, in milliseconds (see StepClock).
inline constexpr double kStepLength = 16.7;

// How long one tick may spend on messages that keep arriving before it
// draws; the rest waits for the next tick, which follows at once.
inline constexpr int kMessageBudgetMicroseconds = 4000;

// Shown at start when no installed font has Japanese glyphs; the program
// goes on.
inline constexpr char kNoJapaneseFontText[] =
    "No font with Japanese characters is installed, so the texts of Posyvale\n"
    "show as boxes. Install the package fonts-noto-cjk (or fonts-ipafont-gothic)\n"
    "and start Posyvale again.\n";

// The client program: from start to its exit code.
int ProgramEntry();

int CreateMainWindow();
void CloseScreenSaver();
// One idle pass of the main loop; the answer tells the loop how long it may
// sleep before the next pass.
platform::IdleWait MainLoopTick();
// Takes the messages that have arrived, each handled in arrival order, until
// the connection has nothing more or the tick's budget is spent. True when
// the budget ended it: more may be waiting.
bool HandleArrivedMessages();
// The keys looked at once per step: F1 and the screenshot key.
void CheckStepKeys();
void CheckF1Key();

// Takes every 16.7 ms step that is due at `now`, running step() for each,
// and returns how many were taken. A clock below the step clock (the
// millisecond counter wrapped around) restarts it at now.
int AdvanceStepClock(std::uint32_t now, void (*step)());

// Whole milliseconds from `now` until the next step is due (rounded up, so
// the step is due when they have passed); 0 when it is due already.
int MillisecondsToNextStep(std::uint32_t now);
