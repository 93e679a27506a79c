/*
 * Starts, names, suspends and identifies threads on top of pthreads and Linux system calls, and
 * supplies sleeping, spinning, one-time gates and thread-local slots. Ids are the kernel's thread
 * ids, cached per thread, while handles are pthread_t values. The thread that runs static
 * initialisation counts as the main one until another declares itself. Suspension works through
 * two signal handlers that share a count in thread-local storage.
 */
#include "halvex/threadtools/basics.h"

#include <emmintrin.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "halvex/assertion.h"
#include "halvex/log.h"
#include "halvex/strtools_public.h"
#include "internal.h"

// The priority has these built before, and destroyed after, the statics of the library's users.
[[gnu::init_priority(101)]] static std::atomic<ThreadId_t> g_ThreadMainThreadID{InitMainThread()};
[[gnu::init_priority(101)]] CThreadLocalPtr<CThread> g_pCurThread;
[[gnu::init_priority(101)]] static CThreadLocalInt<long> g_nCurThreadSuspendCount;

namespace {

constexpr uint32_t k_unTidAssertionLine = 330;

constexpr int32_t k_nGateNotStarted = 0;
constexpr int32_t k_nGateUnderWay = -1;
constexpr int32_t k_nGateDone = 1;

struct SimpleThreadStart_t {
    ThreadFunc_t pfnThread;
    void* pArgument;
    ThreadId_t* pId;
};

// The new thread owns the record and frees it before the thread's function runs, so it is released
// even if that function never returns. The id is published first, as the creator may be waiting
// for it.
void* ThreadProcConvert(void* pRecord) {
    const SimpleThreadStart_t start = *static_cast<SimpleThreadStart_t*>(pRecord);
    delete static_cast<SimpleThreadStart_t*>(pRecord);

    if (start.pId) std::atomic_ref(*start.pId).store(ThreadGetCurrentId());
    return reinterpret_cast<void*>(uintptr_t{start.pfnThread(start.pArgument)});
}

// Checks up to 100,000 times with at least 100 microseconds between checks, so giving up takes ten
// seconds or more.
bool WaitForThreadId(ThreadId_t* pId) {
    for (int nCountdown = 99'999; nCountdown >= 0; --nCountdown) {
        if (std::atomic_ref(*pId).load() != 0) return nCountdown != 0;
        usleep(100);
    }
    return false;
}

}  // namespace

ThreadId_t ThreadGetCurrentId() {
    static thread_local ThreadId_t s_selftid = 0;
    // No thread has the id 0, so it marks an empty cache. A forked child inherits the filled cache
    // of its parent's thread, which is what VerifyTidIntegrity detects by asking the kernel again.
    if (s_selftid == 0) s_selftid = gettid();
    return s_selftid;
}

ThreadId_t ThreadGetCurrentRunningRef() {
    return ThreadGetCurrentId();
}

ThreadHandle_t ThreadGetCurrentHandle() {
    return pthread_self();
}

void VerifyTidIntegrity() {
    const ThreadId_t realId = gettid();
    if (realId == ThreadGetCurrentId()) return;
    CAssert::GetInstance()->AssertMsgImpl(
        __FILE__, k_unTidAssertionLine, true, 2,
        "VerifyTidIntegrity failed for thread %d. "
        "Most likely this process was forked after calling ThreadGetCurrentId.",
        realId);
}

bool ThreadInMainThread() {
    return ThreadGetCurrentId() == g_ThreadMainThreadID;
}

void DeclareCurrentThreadIsMainThread() {
    g_ThreadMainThreadID = ThreadGetCurrentId();
}

ThreadId_t InitMainThread() {
    return ThreadGetCurrentId();
}

void ThreadSetDebugName(const char* pszName) {
    if (!pszName) return;
    // Linux takes 15 characters and a terminator, and pthread_setname_np refuses a longer name
    // instead of cutting it.
    char szName[16];
    strcpy_safe(szName, sizeof szName, pszName);
    pthread_setname_np(pthread_self(), szName);
}

void ThreadSetDescription(const char*) {}

void ThreadYield() {
    sched_yield();
}

void ThreadSleep(uint64_t ulMilliseconds) {
    if (ulMilliseconds == 0) {
        ThreadYield();
    } else {
        halvex::SleepMilliseconds(ulMilliseconds);
    }
}

