/*
 * Exercises the basic thread functions: ids, names, sleeping, creation and termination, affinity,
 * one-time initialisation, suspension and thread-local slots. Tests that would leave a mark on the
 * process, such as a moved main thread or used-up keys, run in a child process, and those that
 * change only the calling thread use a short-lived thread. Hooks stand in for the sleeping calls,
 * so durations and the arrival of signals are checked without real waiting.
 */
#include "halvex/threadtools/basics.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <latch>
#include <thread>

#include "log_capture.h"
#include "test_support.h"
#include "threads.h"
#include "wrapped_calls.h"

using testing::ElementsAre;

namespace {

TEST(ThreadBasics, AForkIsReportedAndNotRepaired) {
    CLogCapture log;
    const ThreadId_t parentId = ThreadGetCurrentId();
    EXPECT_EQ(parentId, ThreadId_t(gettid()));
    VerifyTidIntegrity();
    InChild([&] {
        VerifyTidIntegrity();
        EXPECT_THAT(log.Take(), ElementsAre(testing::MatchesRegex(
                                    "1 ASSERT: \"VerifyTidIntegrity failed for thread " +
                                    std::to_string(gettid()) +
                                    "\\. Most .* at .*common/halvex/src/threadtools.*:330\\.\n")));
        // The id is remembered from before the fork, so the child still gets its parent's id
        // although gettid() differs.
        EXPECT_EQ(ThreadGetCurrentId(), parentId);
    });
}

TEST(ThreadBasics, TheMainThreadCanMove) {
    InChild([] {
        EXPECT_TRUE(ThreadInMainThread());
        std::thread([] {
            EXPECT_FALSE(ThreadInMainThread());
            DeclareCurrentThreadIsMainThread();
            EXPECT_TRUE(ThreadInMainThread());
        }).join();
        EXPECT_FALSE(ThreadInMainThread());
    });
}

TEST(ThreadBasics, DebugNameIsCut) {
    std::thread([] {
        ThreadSetDebugName("0123456789abcdefghij");
        // A null name leaves the earlier one in place. That one is cut to 15 characters, as Linux
        // allows 16 bytes with the NUL.
        ThreadSetDebugName(nullptr);
        char szName[16];
        pthread_getname_np(pthread_self(), szName, sizeof szName);
        EXPECT_STREQ(szName, "0123456789abcde");
    }).join();
}

TEST(ThreadBasics, SleepStopsAtItsMaximum) {
    const auto vecSleeps = SleepsOf([] {
        // Zero does not sleep at all, hence three results for four inputs. 4,294,968 ms would be
        // 4,294,968,000 us, more than 32 bits hold, so the sleep stops at 4,294,967 whole
        // milliseconds.
        for (const uint64_t ulMs : {0ul, 7ul, 4'294'968ul, UINT64_MAX}) ThreadSleep(ulMs);
    });
    EXPECT_THAT(vecSleeps, ElementsAre(7000, 4'294'967'000, 4'294'967'000));
}

TEST(ThreadBasics, ASimpleThreadReportsItsIdAndItsResult) {
    std::latch release(1);
    const ThreadFunc_t pfnBody = [](void* pRelease) -> uint32_t {
        // Holds the thread alive until the test has seen it running.
        static_cast<std::latch*>(pRelease)->wait();
        return gettid();
    };
    ThreadId_t id = 0;
    const ThreadHandle_t hThread = CreateSimpleThread(pfnBody, &release, &id);
    ASSERT_NE(hThread, 0u);
    EXPECT_TRUE(ThreadIsThreadRunning(id));

    release.count_down();
    void* pResult = nullptr;
    pthread_join(hThread, &pResult);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pResult), id);
    // The kernel may list the id for a moment after the join, so this polls.
    EXPECT_TRUE(Eventually([&] { return !ThreadIsThreadRunning(id); }));

    InChild([&] {
        RefuseNewThreads();
        EXPECT_EQ(CreateSimpleThread(pfnBody, &release, &id), 0u);
        // id still held the first thread's value, so a failed creation has to clear it.
        EXPECT_EQ(id, 0u);
    });
}

