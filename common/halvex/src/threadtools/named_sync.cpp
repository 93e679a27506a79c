// The back end of the waitable objects with a name: one System V semaphore each.
// Stored names, keys, modes and values are shared with other processes and must not change.

#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "ascii.h"
#include "halvex/crc32.h"
#include "halvex/envvars.h"
#include "halvex/strtools_public.h"
#include "halvex/threadtools/process.h"
#include "halvex/threadtools/sync.h"
#include "internal.h"

namespace {

constexpr int k_nOwnerMode = 0600;
constexpr int k_nAllUsersMode = 0666;
constexpr int k_nMaxValue = 32767;
constexpr size_t k_nMaxEventNameLength = 259;

constexpr time_t k_nUnusedGraceSeconds = 2;
constexpr int k_nMaxCreationRounds = 32;
constexpr int k_nMaxSweptOrphans = 101;
constexpr int k_nReadinessChecks = 100;
constexpr useconds_t k_unReadinessPollUs = 250;
constexpr uint64_t k_ulAcquirePollUs = 500;

// ---- The kernel's calls

// semctl's last argument, which the platform leaves to its callers to declare.
union SemctlArgument_t {
    int nValue;
    semid_ds* pStatus;
    seminfo* pInfo;
};

enum class EBlocking : short { Wait = 0, Never = IPC_NOWAIT };

// Applies all the steps as one atomic operation. A step adds to the value; a step of 0 demands that
// the value be 0. On failure errno says why: EAGAIN if it would have had to wait.
bool Operate(int nSemId, EBlocking eBlocking, auto... nSteps) {
    std::array operations = {
        sembuf{0, static_cast<short>(nSteps), static_cast<short>(eBlocking)}...};
    return TEMP_FAILURE_RETRY(semop(nSemId, operations.data(), operations.size())) == 0;
}

std::optional<semid_ds> StatusOf(int nSemId) {
    semid_ds status = {};
    if (semctl(nSemId, 0, IPC_STAT, SemctlArgument_t{.pStatus = &status}) != 0) return std::nullopt;
    return status;
}

void Remove(int nSemId) {
    semctl(nSemId, 0, IPC_RMID);
}

// ---- Names and keys

std::string EventName(const char* pszName, bool bManualReset) {
    return Format("/e%s%s", bManualReset ? "m" : "", pszName).substr(0, k_nMaxEventNameLength);
}

std::optional<key_t> KeyOf(const char* pszName, bool bAllUsers) {
    uint32_t unKey = halvex::crc32(0, pszName, strlen(pszName));
    if (!bAllUsers) {
        const std::string sUser = GetEnvironmentVariable("USER");
        unKey = halvex::crc32(unKey, sUser.data(), sUser.size());
    }
    // IPC_PRIVATE would give every caller a semaphore of its own.
    if (unKey == IPC_PRIVATE || unKey == 0xFFFFFFFF) return std::nullopt;
    return static_cast<key_t>(unKey);
}

// ---- Orphans

bool RemoveIfOrphaned(int nSemId, int32_t nIgnoredPid = 0) {
    if (!CThreadSyncObject::IsSemaphoreOrphanedInternal(nSemId, nIgnoredPid)) return false;
    Remove(nSemId);
    return true;
}

bool CouldBeOurs(const semid_ds& status) {
    const int nMode = static_cast<int>(status.sem_perm.mode & 0777);
    return status.sem_perm.uid == geteuid() && status.sem_perm.__key != IPC_PRIVATE &&
           status.sem_nsems == 1 && (nMode == k_nOwnerMode || nMode == k_nAllUsersMode);
}

void SweepOrphans() {
    seminfo info = {};
    const int nLastSlot = semctl(0, 0, SEM_INFO, SemctlArgument_t{.pInfo = &info});
    for (int nSlot = 0, nRemoved = 0; nSlot <= nLastSlot && nRemoved < k_nMaxSweptOrphans;
         ++nSlot) {
        semid_ds status = {};
        const int nSemId = semctl(nSlot, 0, SEM_STAT, SemctlArgument_t{.pStatus = &status});
        if (nSemId >= 0 && CouldBeOurs(status) && RemoveIfOrphaned(nSemId)) ++nRemoved;
    }
}

// ---- Creation

// The new semaphore's id, or -1 with errno saying why.
int CreateExclusively(key_t key, int nMode) {
    const int nFlags = IPC_CREAT | IPC_EXCL | nMode;
    const int nSemId = semget(key, 1, nFlags);
    if (nSemId >= 0 || errno != ENOSPC) return nSemId;
    SweepOrphans();
    return semget(key, 1, nFlags);
}

bool InitialiseValue(int nSemId, int nValue) {
    // A new semaphore holds 0 already. Those who expect 0 do not wait for the creator, so writing
    // it again could undo their first operation.
    if (nValue != 0 && semctl(nSemId, 0, SETVAL, SemctlArgument_t{.nValue = nValue}) != 0) {
        return false;
    }
    // Others know that the value is there by the time of the last operation, so make one.
    const int nStep = nValue == k_nMaxValue ? -1 : 1;
    Operate(nSemId, EBlocking::Never, nStep, -nStep);
    return true;
}

// Waits for a rival creator. False if its semaphore has gone, or was an orphan and is now removed.
bool AwaitCreator(int nSemId, bool bExpectValue) {
    while (!RemoveIfOrphaned(nSemId)) {
        for (int nCheck = 0; nCheck < k_nReadinessChecks; ++nCheck) {
            const std::optional<semid_ds> status = StatusOf(nSemId);
            if (!status) return false;
            if (!bExpectValue || status->sem_otime != 0) return true;
            usleep(k_unReadinessPollUs);
        }
    }
    return false;
}

}  // namespace

