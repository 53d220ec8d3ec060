// The run's memory budget (charges, waits, a job past it, the youngest of stalled jobs
// giving way) and the buffers that commit memory as they are written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "memory/bytes.h"
#include "memory/memory_budget.h"

namespace kscale {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

class BudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMemoryBudget(100 * kMiB); }
  void TearDown() override { SetMemoryBudget(SIZE_MAX); }
};

// Waits (a bounded while) until `done` holds; the waits are for another thread's progress,
// not for time.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST_F(BudgetTest, NotCountedOutsideAJob) {
  MemoryCharge charge(1000 * kMiB);
  EXPECT_EQ(charge.bytes(), 0u);
}

TEST_F(BudgetTest, AJobPastTheBudgetFails) {
  JobMemory job(0);
  MemoryCharge first(60 * kMiB);
  try {
    MemoryCharge second(50 * kMiB);
    FAIL() << "charged past the budget";
  } catch (const BudgetExceeded& e) {
    EXPECT_EQ(e.Message(),
              "needs 110 MiB of memory, more than --max-memory (100 MiB): raise --max-memory to "
              "scale it");
  }
  // Exactly the budget is allowed.
  MemoryCharge rest(40 * kMiB);
  EXPECT_EQ(rest.bytes(), 40 * kMiB);
}

TEST_F(BudgetTest, AJobWaitsForAnotherToRelease) {
  std::atomic<int> stage{0};
  std::thread holder([&] {
    JobMemory job(0);
    MemoryCharge charge(80 * kMiB);
    stage = 1;
    Eventually([&] { return stage == 2; });
    charge.Release();
  });
  ASSERT_TRUE(Eventually([&] { return stage == 1; }));
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    JobMemory job(1);
    MemoryCharge charge(40 * kMiB);
    got = true;
  });
  // It cannot have its 40 MiB while 80 are held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  stage = 2;
  holder.join();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST_F(BudgetTest, TheYoungestOfStalledJobsGivesWay) {
  std::atomic<int> held{0};
  std::atomic<bool> oldDone{false}, youngYielded{false};
  std::thread old([&] {
    JobMemory job(0);
    MemoryCharge charge(50 * kMiB);
    ++held;
    Eventually([&] { return held == 2; });
    charge.Add(20 * kMiB);  // waits until the young job gives its 40 back
    oldDone = true;
  });
  std::thread young([&] {
    ASSERT_TRUE(Eventually([&] { return held == 1; }));
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        JobMemory job(1);
        MemoryCharge charge(40 * kMiB);
        if (attempt == 0) ++held;
        charge.Add(20 * kMiB);
        return;  // the second time, after the old job is done
      } catch (const BudgetYield& e) {
        youngYielded = true;
        EXPECT_EQ(e.needed(), 60 * kMiB);
        JobMemory::WaitForRoom(e.needed());
      }
    }
  });
  old.join();
  young.join();
  EXPECT_TRUE(oldDone);
  EXPECT_TRUE(youngYielded);
}

TEST(MemorySize, Parsed) {
  const struct {
    const char* text;
    size_t bytes;
  } good[] = {{"1048576", kMiB},     {"512M", 512 * kMiB},  {"512m", 512 * kMiB},
              {"1.5G", 1536 * kMiB}, {"2GiB", 2048 * kMiB}, {"64KB", 64 << 10},
              {"100B", 100}};
  for (const auto& c : good) {
    size_t bytes = 0;
    EXPECT_TRUE(ParseMemorySize(c.text, &bytes)) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  for (const char* bad : {"", "0", "0.5", "-1", "G", "12Q", "1.5.2G", "1 G", "MiB", "1e9"}) {
    size_t bytes = 0;
    EXPECT_FALSE(ParseMemorySize(bad, &bytes)) << bad;
  }
  std::string basis;
  EXPECT_GE(DefaultMemoryBudget(&basis), 16 * kMiB);
  EXPECT_FALSE(basis.empty());
}

// Rows written from the top, from the bottom and in the middle: each reads back, the rest
// reads zero, and the whole buffer once committed.
TEST(Bytes, CommitsWhereWritten) {
  for (size_t size : {size_t{100000}, 5 * kMiB + 123, 64 * kMiB}) {
    SCOPED_TRACE(size);
    Bytes bytes;
    bytes.Reserve(size);
    ASSERT_EQ(bytes.size(), size);
    const size_t row = 777;
    const size_t rows = size / row;
    for (size_t y = 0; y < 3; ++y) {
      bytes.Commit(y * row, (y + 1) * row);
      bytes[y * row] = static_cast<uint8_t>(y + 1);
      const size_t bottom = (rows - 1 - y) * row;
      bytes.Commit(bottom, bottom + row);
      bytes[bottom + row - 1] = static_cast<uint8_t>(y + 10);
    }
    const size_t middle = rows / 2 * row;
    bytes.Commit(middle, middle + row);
    bytes[middle] = 99;
    bytes.CommitAll();
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 7u);
    EXPECT_EQ(bytes[middle], 99);
    EXPECT_EQ(bytes[(rows - 3) * row + row - 1], 12);
  }
  Bytes filled;
  filled.assign(3 * kMiB, 7);
  EXPECT_EQ(filled[3 * kMiB - 1], 7);
  Bytes moved(std::move(filled));
  EXPECT_EQ(moved.size(), 3 * kMiB);
  EXPECT_TRUE(filled.empty());
}

// A buffer's charge is its whole size, returned when it goes.
TEST_F(BudgetTest, BuffersChargeTheirSize) {
  JobMemory job(0);
  {
    Bytes big;
    big.Reserve(90 * kMiB);
    Bytes more;
    EXPECT_THROW(more.Reserve(20 * kMiB), BudgetExceeded);
  }
  Bytes again;
  again.Reserve(100 * kMiB);
}

}  // namespace
}  // namespace kscale
