/*
 * Takes CThread through starting, stopping, cancellation, naming and joining, with Init and Run
 * supplied by each test as lambdas. The fixture keeps the thread object in an optional, so a test
 * can destroy it at a chosen moment and then read what the script recorded. The gate event holds a
 * thread inside its body until the test opens it. Straggler_t shows that a join truly waited: its
 * flag is set so late that a caller who merely saw the body finish would still find it false.
 */
#include "halvex/threadtools/thread.h"

#include <optional>

#include "halvex/strtools_public.h"
#include "log_capture.h"
#include "threads.h"
#include "wrapped_calls.h"

using testing::ElementsAre;

namespace {

std::string CurrentThreadName() {
    // Linux limits a thread name to 15 characters and a terminator.
    char szName[16];
    pthread_getname_np(pthread_self(), szName, sizeof szName);
    return szName;
}

// Sets a flag as its thread's very last act, and only once the owner is blocked joining it.
struct Straggler_t {
    ~Straggler_t() {
        // The process ID is also the main thread's ID, so this waits for the test's own thread to
        // sleep. It suits just those tests in which that thread does the joining.
        EXPECT_TRUE(Eventually([] { return IsAsleep(getpid()); }));
        *pbEnded = true;
    }
    bool* pbEnded;
};

void MarkAtThreadEnd(bool* pbEnded) {
    // Constructed at a thread's first call and destroyed as that thread ends, after the locals of
    // Run and Init are gone. A further call on the same thread keeps the first pointer.
    thread_local const Straggler_t straggler{pbEnded};
}

// The script outlives the thread object, which leaves the joining to ~CThread.
struct Script_t {
    std::function<bool()> init = [] { return true; };
    std::function<int()> run = [] { return 0; };
    // Not synchronized, so it is read once the thread that counts has been joined.
    int nExits = 0;
};

class CScriptedThread final : public CThread {
public:
    explicit CScriptedThread(Script_t* pScript) : m_pScript(pScript) {}

    ThreadHandle_t Handle() const { return m_hThread; }

private:
    bool Init() override { return m_pScript->init(); }
    int Run() override { return m_pScript->run(); }
    void OnExit() override { ++m_pScript->nExits; }