int32_t ThreadSpinWaitForValue(const int32_t* pnWord, int32_t nWanted) {
    // std::atomic_ref cannot refer to a const word, even to read it.
    const std::atomic_ref word(*const_cast<int32_t*>(pnWord));
    for (uint32_t unPass = 1; word.load() != nWanted; ++unPass) {
        _mm_pause();
        // The sleep on every 512th pass keeps a long wait from occupying a processor.
        if (unPass % 512 == 0) usleep(500);
    }
    return nWanted;
}

// True goes to the one caller that moves the gate from 0 to -1. It must do the work and then set
// the gate to 1, because the others wait here for that value before they get false.
bool ThreadImplOneTimeInit(int32_t* pnGate) {
    int32_t nExpected = k_nGateNotStarted;
    if (std::atomic_ref(*pnGate).compare_exchange_strong(nExpected, k_nGateUnderWay)) return true;
    ThreadSpinWaitForValue(pnGate, k_nGateDone);
    return false;
}

ThreadHandle_t CreateSimpleThread(ThreadFunc_t pfnThread, void* pArgument, ThreadId_t* pId,
                                  uint32_t /*unStackSize*/) {
    // WaitForThreadId takes any value but 0 for the new id, so an old one must be gone before the
    // thread starts.
    if (pId) *pId = 0;

    auto* pRecord = new SimpleThreadStart_t{pfnThread, pArgument, pId};
    ThreadHandle_t hThread = 0;
    if (pthread_create(&hThread, nullptr, ThreadProcConvert, pRecord) != 0) {
        // No thread was started, so the record still belongs to this function.
        delete pRecord;
        return 0;
    }

    if (pId && !WaitForThreadId(pId)) {
        pthread_detach(hThread);  // without the handle, nobody could join it
        return 0;
    }
    return hThread;
}

bool ReleaseThreadHandle(ThreadHandle_t) {
    return true;
}

bool ThreadIsThreadRunning(ThreadId_t id) {
    // Signal 0 delivers nothing and just tells whether this process has such a thread.
    return tgkill(getpid(), static_cast<pid_t>(id), 0) == 0;
}

bool ThreadTerminate(ThreadHandle_t hThread) {
    return hThread != 0 && pthread_cancel(hThread) == 0;
}

bool ThreadSetAffinity(ThreadId_t id, uint64_t ulMask, int* pnError) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int nCpu = 0; nCpu < 64; ++nCpu) {
        // Bit n stands for processor n: a mask of 5 allows processors 0 and 2.
        if ((ulMask >> nCpu) & 1) CPU_SET(nCpu, &cpus);
    }

    const bool bBound = sched_setaffinity(static_cast<pid_t>(id), sizeof cpus, &cpus) == 0;
    if (pnError) *pnError = errno;
    return bBound;
}

// Holds the thread inside the handler until its count is back to 0. ThreadResumeSignal interrupts
// the sleep on the same thread and lowers the count, so two suspensions need two resumptions.
void ThreadSuspendSignal(int) {
    const halvex::CErrnoKeeper errnoKeeper;
    const long nCount = g_nCurThreadSuspendCount.Get() + 1;
    g_nCurThreadSuspendCount.Set(nCount);
    if (nCount > 1) return;  // the handler that this one interrupted does the waiting

    do {
        usleep(5000);
    } while (g_nCurThreadSuspendCount.Get() > 0);
}

void ThreadResumeSignal(int) {
    const halvex::CErrnoKeeper errnoKeeper;
    const long nCount = g_nCurThreadSuspendCount.Get();
    // A resumption without a suspension is dropped; a negative count would cancel a later
    // suspension.
    if (nCount > 0) g_nCurThreadSuspendCount.Set(nCount - 1);
}

CThreadLocalBase::CThreadLocalBase() {
    // If the system has no key left, m_key stays empty: Get then returns null and Set does
    // nothing.
    if (pthread_key_t key; pthread_key_create(&key, nullptr) == 0) {
        m_key = key;
    } else {
        Log("Out of thread local storage!\n");
    }
}

CThreadLocalBase::~CThreadLocalBase() {
    if (m_key) pthread_key_delete(*m_key);
}

void* CThreadLocalBase::Get() const {
    return m_key ? pthread_getspecific(*m_key) : nullptr;
}

void CThreadLocalBase::Set(void* pValue) {
    if (m_key) pthread_setspecific(*m_key, pValue);
}
