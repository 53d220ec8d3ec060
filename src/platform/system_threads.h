// What each operating system provides under the thread layer: the calls themselves, with
// no test hook. platform_threads.cpp adds the hook once for every system.
#pragma once

#include "platform/threads.h"

namespace kaldrix {

ThreadHandle* SystemThreadStart(ThreadMain main, void* arg);
void SystemThreadJoin(ThreadHandle* thread);

}  // namespace kaldrix
