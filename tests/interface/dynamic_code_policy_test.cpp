// Windows' Arbitrary Code Guard for real: once the process prohibits dynamic code, every
// change to executable memory fails with ERROR_DYNAMIC_CODE_BLOCKED, and the library must
// scale without code. The policy cannot be lifted again, so this runs in a process of its
// own. Where the system has no such policy (Wine does not implement it), the test says so
// and skips; the hook's injected refusal covers the path there.
#include <gtest/gtest.h>
#include <windows.h>

#include "interface/plane_test.h"

using namespace kaldrix;

namespace {

using plane_test::Geometry;

TEST(DynamicCodePolicy, ProhibitedDynamicCodeScalesWithoutCode) {
  typedef BOOL(WINAPI * SetPolicyFn)(int policy, void* buffer, SIZE_T length);
  const SetPolicyFn set = reinterpret_cast<SetPolicyFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetProcessMitigationPolicy")));
  if (!set) GTEST_SKIP() << "no SetProcessMitigationPolicy on this system";
  const int kProcessDynamicCodePolicy = 2;
  DWORD flags = 1;  // ProhibitDynamicCode
  if (!set(kProcessDynamicCodePolicy, &flags, sizeof flags)) {
    GTEST_SKIP() << "ProcessDynamicCodePolicy could not be set (error " << GetLastError() << ")";
  }
  // The policy must be in force: a page may not become executable.
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  DWORD old;
  if (VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old)) {
    VirtualFree(page, 0, MEM_RELEASE);
    GTEST_SKIP() << "the policy was accepted but executable memory is not refused";
  }
  EXPECT_EQ(GetLastError(), 1655u);  // ERROR_DYNAMIC_CODE_BLOCKED
  VirtualFree(page, 0, MEM_RELEASE);

  const Geometry g[3] = {{37, 19, 50, 25}, {3, 90, 70, 2}, {15, 4, 4000, 3}};
  ScalerContext* context = ScalerCreate();
  TestImage images(g, 1);
  ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), 3);
  EXPECT_EQ(context->withoutCode, 1u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(images.Scaled(k)) << k;
  ScalerDestroy(context);
}

}  // namespace
