// One memory budget for a whole run: every job of a batch and every frame in flight of a
// stream take their pictures, frames, files and encoders' buffers from it. A job charges
// what it is about to allocate and waits while other jobs hold the rest; a charge that the
// job alone would take past the budget fails the job.
#pragma once

#include <stddef.h>

#include <exception>
#include <string>

namespace kscale {

// A job that would need more than the whole budget.
class BudgetExceeded : public std::exception {
 public:
  BudgetExceeded(size_t needed, size_t budget) : needed_(needed), budget_(budget) {}
  const char* what() const noexcept override { return "memory budget exceeded"; }
  // "needs 1.2 GiB of memory, more than --max-memory (512 MiB) allows: ..."
  std::string Message() const;

 private:
  size_t needed_;
  size_t budget_;
};

// Thrown out of a job whose charge waits while every other job holding budget waits too:
// the youngest of them gives its budget back and runs again once another job has released
// some. The oldest job never yields, so the run always moves on.
class BudgetYield : public std::exception {
 public:
  explicit BudgetYield(size_t needed) : needed_(needed) {}
  const char* what() const noexcept override { return "memory budget busy"; }
  // What the job held and asked for when it gave way: the least it needs to get further.
  size_t needed() const { return needed_; }

 private:
  size_t needed_;
};

// The run's budget, in bytes (before the first job).
void SetMemoryBudget(size_t bytes);
size_t MemoryBudget();

// Half of the memory this process may use: the physical memory, or less where a control
// group's limit (v2 memory.max, v1 memory.limit_in_bytes), RLIMIT_AS or RLIMIT_DATA, or a
// 32-bit process's address space says so. *basis names what decided it.
size_t DefaultMemoryBudget(std::string* basis);

// A size such as 512M, 2G, 1.5GiB or 1048576 (bytes); K, M, G and T are powers of 1024.
bool ParseMemorySize(const std::string& text, size_t* bytes);

// "512 MiB", "1.5 GiB".
std::string MemoryText(size_t bytes);

// While it lives, what the calling thread charges is its job's. Outside one (tests, the
// benchmark, fuzz targets) charges are not counted.
class JobMemory {
 public:
  JobMemory();
  // A job that runs again after a BudgetYield keeps the ticket of its first start.
  explicit JobMemory(unsigned long long ticket);
  ~JobMemory();
  JobMemory(const JobMemory&) = delete;
  JobMemory& operator=(const JobMemory&) = delete;
  // After a BudgetYield: waits until the budget has room for what the job needed (or
  // until no job holds anything), before the job runs again.
  static void WaitForRoom(size_t needed);

  struct State;  // the budget's record of the job

 private:
  State* state_;
};

// Bytes charged to the calling thread's job while it lives.
class MemoryCharge {
 public:
  MemoryCharge() = default;
  explicit MemoryCharge(size_t bytes) { Add(bytes); }
  ~MemoryCharge() { Release(); }
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;
  MemoryCharge(MemoryCharge&& other) noexcept;
  MemoryCharge& operator=(MemoryCharge&& other) noexcept;
  // Charges more: waits for budget, or throws BudgetExceeded or BudgetYield.
  void Add(size_t bytes);
  void Release();
  size_t bytes() const { return bytes_; }

 private:
  JobMemory::State* job_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace kscale
