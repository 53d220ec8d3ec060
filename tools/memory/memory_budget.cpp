/*
 * Keeps one process-wide count of the memory that jobs have charged, and makes a job wait when its
 * next charge would pass the total. A JobMemory registers a job and makes it current for its
 * thread; a MemoryCharge binds to that job on its first Add and gives its bytes back on Release,
 * which wakes the waiters. When the jobs that hold memory are all waiting, the youngest of them
 * gets BudgetYield, so that unwinding can free its share for the others. Text parsing, text output
 * and a default derived from the machine's limits supply the total itself.
 */
#include "memory/memory_budget.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kscale {

// One job's share of the budget. Its fields change under the budget's mutex, because other jobs'
// threads read them in Stalled and YoungestWaitingHolder.
struct JobMemory::State {
  size_t held = 0;
  bool waiting = false;
  unsigned long long ticket = 0;  // the order jobs started in: the oldest never yields
};

namespace {

// `used` is the sum of `held` over the registered jobs, so Add and Release change both together
// under the mutex. A total of SIZE_MAX means no practical limit until one is set.
struct Budget {
  std::mutex mutex;
  std::condition_variable changed;
  size_t total = SIZE_MAX;
  size_t used = 0;
  unsigned long long tickets = 0;
  std::vector<JobMemory::State*> jobs;
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

// Charges made on a thread that has not constructed a JobMemory find null here and go uncounted,
// unless the charge is already bound to a job.
thread_local JobMemory::State* tCurrentJob = nullptr;

// Every job that holds budget waits for more: none will release any unless one yields.
bool Stalled(const Budget& b) {
  bool anyHolder = false;
  for (const JobMemory::State* job : b.jobs) {
    // A job that waits with nothing held has nothing to release, so it neither prevents a stall
    // nor counts as one.
    if (job->held == 0) continue;
    if (!job->waiting) return false;
    anyHolder = true;
  }
  return anyHolder;
}

const JobMemory::State* YoungestWaitingHolder(const Budget& b) {
  const JobMemory::State* youngest = nullptr;
  for (const JobMemory::State* job : b.jobs) {
    if (job->held > 0 && job->waiting && (youngest == nullptr || job->ticket > youngest->ticket)) {
      youngest = job;
    }
  }
  return youngest;
}

#ifndef _WIN32
// A number from a control group file: "max" (no limit) is 0.
unsigned long long ReadLimit(const std::string& path) {
  // A file that cannot be opened or is empty also gives 0, which the caller's `take` ignores.
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char text[64] = {};
  const bool got = fgets(text, sizeof text, f) != nullptr;
  fclose(f);
  if (!got || strncmp(text, "max", 3) == 0) return 0;
  return strtoull(text, nullptr, 10);
}

// The smallest memory limit of this process's control group and the groups above it.
unsigned long long CgroupLimit() {
  unsigned long long least = 0;
  auto take = [&least](unsigned long long limit) {
    // v1 writes "no limit" as a number near 2^63.
    if (limit > 0 && limit < (1ULL << 62) && (least == 0 || limit < least)) least = limit;
  };
  FILE* f = fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return 0;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = text.substr(first + 1, second - first - 1);
    std::string group = text.substr(second + 1);
    // A v2 line looks like "0::/a/b" and a v1 line like "5:memory:/a/b".
    const bool v2 = text.compare(0, 2, "0:") == 0 && controllers.empty();
    const bool v1 = controllers.find("memory") != std::string::npos;
    if (!v1 && !v2) continue;
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const char* file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    // A parent's limit binds its children too, so "/a/b" is followed by "/a" and then by the empty
    // path, the root, where the walk ends.
    for (;;) {
      take(ReadLimit(root + group + file));
      if (group.empty() || group == "/") break;
      group.resize(group.rfind('/'));
    }
  }
  fclose(f);
  return least;
}
#endif

}  // namespace

// "1.5G" gives 1.5 * 2^30 = 1610612736. K, KB and KiB all mean 1024, in either case. Text without
// a digit, with a space before the unit, or worth less than one byte is refused, and `*bytes` is
// then left untouched.
bool ParseMemorySize(const std::string& text, size_t* bytes) {
  size_t pos = 0;
  double value = 0;
  bool digits = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos++] - '0');
    digits = true;
  }
  if (pos < text.size() && text[pos] == '.') {
    for (double place = 0.1; ++pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
         place /= 10) {
      value += (text[pos] - '0') * place;
      digits = true;
    }
  }
  if (!digits) return false;
  std::string unit = text.substr(pos);
  for (char& c : unit) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  static const char* const kUnits[] = {"", "K", "M", "G", "T"};
  double scale = 0;
  for (int i = 0; i < 5; ++i) {
    const std::string u = kUnits[i];
    if (unit == u || unit == u + "B" || (i > 0 && unit == u + "IB"))
      scale = static_cast<double>(1ULL << (10 * i));
  }
  if (scale == 0 && unit == "B") scale = 1;
  if (scale == 0) return false;
  const double total = value * scale;
  if (!(total >= 1) || total > static_cast<double>(SIZE_MAX)) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

std::string MemoryText(size_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1 << 20);
  if (mib >= 1024) {
    snprintf(text, sizeof text, "%.1f GiB", mib / 1024);
  } else if (mib >= 10 || mib == static_cast<double>(static_cast<long long>(mib))) {
    snprintf(text, sizeof text, "%.0f MiB", mib);
  } else {
    snprintf(text, sizeof text, "%.1f MiB", mib);
  }
  return text;
}

