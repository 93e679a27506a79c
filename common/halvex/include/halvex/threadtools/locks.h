// Locks for the threads of one process. None reports a failure: locking waits until it succeeds,
// and only a holder may unlock.
//
// Both reader/writer locks put writers first: once a writer waits, no new reader enters. Neither is
// recursive, so a thread that holds one side must not ask for either side again. A thread that
// is terminated while it waits gives up its place; one that holds the lock keeps it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "halvex/threadtools/basics.h"
#include "halvex/threadtools/sync.h"

// A recursive mutex.
class CThreadMutex {
public:
    CThreadMutex();
    CThreadMutex(const CThreadMutex&) = delete;
    CThreadMutex& operator=(const CThreadMutex&) = delete;
    ~CThreadMutex();

    void Lock() { pthread_mutex_lock(&m_Mutex); }
    void Unlock() { pthread_mutex_unlock(&m_Mutex); }

private:
    pthread_mutex_t m_Mutex;
    pthread_mutexattr_t m_MutexAttr;
};

// A recursive spin lock. After 1000 attempts one waiter spins on and the others sleep.
class CThreadSpinLock {
public:
    // Takes the caller's ThreadGetCurrentId().
    void Lock(ThreadId_t id) {
        if (!TryOwn(id)) SpinUntilOwned(id);
        ++m_nLockCount;
    }

    void Unlock() {
        if (--m_nLockCount == 0) m_nOwnerTid.exchange(0);
    }

private:
    bool TryOwn(ThreadId_t id) {
        ThreadId_t owner = m_nOwnerTid.load(std::memory_order_relaxed);
        return owner == id || (owner == 0 && m_nOwnerTid.compare_exchange_strong(owner, id));
    }
    void SpinUntilOwned(ThreadId_t id);

    std::atomic<ThreadId_t> m_nOwnerTid = 0;
    int32_t m_nLockCount = 0;  // the owner's
    CThreadMutex m_FallbackMutex;
};

// A reader/writer lock whose waiters sleep.
class CThreadRWLock {
public:
    void LockForRead();
    void UnlockRead();
    void LockForWrite();
    void UnlockWrite();

private:
    void WaitForRead();
    void WithdrawReader();
    void WithdrawWriter();

    CThreadSpinLock m_SpinLock;         // guards the counts
    CThreadEvent m_WriterEvent{false};  // each Set hands the lock to one writer
    CThreadEvent m_ReaderEvent{true};   // reset by every writer that arrives
    int32_t m_nWriterCount = 0;         // holding or waiting
    int32_t m_nActiveReaderCount = 0;
    int32_t m_nWaitingReaderCount = 0;
};

// A reader/writer lock whose waiters spin, then yield, then poll every millisecond.
class CThreadSpinRWLock {
public:
    void LockForRead() {
        if (!TryAddReader()) SpinToAddReader();
    }

    void UnlockRead() {
        if (!TryChangeReaders(-k_ulOneReader)) SpinToRemoveReader();
    }

    // UnlockWrite balances each of these three, the attempt only if it succeeded.
    // The id is the caller's ThreadGetCurrentId().
    void LockForWrite() { SpinLockForWrite(ThreadGetCurrentId()); }
    void SpinLockForWrite(ThreadId_t id);
    bool TryLockForWrite(ThreadId_t id);

    void UnlockWrite() {
        m_LockWord.exchange(0);
        --m_nWritersWanting;
    }

private:
    static constexpr uint64_t k_ulOneReader = uint64_t{1} << 32;

    bool TryAddReader() { return m_nWritersWanting == 0 && TryChangeReaders(k_ulOneReader); }
    bool TryChangeReaders(uint64_t ulChange) {
        uint64_t ulReadersOnly = m_LockWord & ~(k_ulOneReader - 1);
        return m_LockWord.compare_exchange_strong(ulReadersOnly, ulReadersOnly + ulChange);
    }
    bool TryInstallWriter(ThreadId_t id);
    void SpinToAddReader();
    void SpinToRemoveReader();

    std::atomic<uint64_t> m_LockWord = 0;        // high half: readers; low half: the writer's id
    std::atomic<int32_t> m_nWritersWanting = 0;  // holding or waiting
};
