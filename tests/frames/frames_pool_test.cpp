// The frames interface's threads: the rule for how many a call uses, the pool's lock-free
// hand-out over many batches (the linux-x64-tsan preset runs this under ThreadSanitizer),
// every helper a batch asks for taking part, and the threads a scaler starts and leaves.
#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frames/band_pool.h"
#include "frames/frame_bands.h"
#include "frames/frame_scaler.h"
#include "frames/thread_rule.h"
#include "kaldrix.h"
#include "support/platform_test_hook.h"

#if defined(__linux__)
#include <dirent.h>
#endif

namespace {

using namespace kaldrix;

const uint64_t kUnit = 256 * 1024;  // the work one thread is worth

TEST(ThreadRule, OneThreadPerQuarterMebibyteOfWork) {
  ASSERT_EQ(kDefaultThreadWorkShift, 18u);
  struct Case {
    uint64_t work;
    int32_t threads;
    int32_t want;
  };
  const Case cases[] = {
      {0, 8, 1},
      {kUnit - 1, 8, 1},
      {kUnit, 8, 1},
      {2 * kUnit, 8, 2},
      {3 * kUnit - 1, 8, 2},
      {8 * kUnit, 8, 8},
      {9 * kUnit, 8, 8},
      {1000 * kUnit, 1, 1},
      {~uint64_t{0}, 64, 64},
      {15 * kUnit, 15, 15},
      {uint64_t{1} << 40, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsForWork(c.work, c.threads), c.want) << c.work << " units, " << c.threads;
  }
  // Each source byte once; each destination byte once per tap in each direction.
  EXPECT_EQ(PlaneWork({100, 10, 2}), 140u);
  EXPECT_EQ(PlaneWork({0, 10, 6}), 120u);
  SetThreadWorkShift(0);
  EXPECT_EQ(ThreadsForWork(5, 8), 5);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// What the tasks of one batch saw.
struct BatchLog {
  std::vector<std::atomic<int>> runs;            // per task
  std::atomic<int> busy[kMaxFrameThreads] = {};  // per slot: threads inside a task on it
  std::atomic<int> faults{0};
  int32_t slots = 0;
  explicit BatchLog(int32_t tasks) : runs(tasks) {}
};

void CountTask(void* context, int32_t task, int32_t slot) {
  BatchLog& log = *static_cast<BatchLog*>(context);
  if (slot < 0 || slot >= log.slots || task < 0 || task >= int32_t(log.runs.size())) {
    log.faults.fetch_add(1);
    return;
  }
  if (log.busy[slot].fetch_add(1) != 0) log.faults.fetch_add(1);  // a slot's buffers are its own
  log.runs[task].fetch_add(1);
  if (task == 0 && slot != 0) log.faults.fetch_add(1);  // the first band is the caller's
  log.busy[slot].fetch_sub(1);
}

// Thousands of batches of every size on every number of helpers, back to back and after
// the threads have gone to sleep: each task runs once, on a slot the batch allows, never
// on a slot another thread is using, and the first on the calling thread.
TEST(BandPool, EveryTaskRunsOnceOnItsOwnSlot) {
  const bool quick = getenv("KALDRIX_TEST_QUICK") != nullptr;
  const int32_t capacity = 7;
  BandPool* pool = BandPoolCreate(capacity);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(BandPoolGrow(pool, capacity), capacity);
  const int32_t sizes[] = {1, 2, 3, 8, 24, 100};
  const int batches = quick ? 600 : 3000;
  for (int b = 0; b < batches; ++b) {
    const int32_t helpers = b % (capacity + 1);
    const int32_t count = sizes[(b / (capacity + 1)) % 6];
    BatchLog log(count);
    log.slots = helpers + 1;
    const int32_t ran = BandPoolRun(pool, CountTask, &log, count, helpers);
    ASSERT_EQ(log.faults.load(), 0) << "batch " << b;
    for (int32_t t = 0; t < count; ++t) {
      ASSERT_EQ(log.runs[t].load(), 1) << "batch " << b << " task " << t;
    }
    ASSERT_GE(ran, 1);
    ASSERT_LE(ran, helpers + 1 < count ? helpers + 1 : count);
    // Every so often, long enough for the threads to stop watching and sleep.
    if (b % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  BandPoolDestroy(pool);
}

// The tasks of a batch wait, each on its own thread, until as many threads as the batch
// may use have arrived: a helper the pool failed to wake would hold them past the
// deadline. With the helpers watching for work and with them asleep.
struct Gathering {
  std::atomic<uint64_t> arrived{0};  // a bit per slot
  int32_t want = 0;
  std::atomic<int> late{0};
};

void GatherTask(void* context, int32_t, int32_t slot) {
  Gathering& g = *static_cast<Gathering*>(context);
  g.arrived.fetch_or(uint64_t{1} << slot);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (__builtin_popcountll(g.arrived.load()) < g.want) {
    if (std::chrono::steady_clock::now() > deadline) {
      g.late.fetch_add(1);
      return;
    }
    std::this_thread::yield();
  }
}

TEST(BandPool, EveryHelperAskedForTakesPart) {
  const int32_t capacity = 5;
  BandPool* pool = BandPoolCreate(capacity);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(BandPoolGrow(pool, capacity), capacity);
  for (int round = 0; round < 20; ++round) {
    for (int32_t helpers = 1; helpers <= capacity; ++helpers) {
      if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Gathering g;
      g.want = helpers + 1;
      EXPECT_EQ(BandPoolRun(pool, GatherTask, &g, helpers + 1, helpers), helpers + 1)
          << helpers << " helpers, round " << round;
      EXPECT_EQ(g.late.load(), 0) << helpers << " helpers, round " << round;
    }
  }
  BandPoolDestroy(pool);
}

TEST(BandPool, GrowsToItsCapacityAtMost) {
  BandPool* pool = BandPoolCreate(3);
  ASSERT_NE(pool, nullptr);
  PlatformCallLog log;
  EXPECT_EQ(BandPoolGrow(pool, 1), 1);
  EXPECT_EQ(BandPoolGrow(pool, 100), 3);
  EXPECT_EQ(BandPoolGrow(pool, 2), 3);  // never shrinks
  EXPECT_EQ(log.callsOf(kThreadStart).size(), 3u);
  BandPoolDestroy(pool);
  EXPECT_EQ(log.callsOf(kThreadJoin).size(), 3u);
}

// The threads of this process, where the system lists them.
int ProcessThreads() {
#if defined(__linux__)
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
#else
  return -1;
#endif
}

// The threads of this process once joined threads have left the list: a joined thread's
// entry may outlive the join by a moment (the join returns when the thread's id is
// cleared, before the system reaps it), so the count is read again until it comes down to
// `want` or a generous moment has passed.
int ProcessThreadsSettled(int want) {
  int n = ProcessThreads();
  for (int i = 0; i < 2000 && n > want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ProcessThreads();
  }
  return n;
}

// A grey plane scaled by 2 in each direction, `rows` rows out.
struct GreyCall {
  std::vector<uint8_t> in, out;
  kaldrix_src_plane src;
  kaldrix_dst_plane dst;
  explicit GreyCall(int32_t rows) : in(size_t(rows / 2) * 128, 0x5A), out(size_t(rows) * 256) {
    src = {in.data(), 128, 128, rows / 2, 1};
    dst = {out.data(), 256, 256, rows, 1};
  }
};

// A scaler of n threads starts, call by call, the threads the rule gives its largest call
// so far, never more than n - 1 and never again what it has; the threads that run a call
// are at most those the rule gives it; after destroy none is left.
TEST(FramesThreads, AScalerStartsWhatItsCallsNeedAndLeavesNone) {
  const int before = ProcessThreads();
  for (int32_t n : {1, 2, 5, 8}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, n), KALDRIX_OK);
    PlatformCallLog log;
    // 128 x 32 in, 256 x 64 out: 2048 + 4 x 16384 = 67584 units, one thread per 2^13 of
    // them: 8 threads; fewer rows give fewer.
    SetThreadWorkShift(13);
    int32_t most = 1;
    for (int32_t rows : {2, 16, 64, 8, 64}) {
      GreyCall call(rows);
      ASSERT_EQ(kaldrix_scale(scaler, &call.src, &call.dst, 1), KALDRIX_OK);
      const uint64_t work = PlaneWork({uint64_t(rows / 2) * 128, uint64_t(rows) * 256, 2});
      int32_t rule = ThreadsForWork(work, n);
      if (rule > rows) rule = rows;  // a band has a row at least
      most = rule > most ? rule : most;
      EXPECT_EQ(log.callsOf(kThreadStart).size(), size_t(most - 1)) << n << " threads, " << rows;
      EXPECT_GE(scaler->lastThreads, 1);
      EXPECT_LE(scaler->lastThreads, rule) << n << " threads, " << rows << " rows";
      if (before > 0) EXPECT_LE(ProcessThreads(), before + n - 1);
    }
    EXPECT_EQ(most, n) << "the largest call is worth every thread";
    kaldrix_scaler_destroy(scaler);
    EXPECT_EQ(log.callsOf(kThreadJoin).size(), log.callsOf(kThreadStart).size());
    if (before > 0) EXPECT_EQ(ProcessThreadsSettled(before), before) << n << " threads";
  }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// The rule is fed the bytes a call streams: 16-bit planes twice those of 8-bit planes of
// the same geometry and filter (the same taps), so twice the threads.
TEST(FramesThreads, SixteenBitPlanesCountTheirBytes) {
  SetThreadWorkShift(12);
  std::vector<uint8_t> in8(512 * 64, 7), out8(256 * 32);
  std::vector<uint16_t> in16(512 * 64, 7), out16(256 * 32);
  const kaldrix_src_plane s8 = {in8.data(), 512, 512, 64, 1};
  const kaldrix_dst_plane d8 = {out8.data(), 256, 256, 32, 1};
  const kaldrix_src_plane16 s16 = {in16.data(), 1024, 512, 64, 1};
  const kaldrix_dst_plane16 d16 = {out16.data(), 512, 256, 32, 1};
  // 2:1 area blends two taps each way: 8-bit work 32768 + 8192 x 2 x 2 = 65536 units, 16
  // threads at one per 2^12; 16-bit 131072, 32.
  for (int deep = 0; deep < 2; ++deep) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 64), KALDRIX_OK);
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA), KALDRIX_OK);
    PlatformCallLog log;
    ASSERT_EQ(
        deep ? kaldrix_scale16(scaler, &s16, &d16, 1, 16) : kaldrix_scale(scaler, &s8, &d8, 1),
        KALDRIX_OK);
    EXPECT_EQ(log.callsOf(kThreadStart).size(), deep ? 31u : 15u);
    kaldrix_scaler_destroy(scaler);
  }
  for (uint16_t v : out16) ASSERT_EQ(v, 7);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// 0 asks for one per processor, at most the cap; larger counts are clamped to it.
TEST(FramesThreads, CountsAreClampedToTheCap) {
  for (int32_t asked : {0, 1, 64, 65, 1000, INT32_MAX}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, asked), KALDRIX_OK);
    EXPECT_GE(scaler->threads, 1);
    EXPECT_LE(scaler->threads, KALDRIX_MAX_THREADS) << asked;
    if (asked > 0) EXPECT_EQ(scaler->threads, asked < 64 ? asked : 64);
    kaldrix_scaler_destroy(scaler);
  }
  EXPECT_EQ(KALDRIX_MAX_THREADS, kMaxFrameThreads);
}

}  // namespace
