// Whether this process may run generated code at all. Under a policy that refuses
// executable memory (tests/support/refuse_exec_launcher.c, or KALDRIX_TEST_REFUSE_EXEC
// through the platform hook) the library scales without code; tests that run routines
// themselves have nothing to run then and skip.
#pragma once

#include <gtest/gtest.h>

#include "dispatch/cpu_level.h"
#include "platform/platform.h"

inline bool GeneratedCodeMayRun() {
  static const bool mayRun = [] {
    uint8_t* block = kaldrix::CodeAllocate(16);
    if (!block) return true;  // no memory: let the test fail on its own
    const bool ok = kaldrix::CodeMakeExecutable(block, 16) != kaldrix::kCodeRefused;
    kaldrix::CodeRelease(block);
    return ok;
  }();
  return mayRun;
}

#define KALDRIX_SKIP_WITHOUT_CODE()                                                     \
  do {                                                                                  \
    if (!GeneratedCodeMayRun()) GTEST_SKIP() << "the system refuses executable memory"; \
  } while (0)

// The MMX level runs every plane's routine, so there a plane's code block turns executable
// on every call that prepares it, right after the preparation: the suites that follow the
// platform calls one by one run at that level. The faster levels make a block executable
// only when their row pass runs the routine for the plane's plan, which
// tests/interface/code_arming_test.cpp checks.
class RoutineLevelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { kaldrix::SetCpuLevelCap(kaldrix::kCpuMmx); }
  void TearDown() override { kaldrix::SetCpuLevelCap(kaldrix::kCpuLevelCount); }
};

#define KALDRIX_RUN_AT_ROUTINE_LEVEL()                                      \
  ::testing::Environment* const kRoutineLevelEnvironment [[maybe_unused]] = \
      ::testing::AddGlobalTestEnvironment(new RoutineLevelEnvironment)
