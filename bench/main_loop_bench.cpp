// Benchmarks of the client's main loop: how many server messages it handles
// while a server floods the connection, how long a message takes from its
// arrival to the frame that shows it while a server sends at a steady rate,
// and how much processor time the loop takes while nothing arrives.
//
// The client draws the installed pictures of the build's stage folder, and
// the messages move a crowd of 35 characters that have arrived on the
// client's map, so every message changes the picture.
//
// The tick reads the keyboard and the loop serves the desktop's events, both
// through the desktop toolkit, so this program has its own main: the toolkit
// is started around the benchmarks when an X display is there; without one
// every benchmark is reported as skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/loopback_peer.h"
#include "bench/window_bench_main.h"
#include "client/app/startup.h"
#include "client/platform/ui.h"
#include "client/session/connection.h"
#include "client/session/program.h"
#include "client/world/frame.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

namespace {

using bench::LoopbackPeer;

// The real message loop runs this long before measuring, so the window is
// mapped and drawn once, then this long measured.
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasuredSeconds = 3.0;

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of the whole process (every thread, user and system).
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The client as the program runs after login: the installed pictures, the
// own character on map 0 and nobody else yet.
void SetUpClient() {
  InstallDir = std::string(MAIN_LOOP_BENCH_STAGE_DIR) + "/";
  std::fill(std::begin(AvatarTable.rect), std::end(AvatarTable.rect), SceneRect{});
  MapNumber = 0;
  LoadedMapNumber = -1;
  OwnAvatar.appearance = 5;
  OwnAvatar.rect = {304, 400, 304 + kOwnAvatarSize, 400 + kOwnAvatarSize};
  InitSurfaces();  // loads the pictures and starts the step clock, as in the program
}

// Opens the client's server connection to the peer, as the login loop does.
bool ConnectClient(LoopbackPeer& peer, benchmark::State& state) {
  if (!peer.listening()) {
    state.SkipWithError(peer.error().c_str());
    return false;
  }
  if (ConnectServer("127.0.0.1", peer.port()) != 0) {
    state.SkipWithError("ConnectServer failed");
    return false;
  }
  if (!peer.AcceptClient()) {
    CloseConnection();
    state.SkipWithError(peer.error().c_str());
    return false;
  }
  return true;
}

std::uint64_t MessagesIn(std::uint64_t bytes) { return bytes / bench::kMoveFrameLength; }

// Sends the crowd's arrivals and lets the client take them; *bytes is what
// they took on the wire, to be left out of the message counts.
bool LetCrowdArrive(LoopbackPeer& peer, benchmark::State& state, std::uint64_t* bytes) {
  if (!peer.SendCrowdArrivals(bytes)) {
    state.SkipWithError("sending the arrivals failed");
    return false;
  }
  const double give_up = WallSeconds() + 5.0;
  while (peer.ClientBytesConsumed() < *bytes && WallSeconds() < give_up) MainLoopTick();
  int on_map = 0;
  for (int slot = 0; slot < kAvatarSlots; ++slot) on_map += AvatarTable.rect[slot].top != 0 ? 1 : 0;
  if (on_map != bench::kCrowdSize) {
    state.SkipWithError("the crowd did not arrive");
    return false;
  }
  return true;
}

// Backlog limits of the flood, in bytes. Bounded: the client always has
// about fifteen ticks' worth of frames waiting, so every tick can take its
// full share and the figure is the tick's own capacity. Unbounded: the
// server writes whenever the socket takes more and the client's receive
// buffer fills up; then the kernel may keep the receive window shut while
// the client waits for the rest of a body, and ticks go by empty.
constexpr std::int64_t kBoundedBacklog = 16 * 1024;
constexpr std::int64_t kUnboundedBacklog = 0;

// The tick alone, called back to back with no window (the frame is drawn
// but shown nowhere) while the peer floods the connection with moves of the
// crowd. It still needs the toolkit: the tick's F1 test reads the keyboard
// state through it.
//
// Messages are counted from the client's own socket: bytes its TCP stack
// received minus bytes still queued are bytes the client read, and every
// move frame has the same length. The tick takes a body only whole and
// hands it on at once, so the count is what the tick delivered, short by at
// most the one frame whose prefix was read last. A starved tick took
// nothing while the server had frames it could not send.
void BM_TickDeliversFloodedMoves(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("needs an X display");
    return;
  }
  LoopbackPeer peer;
  if (!ConnectClient(peer, state)) return;
  SetUpClient();
  std::uint64_t arrival_bytes = 0;
  if (!LetCrowdArrive(peer, state, &arrival_bytes)) {
    CloseConnection();
    return;
  }
  peer.StartFlood(static_cast<std::size_t>(state.range(0)));
  const std::uint64_t consumed_before = peer.ClientBytesConsumed();
  std::uint64_t consumed = consumed_before;
  long starved_ticks = 0;
  for (auto _ : state) {
    MainLoopTick();
    const std::uint64_t now_consumed = peer.ClientBytesConsumed();
    if (now_consumed == consumed && peer.UnsentBytes() > 0) ++starved_ticks;
    consumed = now_consumed;
  }
  // The client closes first; a writer blocked on a full socket then fails
  // and ends.
  CloseConnection();
  peer.Stop();

