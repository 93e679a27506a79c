// The provider's SDL2 side. Everything here runs on the worker thread.

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "contain.h"
#include "driverlog.h"
#include "halvex/envvars.h"
#include "halvex/threadtools/basics.h"
#include "host_context.h"
#include "provider.h"

namespace {

constexpr uint32_t k_unSubsystems = SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER;
constexpr uint16_t k_unSkippedVendorId{GAMEPAD_SKIPPED_VENDOR_ID};
constexpr timespec k_PauseBetweenPasses = {.tv_sec = 0, .tv_nsec = 10'000'000};

// Inherited values of these would change which controllers SDL2 shows.
constexpr const char* k_NeutralisedHints[] = {
    "SDL_GAMECONTROLLER_ALLOW_KORVA_VIRTUAL_GAMEPAD",
    "SDL_GAMECONTROLLER_IGNORE_DEVICES",
    "SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT",
};

void PauseBetweenPasses() {
    timespec remaining = k_PauseBetweenPasses;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Not clamped: -32768 lands just beyond -1. SDL2's Y axes point down and the host's point up.
float ScaleAxis(SDL_GameControllerAxis eAxis, int16_t nValue) {
    constexpr float k_flScale = 1.0f / 32767;  // multiplying differs from dividing in the last bit
    const float flValue = static_cast<float>(nValue) * k_flScale;
    const bool bVertical =
        eAxis == SDL_CONTROLLER_AXIS_LEFTY || eAxis == SDL_CONTROLLER_AXIS_RIGHTY;
    return bVertical ? -flValue : flValue;
}

struct Arrival_t {
    SDL_JoystickID instanceId;
    bool bSkipped;
    SDL_GameController* pController;  // open; null if it is skipped or does not open
};

// Under SDL2's lock, so that the index means one and the same controller throughout.
Arrival_t OpenUnlessSkipped(int nIndex) {
    SDL_LockJoysticks();
    const SDL_JoystickID instanceId = SDL_JoystickGetDeviceInstanceID(nIndex);
    const bool bSkipped = SDL_JoystickGetDeviceVendor(nIndex) == k_unSkippedVendorId;
    SDL_GameController* pController = bSkipped ? nullptr : SDL_GameControllerOpen(nIndex);
    SDL_UnlockJoysticks();
    return {instanceId, bSkipped, pController};
}

}  // namespace

// ---- The loop

void CServerDriver_Gamepad::RunThread() {
    ThreadSetDebugName("Gamepad");
    ContainExceptions([this] { Setup_SDL(); });
    while (!m_bExiting) {
        ContainExceptions([this] { RunFrame_SDL(); });
        PauseBetweenPasses();
    }
    Cleanup_SDL();
#if SDL_VERSION_ATLEAST(2, 0, 16)
    SDL_TLSCleanup();  // SDL2 frees its per-thread memory unasked only for threads that it started
#endif
}

void CServerDriver_Gamepad::Setup_SDL() {
    for (const char* pszHint : k_NeutralisedHints) SetEnvironmentVariable(pszHint, "");
    SDL_InitSubSystem(k_unSubsystems);  // if this fails, the worker simply finds nothing
    AddUnofferedControllers();
}

void CServerDriver_Gamepad::RunFrame_SDL() {
    bool bIndicesShifted = false;
    for (SDL_Event event; SDL_PollEvent(&event);) {
        switch (event.type) {
        case SDL_CONTROLLERAXISMOTION:
            ForwardAxis(event.caxis);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            ForwardButton(event.cbutton);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            AddGameControllerByIndex(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            RemoveGameController(event.cdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            m_setOffered.erase(event.jdevice.which);
            bIndicesShifted = true;
            break;
        default:
            break;
        }
    }
    // An arrival names its pad by index. When a removal shifts the indices under a queued arrival,
    // SDL2 may drop that event or point it at another pad.
    if (bIndicesShifted) AddUnofferedControllers();

    SDL_GameControllerUpdate();
    for (const auto& pDevice : m_vecDevices) pDevice->PushPoseIfDue();
}

void CServerDriver_Gamepad::Cleanup_SDL() {
    // Quitting frees SDL2's handles, and the host's threads can reach the devices until Cleanup.
    {
        const std::scoped_lock lock(s_ProviderLock);
        for (const auto& pDevice : m_vecDevices) DisconnectDevice(pDevice.get());
    }
    SDL_QuitSubSystem(k_unSubsystems);
}

// ---- Input

void CServerDriver_Gamepad::ForwardButton(const SDL_ControllerButtonEvent& event) const {
    const auto eButton = static_cast<SDL_GameControllerButton>(event.button);
    std::unique_lock lock(s_ProviderLock);
    const CGamepadDeviceDriver* pDevice = FindDevice(event.which);
    const auto component = pDevice ? pDevice->ButtonComponent(eButton) : std::nullopt;
    lock.unlock();

    if (!component) return;
    if (auto* pInput = GetHostInterface<vr::IVRDriverInput>()) {
        pInput->SetBooleanInput(*component, event.type == SDL_CONTROLLERBUTTONDOWN, 0.0);
    }
}

void CServerDriver_Gamepad::ForwardAxis(const SDL_ControllerAxisEvent& event) const {
    const auto eAxis = static_cast<SDL_GameControllerAxis>(event.axis);
    std::unique_lock lock(s_ProviderLock);
    const CGamepadDeviceDriver* pDevice = FindDevice(event.which);
    const auto component = pDevice ? pDevice->AxisComponent(eAxis) : std::nullopt;
    lock.unlock();

    if (!component) return;
    if (auto* pInput = GetHostInterface<vr::IVRDriverInput>()) {
        pInput->SetScalarInput(*component, ScaleAxis(eAxis, event.value), 0.0);
    }
}

CGamepadDeviceDriver* CServerDriver_Gamepad::FindDevice(SDL_JoystickID instanceId) const {
    const auto it = m_mapDevicesByInstanceId.find(instanceId);
    return it == m_mapDevicesByInstanceId.end() ? nullptr : it->second;
}

// ---- Plugging and unplugging

void CServerDriver_Gamepad::AddUnofferedControllers() {
    const int nCount = SDL_NumJoysticks();
    for (int nIndex = 0; nIndex < nCount; ++nIndex) {
        if (m_setOffered.contains(SDL_JoystickGetDeviceInstanceID(nIndex))) continue;
        if (SDL_IsGameController(nIndex)) AddGameControllerByIndex(nIndex);
    }
}

void CServerDriver_Gamepad::AddGameControllerByIndex(int nIndex) {
    const auto [instanceId, bSkipped, pController] = OpenUnlessSkipped(nIndex);
    m_setOffered.insert(instanceId);
    if (bSkipped) {
        DriverLog("Skipping controller %d because it has the Tobrin VID\n", nIndex);
        return;
    }

    std::unique_lock lock(s_ProviderLock);
    if (CGamepadDeviceDriver* pDevice = ChooseDevice(nIndex, instanceId, pController)) {
        // SDL2 counts opens, so this is sound even if the device holds this very controller.
        DisconnectDevice(pDevice);
        pDevice->Connect(pController);
        if (pController) m_mapDevicesByInstanceId.try_emplace(instanceId, pDevice);
        return;
    }
    lock.unlock();

    if (pController) AddNewDevice(nIndex, instanceId, pController);
}

// The existing device that an arriving controller goes to; null if it needs a new one.
CGamepadDeviceDriver* CServerDriver_Gamepad::ChooseDevice(int nIndex, SDL_JoystickID instanceId,
                                                          SDL_GameController* pController) const {
    if (CGamepadDeviceDriver* pHolder = FindDevice(instanceId)) return pHolder;

    const auto itAtIndex = m_mapDevicesByIndex.find(nIndex);
    if (itAtIndex == m_mapDevicesByIndex.end()) return nullptr;
    if (!itAtIndex->second->IsAttached()) return itAtIndex->second;

    // Indices close up when a pad leaves, so this index's device serves another pad, and keeps it.
    if (!pController) return nullptr;
    const std::string sSerial = SerialOf(pController);
    const auto itSameSerial = std::ranges::find_if(m_vecDevices, [&](const auto& pDevice) {
        return !pDevice->IsAttached() && pDevice->Serial() == sSerial;
    });
    return itSameSerial == m_vecDevices.end() ? nullptr : itSameSerial->get();
}

void CServerDriver_Gamepad::AddNewDevice(int nIndex, SDL_JoystickID instanceId,
                                         SDL_GameController* pController) {
    auto pDevice = std::make_unique<CGamepadDeviceDriver>(pController);
    bool bAccepted = false;
    ContainExceptions([&] {
        {
            // Room comes first: once the host has the device, listing it must not fail.
            const std::scoped_lock lock(s_ProviderLock);
            m_vecDevices.reserve(m_vecDevices.size() + 1);
        }
        bAccepted = pDevice->AddTrackedDevice();
    });

    const std::scoped_lock lock(s_ProviderLock);
    if (!bAccepted) {
        pDevice->Disconnect();
        return;
    }
    CGamepadDeviceDriver* pListed = m_vecDevices.emplace_back(std::move(pDevice)).get();
    m_mapDevicesByInstanceId.try_emplace(instanceId, pListed);
    m_mapDevicesByIndex.try_emplace(nIndex, pListed);
}

void CServerDriver_Gamepad::RemoveGameController(SDL_JoystickID instanceId) {
    const std::scoped_lock lock(s_ProviderLock);
    if (CGamepadDeviceDriver* pDevice = FindDevice(instanceId)) DisconnectDevice(pDevice);
}

void CServerDriver_Gamepad::DisconnectDevice(CGamepadDeviceDriver* pDevice) {
    std::erase_if(m_mapDevicesByInstanceId,
                  [pDevice](const auto& entry) { return entry.second == pDevice; });
    pDevice->Disconnect();
}
