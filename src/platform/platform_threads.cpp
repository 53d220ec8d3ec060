// Thread starts and joins reported to the test hook (which the shipped modules compile away) and
// failed when a test asks, so the fall back to fewer threads is tested.
#include "platform/platform_hook.h"
#include "platform/system_threads.h"

namespace kaldrix {

ThreadHandle* ThreadStart(ThreadMain main, void* arg) {
  ThreadHandle* thread = PlatformHookFailure(kThreadStart) ? nullptr : SystemThreadStart(main, arg);
  PlatformHookRecord(kThreadStart, 0, thread, thread == nullptr);
  return thread;
}

void ThreadJoin(ThreadHandle* thread) {
  SystemThreadJoin(thread);
  PlatformHookRecord(kThreadJoin, 0, thread, false);
}

}  // namespace kaldrix
