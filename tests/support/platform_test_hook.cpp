#include "support/platform_test_hook.h"

#include <algorithm>
#include <set>

namespace {

struct HookState {
  bool active = false;
  int failAt = 0;  // 1-based index among failable calls; 0: none
  int failable = 0;
  std::set<PlatformCallKind> failEvery;
  std::vector<PlatformCall> calls;
  std::set<const void*> live;
};

thread_local HookState state;

bool Failable(PlatformCallKind kind) { return kind != kHeapRelease && kind != kCodeRelease; }

}  // namespace

bool PlatformHookShouldFail(PlatformCallKind kind) {
  if (!state.active || !Failable(kind)) return false;
  ++state.failable;
  return state.failable == state.failAt || state.failEvery.count(kind) != 0;
}

void PlatformHookRecord(PlatformCallKind kind, uint32_t bytes, const void* block, bool failed) {
  if (!state.active) return;
  state.calls.push_back(PlatformCall{kind, bytes, block, failed});
  if ((kind == kHeapAllocate || kind == kCodeAllocate) && !failed) state.live.insert(block);
  if (kind == kHeapRelease || kind == kCodeRelease) state.live.erase(block);
}

PlatformCallLog::PlatformCallLog() {
  state = HookState{};
  state.active = true;
}
PlatformCallLog::~PlatformCallLog() { state = HookState{}; }

void PlatformCallLog::FailNth(int n) { state.failAt = state.failable + n; }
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
