/*
 * Runs events and the full mutex against real threads, checking both what each call returns and
 * whom it wakes. Most waiters are started through StartBlocked, so they are already blocked when
 * the main thread signals. The threads are joined on leaving scope, so a wake-up that gets lost
 * shows as a failed wait or a hang.
 */
#include "halvex/threadtools/sync.h"

#include <chrono>

#include "threads.h"
#include "wrapped_calls.h"

namespace {

TEST(Event, StatesOfBothKinds) {
    EXPECT_TRUE(!CThreadSyncObject());
    for (const bool bManualReset : {false, true}) {
        CThreadEvent event(bManualReset);
        ASSERT_FALSE(!event);
        EXPECT_FALSE(event.Check());

        EXPECT_TRUE(event.Set() && event.Set());
        EXPECT_TRUE(event.Check());
        // The Check above used up an auto-reset event, so this second one is true just for the
        // manual-reset kind.
        EXPECT_EQ(event.Check(), bManualReset);

        EXPECT_TRUE(event.Set() && event.Reset() && event.Reset());
        const auto before = std::chrono::system_clock::now();
        EXPECT_FALSE(event.Wait(20));
        EXPECT_GE(std::chrono::system_clock::now() - before, std::chrono::milliseconds(20));
    }
}

TEST(Event, AManualSetAdmitsEveryWaiterEvenIfResetAtOnce) {
    CThreadEvent event(true);
    // Declared after the event, so the waiters are joined before it is destroyed.
    std::vector<std::jthread> vecWaiters;
    for (const uint32_t unTimeoutMs : {30'000u, 30'000u, 30'000u, k_unWaitForever}) {
        vecWaiters.push_back(
            StartBlocked([&, unTimeoutMs] { EXPECT_TRUE(event.Wait(unTimeoutMs)); }));
    }
    event.Set();
    event.Reset();
}

TEST(Event, EachAutoSetAdmitsOneWaiter) {
    CThreadEvent event;
    std::atomic<int> nAdmitted = 0;
    std::jthread waiters[3];
    for (auto& waiter : waiters) waiter = StartBlocked([&] { nAdmitted += event.Wait(); });
    for (int nSets = 1; nSets <= 3; ++nSets) {
        event.Set();
        EXPECT_TRUE(Eventually([&] { return nAdmitted == nSets; }));
        EXPECT_FALSE(event.Check());
    }
}

TEST(Event, OnlyTheAutoResetEndlessWaitCanRunOut) {
    CThreadEvent autoReset, manualReset(true);
    std::atomic<int> nRunOuts = 0;
    const std::jthread waiter([&] {
        // The hook is thread-local and must be set on the waiting thread. Run-out 1 ends the
        // auto-reset wait, 2 and 3 have to be absorbed by the manual-reset one, and the fourth
        // answer is false, so that wait really blocks until Set.
        g_shouldWaitRunOut = [&] { return ++nRunOuts <= 3; };
        EXPECT_FALSE(autoReset.Wait(k_unWaitForever));
        EXPECT_TRUE(manualReset.Wait(k_unWaitForever));
    });
    EXPECT_TRUE(Eventually([&] { return nRunOuts > 3; }));
    manualReset.Set();
}

TEST(FullMutex, HasNoOwnerAndExcludes) {
    CThreadFullMutex mutex(/*bInitialOwner=*/true);
    EXPECT_TRUE(mutex.IsCreator());
    EXPECT_FALSE(mutex.Wait(0));
    // The release comes from a thread that never acquired the mutex, and the second finds it
    // already free. The unsynchronized count below would suffer if that let two threads in.
    std::thread([&] { EXPECT_TRUE(mutex.Release() && mutex.Release()); }).join();

    int nTotal = 0;
    RunTogether(4, [&](int) {
        for (int i = 0; i < 5000; ++i) {
            ASSERT_TRUE(mutex.Wait());
            ++nTotal;
            mutex.Release();
        }
    });
    EXPECT_EQ(nTotal, 20'000);
}

}  // namespace
