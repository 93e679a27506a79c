#include "halvex/threadtools/priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <mutex>

#include "halvex/log.h"
#include "halvex/sdl_dynamic.h"
#include "halvex/threadtools/locks.h"
#include "scope_exit.h"

namespace {

constexpr int k_nLowestPriority = -15;
constexpr int k_nHighestPriority = 15;

constexpr int k_nSdlPriorityLow = 0;
constexpr int k_nSdlPriorityNormal = 1;
constexpr int k_nSdlPriorityHigh = 2;

// Serialises the preparation and the SDL2 attempt. Taken before sInitMutex.
constinit std::mutex g_mutex;

void* Printable(ThreadHandle_t hThread) {
    return reinterpret_cast<void*>(hThread);
}

// Makes the calling thread one that RealtimeKit, which SDL2 may ask, is willing to promote.
bool ThreadInitSchedulerForRtkit() {
    static CThreadMutex sInitMutex;
    static thread_local bool sbThreadSchedInitialized = false;

    sInitMutex.Lock();
    const halvex::CScopeExit unlock([] { sInitMutex.Unlock(); });
    if (sbThreadSchedInitialized) return true;

    rlimit limit = {};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        Log("Failed to init scheduler: failed to get rlimit\n");
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        Log("Failed to init scheduler: failed to set rlimit\n");
        return false;
    }

    const int nPolicy = sched_getscheduler(0);
    sched_param parameters = {};
    int nResult = sched_getparam(0, &parameters);
    if (nResult == 0) nResult = sched_setscheduler(0, nPolicy | SCHED_RESET_ON_FORK, &parameters);
    if (nResult != 0) {
        Log(k_ELogLevelError, "Failed to init scheduler: failed to get sched params %d\n", nResult);
        return false;
    }

    sbThreadSchedInitialized = true;
    return true;
}

int ToSdlPriority(int nPriority) {
    if (nPriority == 0) return k_nSdlPriorityNormal;
    return nPriority > 0 ? k_nSdlPriorityHigh : k_nSdlPriorityLow;
}

bool SetThroughSdl(ThreadHandle_t hThread, int nPriority) {
    const std::scoped_lock lock(g_mutex);
    if (!ThreadInitSchedulerForRtkit()) {
        Log(k_ELogLevelError, "Failed to set thread priority: scheduler init failed\n");
        return false;
    }
    if (hThread != ThreadGetCurrentHandle()) {
        Log(k_ELogLevelError, "Failed to set thread priority: foreign thread unsupported\n");
        return false;
    }

    const CSDLDynamic& sdl = *SDLDynamic();
    const int nResult = sdl.m_pfnSDL_SetThreadPriority
                            ? sdl.m_pfnSDL_SetThreadPriority(ToSdlPriority(nPriority))
                            : -1;
    if (nResult != 0) {
        Log(k_ELogLevelError, "Failed to set thread %p priority: set failed for %d: %d: %s\n",
            Printable(hThread), nPriority, nResult,
            sdl.m_pfnSDL_GetError ? sdl.m_pfnSDL_GetError() : "Unknown error");
    }
    return nResult == 0;
}

bool SetThroughScheduler(ThreadHandle_t hThread, int nPriority) {
    const int nPolicy = nPriority > 0 ? SCHED_RR : SCHED_OTHER;
    sched_param parameters = {};
    if (nPriority > 0) parameters.sched_priority = sched_get_priority_max(nPolicy);
    if (nPriority < 0) parameters.sched_priority = sched_get_priority_min(nPolicy);

    int nError = pthread_setschedparam(hThread, nPolicy, &parameters);
    if (nError == EPERM) {
        // Only a privileged caller may clear the flag that the preparation has set.
        nError = pthread_setschedparam(hThread, nPolicy | SCHED_RESET_ON_FORK, &parameters);
    }
    if (nError != 0) {
        Log(k_ELogLevelError, "Failed to set thread priority: setschedparam failed %d: %d\n",
            nPriority, nError);
    }
    return nError == 0;
}

// SDL2 lowers a thread by its nice value, which the scheduler's parameters do not touch.
bool IsCallerAndLowered(ThreadHandle_t hThread) {
    return hThread == ThreadGetCurrentHandle() && getpriority(PRIO_PROCESS, 0) > 0;
}

}  // namespace

int ThreadGetPriority(ThreadHandle_t hThread) {
    if (hThread == 0) hThread = ThreadGetCurrentHandle();
    int nPolicy = 0;
    sched_param parameters = {};
    if (pthread_getschedparam(hThread, &nPolicy, &parameters) != 0) return 0;
    return parameters.sched_priority;
}

bool ThreadSetPriority(ThreadHandle_t hThread, int nPriority) {
    if (nPriority < k_nLowestPriority || nPriority > k_nHighestPriority) {
        Log(k_ELogLevelError, "Failed to set thread %p priority: invalid priority %d\n",
            Printable(hThread), nPriority);
        return false;
    }
    if (hThread == 0) hThread = ThreadGetCurrentHandle();

    if (!SetThroughSdl(hThread, nPriority)) {
        if (!SetThroughScheduler(hThread, nPriority)) return false;
        if (nPriority == 0 && IsCallerAndLowered(hThread)) return false;
    }
    Log(k_ELogLevelInfo, "Set thread %p priority to: %d\n", Printable(hThread), nPriority);
    return true;
}
