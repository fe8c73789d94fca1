// Searching the chat log at its full size of 131,071 bytes: the search of
// the text alone, and one keystroke in the search field of the real chat log
// window (reading the log box, searching, selecting the match, showing the
// count).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/window_bench_main.h"
#include "client/platform/ui.h"
#include "client/resources/chat_log_dialog.h"
#include "client/sidewindows/chat_log.h"
#include "client/sidewindows/chat_search.h"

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

// One keystroke in the window: the query alternates between two words, so
// every iteration searches and selects anew.
void BM_KeystrokeInFullChatLogWindow(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("needs an X display");
    return;
  }
  const platform::WindowHandle window = CreateChatLogWindow(nullptr);
  platform::ShowWindow(window, platform::Show::Normal);
  const platform::WindowHandle box = platform::GetDlgItem(window, resources::kChatLogBox);
  const platform::WindowHandle search = platform::GetDlgItem(window, resources::kChatSearchEdit);
  platform::SetWindowText(box, FullLog());
  const char* queries[] = {"needl", "needle"};
  int turn = 0;
  for (auto _ : state) platform::TypeIntoEdit(search, queries[turn ^= 1]);
  platform::ShowWindow(window, platform::Show::Hide);
}
BENCHMARK(BM_KeystrokeInFullChatLogWindow)->Unit(benchmark::kMillisecond);

}  // namespace