int CThreadSyncObject::CreateSemaphoreInternal(const char* pszName, int64_t nInitialValue,
                                               bool bAllUsers, bool* pbCreated) {
    *pbCreated = false;
    const std::optional<key_t> key = KeyOf(pszName, bAllUsers);
    if (!key || nInitialValue < 0 || nInitialValue > k_nMaxValue) return -1;
    const int nMode = bAllUsers ? k_nAllUsersMode : k_nOwnerMode;

    // Another round is needed whenever the semaphore that was in the way has gone.
    for (int nRound = 0; nRound < k_nMaxCreationRounds; ++nRound) {
        if (const int nSemId = CreateExclusively(*key, nMode); nSemId >= 0) {
            *pbCreated = InitialiseValue(nSemId, static_cast<int>(nInitialValue));
            if (*pbCreated) return nSemId;
            Remove(nSemId);
            return -1;
        }
        if (errno != EEXIST) return -1;

        const int nSemId = semget(*key, 1, nMode);
        if (nSemId < 0 && errno != ENOENT) return -1;
        if (nSemId >= 0 && AwaitCreator(nSemId, nInitialValue != 0)) {
            errno = EEXIST;
            return nSemId;
        }
    }
    return -1;
}

int CThreadSyncObject::OpenSemaphoreInternal(const char* pszName, bool bAllUsers) {
    const std::optional<key_t> key = KeyOf(pszName, bAllUsers);
    const int nSemId = key ? semget(*key, 1, 0) : -1;
    return nSemId < 0 || RemoveIfOrphaned(nSemId) ? -1 : nSemId;
}

void CThreadSyncObject::CloseSemaphoreInternal(int nSemId, bool bCreated, const char*) {
    if (bCreated) RemoveIfOrphaned(nSemId, ThreadGetCurrentProcessId());
}

bool CThreadSyncObject::IsSemaphoreOrphanedInternal(int nSemId, int32_t nIgnoredPid) {
    if (semctl(nSemId, 0, GETNCNT) != 0 || semctl(nSemId, 0, GETZCNT) != 0) return false;

    const pid_t lastUser = semctl(nSemId, 0, GETPID);
    if (lastUser < 0) return false;
    if (lastUser > 0) return lastUser == nIgnoredPid || !halvex::ProcessExists(lastUser);

    // Nobody has used it yet, which is also how it looks while its creator is at work.
    const std::optional<semid_ds> status = StatusOf(nSemId);
    return status && time(nullptr) - status->sem_ctime >= k_nUnusedGraceSeconds;
}

