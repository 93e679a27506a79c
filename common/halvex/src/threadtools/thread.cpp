#include "halvex/threadtools/thread.h"

#include <algorithm>

#include "halvex/log.h"
#include "halvex/strtools_public.h"
#include "halvex/threadtools/priority.h"
#include "internal.h"
#include "scope_exit.h"

namespace {

constexpr size_t k_nMinStackSize = 0x100000;
constexpr uintptr_t k_nPageSize = 4096;
constexpr uint32_t k_unStartTimeoutMs = 60'000;
constexpr uint32_t k_unJoinPollMs = 50;
constexpr size_t k_nGeneratedNameSize = 31;

void* AsExitValue(int nResult) {
    return reinterpret_cast<void*>(intptr_t{nResult});
}

}  // namespace

// What one thread needs for as long as it may run, even after Start has given up on it.
struct CThread::Launch_t {
    ThreadHandle_t hThread = 0;
    ThreadProc_t pfnProc = nullptr;
    std::unique_ptr<ThreadStartInfo_t> pStartInfo;  // until the thread takes it
    CThreadEvent startEvent;
    bool bInitSuccess = true;
};

CThread::CThread() = default;

CThread::~CThread() {
    if (!JoinLaunched()) pthread_detach(m_pLaunch->hThread);  // this is the object's own thread
}

const char* CThread::GetName() {
    if (m_szName[0] == '\0') {
        const std::string sName =
            Format("Thread(0x%p/0x%p/0x%x)", static_cast<void*>(this),
                   reinterpret_cast<void*>(m_hThread.load()), m_nThreadId.load());
        strcpy_safe(m_szName, k_nGeneratedNameSize, sName.c_str());
    }
    return m_szName;
}

void CThread::SetName(const char* pszName) {
    if (pszName != m_szName) strcpy_safe(m_szName, sizeof m_szName, pszName);
    if (GetCurrentCThread() == this) ThreadSetDebugName(m_szName);
}

// ---- On the owning thread

bool CThread::Start(uint32_t unStackSize) {
    if (IsAlive() || !JoinCancellably()) return false;
    m_bStartGaveUp = false;

    auto pLaunch = std::make_unique<Launch_t>();
    pLaunch->pfnProc = GetThreadProc();
    pLaunch->pStartInfo.reset(
        new ThreadStartInfo_t{this, &pLaunch->startEvent, &pLaunch->bInitSuccess});
    m_pLaunch = std::move(pLaunch);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<size_t>(unStackSize, k_nMinStackSize));
    const int nError =
        pthread_create(&m_pLaunch->hThread, &attributes, EnterThread, m_pLaunch.get());
    pthread_attr_destroy(&attributes);
    if (nError != 0) {
        m_pLaunch.reset();
        return false;
    }

    if (!WaitForCreateComplete(&m_pLaunch->startEvent)) {
        m_bStartGaveUp = true;
        Log("Thread failed to initialize 1\n");
    } else if (!m_pLaunch->bInitSuccess) {
        Log("Thread failed to initialize 2\n");
    } else {
        return BHasValidThreadID();
    }
    Forget();
    return false;
}

bool CThread::WaitForCreateComplete(CThreadEvent* pStartEvent) {
    return pStartEvent->Wait(k_unStartTimeoutMs);
}

bool CThread::Join(uint32_t unTimeoutMs) {
    if (!BHasValidThreadID()) return true;

    uint32_t unLeftMs = unTimeoutMs;
    while (unTimeoutMs != k_unWaitForever && IsThreadRunning()) {
        const uint32_t unSleepMs = std::min(unLeftMs, k_unJoinPollMs);
        ThreadSleep(unSleepMs);
        unLeftMs -= unSleepMs;
        if (unLeftMs == 0 && IsThreadRunning()) return false;
    }

    const bool bJoined = JoinCancellably();
    Forget();
    return bJoined;
}

bool CThread::Terminate(int) {
    ThreadTerminate(m_hThread);
    Forget();
    return true;
}

bool CThread::JoinLaunched() {
    // Destructors call this, and a cancellation that unwinds through one aborts the process.
    const halvex::CCancellationBlocker cancellationBlocker;
    return JoinCancellably();
}

bool CThread::JoinCancellably() {
    if (!m_pLaunch) return true;
    if (m_pLaunch->hThread == ThreadGetCurrentHandle()) return false;
    pthread_join(m_pLaunch->hThread, nullptr);
    m_pLaunch.reset();
    Forget();
    return true;
}

void CThread::Forget() {
    m_hThread = 0;
    m_nThreadId = 0;
}

// ---- On the object's own thread

// The thread stores its own handle, since it may well run before pthread_create has returned.
void* CThread::EnterThread(void* pLaunch) {
    Launch_t& launch = *static_cast<Launch_t*>(pLaunch);
    launch.pStartInfo->pThread->m_hThread = ThreadGetCurrentHandle();
    return launch.pfnProc(launch.pStartInfo.release());
}

void* CThread::ThreadProc(void* pStartInfo) {
    const std::unique_ptr<ThreadStartInfo_t> pInfo(static_cast<ThreadStartInfo_t*>(pStartInfo));
    CThread* const pThread = pInfo->pThread;

    if (pThread->m_szName[0] != '\0') ThreadSetDebugName(pThread->m_szName);
    pThread->m_nThreadId = ThreadGetCurrentId();
    g_pCurThread.Set(pThread);
    const auto nStackAddress = reinterpret_cast<uintptr_t>(&pInfo);
    pThread->m_pStackBase =
        reinterpret_cast<void*>((nStackAddress + k_nPageSize - 1) & -k_nPageSize);
    pThread->m_nResult = k_nStillRunning;

    if (!pThread->RunInit(*pInfo) || pThread->m_bStartGaveUp) return AsExitValue(0);
    ThreadExceptionWrapper(pThread);
    pThread->Finish();
    return AsExitValue(pThread->m_nResult);
}

// Start learns the outcome however Init ends: by returning, by an exception or by Stop.
bool CThread::RunInit(const ThreadStartInfo_t& startInfo) {
    bool bSuccess = false;
    const halvex::CScopeExit report([&] {
        if (startInfo.pbInitSuccess) *startInfo.pbInitSuccess = bSuccess;
        startInfo.pStartEvent->Set();
    });
    bSuccess = Init();
    return bSuccess;
}

int CThread::ThreadExceptionWrapper(CThread* pThread) {
    return pThread->m_nResult = pThread->Run();
}

void CThread::Stop(int nResult) {
    if (GetCurrentCThread() != this || !IsAlive()) return;
    m_nResult = nResult;
    Finish();
    pthread_exit(AsExitValue(nResult));
}

void CThread::Finish() {
    OnExit();
    g_pCurThread.Set(nullptr);
}

// ---- On any thread

bool CThread::IsThreadRunning() {
    const ThreadId_t id = m_nThreadId;
    return id != 0 && m_nResult == k_nStillRunning && ThreadIsThreadRunning(id);
}

int CThread::GetPriority() const {
    return ThreadGetPriority(m_hThread);
}

bool CThread::SetPriority(int nPriority) {
    return ThreadSetPriority(m_hThread, nPriority);
}

void CThread::Sleep(uint32_t unMilliseconds) {
    halvex::SleepMilliseconds(unMilliseconds);
}