  const auto messages = static_cast<double>(MessagesIn(consumed - consumed_before));
  state.counters["messages"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["messages_per_tick"] = benchmark::Counter(messages, benchmark::Counter::kAvgIterations);
  state.counters["starved_ticks"] = static_cast<double>(starved_ticks);
}
BENCHMARK(BM_TickDeliversFloodedMoves)
    ->ArgName("backlog_limit")
    ->Arg(kBoundedBacklog)
    ->Arg(kUnboundedBacklog)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// What one stretch of the real message loop cost.
struct LoopSample {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  std::uint64_t bytes_consumed = 0;
};

// The processor time counted is the client's: the peer's writer thread is
// left out.
LoopSample TakeSample(LoopbackPeer& peer) {
  return {WallSeconds(), CpuSeconds() - peer.WriterCpuSeconds(), peer.ClientBytesConsumed()};
}

struct LoopRun {
  LoopSample cost;
  long ticks = 0;
};

// Arrival-to-frame delays of the paced messages: every frame drawn shows
// all messages the client had taken by then, and each of them waited from
// the moment its batch was written until that frame.
class LagRecorder {
 public:
  explicit LagRecorder(std::uint64_t arrival_bytes) : arrival_bytes_(arrival_bytes) {}

  // After a tick that drew a frame at `now`, with `consumed` bytes taken by
  // the client so far.
  void FrameDrawn(double now, std::uint64_t consumed) {
    if (consumed < arrival_bytes_) return;
    shown_ = std::max(shown_, MessagesIn(consumed - arrival_bytes_));
    frames_.push_back({now, shown_});
  }

  // The delays of every message shown, matched with the writer's batches.
  std::vector<double> Delays(const std::vector<bench::PacedBatch>& batches) const {
    std::vector<double> delays;
    std::uint64_t next = 0;  // the first message not yet shown
    std::size_t batch = 0;
    for (const Frame& frame : frames_) {
      for (; next < frame.messages_shown; ++next) {
        while (batch < batches.size() && batches[batch].frames_sent <= next) ++batch;
        if (batch == batches.size()) return delays;
        delays.push_back(frame.seconds - batches[batch].seconds);
      }
    }
    return delays;
  }

