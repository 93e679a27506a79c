/*
 * Tests mutexes, events and semaphores that processes share by name and that are built on System V
 * semaphores. A name is turned into text with a prefix, and the CRC of that text is the kernel's
 * key, so the helpers can look at the same objects without the classes. Values mean 1 for a free
 * mutex or a set event and 0 for a held or clear one. The objects outlive processes, so much here
 * concerns orphans, which are semaphores whose last user has died, and who may remove or replace
 * them.
 */
#include <sched.h>
#include <sys/mman.h>
#include <sys/sem.h>

#include <deque>
#include <fstream>
#include <optional>

#include "halvex/crc32.h"
#include "halvex/envvars.h"
#include "halvex/strtools_public.h"
#include "halvex/threadtools/process.h"
#include "halvex/threadtools/sync.h"
#include "threads.h"
#include "wrapped_calls.h"

using testing::ElementsAre;

namespace {

// These look at the kernel's objects as another program would.

key_t KeyOf(const std::string& sText) {
    return static_cast<key_t>(halvex::crc32(0, sText.data(), sText.size()));
}

int IdOf(const std::string& sText) {
    // Without IPC_CREAT this only looks up. It gives -1 when there is no such semaphore, and the
    // semctl calls on that id then fail too.
    return semget(KeyOf(sText), 1, 0);
}

int ValueOf(const std::string& sText) {
    return semctl(IdOf(sText), 0, GETVAL);
}

int ModeOf(const std::string& sText) {
    semid_ds status = {};
    semctl(IdOf(sText), 0, IPC_STAT, &status);
    return static_cast<int>(status.sem_perm.mode & 0777);
}

class Named : public testing::Test {
protected:
    ~Named() override {
        // Removes whatever a test left so that it cannot disturb later ones. A removal that
        // succeeds is itself the failure, because the objects should have cleaned up. The prefixes
        // stand for mutexes, auto-reset events and manual-reset events.
        for (const char* pszPrefix : {"", "/e", "/em"}) {
            if (semctl(IdOf(pszPrefix + m_sName), 0, IPC_RMID) == 0) ADD_FAILURE() << "left behind";
        }
    }

    CThreadFullMutex Mutex(bool bOwned = false) const {
        return CThreadFullMutex(bOwned, m_sName.c_str(), true);
    }

    CThreadEvent Event(bool bManualReset) const { return {m_sName.c_str(), true, bManualReset}; }

    // Leaves the mutex behind, held by a process that has died.
    void LeaveOrphan() const {
        InChild([this] {
            bool bCreated = false;
            EXPECT_GE(
                CThreadSyncObject::CreateSemaphoreInternal(m_sName.c_str(), 0, true, &bCreated), 0);
        });
    }

