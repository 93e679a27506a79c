#include "provider.h"

#include <dlfcn.h>

#include <ctime>
#include <utility>

#include "contain.h"
#include "driverlog.h"
#include "host_context.h"

namespace {

constexpr time_t k_nExitPatienceSeconds = 2;

// The provider is never destroyed, since an exiting host may go on calling it from its other
// threads and its own exit handlers. That leaks nothing: it holds memory only until Cleanup.
union ProviderStorage_t {
    ProviderStorage_t() : provider() {}
    ~ProviderStorage_t() { provider.StopAtExit(); }

    CServerDriver_Gamepad provider;
} s_storage;

void* OpenThisLibrary() {
    Dl_info info = {};
    return dladdr(&s_storage, &info) ? dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD) : nullptr;
}

}  // namespace

constinit CServerDriver_Gamepad& g_serverDriverGamepad = s_storage.provider;

int32_t CServerDriver_Gamepad::Init(vr::IVRDriverContext* pContext) {
    if (m_thread) return vr::k_nSuccess;

    int32_t nResult = k_nWorkerNotStarted;
    ContainExceptions([&] {
        if (!InitHostContext(pContext)) {
            nResult = vr::k_nInterfaceNotFound;
            return;
        }
        InitDriverLog(GetHostInterface<vr::IVRDriverLog>());
        if (StartWorker()) nResult = vr::k_nSuccess;
    });
    if (nResult != vr::k_nSuccess) CleanupDriverLog();
    return nResult;
}

bool CServerDriver_Gamepad::StartWorker() {
    const auto run = [](void* pProvider) -> void* {
        static_cast<CServerDriver_Gamepad*>(pProvider)->RunThread();
        return nullptr;
    };
    m_bExiting = false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run, this) != 0) return false;
    m_thread = thread;

    // The worker cannot be joined inside dlclose, which holds the loader's lock that SDL2 needs to
    // start and to quit. So a host that unloads the library without Cleanup leaves it loaded.
    if (!m_pSelfReference) m_pSelfReference = OpenThisLibrary();
    return true;
}

void CServerDriver_Gamepad::RunFrame() {
    ContainExceptions([this] {
        auto* pHost = GetHostInterface<vr::IVRServerDriverHost>();
        if (!pHost) return;

        for (vr::HostEvent event = {}; pHost->PollHostEvent(&event, sizeof event);) {
            if (event.unType != vr::k_unEventHapticVibration) continue;
            const std::scoped_lock lock(s_ProviderLock);
            for (const auto& pDevice : m_vecDevices) pDevice->HandleVibration(event);
        }
    });
}

void CServerDriver_Gamepad::Cleanup() {
    CleanupDriverLog();
    m_bExiting = true;
    if (m_thread) pthread_join(*std::exchange(m_thread, std::nullopt), nullptr);

    {
        const std::scoped_lock lock(s_ProviderLock);
        m_vecDevices.clear();
        m_vecDevices.shrink_to_fit();
        m_mapDevicesByIndex.clear();
        m_mapDevicesByInstanceId.clear();
        m_setOffered.clear();
    }

    // The host's own reference keeps this code mapped until it returns.
    if (m_pSelfReference) dlclose(std::exchange(m_pSelfReference, nullptr));
}

void CServerDriver_Gamepad::StopAtExit() {
    if (!m_thread) return;
    m_bExiting = true;

    // The wait is bounded: the worker may be inside the host, stuck on a lock of the exiting
    // thread.
    timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += k_nExitPatienceSeconds;
    if (pthread_timedjoin_np(*m_thread, nullptr, &deadline) == 0) m_thread.reset();
}