TEST(ThreadBasics, TerminateCancels) {
    EXPECT_FALSE(ThreadTerminate(0));

    const ThreadHandle_t hThread = CreateSimpleThread(
        [](void*) -> uint32_t {
            // Cancellation is deferred by default and takes effect only at a cancellation point;
            // an empty loop would never end.
            for (;;) pthread_testcancel();
        },
        nullptr);
    EXPECT_TRUE(ThreadTerminate(hThread));
    void* pResult = nullptr;
    pthread_join(hThread, &pResult);
    EXPECT_EQ(pResult, PTHREAD_CANCELED);
}

TEST(ThreadBasics, Affinity) {
    std::thread([] {
        int nError = 0;
        EXPECT_FALSE(ThreadSetAffinity(0, 0, &nError));
        EXPECT_EQ(nError, EINVAL);

        // The CPU in use now is one the thread is allowed on, so a mask with just its bit has to
        // be accepted.
        const int nCpu = sched_getcpu();
        if (nCpu >= 64) GTEST_SKIP() << "running on a CPU that the mask cannot name";
        EXPECT_TRUE(ThreadSetAffinity(ThreadGetCurrentId(), uint64_t{1} << nCpu));
        cpu_set_t cpus;
        sched_getaffinity(0, sizeof cpus, &cpus);
        EXPECT_EQ(CPU_COUNT(&cpus), 1);
        EXPECT_TRUE(CPU_ISSET(nCpu, &cpus));
    }).join();
}

TEST(ThreadBasics, OneCallerPassesTheGateAndTheOthersWaitForIt) {
    int32_t nGate = 0;
    EXPECT_TRUE(ThreadImplOneTimeInit(&nGate));
    bool bInitialised = false;
    const std::jthread latecomer = StartBlocked([&] {
        EXPECT_FALSE(ThreadImplOneTimeInit(&nGate));
        EXPECT_TRUE(bInitialised);
    });
    bInitialised = true;
    // The first caller opens the gate itself by storing 1. bInitialised is a plain bool, so it
    // must be written before this store, which is what lets the latecomer go on and read it.
    std::atomic_ref(nGate).store(1);
    EXPECT_FALSE(ThreadImplOneTimeInit(&nGate));
}

TEST(ThreadBasics, SuspensionsNestAndKeepErrno) {
    // The signals arrive where a parked thread takes them: in its sleeps.
    int nSleeps = 0;
    // Sleep 1 nests a second suspension. The resume in sleep 2 ends only one of the two, sleep 3
    // passes without a signal, and the resume in sleep 4 frees the thread. Each sleep also spoils
    // errno, which must be EDOM again at the end.
    g_onSleep = [&](useconds_t) {
        ++nSleeps;
        if (nSleeps == 1) ThreadSuspendSignal(SIGUSR1);
        if (nSleeps == 2 || nSleeps == 4) ThreadResumeSignal(SIGUSR2);
        errno = EINTR;
    };
    errno = EDOM;
    ThreadResumeSignal(SIGUSR2);  // earns no credit
    ThreadSuspendSignal(SIGUSR1);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(nSleeps, 4);
    // The hook refers to a local variable, so it must not outlive the test.
    g_onSleep = nullptr;
}

TEST(ThreadLocal, EachThreadHasItsOwnValue) {
    CThreadLocalInt<int64_t> slot;
    slot.Set(INT64_MIN);
    std::thread([&] {
        EXPECT_EQ(slot.Get(), 0);
        slot.Set(5);
    }).join();
    EXPECT_EQ(slot.Get(), INT64_MIN);
}

TEST(ThreadLocal, ASlotWithoutAKeyTouchesNoOtherSlot) {
    InChild([] {
        CLogCapture log;
        std::deque<CThreadLocalInt<int64_t>> slots;
        std::vector<std::string> vecLines;
        while ((vecLines = log.Take()).empty()) slots.emplace_back();
        EXPECT_THAT(vecLines, ElementsAre("3 Out of thread local storage!\n"));

        // Key 0 is a valid key that belongs to somebody else. A slot that failed to get a key must
        // not fall back on it.
        void* const pFirstValue = pthread_getspecific(0);
        slots.back().Set(5);
        EXPECT_EQ(slots.back().Get(), 0);
        EXPECT_EQ(pthread_getspecific(0), pFirstValue);

        // All keys are in use. If destroying the slot without a key deleted one, the creation
        // below would succeed.
        slots.pop_back();
        pthread_key_t key;
        EXPECT_EQ(pthread_key_create(&key, nullptr), EAGAIN) << "a key was deleted";
    });
}

}  // namespace
