// The waitable objects' common operations, and the back end of those without a name.

#include "halvex/threadtools/sync.h"

#include <chrono>
#include <ctime>

#include "scope_exit.h"

namespace {

// Unlocks on every way out, which includes the cancellation of a waiting thread.
[[nodiscard]] auto LockScope(pthread_mutex_t* pMutex) {
    pthread_mutex_lock(pMutex);
    return halvex::CScopeExit([pMutex] { pthread_mutex_unlock(pMutex); });
}

timespec WallClockIn(uint32_t unMilliseconds) {
    using namespace std::chrono;
    const nanoseconds time = system_clock::now().time_since_epoch() + milliseconds(unMilliseconds);
    return {.tv_sec = time / 1s, .tv_nsec = (time % 1s).count()};
}

}  // namespace

CThreadSyncObject::~CThreadSyncObject() {
    if (!m_bInitialised) return;
    if (m_pszName) {
        CloseSemaphoreInternal(m_nSemId, m_bCreator, m_pszName.get());
    } else {
        pthread_cond_destroy(&m_StateCond);
        pthread_mutex_destroy(&m_StateMutex);
    }
}

bool CThreadSyncObject::CreateAnonymousSyncObjectInternal(bool bInitiallySet, bool bManualReset) {
    m_bInitialised = false;
    if (pthread_mutex_init(&m_StateMutex, nullptr) != 0) return false;
    if (pthread_cond_init(&m_StateCond, nullptr) != 0) {
        pthread_mutex_destroy(&m_StateMutex);
        return false;
    }
    m_nSignalled = bInitiallySet;
    m_bManualReset = bManualReset;
    m_bWakePending = false;
    m_bInitialised = true;
    return true;
}

bool CThreadSyncObject::Wait(uint32_t unTimeoutMs) {
    if (m_pszName) return AcquireSemaphoreInternal(unTimeoutMs);

    const auto lock = LockScope(&m_StateMutex);
    if (!m_nSignalled && (unTimeoutMs == 0 || !SleepUntilSignalled(unTimeoutMs))) return false;
    m_bWakePending = false;
    if (!m_bManualReset) m_nSignalled = 0;
    return true;
}

bool CThreadSyncObject::SleepUntilSignalled(uint32_t unTimeoutMs) {
    const uint64_t ulSignalsBefore = m_ulSignalCount;
    for (;;) {
        const timespec deadline = WallClockIn(unTimeoutMs);
        const bool bWoken = pthread_cond_timedwait(&m_StateCond, &m_StateMutex, &deadline) == 0;
        if (m_bManualReset) {
            if (m_ulSignalCount != ulSignalsBefore) return true;
            if (!bWoken && unTimeoutMs != k_unWaitForever) return false;
        } else {
            if (!bWoken) return false;  // a signal that came too late stays for another waiter
            if (m_bWakePending) return true;
        }
    }
}

bool CThreadSyncObject::SignalThreadSyncObjectInternal() {
    const auto lock = LockScope(&m_StateMutex);
    m_nSignalled = 1;
    m_bWakePending = true;
    ++m_ulSignalCount;
    const auto wake = m_bManualReset ? pthread_cond_broadcast : pthread_cond_signal;
    return wake(&m_StateCond) == 0;
}

bool CThreadSyncObject::Post() {
    return m_pszName ? EnsureSemaphorePostedInternal(m_nSemId) : SignalThreadSyncObjectInternal();
}

bool CThreadSyncObject::Clear() {
    if (m_pszName) return EnsureSemaphoreClearedInternal(m_nSemId);

    const auto lock = LockScope(&m_StateMutex);
    m_nSignalled = 0;
    m_bWakePending = false;
    return true;
}

CThreadEvent::CThreadEvent(bool bManualReset) {
    CreateAnonymousSyncObjectInternal(false, bManualReset);
}
