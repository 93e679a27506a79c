#include "halvex/threadtools/process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "halvex/assertion.h"
#include "internal.h"
#include "process_scan.h"

namespace {

constexpr uint32_t k_unPriorityAssertionLine = 1256;

// What setting each class applies, which is also the lowest nice value that reads as that class.
constexpr int k_NiceOfClass[] = {15, 8, 0, -10, -20};
constexpr uint32_t k_unNormalClass = 2;
constexpr uint32_t k_unHighestClass = std::size(k_NiceOfClass) - 1;

// The override; 0 = none.
constinit std::atomic<ProcessId_t> force_pid_val = 0;

}  // namespace

ProcessId_t ThreadGetCurrentProcessHandle() {
    return getpid();
}

ProcessId_t ThreadGetCurrentProcessId() {
    const ProcessId_t forced = force_pid_val;
    return forced != 0 ? forced : getpid();
}

ProcessId_t ThreadGetProcessParentID() {
    return getppid();
}

bool ThreadOverrideCurrentProcessId(ProcessId_t id) {
    force_pid_val = id;
    return true;
}

ProcessId_t ThreadOpenProcess(ProcessId_t id) {
    return id;
}

bool ThreadCloseProcess(ProcessId_t id) {
    ThreadGetProcessExitCode(id, nullptr);
    return id > 0;
}

bool ThreadIsProcessActive(ProcessId_t id) {
    return id > 0 && halvex::ProcessExists(id);
}

bool ThreadTerminateProcessCode(ProcessId_t id) {
    return id > 0 && kill(id, SIGTERM) == 0;
}

bool ThreadGetProcessExitCode(ProcessId_t id, int32_t* pnStatus) {
    return id > 0 && waitpid(id, pnStatus, WNOHANG) == id;
}

bool ThreadWaitForProcessExit(ProcessId_t id, uint32_t unTimeoutMs) {
    if (id <= 0) return false;
    for (uint32_t unLeftMs = unTimeoutMs; halvex::ProcessExists(id);) {
        if (unLeftMs == 0) return false;
        const uint32_t unSleepMs = unLeftMs >= 10 ? 10 : 1;
        halvex::SleepMilliseconds(unSleepMs);
        unLeftMs -= unSleepMs;
    }
    return true;
}

uint32_t ThreadGetProcessPriority(ProcessId_t id) {
    errno = 0;  // -1 is a nice value as well as the sign of failure
    const int nNice = getpriority(PRIO_PROCESS, id);
    if (nNice == -1 && errno != 0) return k_unNormalClass;

    uint32_t unClass = 0;
    while (unClass < k_unHighestClass && nNice < k_NiceOfClass[unClass]) ++unClass;
    return unClass;
}

bool ThreadSetProcessPriority(ProcessId_t id, uint32_t unClass) {
    if (unClass > k_unHighestClass) {
        CAssert::GetInstance()->AssertMsgImpl(__FILE__, k_unPriorityAssertionLine, false, 1,
                                              "Unknown priority class!\n");
        return false;
    }
    return setpriority(PRIO_PROCESS, id, k_NiceOfClass[unClass]) == 0;
}

int32_t ThreadGetProcessListInfo(int32_t nCapacity, ProcessListEntry_t* pEntries) {
    halvex::CProcessScan scan;
    int32_t nCount = 0;
    for (; const auto process = scan.Next(); ++nCount) {
        if (nCount < nCapacity) pEntries[nCount] = *process;
    }
    return scan.Failed() ? -1 : nCount;
}
