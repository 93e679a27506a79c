/*
 * Checks the results of the interlocked functions and the behaviour of the mutex, the spin lock
 * and the two read-write locks. Plain counters changed under a lock show whether it excludes,
 * since lost updates would make the totals fall short. The harder tests bring threads into a known
 * blocked state first, then release or terminate them in a chosen order. Many failures would show
 * as a hang and not as a failed expectation.
 */
#include "halvex/threadtools/locks.h"

#include "halvex/threadtools/interlocked.h"
#include "threads.h"
#include "wrapped_calls.h"

namespace {

TEST(Interlocked, ResultsOn32Bits) {
    int32_t n = INT32_MAX;
    // The increment wraps round. Increment and decrement return the new value here, while exchange
    // and add return the old one.
    EXPECT_EQ(ThreadInterlockedIncrement(&n), INT32_MIN);
    EXPECT_EQ(ThreadInterlockedExchange(&n, 5), INT32_MIN);
    EXPECT_EQ(ThreadInterlockedDecrement(&n), 4);
    EXPECT_EQ(ThreadInterlockedExchangeAdd(&n, 3), 4);
    // The new value comes before the expected one: n is 7, not 2, so nothing is stored.
    EXPECT_EQ(ThreadInterlockedCompareExchange(&n, 1, 2), 7);
    EXPECT_EQ(ThreadInterlockedCompareExchange(&n, 1, 7), 7);
    EXPECT_FALSE(ThreadInterlockedAssignIf(&n, 1, 2));
    EXPECT_TRUE(ThreadInterlockedAssignIf(&n, 2, 1));
    EXPECT_EQ(n, 2);
}

TEST(Interlocked, ResultsOn64BitsAndPointers) {
    constexpr int64_t k_nLarge = int64_t{1} << 40;
    int64_t n = 5;
    // Unlike the 32-bit functions, these return the value from before the change.
    EXPECT_EQ(ThreadInterlockedIncrement64(&n), 5);
    EXPECT_EQ(ThreadInterlockedDecrement64(&n), 6);
    EXPECT_EQ(ThreadInterlockedExchangeAdd64(&n, k_nLarge), 5);
    // The low 32 bits of n are 5, so a comparison that dropped the upper half would wrongly match.
    EXPECT_FALSE(ThreadInterlockedAssignIf64(&n, 0, 5));
    EXPECT_EQ(ThreadInterlockedExchange64(&n, 1), k_nLarge + 5);
    EXPECT_EQ(ThreadInterlockedCompareExchange64(&n, k_nLarge, 1), 1);
    EXPECT_TRUE(ThreadInterlockedAssignIf64(&n, 0, k_nLarge));

    void* p = nullptr;
    EXPECT_EQ(ThreadInterlockedExchangePointer(&p, &n), nullptr);
    EXPECT_FALSE(ThreadInterlockedAssignPointerIf(&p, &p, nullptr));
    EXPECT_EQ(ThreadInterlockedCompareExchangePointer(&p, &p, &n), &n);
    EXPECT_TRUE(ThreadInterlockedAssignPointerIf(&p, nullptr, &p));
}

TEST(RecursiveLocks, ExcludeUntilTheLastUnlock) {
    CThreadMutex mutex;
    CThreadSpinLock spinLock;
    int nUnderMutex = 0, nUnderSpinLock = 0;
    RunTogether(4, [&](int) {
        for (int i = 0; i < 10'000; ++i) {
            mutex.Lock();
            mutex.Lock();
            mutex.Unlock();
            // One of two locks is still held here, so the other threads must stay out although
            // Unlock has been called.
            ++nUnderMutex;
            mutex.Unlock();

            spinLock.Lock(ThreadGetCurrentId());
            spinLock.Lock(ThreadGetCurrentId());
            spinLock.Unlock();
            ++nUnderSpinLock;
            spinLock.Unlock();
        }
    });
    EXPECT_EQ(nUnderMutex, 40'000);
    EXPECT_EQ(nUnderSpinLock, 40'000);
}

template <class Lock>
class ReadWriteLock : public testing::Test {
protected:
    Lock m_lock;
};
using ReadWriteLocks = testing::Types<CThreadRWLock, CThreadSpinRWLock>;
TYPED_TEST_SUITE(ReadWriteLock, ReadWriteLocks);

TYPED_TEST(ReadWriteLock, ReadersNeverSeeHalfAWrite) {
    TypeParam& lock = this->m_lock;
    int nFirst = 0, nSecond = 0;
    RunTogether(4, [&](int) {
        for (int i = 0; i < 2000; ++i) {
            lock.LockForWrite();
            ++nFirst;
            ++nSecond;
            lock.UnlockWrite();

            lock.LockForRead();
            EXPECT_EQ(nFirst, nSecond);
            lock.UnlockRead();
        }
    });
    EXPECT_EQ(nSecond, 8000);
}

TEST(CThreadRWLock, AWriterWhoseWaitRunsOutWaitsAgain) {
    CThreadRWLock lock;
    std::atomic<int> nWaits = 0;
    std::atomic<bool> bEntered = false;
    lock.LockForRead();
    const std::jthread writer([&] {
        // Makes the first wait time out and the later ones run normally, so the writer must go
        // back to waiting while the reader is still inside.
        g_shouldWaitRunOut = [&] { return ++nWaits == 1; };
        lock.LockForWrite();
        bEntered = true;
        lock.UnlockWrite();
    });
    // Also stops when the writer gets in by mistake, so that the failure shows at once.
    EXPECT_TRUE(Eventually([&] { return nWaits == 2 || bEntered; }));
    EXPECT_FALSE(bEntered);
    lock.UnlockRead();
}

TYPED_TEST(ReadWriteLock, ReadersShareAndAWaitingWriterGoesBeforeNewOnes) {
    TypeParam& lock = this->m_lock;
    std::string sOrder;
    lock.LockForRead();
    // This thread ends without unlocking. Its read lock stays counted and is given back by the
    // test's own thread below.
    std::thread([&] { lock.LockForRead(); }).join();
    {
        const std::jthread writer = StartBlocked([&] {
            lock.LockForWrite();
            sOrder += "writer ";
            lock.UnlockWrite();
        });
        // Only readers hold the lock, yet this one blocks because a writer is already waiting.
        const std::jthread reader = StartBlocked([&] {
            lock.LockForRead();
            sOrder += "reader";
            lock.UnlockRead();
        });
        lock.UnlockRead();
        // One read lock is still held, so nobody else can be writing to sOrder.
        sOrder += "first ";
        lock.UnlockRead();
    }
    EXPECT_EQ(sOrder, "first writer reader");
}

TYPED_TEST(ReadWriteLock, TerminatedWaitersHoldNobodyUp) {
    TypeParam& lock = this->m_lock;
    lock.LockForRead();
    std::jthread writer = StartBlocked([&] { lock.LockForWrite(); });
    std::jthread doomedReader = StartBlocked([&] { lock.LockForRead(); });
    std::jthread reader = StartBlocked([&] { lock.LockForRead(); });
    // The reader goes first, while the writer still keeps it waiting. With the writer gone first,
    // it would be let in and not die as a waiter.
    for (std::jthread* pThread : {&doomedReader, &writer}) {
        EXPECT_TRUE(ThreadTerminate(pThread->native_handle()));
        pThread->join();
    }

    reader.join();  // hangs if the writer is still counted
    // Gives back the test's own read lock and the one that reader took and never released. The
    // write lock then shows that the counts are back at zero.
    lock.UnlockRead();
    lock.UnlockRead();
    lock.LockForWrite();
    lock.UnlockWrite();
}

// The last reader hands the lock to a writer that dies at that moment. With a successor queued the
// lock must go on to it; without one the lock must become free again, or the next reader would
// hang.
TEST(CThreadRWLock, AHandOverToATerminatedWriterIsPassedOnOrTakenBack) {
    for (const bool bHasSuccessor : {false, true}) {
        CThreadRWLock lock;
        std::atomic<int> nWrites = 0;
        const auto write = [&] {
            lock.LockForWrite();
            ++nWrites;
            lock.UnlockWrite();
        };
        lock.LockForRead();
        {
            const std::jthread successor = bHasSuccessor ? StartBlocked(write) : std::jthread();
            std::atomic<bool> bWaiting = false, bHandingOver = false;
            const std::jthread doomed([&] {
                // The hook runs under the event's mutex, so the hand-over blocks half done.
                g_shouldWaitRunOut = [&]() -> bool {
                    bWaiting = true;
                    // Waits until the main thread, whose id is the process id, has gone to sleep
                    // inside UnlockRead. The flag alone would be too early, as it is set before
                    // that call.
                    EXPECT_TRUE(Eventually([&] { return bHandingOver && IsAsleep(getpid()); }));
                    pthread_exit(nullptr);  // unwinds as a cancellation does
                };
                write();
            });
            EXPECT_TRUE(Eventually([&] { return bWaiting.load(); }));
            bHandingOver = true;
            lock.UnlockRead();
        }
        // The block has joined both writers, so the count is final. It is reset for the latecomer.
        EXPECT_EQ(nWrites.exchange(0), bHasSuccessor ? 1 : 0);

        lock.LockForRead();
        const std::jthread latecomer = StartBlocked(write);
        EXPECT_EQ(nWrites, 0) << "a writer got in beside a reader";
        lock.UnlockRead();
    }
}

TEST(CThreadSpinRWLock, NoWayOfLockingUnbalancesIt) {
    CThreadSpinRWLock lock;
    const ThreadId_t id = ThreadGetCurrentId();
    EXPECT_TRUE(lock.TryLockForWrite(id));
    // Locking for write is not recursive, and this failed attempt must leave no writer counted.
    EXPECT_FALSE(lock.TryLockForWrite(id));
    lock.UnlockWrite();
    lock.SpinLockForWrite(id);
    lock.UnlockWrite();

    lock.LockForRead();  // hangs if the count of writers is off
    EXPECT_FALSE(lock.TryLockForWrite(id));
    lock.UnlockRead();
}

}  // namespace
