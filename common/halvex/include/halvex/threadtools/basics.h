// Thread ids, names, sleeping, plain threads and thread-local slots. Any thread may call anything.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <optional>

using ThreadId_t = uint32_t;       // the kernel's id; 0 = none
using ThreadHandle_t = pthread_t;  // 0 = none
using ThreadFunc_t = uint32_t (*)(void* pArgument);

// ---- Identity

// Cached per thread, so the thread that called fork still reports its parent's id in the child.
ThreadId_t ThreadGetCurrentId();
ThreadId_t ThreadGetCurrentRunningRef();  // the same
ThreadHandle_t ThreadGetCurrentHandle();

// Asserts (with the fixed line number 330) if a fork has made the cached id wrong.
void VerifyTidIntegrity();

// The main thread is the one that loaded the library, until another declares itself.
bool ThreadInMainThread();
void DeclareCurrentThreadIsMainThread();
ThreadId_t InitMainThread();  // the caller's id; stores nothing

// Names the calling thread for debuggers with the first 15 bytes of the name. Null does nothing.
void ThreadSetDebugName(const char* pszName);

// Does nothing on this platform.
void ThreadSetDescription(const char* pszDescription);

// ---- Waiting

void ThreadYield();

// 0 yields. Sleeps 4,294,967 ms at most; a signal handler ends the sleep early.
void ThreadSleep(uint64_t ulMilliseconds);

// Spins until the word, which others must write atomically, holds nWanted. Returns nWanted.
int32_t ThreadSpinWaitForValue(const int32_t* pnWord, int32_t nWanted);

// A gate starts at 0. The one caller that gets true initialises and then stores 1 in the gate
// atomically; every other caller waits for that and gets false.
bool ThreadImplOneTimeInit(int32_t* pnGate);

// ---- Plain threads

// Starts a joinable thread with the default stack (unStackSize has no effect); 0 on failure.
// Given pId, waits for the thread to store its id there. After about 10 s it gives up with 0;
// *pId must then stay valid for the thread, which runs on.
ThreadHandle_t CreateSimpleThread(ThreadFunc_t pfnThread, void* pArgument,
                                  ThreadId_t* pId = nullptr, uint32_t unStackSize = 0);

// Releases nothing, and is true.
bool ReleaseThreadHandle(ThreadHandle_t hThread);

// Whether this process has a thread of that id.
bool ThreadIsThreadRunning(ThreadId_t id);

// Requests the thread's cancellation. False for 0, or if the platform refuses.
bool ThreadTerminate(ThreadHandle_t hThread);

// Binds a thread (0 = the caller) to the CPUs whose bits are set. False if the platform refuses;
// *pnError, if given, then holds the reason.
bool ThreadSetAffinity(ThreadId_t id, uint64_t ulMask, int* pnError = nullptr);

// Signal handlers that park the signalled thread until each suspension has had its resumption.
// The library neither installs them nor sends signals. Both preserve errno. A resumption that is
// handled before its suspension is lost. A parked thread must not be terminated.
void ThreadSuspendSignal(int nSignal);
void ThreadResumeSignal(int nSignal);

// ---- Thread-local slots

// One pointer per thread, null at first and simply dropped when the thread ends. If the process is
// out of keys, the constructor logs that and the slot reads null and stores nothing.
class CThreadLocalBase {
public:
    CThreadLocalBase();
    CThreadLocalBase(const CThreadLocalBase&) = delete;
    CThreadLocalBase& operator=(const CThreadLocalBase&) = delete;
    ~CThreadLocalBase();

    void* Get() const;
    void Set(void* pValue);

private:
    std::optional<pthread_key_t> m_key;
};

template <class T>
class CThreadLocalPtr : public CThreadLocalBase {
public:
    T* Get() const { return static_cast<T*>(CThreadLocalBase::Get()); }
    void Set(T* pValue) { CThreadLocalBase::Set(pValue); }
};

template <class T>
class CThreadLocalInt : public CThreadLocalBase {
    static_assert(sizeof(T) <= sizeof(void*));

public:
    T Get() const { return static_cast<T>(reinterpret_cast<intptr_t>(CThreadLocalBase::Get())); }
    void Set(T value) {
        CThreadLocalBase::Set(reinterpret_cast<void*>(static_cast<intptr_t>(value)));
    }
};

class CThread;

// The CThread that runs the calling thread; null on any other thread.
extern CThreadLocalPtr<CThread> g_pCurThread;
