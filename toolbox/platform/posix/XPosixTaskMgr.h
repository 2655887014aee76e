#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTASKMGR_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTASKMGR_H

#include <pthread.h>

#include <cstddef>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VTask;

// The per-thread side of the task manager: which task the calling thread runs, the IDs of
// threads that run none, stack sizes, thread names, and threads whose join had to wait.
class XPosixTaskMgr {
public:
    static VTask* GetCurrentTask();
    // The calling thread's task ID, 0 when it runs no task.
    static int32 GetCurrentTaskID();
    static void SetCurrentTask(VTask* task, int32 taskID);
    // A thread without a task gets -1, -2, ... on its first request, and keeps it.
    static int32 GetForeignThreadID();

    // The calling thread becomes the main task's: its stack size is asked later, from any thread.
    static void SetMainTaskThread();
    // The main task's thread's stack size, or 64 KiB when the system does not tell.
    static size_t ComputeMainTaskStackSize();
    // Bytes left below the caller's frame on the calling thread's stack.
    static size_t GetCurrentFreeStackSize();
    // Records the bounds of a stack this layer allocated, so the free size needs no system call.
    static void SetCurrentThreadStackLow(char* low);

    // Gives the calling thread the name "<utf8Name>", as far as the system keeps it.
    static void SetCurrentThreadName(const char* utf8Name);

    // A task thread cannot join itself: when its last reference goes on its own thread, the
    // thread and its stack are handed here and joined and freed by the next Reap.
    static void AdoptOrphan(pthread_t thread, char* stackMapping, size_t stackMappingSize);
    static void ReapOrphans();
};

}  // namespace qarn

#endif
