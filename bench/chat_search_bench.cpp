// Searching the chat log at its full size of 131,071 bytes: the search of
// the text alone, and one keystroke in the search field of the real chat log
// window, typed through the X server (its trip through the server, reading
// the log box, searching, selecting the match, showing the count).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/window_bench_main.h"
#include "client/platform/clock.h"
#include "client/platform/ui.h"
#include "client/resources/chat_log_dialog.h"
#include "client/sidewindows/chat_log.h"
#include "client/sidewindows/chat_search.h"

// Last: its macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Chat lines of mixed ASCII and Japanese text up to the log's capacity;
// the line "needle in the haystack" comes last.
std::string FullLog() {
  const std::string lines[] = {"花子> こんにちは、今日はいい天気ですね\r\n", "Hana> hello everyone, how are you\r\n",
                               "momo> 広場で会いましょう\r\n", "taro> see you at the shop later\r\n"};
  const std::string last = "taro> needle in the haystack\r\n";
  std::string log;
  for (std::size_t i = 0; log.size() + lines[i % 4].size() + last.size() <= kChatLogCapacity; ++i) {
    log += lines[i % 4];
  }
  return log + last;
}

void BM_FindInFullLog(benchmark::State& state, const char* query) {
  const std::string log = FullLog();
  for (auto _ : state) benchmark::DoNotOptimize(FindInLog(log, query, 0));
  state.counters["log_bytes"] = static_cast<double>(log.size());
  state.counters["matches"] = FindInLog(log, query, 0).count;
}
BENCHMARK_CAPTURE(BM_FindInFullLog, rare_word_at_the_end, "needle")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindInFullLog, one_letter_everywhere, "e")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindInFullLog, japanese_word, "広場")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindInFullLog, no_match, "zebra")->Unit(benchmark::kMicrosecond);

// Presses and releases a key through the X server's test extension.
void PressKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

// Serves the window's events until the edit holds the text.
void ServeUntilText(platform::WindowHandle edit, const std::string& text) {
  const std::uint32_t give_up = platform::TickCount() + 5000;
  platform::RunMessageLoop([&] {
    if (platform::GetWindowText(edit, 64) == text || platform::TickCount() > give_up) platform::PostQuitMessage(0);
    return platform::IdleWait{1};
  });
}

// One keystroke in the window: the query alternates between two words (an
// "e" typed, then taken back), so every iteration searches and selects anew.
void BM_KeystrokeInFullChatLogWindow(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("needs an X display");
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  const platform::WindowHandle window = CreateChatLogWindow(nullptr);
  platform::ShowWindow(window, platform::Show::Normal);
  const platform::WindowHandle box = platform::GetDlgItem(window, resources::kChatLogBox);
  const platform::WindowHandle search = platform::GetDlgItem(window, resources::kChatSearchEdit);
  platform::SetWindowText(box, FullLog());
  platform::SetWindowText(search, "needl");
  platform::SetFocus(search);
  ServeUntilText(search, "needl");
  int turn = 0;
  for (auto _ : state) {
    const bool add = (turn ^= 1) != 0;
    PressKey(display, add ? XK_e : XK_BackSpace);
    ServeUntilText(search, add ? "needle" : "needl");
  }
  platform::ShowWindow(window, platform::Show::Hide);
  XCloseDisplay(display);
}
BENCHMARK(BM_KeystrokeInFullChatLogWindow)->Unit(benchmark::kMillisecond);

}  // namespace
