#include "support/platform_test_hook.h"

#include <stdlib.h>

#include <algorithm>
#include <set>

using namespace kaldrix;

namespace {

struct HookState {
  bool active = false;
  int failAt = 0;  // 1-based index among failable calls; 0: none
  PlatformFailure failAs = kFailTransient;
  bool refuseExecutable = false;
  int failable = 0;
  std::set<PlatformCallKind> failEvery;
  std::vector<PlatformCall> calls;
  std::set<const void*> live;
};

thread_local HookState state;

bool Failable(PlatformCallKind kind) {
  return kind != kHeapRelease && kind != kCodeRelease && kind != kThreadJoin;
}

// KALDRIX_TEST_REFUSE_EXEC=1 refuses every change to executable in the whole process, as
// a system with a no-dynamic-code policy would: the suites then run on the no-code path
// where no real policy can be set (Windows under Wine).
bool RefusedByEnvironment() {
  static const bool refused = [] {
    const char* v = getenv("KALDRIX_TEST_REFUSE_EXEC");
    return v && v[0] && v[0] != '0';
  }();
  return refused;
}

}  // namespace

// The library's hook functions, which its test build declares in its own namespace.
namespace kaldrix {

PlatformFailure PlatformHookFailure(PlatformCallKind kind) {
  if (kind == kCodeMakeExecutable && RefusedByEnvironment()) return kFailRefused;
  if (!state.active || !Failable(kind)) return kNoFailure;
  ++state.failable;
  if (state.failable == state.failAt) {
    return kind == kCodeMakeExecutable ? state.failAs : kFailTransient;
  }
  if (state.failEvery.count(kind) != 0) return kFailTransient;
  if (kind == kCodeMakeExecutable && state.refuseExecutable) return kFailRefused;
  return kNoFailure;
}

void PlatformHookRecord(PlatformCallKind kind, uint32_t bytes, const void* block, bool failed) {
  if (!state.active) return;
  state.calls.push_back(PlatformCall{kind, bytes, block, failed});
  if ((kind == kHeapAllocate || kind == kCodeAllocate) && !failed) state.live.insert(block);
  if (kind == kHeapRelease || kind == kCodeRelease) state.live.erase(block);
}

}  // namespace kaldrix

PlatformCallLog::PlatformCallLog() {
  state = HookState{};
  state.active = true;
}
PlatformCallLog::~PlatformCallLog() { state = HookState{}; }

void PlatformCallLog::FailNth(int n, PlatformFailure how) {
  state.failAt = state.failable + n;
  state.failAs = how;
}
void PlatformCallLog::RefuseExecutable(bool refuse) { state.refuseExecutable = refuse; }
void PlatformCallLog::FailEvery(PlatformCallKind kind) { state.failEvery.insert(kind); }
int PlatformCallLog::failableCalls() const { return state.failable; }
const std::vector<PlatformCall>& PlatformCallLog::calls() const { return state.calls; }

std::vector<PlatformCall> PlatformCallLog::callsOf(PlatformCallKind kind) const {
  std::vector<PlatformCall> out;
  std::copy_if(state.calls.begin(), state.calls.end(), std::back_inserter(out),
               [kind](const PlatformCall& c) { return c.kind == kind; });
  return out;
}

void PlatformCallLog::clear() { state.calls.clear(); }
int PlatformCallLog::liveBlocks() const { return static_cast<int>(state.live.size()); }
