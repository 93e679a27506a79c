// Waitable objects: events, semaphores, and mutexes that anybody may release.
//
// An object is set or not (a mutex: free or held). Any thread may use it at any time, once it has
// been created: test that with operator!, since a failed object may only be destroyed.
//
// An object without a name lives in this process. Its deadlines follow the wall clock, and a waiter
// that is woken but finds the signal taken starts its time afresh.
//
// An object with a name is a System V semaphore, shared with every process that has the same name
// and the same USER or, on request, with all users. An endless wait on it is no cancellation point.
// A finite one looks every 500 microseconds, and signals can stretch it.
//
// Its creator removes it at destruction unless another process used it last or an endless wait is
// under way. A finite wait does not keep it, and then fails. A semaphore with no endless waiter
// whose last user has died counts as an orphan, even if others have it open; the next creation
// replaces it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

// Not inline: that would make it a unique symbol, which keeps a plug-in from unloading.
constexpr uint32_t k_unWaitForever = 0xFFFFFFFF;

class CThreadSyncObject {
public:
    CThreadSyncObject() = default;
    CThreadSyncObject(const CThreadSyncObject&) = delete;
    CThreadSyncObject& operator=(const CThreadSyncObject&) = delete;
    ~CThreadSyncObject();

    // True if the object has not been created.
    bool operator!() const { return !m_bInitialised; }

    // Obtains the object. False on a time-out or a failure. On an auto-reset object without a name
    // even k_unWaitForever times out, after 49.7 days.
    bool Wait(uint32_t unTimeoutMs = k_unWaitForever);

    // ---- What the classes below are made of

    bool CreateAnonymousSyncObjectInternal(bool bInitiallySet, bool bManualReset);
    bool SignalThreadSyncObjectInternal();

    // The id (0 is a valid one) of the name's semaphore, or -1. One that exists keeps its value,
    // and is reported by *pbCreated false and errno EEXIST. The initial value is 0 to 32767.
    // A name whose key is 0 or 0xFFFFFFFF is refused.
    static int CreateSemaphoreInternal(const char* pszName, int64_t nInitialValue, bool bAllUsers,
                                       bool* pbCreated);

    // The id of the name's semaphore; -1 if there is none, or only an orphan, which is removed.
    static int OpenSemaphoreInternal(const char* pszName, bool bAllUsers);

    // Removes a semaphore that the caller created, unless another process is using it.
    static void CloseSemaphoreInternal(int nSemId, bool bCreated, const char* pszName);

    // nIgnoredPid, unless 0, counts as dead. A semaphore never used is an orphan once 2 s old.
    static bool IsSemaphoreOrphanedInternal(int nSemId, int32_t nIgnoredPid);

    // These are false on a failure, and each is atomic.
    bool AcquireSemaphoreInternal(uint32_t unTimeoutMs);
    static bool ReleaseSemaphoreInternal(int nSemId, int64_t nCount);  // adds 1 to 32767
    static bool EnsureSemaphorePostedInternal(int nSemId);             // raises 0 to 1
    static bool EnsureSemaphoreClearedInternal(int nSemId);            // takes 1, if there is any

protected:
    static constexpr size_t k_nNameSize = 261;

    void CreateNamed(const char* pszName, int64_t nInitialValue, bool bAllUsers);

    // Set or clear the object, whichever kind it is.
    bool Post();
    bool Clear();

    bool m_bInitialised = false;
    bool m_bManualReset = false;

    // With a name. Constant after construction.
    std::unique_ptr<char[]> m_pszName;
    int m_nSemId = 0;
    bool m_bCreator = false;

private:
    bool SleepUntilSignalled(uint32_t unTimeoutMs);

    // Without a name. The mutex guards the rest.
    pthread_mutex_t m_StateMutex = {};
    pthread_cond_t m_StateCond = {};
    int32_t m_nSignalled = 0;
    bool m_bWakePending = false;
    uint64_t m_ulSignalCount = 0;  // shows a waiter a signal that has been reset since
};

// Starts out not set. A successful wait clears an auto-reset event, so a Set admits one waiter.
// Sets do not add up: two that come before a waiter has run admit one waiter, not two.
//
// Set on a manual-reset event admits everybody who waits, then and until the next Reset; only a
// finite wait on a named event can miss a Set that is reset between two of its looks.
class CThreadEvent : public CThreadSyncObject {
public:
    explicit CThreadEvent(bool bManualReset = false);
    explicit CThreadEvent(const auto* pszName) = delete;  // would pass for the flag

    // If the name exists as the other kind of event, this one becomes that kind. Two processes
    // that create opposite kinds at the same moment can miss each other. The key is made of the
    // kind's prefix and the name run together, so an auto-reset "mode" and a manual-reset "ode"
    // meet.
    CThreadEvent(const char* pszName, bool bAllUsers, bool bManualReset);

    // False on a failure.
    bool Set() { return Post(); }
    bool Reset() { return Clear(); }

    bool Check() { return Wait(0); }
};

// A counting semaphore. It is named by its own address, so a forked child shares it, and so does
// another process that has one at the same address.
class CThreadSemaphore : public CThreadSyncObject {
public:
    // Not created if nInitialValue is outside 0 to 32767 or nMaximum is 0. The maximum means
    // nothing more: the count can pass it.
    CThreadSemaphore(int64_t nInitialValue, int64_t nMaximum);

    // False for a count outside 1 to 32767, and on a failure.
    bool Release(int64_t nCount = 1) { return ReleaseSemaphoreInternal(m_nSemId, nCount); }
};

// A mutex without an owner or recursion: Wait takes it, and anybody may release it. A named one
// whose holder is killed stays held, and is not replaced as an orphan while it has an endless
// waiter.
class CThreadFullMutex : public CThreadSyncObject {
public:
    // A drive prefix such as "C:" is no part of the name. bInitialOwner counts only for the
    // creator.
    explicit CThreadFullMutex(bool bInitialOwner = false, const char* pszName = nullptr,
                              bool bAllUsers = false);
    explicit CThreadFullMutex(const auto* pszName) = delete;  // would pass for the flag

    // A free mutex stays free. False on a failure.
    bool Release() { return Post(); }

    bool IsCreator() const { return !m_pszName || m_bCreator; }
};