 private:
  struct Frame {
    double seconds;
    std::uint64_t messages_shown;
  };
  std::uint64_t arrival_bytes_;
  std::uint64_t shown_ = 0;
  std::vector<Frame> frames_;
};

constexpr int kLongestSleepMs = 100;

// Runs the client's message loop with its tick, as the program does after
// login: warm-up first, then the measured stretch, which starts and ends
// right after a tick. The loop is ended from the tick itself, as nothing in
// the toolkit needs to know about the benchmark.
LoopRun RunMainLoop(LoopbackPeer& peer, LagRecorder* lag) {
  const double begin = WallSeconds();
  bool measuring = false;
  LoopSample start;
  LoopRun run;
  platform::RunMessageLoop([&] {
    const std::uint64_t frames_shown = ShownFrameCount;
    platform::IdleWait wait = MainLoopTick();
    // With nothing due the loop would sleep without end: the benchmark looks
    // at its clock at least ten times a second to end the measured stretch.
    if (wait.milliseconds < 0 || wait.milliseconds > kLongestSleepMs) wait.milliseconds = kLongestSleepMs;
    const double now = WallSeconds();
    if (lag && ShownFrameCount != frames_shown) lag->FrameDrawn(now, peer.ClientBytesConsumed());
    if (!measuring) {
      if (now - begin < kWarmUpSeconds) return wait;
      start = TakeSample(peer);
      measuring = true;
      return wait;
    }
    ++run.ticks;
    if (now - start.wall_seconds < kMeasuredSeconds) return wait;
    const LoopSample end = TakeSample(peer);
    run.cost = {end.wall_seconds - start.wall_seconds, end.cpu_seconds - start.cpu_seconds,
                end.bytes_consumed - start.bytes_consumed};
    platform::PostQuitMessage(0);
    return wait;
  });
  return run;
}

// How the peer feeds the client while the loop runs.
enum class Feed { Nothing, Flood, Paced };

// Connects the client, opens the real main window, lets the crowd arrive
// (unless the map stays empty) and starts the feed; then runs the message
// loop once.
bool RunWindowedLoop(benchmark::State& state, Feed feed, double paced_rate, LoopRun* run,
                     std::vector<double>* delays) {
  if (!HaveDisplay()) {
    state.SkipWithError("needs an X display");
    return false;
  }
  LoopbackPeer peer;
  if (!ConnectClient(peer, state)) return false;
  if (!CreateMainWindow()) {
    CloseConnection();
    state.SkipWithError("CreateMainWindow failed");
    return false;
  }
  SetUpClient();
  std::uint64_t arrival_bytes = 0;
  bool ready = feed == Feed::Nothing || LetCrowdArrive(peer, state, &arrival_bytes);
  if (ready) {
    LagRecorder lag(arrival_bytes);
    if (feed == Feed::Flood) peer.StartFlood(kBoundedBacklog);
    if (feed == Feed::Paced) peer.StartPaced(paced_rate, kWarmUpSeconds + kMeasuredSeconds + 1.0);
    for (auto _ : state) {
      *run = RunMainLoop(peer, feed == Feed::Paced ? &lag : nullptr);
      state.SetIterationTime(run->cost.wall_seconds);
    }
    CloseConnection();
    peer.Stop();
    if (delays) *delays = lag.Delays(peer.paced_batches());
  } else {
    CloseConnection();
  }
  platform::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  return ready;
}

void ReportLoopRun(benchmark::State& state, const LoopRun& run) {
  const double wall = run.cost.wall_seconds;
  state.counters["cpu_percent"] = 100.0 * run.cost.cpu_seconds / wall;
  state.counters["ticks_per_second"] = static_cast<double>(run.ticks) / wall;
  state.counters["messages_per_second"] = static_cast<double>(MessagesIn(run.cost.bytes_consumed)) / wall;
}

// The idle share of one processor that the running client takes: window
// shown, connected to a server that sends nothing, nobody else on the map,
// no user input.
void BM_MainLoopIdleCpu(benchmark::State& state) {
  LoopRun run;
  if (RunWindowedLoop(state, Feed::Nothing, 0, &run, nullptr)) ReportLoopRun(state, run);
}
BENCHMARK(BM_MainLoopIdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same loop under a bounded flood of moves of the crowd: the delivery
// rate of the whole client, each changed frame shown in the window.
void BM_MainLoopDeliversFloodedMoves(benchmark::State& state) {
  LoopRun run;
  if (RunWindowedLoop(state, Feed::Flood, 0, &run, nullptr)) ReportLoopRun(state, run);
}
BENCHMARK(BM_MainLoopDeliversFloodedMoves)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// Moves of the crowd sent at a steady rate (messages per second): how many
// the client handles per second, and how long each took from being written
// to the socket until a frame that shows it was drawn in the window.
void BM_MainLoopLagAtRate(benchmark::State& state) {
  LoopRun run;
  std::vector<double> delays;
  if (!RunWindowedLoop(state, Feed::Paced, static_cast<double>(state.range(0)), &run, &delays)) return;
  ReportLoopRun(state, run);
  state.counters["handled_per_second"] = state.counters["messages_per_second"];
  state.counters["lag_p50_ms"] = 1e3 * Percentile(delays, 0.50);
  state.counters["lag_p99_ms"] = 1e3 * Percentile(delays, 0.99);
  state.counters["messages_shown"] = static_cast<double>(delays.size());
}
BENCHMARK(BM_MainLoopLagAtRate)
    ->ArgName("messages_per_second")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
