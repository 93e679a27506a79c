/*
 * Implements the waiting side of a recursive mutex, a spin lock and two reader-writer locks.
 * CThreadRWLock guards its counts with a spin lock and lets waiters sleep on one event for readers
 * and one for writers. CThreadSpinRWLock keeps its state in a single atomic word and retries with
 * growing pauses. A waiter registers in a count first, and takes that back if its thread is
 * terminated during the wait.
 */
#include "halvex/threadtools/locks.h"

#include <emmintrin.h>

#include "scope_exit.h"

namespace {

constexpr int k_nSpins = 1000;
constexpr int k_nUnlockSpins = 500;
constexpr int k_nYields = 20'000;

// Makes up to nAttempts attempts; true as soon as one succeeds.
template <class Attempt>
bool Spin(int nAttempts, Attempt attempt) {
    for (int i = 0; i < nAttempts; ++i) {
        if (attempt()) return true;
        _mm_pause();
    }
    return false;
}

// Attempts until one succeeds: spinning at first, then yielding, then sleeping.
template <class Attempt>
void BackOff(int nSpins, Attempt attempt) {
    if (Spin(nSpins, attempt)) return;
    for (int i = 0; i < k_nYields; ++i) {
        if (Spin(1, attempt)) return;
        ThreadYield();
    }
    while (!Spin(1, attempt)) ThreadSleep(1);
}

// Waits, and has the waiter withdraw if its thread is terminated meanwhile.
template <class Wait, class Withdraw>
void WaitOrWithdraw(Wait wait, Withdraw withdraw) {
    // Cancelling a thread unwinds its stack and runs destructors under glibc, so the guard finds
    // the flag still false exactly when wait did not return normally.
    bool bReturned = false;
    const halvex::CScopeExit guard([&] {
        if (!bReturned) withdraw();
    });
    wait();
    bReturned = true;
}

}  // namespace

CThreadMutex::CThreadMutex() {
    pthread_mutexattr_init(&m_MutexAttr);
    // The owner may lock again, and has to unlock as many times.
    pthread_mutexattr_settype(&m_MutexAttr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &m_MutexAttr);
}

CThreadMutex::~CThreadMutex() {
    pthread_mutex_destroy(&m_Mutex);
}

void CThreadSpinLock::SpinUntilOwned(ThreadId_t id) {
    if (Spin(k_nSpins, [&] { return TryOwn(id); })) return;

    // After 1000 failed attempts a thread queues on the mutex. Its holder alone goes on spinning
    // while the others in the queue sleep.
    m_FallbackMutex.Lock();
    while (!TryOwn(id)) _mm_pause();
    m_FallbackMutex.Unlock();
}

void CThreadRWLock::LockForRead() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    // The count includes writers that are still waiting, so a new reader queues behind them even
    // while other readers are active. Otherwise a steady flow of readers could keep writers out
    // for good.
    if (m_nWriterCount != 0) WaitForRead();
    ++m_nActiveReaderCount;
    m_SpinLock.Unlock();
}

// Entered and left with m_SpinLock held; no writer is counted on return.
void CThreadRWLock::WaitForRead() {
    ++m_nWaitingReaderCount;
    do {
        // The spin lock must be free during the wait, since the unlocking thread needs it to set
        // the event. Another writer may arrive before it is taken again, hence the new look at the
        // count.
        m_SpinLock.Unlock();
        WaitOrWithdraw([this] { m_ReaderEvent.Wait(k_unWaitForever); },
                       [this] { WithdrawReader(); });
        m_SpinLock.Lock(ThreadGetCurrentId());
    } while (m_nWriterCount != 0);
    --m_nWaitingReaderCount;
}

void CThreadRWLock::WithdrawReader() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    --m_nWaitingReaderCount;
    m_SpinLock.Unlock();
}

void CThreadRWLock::UnlockRead() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    // The last reader hands the lock to a waiting writer, which does not check the counts again.
    if (--m_nActiveReaderCount == 0 && m_nWriterCount != 0) m_WriterEvent.Set();
    m_SpinLock.Unlock();
}

void CThreadRWLock::LockForWrite() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    // This has to be settled before the writer counts itself. If the lock is not free, ownership
    // comes later through m_WriterEvent.
    bool bOwned = m_nWriterCount == 0 && m_nActiveReaderCount == 0;
    ++m_nWriterCount;
    m_ReaderEvent.Reset();
    m_SpinLock.Unlock();

    // Even the endless wait runs out, after 49.7 days or when the clock is set forward.
    while (!bOwned) {
        WaitOrWithdraw([&] { bOwned = m_WriterEvent.Wait(k_unWaitForever); },
                       [this] { WithdrawWriter(); });
    }
}

void CThreadRWLock::WithdrawWriter() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    // A hand-over that nobody has taken may have been meant for this writer.
    const bool bHandedOver = m_WriterEvent.Check();
    // A hand-over has to be passed on to the next writer, or the lock would stay unowned while
    // that writer waits. If this was the last writer, nothing holds the waiting readers back any
    // more.
    if (--m_nWriterCount != 0) {
        if (bHandedOver) m_WriterEvent.Set();
    } else if (m_nWaitingReaderCount != 0) {
        m_ReaderEvent.Set();
    }
    m_SpinLock.Unlock();
}

void CThreadRWLock::UnlockWrite() {
    m_SpinLock.Lock(ThreadGetCurrentId());
    // Writers go first: with two counted, the first unlock wakes the second writer, and readers
    // are woken when the count reaches 0.
    if (--m_nWriterCount != 0) {
        m_WriterEvent.Set();
    } else if (m_nWaitingReaderCount != 0) {
        m_ReaderEvent.Set();
    }
    m_SpinLock.Unlock();
}

void CThreadSpinRWLock::SpinLockForWrite(ThreadId_t id) {
    // The count stays raised after the lock is won and is lowered here only if the wait is broken
    // off.
    ++m_nWritersWanting;
    WaitOrWithdraw([&] { BackOff(k_nSpins, [&] { return TryInstallWriter(id); }); },
                   [this] { --m_nWritersWanting; });
}

bool CThreadSpinRWLock::TryLockForWrite(ThreadId_t id) {
    ++m_nWritersWanting;
    if (TryInstallWriter(id)) return true;
    --m_nWritersWanting;
    return false;
}

bool CThreadSpinRWLock::TryInstallWriter(ThreadId_t id) {
    uint64_t ulFree = 0;
    // The plain read comes first because a failing compare-exchange would still claim the cache
    // line for writing, slowing the other threads that use the word.
    return m_LockWord == ulFree && m_LockWord.compare_exchange_strong(ulFree, id);
}

void CThreadSpinRWLock::SpinToAddReader() {
    BackOff(k_nSpins, [this] { return TryAddReader(); });
}

void CThreadSpinRWLock::SpinToRemoveReader() {
    // Unlocking tries 500 times before it starts to yield, where locking tries 1000 times.
    BackOff(k_nUnlockSpins, [this] { return TryChangeReaders(-k_ulOneReader); });
}