    Script_t* m_pScript;
};

class Thread : public testing::Test {
protected:
    Script_t m_script;
    CThreadEvent m_gate;
    // Declared last and so destroyed first, while the script and the gate that its thread uses
    // still exist.
    std::optional<CScriptedThread> m_thread{&m_script};
};

TEST_F(Thread, RunsFromStartToJoin) {
    m_script.run = [&] {
        EXPECT_EQ(CThread::GetCurrentCThread(), &*m_thread);
        m_gate.Wait();
        return 7;
    };
    ASSERT_TRUE(m_thread->Start());
    EXPECT_FALSE(m_thread->Start());
    m_thread->Stop(1);  // not from here
    EXPECT_TRUE(m_thread->IsAlive());
    // INT32_MIN stands for "no result yet"; the same value is expected after a failed start.
    EXPECT_EQ(m_thread->GetResult(), INT32_MIN);
    EXPECT_EQ(CThread::GetCurrentCThread(), nullptr);
    EXPECT_FALSE(m_thread->Join(0));
    // Join polls in steps of at most 50 ms, so 120 ms become 50, 50 and 20. The hook records the
    // sleeps without letting time pass.
    EXPECT_THAT(SleepsOf([&] { EXPECT_FALSE(m_thread->Join(120)); }),
                ElementsAre(50'000, 50'000, 20'000));

    m_gate.Set();
    EXPECT_TRUE(m_thread->Join(30'000));
    EXPECT_EQ(m_thread->GetResult(), 7);
    EXPECT_EQ(m_script.nExits, 1);
    EXPECT_FALSE(m_thread->BHasValidThreadID());
    EXPECT_TRUE(m_thread->Join());
}

TEST_F(Thread, KnowsItselfBeforeInit) {
    // The new thread may run before pthread_create has returned to its starter, yet Init must
    // already find the handle in place. The 2000 rounds give that race a chance to show.
    m_script.init = [&] { return m_thread->Handle() == pthread_self() && m_thread->IsAlive(); };
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(m_thread->Start() && m_thread->Join());
}

TEST_F(Thread, StopUnwindsTheStack) {
    const auto pToken = std::make_shared<int>();
    m_script.run = [&] {
        // The lambda captures pToken by reference, so this copy is the one extra owner. Stop does
        // not return, and a count back at 1 proves that the vector was destroyed on the way out.
        const std::vector vecHeld = {pToken};
        m_thread->Stop(9);
        return 1;
    };
    ASSERT_TRUE(m_thread->Start() && m_thread->Join());
    EXPECT_EQ(m_thread->GetResult(), 9);
    EXPECT_EQ(m_script.nExits, 1);
    EXPECT_EQ(pToken.use_count(), 1);
}

TEST_F(Thread, AFailedInitIsReportedAndJoinedByTheNextStart) {
    CLogCapture log;
    bool bEnded = false;
    m_script.init = [&] {
        // False on the first run, which then fails. The second run finds it true just if Start
        // joined the failed thread before launching another.
        if (bEnded) return true;
        MarkAtThreadEnd(&bEnded);
        return false;
    };
    EXPECT_FALSE(m_thread->Start());
    EXPECT_THAT(log.Take(), ElementsAre("3 Thread failed to initialize 2\n"));
    EXPECT_FALSE(m_thread->BHasValidThreadID());
    EXPECT_EQ(m_thread->GetResult(), INT32_MIN);

    EXPECT_TRUE(m_thread->Start() && m_thread->Join());
    // The failed thread never got to OnExit, so the single call belongs to the second.
    EXPECT_EQ(m_script.nExits, 1);
}

TEST_F(Thread, AnInitThatOutlastsStartFindsItsHandshakeIntact) {
    CLogCapture log;
    std::atomic<bool> bInInit = false;
    bool bEnded = false;
    m_script.init = [&] {
        MarkAtThreadEnd(&bEnded);
        bInInit = true;
        return m_gate.Wait();
    };
    // Start's wait runs out only once Init has been entered, so the time-out falls in the middle
    // of Init. The thread's own wait on the gate is unaffected, the hook being the main thread's.
    g_shouldWaitRunOut = [&] { return Eventually([&] { return bInInit.load(); }); };
    EXPECT_FALSE(m_thread->Start());
    g_shouldWaitRunOut = nullptr;
    EXPECT_THAT(log.Take(), ElementsAre("3 Thread failed to initialize 1\n"));
    EXPECT_EQ(m_thread->Handle(), 0u);

    // Init now returns true to a Start that has long given up. The thread must end without
    // reaching OnExit, and the destructor must still join it although the handle reads 0.
    m_gate.Set();
    m_thread.reset();
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(m_script.nExits, 0);
}

TEST_F(Thread, ATerminatedThreadIsJoinedAtDestruction) {
    // With no thread started there is nothing to cancel, and that counts as success.
    EXPECT_TRUE(m_thread->Terminate());

    std::atomic<bool> bRunning = false;
    bool bEnded = false;
    m_script.run = [&] {
        MarkAtThreadEnd(&bEnded);
        bRunning = true;
        return m_gate.Wait();
    };
    ASSERT_TRUE(m_thread->Start());
    EXPECT_TRUE(Eventually([&] { return bRunning.load(); }));
    // The gate is never opened before this, so the thread can end only by being cancelled inside
    // its wait. That path skips OnExit.
    EXPECT_TRUE(m_thread->Terminate());
    EXPECT_FALSE(m_thread->IsAlive());

    m_thread.reset();
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(m_script.nExits, 0);
    EXPECT_TRUE(m_gate.Set()) << "hangs if the cancelled wait kept the event's mutex";
}

TEST_F(Thread, ADerivedClassCanWaitForAForgottenThread) {
    struct Writer_t final : CThread {
        // vecOutput is destroyed before ~CThread runs, so waiting there would be too late for a
        // thread that still writes to it. The derived destructor therefore joins first.
        ~Writer_t() override { EXPECT_TRUE(JoinLaunched() && vecOutput.size() == 1); }
        // The loop ends when Terminate has cleared the thread ID, so the write happens after the
        // object has let go of its thread.
        int Run() override {
            while (BHasValidThreadID()) Yield();  // not a cancellation point
            vecOutput.push_back(1);
            return 0;
        }
        std::vector<int> vecOutput;
    } writer;
    EXPECT_TRUE(writer.Start() && writer.Terminate());
}

TEST_F(Thread, ItsOwnerCanBeTerminatedInJoin) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow a cancellation out of pthread_join";
#endif
    m_script.run = [&] { return m_gate.Wait(); };
    ASSERT_TRUE(m_thread->Start());
    std::jthread owner = StartBlocked([&] { m_thread->Join(); });
    // The cancelled Join must leave the object joinable: the main thread's Join below still
    // collects the thread, after a normal exit.
    EXPECT_TRUE(ThreadTerminate(owner.native_handle()));
    owner.join();

    m_gate.Set();
    EXPECT_TRUE(m_thread->Join());
    EXPECT_EQ(m_script.nExits, 1);
}

TEST_F(Thread, ATerminatedOwnerFinishesTheDestructorFirst) {
    std::atomic<bool> bRunning = false;
    m_script.run = [&]() -> int {
        bRunning = true;
        m_gate.Wait();
        pthread_exit(nullptr);  // the derived class is gone by now
    };
    ASSERT_TRUE(m_thread->Start());
    EXPECT_TRUE(Eventually([&] { return bRunning.load(); }));

    bool bDestroyed = false, bWentOn = false;
    std::jthread owner = StartBlocked([&] {
        m_thread.reset();
        bDestroyed = true;
        // The cancellation was requested while the destructor was blocked, and must stay pending
        // until this point. Destructors are noexcept by default, so unwinding out of one would end
        // the process.
        pthread_testcancel();
        bWentOn = true;
    });
    EXPECT_TRUE(ThreadTerminate(owner.native_handle()));
    m_gate.Set();
    owner.join();
    EXPECT_TRUE(bDestroyed);
    EXPECT_FALSE(bWentOn);
}

TEST_F(Thread, AThreadThatVanishesIsNotAlive) {
    m_script.run = []() -> int { pthread_exit(nullptr); };
    ASSERT_TRUE(m_thread->Start());
    // pthread_exit leaves Run without a return value, so the end of the thread has to be noticed
    // by other means than a result.
    EXPECT_TRUE(Eventually([&] { return !m_thread->IsAlive(); }));
    EXPECT_EQ(m_thread->GetPriority(), 0);
    EXPECT_TRUE(m_thread->Join(0));
}

TEST_F(Thread, CannotJoinItself) {
    // Evaluates to 1 if Join, called on the thread itself, refuses.
    m_script.run = [&] { return m_gate.Wait() && !m_thread->Join(); };
    ASSERT_TRUE(m_thread->Start());
    m_gate.Set();
    EXPECT_TRUE(Eventually([&] { return m_thread->GetResult() == 1; }));
    EXPECT_FALSE(m_thread->BHasValidThreadID());

    m_script.init = [] { return false; };
    // Nobody has joined the first thread yet, so this Start has to. Its own Init fails and adds no
    // OnExit, which leaves the count at 1.
    EXPECT_FALSE(m_thread->Start());
    EXPECT_EQ(m_script.nExits, 1) << "the first thread was not waited for";
}

TEST_F(Thread, NamesItsOwnThreadOnly) {
    EXPECT_EQ(m_thread->GetName(),
              Format("Thread(0x%p/0x(nil)/0x0)", static_cast<void*>(&*m_thread)).substr(0, 30));

    const std::string sOwnName = CurrentThreadName();
    // Of these 36 characters the object keeps 31 and the kernel 15. Setting the name from here
    // must not rename the calling thread, as the last check confirms.
    m_thread->SetName("0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_STREQ(m_thread->GetName(), "0123456789abcdefghijklmnopqrstu");
    m_script.run = [&] {
        EXPECT_EQ(CurrentThreadName(), "0123456789abcde");
        m_thread->SetName("renamed");
        EXPECT_EQ(CurrentThreadName(), "renamed");
        return 0;
    };
    ASSERT_TRUE(m_thread->Start() && m_thread->Join());
    EXPECT_EQ(CurrentThreadName(), sOwnName);
}

TEST_F(Thread, SleepStopsAtItsMaximum) {
    EXPECT_THAT(SleepsOf([] { CThread::Sleep(0); }), ElementsAre(0));
    // 4'294'968 ms would be 4'294'968'000 µs, beyond the 4'294'967'295 that 32 bits hold, so the
    // sleep is cut to the largest whole millisecond.
    EXPECT_THAT(SleepsOf([] { CThread::Sleep(4'294'968); }), ElementsAre(4'294'967'000));
}

}  // namespace
