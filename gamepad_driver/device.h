// One game controller, as the host sees it.
//
// A device is active from the host's Activate to its Deactivate and, independently, connected while
// it holds an open controller. It outlives its controller: a pad that comes back finds its host
// index and its components as it left them.
#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <string>

#include "host_api.h"

// The serial that a controller is announced with. Equal pads have equal serials.
std::string SerialOf(SDL_GameController* pController);

class CGamepadDeviceDriver final : public vr::ITrackedDeviceServerDriver {
public:
    // Takes an open controller, which Disconnect must close before the device is destroyed. The
    // destructor calls neither SDL2 nor the host, and takes no lock.
    explicit CGamepadDeviceDriver(SDL_GameController* pController);

    // ---- Called without s_ProviderLock

    int32_t Activate(vr::TrackedDeviceIndex_t unObjectId) override;
    void Deactivate() override;
    void EnterStandby() override {}
    void* GetComponent(const char*) override { return nullptr; }
    void DebugRequest(const char* pszRequest, char* pchResponse, uint32_t unSize) override;
    vr::DevicePose GetPose() override;
    virtual ~CGamepadDeviceDriver() = default;
    virtual void PowerOff() {}

    // Announces the device, once. True if the host accepts it.
    bool AddTrackedDevice();

    // Sends the pose if one is due and the device is active.
    void PushPoseIfDue();

    const std::string& Serial() const { return m_sSerial; }

    // ---- Called with s_ProviderLock held

    // Takes an open controller, or null, in a device that holds none, and makes a pose due.
    void Connect(SDL_GameController* pController);

    // Closes the controller and its haptic, and makes a pose due.
    void Disconnect();

    // Whether it holds a controller that is still plugged in.
    bool IsAttached() const;

    std::optional<vr::ComponentHandle_t> ButtonComponent(SDL_GameControllerButton eButton) const;
    std::optional<vr::ComponentHandle_t> AxisComponent(SDL_GameControllerAxis eAxis) const;

    // Rumbles if the vibration event is meant for this device.
    void HandleVibration(const vr::HostEvent& event);

private:
    struct AxisInfo_t {
        vr::ComponentHandle_t ulHandle;
    };

    void WriteProperties(vr::IVRProperties* pProperties) const;
    void CreateInputs(vr::IVRDriverInput* pInput);
    void CreateHapticOutput(vr::IVRDriverInput* pInput);

    // These two need s_ProviderLock. Either may close and reopen other devices' haptics.
    void ReopenHaptic();
    void CloseHaptic();

    // Written only by the device's own operations.
    vr::PropertyContainer_t m_ulPropContainer = 0;
    std::string m_sSerial;
    std::string m_sModel;

    // Guarded by s_ProviderLock.
    vr::TrackedDeviceIndex_t m_unHostIndex = vr::k_unInvalidDeviceIndex;
    SDL_GameController* m_pGameController;
    SDL_Haptic* m_pHaptic = nullptr;  // only ever one that is ready to rumble
    std::map<SDL_GameControllerButton, vr::ComponentHandle_t> m_mapButtons;
    std::map<SDL_GameControllerAxis, AxisInfo_t> m_mapAxes;
    vr::ComponentHandle_t m_ulHapticComponent = vr::k_ulNoComponent;
    bool m_bPoseDirty = true;

    // The devices that hold a haptic, in the order of opening. Guarded by s_ProviderLock.
    static inline CGamepadDeviceDriver* s_pOldestWithHaptic = nullptr;
    CGamepadDeviceDriver* m_pNextWithHaptic = nullptr;
};
