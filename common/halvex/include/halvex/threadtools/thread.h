// A thread as an object: derive from CThread and supply Run.
//
//   new --Start--> running --Run returns, or Stop--> finished --Join--> joined
//                     ^                                                   |
//                     +-----------------------Start-----------------------+
//
// One owning thread calls Start, Join, Terminate and the destructor. Init, Run, OnExit and Stop
// belong to the object's own thread. Any thread may ask for the state and the result.
//
// Every thread is joined in the end: one that Join has not collected (it was terminated, its Init
// failed, or nobody asked) is waited for by the next Start or by the destructor. By the time
// ~CThread runs the derived class is gone, so a derived class whose thread may still be at work
// calls JoinLaunched in its own destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "halvex/threadtools/basics.h"
#include "halvex/threadtools/sync.h"

class CThread;

// What a thread procedure receives, and must delete.
struct ThreadStartInfo_t {
    CThread* pThread;
    CThreadEvent* pStartEvent;  // to be set once the thread's id is stored and Init has run
    bool* pbInitSuccess;        // to be cleared before that if Init failed; may be null
};

class CThread {
public:
    using ThreadProc_t = void* (*)(void* pStartInfo);

    // The result from the thread's start until Run returns, and after a failed Init.
    static constexpr int k_nStillRunning = INT32_MIN;

    CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread();

    // An unnamed object gets a generated name, and keeps it. Not thread-safe.
    const char* GetName();

    // Keeps 31 characters. Debuggers see 15 of them from the next Start on, or at once if the
    // object's own thread is the caller. Not thread-safe.
    void SetName(const char* pszName);

    // Starts the thread with a stack of at least 1 MiB and waits for its Init. False if it is
    // running already or cannot be created; also, with a log line, if Init fails or takes 60 s.
    // An Init that takes longer is left to finish, and Run is then not called.
    bool Start(uint32_t unStackSize = 0);

    // Waits for the thread's end; true at once if there is no thread. False if the time runs out,
    // or if the thread cannot be joined, which forgets its handle and id all the same.
    // The time limit does not cover OnExit, which can make it overrun.
    bool Join(uint32_t unTimeoutMs = k_unWaitForever);

    // On the object's own thread: calls OnExit and ends the thread with that result. The stack is
    // unwound, so a catch (...) on the way must rethrow. On any other thread, or once the thread
    // has been terminated, it simply returns.
    void Stop(int nResult = 0);

    // Requests the thread's cancellation, which takes effect at its next cancellation point, and
    // forgets its handle and id. Always true.
    bool Terminate(int nIgnoredExitCode = 0);

    bool IsAlive() { return BHasValidThreadID() && IsThreadRunning(); }
    bool BHasValidThreadID() const { return m_nThreadId != 0; }
    int GetResult() const { return m_nResult; }

    // As ThreadGetPriority and ThreadSetPriority; without a thread, they act on the caller.
    // Not safe from a third thread while the owner is in Join.
    int GetPriority() const;
    bool SetPriority(int nPriority);

    // These do nothing.
    bool Suspend() { return true; }
    bool Resume() { return true; }

    // Null on a thread that no CThread runs.
    static CThread* GetCurrentCThread() { return g_pCurThread.Get(); }

    static void Yield() { ThreadYield(); }

    // 4,294,967 ms at most. 0 is a sleep, not a yield.
    static void Sleep(uint32_t unMilliseconds);

    // Waits up to 60 s for a start event; true if it was set.
    bool WaitForCreateComplete(CThreadEvent* pStartEvent);

    // The default thread procedure. An exception from Init, Run or OnExit passes through it.
    static void* ThreadProc(void* pStartInfo);

    // Calls Run, and stores and returns its result.
    static int ThreadExceptionWrapper(CThread* pThread);

protected:
    virtual bool Init() { return true; }  // if false, neither Run nor OnExit is called
    virtual int Run() = 0;
    virtual void OnExit() {}  // must not delete the object, which is still in use afterwards
    virtual bool IsThreadRunning();
    virtual ThreadProc_t GetThreadProc() { return ThreadProc; }

    // Waits for the last thread's end, even if the object has forgotten it and Join would not.
    // False, with the thread left for later, if it is the caller. Unlike Join it is no
    // cancellation point, and so is safe in a destructor.
    bool JoinLaunched();

    // Open to a derived class for the sake of a thread procedure of its own.
    std::atomic<ThreadHandle_t> m_hThread = 0;
    std::atomic<ThreadId_t> m_nThreadId = 0;
    std::atomic<int> m_nResult = 0;

private:
    struct Launch_t;

    static void* EnterThread(void* pLaunch);
    bool RunInit(const ThreadStartInfo_t& startInfo);
    void Finish();
    bool JoinCancellably();
    void Forget();

    char m_szName[32] = {};
    std::atomic<bool> m_bStartGaveUp = false;
    void* m_pStackBase = nullptr;
    std::unique_ptr<Launch_t> m_pLaunch;  // from a thread's creation until it has been joined
};