bool CThreadSyncObject::AcquireSemaphoreInternal(uint32_t unTimeoutMs) {
    const auto acquire = [this](EBlocking eBlocking) {
        return m_bManualReset ? Operate(m_nSemId, eBlocking, -1, +1)
                              : Operate(m_nSemId, eBlocking, -1);
    };
    if (unTimeoutMs == k_unWaitForever) return acquire(EBlocking::Wait);

    uint64_t ulBudgetUs = uint64_t{unTimeoutMs} * 1000;
    do {
        if (acquire(EBlocking::Never)) return true;
        if (errno != EAGAIN) return false;
        const auto unSleepUs = static_cast<useconds_t>(std::min(ulBudgetUs, k_ulAcquirePollUs));
        if (unSleepUs != 0 && usleep(unSleepUs) == 0) ulBudgetUs -= unSleepUs;
    } while (ulBudgetUs != 0);
    return false;
}

bool CThreadSyncObject::ReleaseSemaphoreInternal(int nSemId, int64_t nCount) {
    return nCount >= 1 && nCount <= k_nMaxValue && Operate(nSemId, EBlocking::Wait, nCount);
}

bool CThreadSyncObject::EnsureSemaphorePostedInternal(int nSemId) {
    // Exactly one of the two takes effect. The second changes no value, but records the caller as
    // the last user, which is what keeps a semaphore from counting as an orphan.
    do {
        if (Operate(nSemId, EBlocking::Never, 0, +1)) return true;
        if (Operate(nSemId, EBlocking::Never, -1, +1)) return true;
    } while (errno == EAGAIN);
    return false;
}

bool CThreadSyncObject::EnsureSemaphoreClearedInternal(int nSemId) {
    return Operate(nSemId, EBlocking::Never, -1) || errno == EAGAIN;
}

void CThreadSyncObject::CreateNamed(const char* pszName, int64_t nInitialValue, bool bAllUsers) {
    auto pszStored = std::make_unique<char[]>(k_nNameSize);
    strcpy_safe(pszStored.get(), k_nNameSize, pszName);

    const int nSemId =
        CreateSemaphoreInternal(pszStored.get(), nInitialValue, bAllUsers, &m_bCreator);
    if (nSemId < 0) return;
    m_pszName = std::move(pszStored);
    m_nSemId = nSemId;
    m_bInitialised = true;
}

CThreadEvent::CThreadEvent(const char* pszName, bool bAllUsers, bool bManualReset) {
    m_bManualReset = bManualReset;
    CreateNamed(EventName(pszName, bManualReset).c_str(), 0, bAllUsers);
    if (!m_bInitialised) return;

    const std::string sOtherName = EventName(pszName, !bManualReset);
    const int nOtherId = OpenSemaphoreInternal(sOtherName.c_str(), bAllUsers);
    if (nOtherId < 0 || nOtherId == m_nSemId) return;  // cutting can make the two names equal

    CloseSemaphoreInternal(m_nSemId, m_bCreator, m_pszName.get());
    strcpy_safe(m_pszName.get(), k_nNameSize, sOtherName.c_str());
    m_nSemId = nOtherId;
    m_bCreator = false;
    m_bManualReset = !bManualReset;
}

CThreadSemaphore::CThreadSemaphore(int64_t nInitialValue, int64_t nMaximum) {
    if (nMaximum == 0) return;
    CreateNamed(Format("%p", static_cast<void*>(this)).c_str(), nInitialValue, false);
}

CThreadFullMutex::CThreadFullMutex(bool bInitialOwner, const char* pszName, bool bAllUsers) {
    if (!pszName) {
        CreateAnonymousSyncObjectInternal(!bInitialOwner, false);
        return;
    }
    if (halvex::IsAsciiLetter(pszName[0]) && pszName[1] == ':') pszName += 2;
    CreateNamed(pszName, bInitialOwner ? 0 : 1, bAllUsers);
}
