// Control of the platform layer in test builds: record what it is asked, and make a
// chosen call fail. State is per thread, so tests on other threads are unaffected.
#pragma once

#include <vector>

#include "platform/platform_hook.h"

// Records every platform call on this thread while it lives, and can fail one of them.
class PlatformCallLog {
 public:
  PlatformCallLog();
  ~PlatformCallLog();
  PlatformCallLog(const PlatformCallLog&) = delete;
  PlatformCallLog& operator=(const PlatformCallLog&) = delete;

  // Fails the nth allocation or protection change from now on (1 is the next one). A
  // change to executable fails as `how` says (a refusal by policy, or a transient
  // failure); every other call fails as a shortage.
  void FailNth(int n, kaldrix::PlatformFailure how = kaldrix::kFailTransient);
  // Refuses every change to executable from now on, as a policy would.
  void RefuseExecutable(bool refuse = true);
  // Fails every call of this kind from now on (a change to executable as a transient
  // failure).
  void FailEvery(kaldrix::PlatformCallKind kind);
  // Allocations and protection changes seen so far: the calls that can fail.
  int failableCalls() const;
  const std::vector<kaldrix::PlatformCall>& calls() const;
  std::vector<kaldrix::PlatformCall> callsOf(kaldrix::PlatformCallKind kind) const;
  void clear();
  // Heap and code blocks allocated under this log and not yet released.
  int liveBlocks() const;
};