std::string BudgetExceeded::Message() const {
  return "needs " + MemoryText(needed_) + " of memory, more than --max-memory (" +
         MemoryText(budget_) + "): raise --max-memory to scale it";
}

void SetMemoryBudget(size_t bytes) { TheBudget().total = bytes; }

size_t MemoryBudget() { return TheBudget().total; }

// Takes half of the smallest limit found: 16 GiB of physical memory under a 6 GiB control group
// gives 3 GiB, with the control group as the basis. On a tie the limit looked up first is named.
size_t DefaultMemoryBudget(std::string* basis) {
  unsigned long long limit = 0;
  std::string what;
  auto take = [&](unsigned long long bytes, const char* name) {
    if (bytes > 0 && (limit == 0 || bytes < limit)) {
      limit = bytes;
      what = name;
    }
  };
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    take(status.ullTotalPhys, "the physical memory");
    take(status.ullTotalVirtual, "the address space");
  }
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    take(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize),
         "the physical memory");
  }
  take(CgroupLimit(), "the control group's limit");
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    take(rl.rlim_cur, "RLIMIT_AS");
  }
  if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    take(rl.rlim_cur, "RLIMIT_DATA");
  }
  if (sizeof(void*) == 4) take(3ULL << 30, "the address space");
#endif
  if (limit == 0) limit = 1ULL << 30;
  if (basis != nullptr) *basis = what.empty() ? std::string("a guess") : what;
  const unsigned long long half = limit / 2;
  return half > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(half);
}

JobMemory::JobMemory() : state_(new State) {
  Budget& b = TheBudget();
  std::lock_guard<std::mutex> lock(b.mutex);
  state_->ticket = b.tickets++;
  b.jobs.push_back(state_);
  tCurrentJob = state_;
}

// Uses the ticket passed in and leaves the counter alone, so a job given an earlier ticket keeps
// that place in the age order.
JobMemory::JobMemory(unsigned long long ticket) : state_(new State) {
  Budget& b = TheBudget();
  std::lock_guard<std::mutex> lock(b.mutex);
  state_->ticket = ticket;
  b.jobs.push_back(state_);
  tCurrentJob = state_;
}

JobMemory::~JobMemory() {
  Budget& b = TheBudget();
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    // Every charge of the job has gone before it.
    b.jobs.erase(std::find(b.jobs.begin(), b.jobs.end(), state_));
  }
  b.changed.notify_all();
  if (tCurrentJob == state_) tCurrentJob = nullptr;
  delete state_;
}

// Reserves nothing: another job may take the room before the caller charges it. The test for zero
// use lets a need larger than the total through instead of waiting forever.
void JobMemory::WaitForRoom(size_t needed) {
  Budget& b = TheBudget();
  std::unique_lock<std::mutex> lock(b.mutex);
  b.changed.wait(lock, [&b, needed] { return b.total - b.used >= needed || b.used == 0; });
}

// The bytes only change owner, so the budget's counts stay as they are. Emptying the source keeps
// them from being released twice.
MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept : job_(other.job_), bytes_(other.bytes_) {
  other.job_ = nullptr;
  other.bytes_ = 0;
}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
  if (this != &other) {
    Release();
    job_ = other.job_;
    bytes_ = other.bytes_;
    other.job_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void MemoryCharge::Add(size_t bytes) {
  if (bytes == 0) return;
  if (job_ == nullptr) job_ = tCurrentJob;
  if (job_ == nullptr) return;  // not in a job: not counted
  Budget& b = TheBudget();
  std::unique_lock<std::mutex> lock(b.mutex);
  // Refuses what could not fit even if every other job released everything: with a total of 100
  // and 60 held, 50 more throws with 110 needed, while 40 more may wait. The min keeps the
  // subtraction from wrapping.
  if (bytes > b.total - std::min(b.total, job_->held)) {
    const size_t needed = job_->held > SIZE_MAX - bytes ? SIZE_MAX : job_->held + bytes;
    throw BudgetExceeded(needed, b.total);
  }
  bool told = false;
  while (bytes > b.total - b.used) {
    // Set before the stall check, so that this job counts among the waiting ones.
    job_->waiting = true;
    // With a total of 100, an older job holding 50 and a younger one holding 40 that each ask for
    // 20 are stalled. The younger yields, and once its 40 are released the older goes on.
    if (Stalled(b) && YoungestWaitingHolder(b) == job_) {
      job_->waiting = false;
      throw BudgetYield(job_->held + bytes);
    }
    // Once: the others see whether the run is now stalled.
    if (!told) b.changed.notify_all();
    // Notifying on every pass would have the waiters wake one another endlessly.
    told = true;
    b.changed.wait(lock);
  }
  job_->waiting = false;
  b.used += bytes;
  job_->held += bytes;
  bytes_ += bytes;
}

// Keeps `job_`, so a later Add charges the same job whichever thread it runs on. Calling it again
// does nothing, as `bytes_` is then 0.
void MemoryCharge::Release() {
  if (job_ == nullptr || bytes_ == 0) {
    bytes_ = 0;
    return;
  }
  Budget& b = TheBudget();
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    b.used -= bytes_;
    job_->held -= bytes_;
  }
  b.changed.notify_all();
  bytes_ = 0;
}

}  // namespace kscale