    const std::string m_sName = Format("halvex-test-%d-%ld", getpid(), time(nullptr));
};

TEST_F(Named, KeysModesAndValuesAreWhatOtherProgramsExpect) {
    InChild([this] {
        SetEnvironmentVariable("USER", "someone");
        const std::string sLong = m_sName + std::string(300, 'x');
        const CThreadFullMutex own(false, ("C:" + m_sName).c_str(), false);
        const CThreadFullMutex shared(true, ("1:" + m_sName).c_str(), true);
        const CThreadFullMutex longMutex(false, sLong.c_str(), true);
        const CThreadEvent autoReset(m_sName.c_str(), false, false);
        const CThreadEvent longManual(sLong.c_str(), true, true);

        // Unshared names get the user's name appended and mode 0600. The prefix "C:" is dropped,
        // but "1:" stays part of the key. Long mutex names are cut to 260 characters and event
        // names to 259, with the prefix counted.
        const std::tuple<std::string, int, int> k_cases[] = {
            {m_sName + "someone", 0600, 1},
            {"1:" + m_sName, 0666, 0},
            {sLong.substr(0, 260), 0666, 1},
            {"/e" + m_sName + "someone", 0600, 0},
            {("/em" + sLong).substr(0, 259), 0666, 0},
        };
        for (const auto& [sKeyText, nMode, nValue] : k_cases) {
            EXPECT_EQ(ModeOf(sKeyText), nMode) << sKeyText;
            EXPECT_EQ(ValueOf(sKeyText), nValue) << sKeyText;
        }
    });
}

TEST_F(Named, UnusableKeysAreRefused) {
    // Key 0 is IPC_PRIVATE, which makes a new semaphore on each call, so two processes would never
    // meet on it.
    for (const char* pszName : {"", "\xFF\xFF\xFF\xFF"}) {  // the keys 0 and 0xFFFFFFFF
        EXPECT_TRUE(!CThreadFullMutex(false, pszName, true));
    }
}

TEST_F(Named, AValueThatCannotBeSetFailsTheCreation) {
    g_bRefuseSetValue = true;
    // The fixture's destructor also checks that the half-made semaphore was removed.
    EXPECT_TRUE(!Mutex());
    g_bRefuseSetValue = false;
}

TEST_F(Named, AnEventTakesTheKindThatExists) {
    for (const bool bManualReset : {false, true}) {
        CThreadEvent first = Event(bManualReset);
        CThreadEvent second = Event(!bManualReset);
        EXPECT_LT(IdOf((bManualReset ? "/e" : "/em") + m_sName), 0);

        // Setting twice does not add up: one Check uses up an auto-reset event, so the second
        // fails, while a manual-reset event stays set.
        EXPECT_TRUE(first.Set() && first.Set());
        EXPECT_TRUE(second.Check());
        EXPECT_EQ(second.Check(), bManualReset);
        EXPECT_TRUE(first.Set() && second.Reset() && second.Reset());
        // A wait of 1 ms on a clear event is made up of two sleeps of 500 us.
        EXPECT_THAT(SleepsOf([&] { EXPECT_FALSE(first.Wait(1)); }), ElementsAre(500, 500));
    }
}

TEST_F(Named, ASetWakesEveryWaitingProcess) {
    CThreadEvent event = Event(true);
    const auto wait = [this] { EXPECT_TRUE(Event(true).Wait()); };
    const CChildProcess first(wait), second(wait);
    // GETNCNT counts the processes waiting for the value to rise. Both must be blocked before Set,
    // because the Reset right after it would shut out a late one.
    EXPECT_TRUE(Eventually([&] { return semctl(IdOf("/em" + m_sName), 0, GETNCNT) == 2; }));
    event.Set();
    event.Reset();
}

TEST_F(Named, ASetEventNeverLooksClearUnderContention) {
    CThreadEvent event = Event(true);
    event.Set();
    RunTogether(4, [&](int) {
        for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(event.Set() && event.Check());
    });
    EXPECT_EQ(ValueOf("/em" + m_sName), 1);
}

TEST_F(Named, EverythingFailsOnARemovedSemaphore) {
    CThreadEvent event = Event(false);
    semctl(IdOf("/e" + m_sName), 0, IPC_RMID);
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    // An hour's wait has to fail at once when the semaphore is gone, and not run its full time.
    EXPECT_FALSE(event.Wait(3'600'000));
    EXPECT_FALSE(event.Wait());
}

TEST_F(Named, AFreeMutexOpensAtOnceAndAdmitsOneHolder) {
    CThreadFullMutex first = Mutex();
    CThreadFullMutex second = Mutex();
    CThreadFullMutex third = Mutex(/*bOwned=*/true);
    EXPECT_TRUE(first.IsCreator());
    EXPECT_FALSE(second.IsCreator());

    // third asked to own a mutex that already existed. After its release exactly one of the others
    // gets in, so the value went back to 1 and not to 2.
    EXPECT_TRUE(third.Release());
    EXPECT_TRUE(first.Wait(0));
    EXPECT_FALSE(second.Wait(0));
}

TEST_F(Named, TheCreatorLeavesWhatOthersUseAndAnOrphanIsReplaced) {
    std::optional<CThreadFullMutex> creator(std::in_place, false, m_sName.c_str(), true);
    const int nSemId = IdOf(m_sName);
    InChild([&] {
        // Taking the mutex makes the child the last process to have used the semaphore. The
        // temporary object did not create it and leaves it in place, still held.
        EXPECT_TRUE(Mutex().Wait(0));
        ThreadOverrideCurrentProcessId(getppid());
        creator.reset();  // as the parent would, while this process is the live last user
    });
    EXPECT_EQ(IdOf(m_sName), nSemId);

    // The child has died holding the mutex, so the semaphore is now an orphan and gets replaced.
    CThreadFullMutex successor = Mutex();
    EXPECT_TRUE(successor.IsCreator());
    EXPECT_TRUE(successor.Wait(0));
}

TEST_F(Named, ASemaphoreNotYetUsedIsAnOrphanOnlyOnceItIsOld) {
    // This is how a semaphore looks between its creation and the setting of its first value.
    // Another process may be about to finish the job, so it may be replaced only after 2 seconds.
    const int nSemId = semget(KeyOf(m_sName), 1, IPC_CREAT | IPC_EXCL | 0666);
    semid_ds status = {};
    semctl(nSemId, 0, IPC_STAT, &status);

    CThreadFullMutex mutex = Mutex();  // waits for a creator that never comes
    EXPECT_GE(time(nullptr) - status.sem_ctime, 2);
    EXPECT_TRUE(mutex.IsCreator());
    EXPECT_NE(IdOf(m_sName), nSemId);
}

// In each round eight processes open the same name at once, and exactly one may be its creator and
// one its holder. The counters and the barrier lie in memory mapped as shared before the forks, so
// all the processes see the same ones.
TEST_F(Named, RivalProcessesAgreeOnOneMutex) {
    constexpr int k_nRivals = 8, k_nRounds = 200;
    struct Shared_t {
        pthread_barrier_t barrier;
        std::atomic<int> nCreators, nHolders;
    };
    auto* pShared = new (mmap(nullptr, sizeof(Shared_t), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Shared_t;
    pthread_barrierattr_t attributes;
    pthread_barrierattr_init(&attributes);
    pthread_barrierattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // One more than the rivals, for the parent, which takes part in each meeting.
    pthread_barrier_init(&pShared->barrier, &attributes, k_nRivals + 1);
    const auto meet = [&] { pthread_barrier_wait(&pShared->barrier); };

    std::deque<CChildProcess> rivals;
    for (int i = 0; i < k_nRivals; ++i) {
        rivals.emplace_back([&] {
            for (int nRound = 0; nRound < k_nRounds; ++nRound) {
                // The first meeting starts the race and the second ends the counting. Until the
                // third the rivals keep their objects while the parent reads the counters and
                // removes the semaphore.
                meet();
                CThreadFullMutex mutex = Mutex();
                EXPECT_FALSE(!mutex);
                pShared->nCreators += mutex.IsCreator();
                pShared->nHolders += !!mutex && mutex.Wait(0);
                meet();
                meet();
            }
        });
    }
    for (int nRound = 0; nRound < k_nRounds; ++nRound) {
        // Every fourth round begins with an orphan, so the rivals race to replace a semaphore and
        // not just to create one.
        if (nRound % 4 == 0) LeaveOrphan();
        meet();
        meet();
        EXPECT_EQ(pShared->nCreators.exchange(0), 1) << "round " << nRound;
        EXPECT_EQ(pShared->nHolders.exchange(0), 1) << "round " << nRound;
        semctl(IdOf(m_sName), 0, IPC_RMID);
        meet();
    }
    rivals.clear();
    munmap(pShared, sizeof(Shared_t));
}

TEST_F(Named, ASemaphoreCountsWithinItsLimits) {
    InChild([this] {
        SetEnvironmentVariable("USER", m_sName.c_str());  // another test may use the same address
        EXPECT_TRUE(!CThreadSemaphore(1, 0));
        // 2^32 would become 0 if it were cut to 32 bits, so the range has to be checked on the
        // full value.
        for (const int64_t nValue : {-1l, 32768l, 1l << 32})
            EXPECT_TRUE(!CThreadSemaphore(nValue, 1));

        // The second argument must be positive but does not limit the value: 32767 is accepted
        // with a 1, and semaphore later goes from 1 to 3.
        CThreadSemaphore full(32767, 1), semaphore(1, 1);
        EXPECT_EQ(ValueOf(Format("%p", static_cast<void*>(&full)) + m_sName), 32767);
        EXPECT_FALSE(full.Release(1));

        // The kernel takes the change as a signed 16-bit number, in which 65535 would be -1 and
        // take a unit away.
        for (const int64_t nCount : {0, -1, 32768, 65535}) EXPECT_FALSE(semaphore.Release(nCount));
        EXPECT_TRUE(semaphore.Release(2));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.Wait(0));
        EXPECT_FALSE(semaphore.Wait(0));
    });
}

// When the kernel has no room for another semaphore, creation sweeps away orphans and tries again.
// An IPC namespace of its own lets the test lower that limit and keeps the sweep off the system's
// real semaphores.
TEST_F(Named, TheSweepTakesOnlyOurOwnKindOfOrphan) {
    InChild([this] {
        constexpr int k_nOrphans = 105;
        if (!EnterNamespaces(CLONE_NEWIPC)) GTEST_SKIP() << "no IPC namespace is to be had";

        CThreadFullMutex live(false, "live", true);
        // The first semaphore in a new namespace gets id 0, which is valid, so only negative ids
        // may count as failures.
        ASSERT_EQ(IdOf("live"), 0);
        EXPECT_TRUE(live.Wait(0)) << "id 0 is as good as any";

        // The sweep must pass over each of these: one has a private key, one is a set of two
        // semaphores, and one has mode 0644.
        std::vector<int> vecForeign = {semget(IPC_PRIVATE, 1, 0600), semget(1, 2, IPC_CREAT | 0600),
                                       semget(2, 1, IPC_CREAT | 0644)};
        // Only the real root has a second user to give a semaphore to.
        const int nOthers = semget(3, 1, IPC_CREAT | 0666);
        semid_ds status = {};
        status.sem_perm.uid = 1;
        status.sem_perm.mode = 0666;
        if (semctl(nOthers, 0, IPC_SET, &status) == 0) vecForeign.push_back(nOthers);

        InChild([&] {
            // A child sets the values, so the last process to touch these semaphores is dead when
            // the sweep looks at them.
            for (const int nSemId : vecForeign) semctl(nSemId, 0, SETVAL, 1);
            for (int i = 0; i < k_nOrphans; ++i)
                semctl(semget(100 + i, 1, IPC_CREAT | 0600), 0, SETVAL, 1);
        });
        if (!(std::ofstream("/proc/sys/kernel/sem")
              << "250 32000 32 " << k_nOrphans + 5 << std::flush)) {
            GTEST_SKIP() << "the namespace's limit on semaphores cannot be lowered";
        }

        EXPECT_FALSE(!Mutex());
        int nLeft = 0;
        for (int i = 0; i < k_nOrphans; ++i) nLeft += semget(100 + i, 1, 0) >= 0;
        // One sweep stops after 101 removals, which leaves 4 of the 105.
        EXPECT_EQ(nLeft, k_nOrphans - 101);
        for (const int nSemId : vecForeign) EXPECT_EQ(semctl(nSemId, 0, GETVAL), 1);
        EXPECT_TRUE(live.Release());
    });
}

}  // namespace
