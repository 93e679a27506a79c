// The provider: the one object that the host drives, and the owner of every device.
//
// provider.cpp is the host's side: Init starts the worker, RunFrame turns vibration events into
// rumble, Cleanup stops the worker and deletes the devices. The host does not call Init and
// Cleanup at the same time. worker.cpp is the SDL2 side, all of it on the worker thread.
#pragma once

#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "device.h"
#include "host_api.h"

class CServerDriver_Gamepad : public vr::IServerTrackedDeviceProvider {
public:
    // What Init returns if the worker cannot be started. The host defines no code for that.
    static constexpr int32_t k_nWorkerNotStarted = 1;

    // While the worker runs, Init changes nothing; after Cleanup it starts afresh.
    int32_t Init(vr::IVRDriverContext* pContext) override;
    void Cleanup() override;
    const char* const* GetInterfaceVersions() override { return vr::k_InterfaceVersions; }
    void RunFrame() override;
    bool ShouldBlockStandbyMode() override { return false; }
    void EnterStandby() override {}
    void LeaveStandby() override {}

    // The body of the worker thread.
    virtual void RunThread();

    // Stops a worker that is still running when the process exits.
    void StopAtExit();

private:
    bool StartWorker();

    void Setup_SDL();
    void RunFrame_SDL();
    void Cleanup_SDL();

    void ForwardButton(const SDL_ControllerButtonEvent& event) const;
    void ForwardAxis(const SDL_ControllerAxisEvent& event) const;

    void AddUnofferedControllers();
    void AddGameControllerByIndex(int nIndex);
    void AddNewDevice(int nIndex, SDL_JoystickID instanceId, SDL_GameController* pController);
    void RemoveGameController(SDL_JoystickID instanceId);

    // These three need s_ProviderLock.
    CGamepadDeviceDriver* FindDevice(SDL_JoystickID instanceId) const;
    CGamepadDeviceDriver* ChooseDevice(int nIndex, SDL_JoystickID instanceId,
                                       SDL_GameController* pController) const;
    void DisconnectDevice(CGamepadDeviceDriver* pDevice);

    // Guarded by s_ProviderLock. While the worker runs, it alone writes them.
    std::vector<std::unique_ptr<CGamepadDeviceDriver>> m_vecDevices;
    std::map<int, CGamepadDeviceDriver*> m_mapDevicesByIndex;  // the first device made at an index
    std::map<SDL_JoystickID, CGamepadDeviceDriver*> m_mapDevicesByInstanceId;

    // The worker's own: the attached controllers that it has seen, whatever became of them.
    std::set<SDL_JoystickID> m_setOffered;

    std::optional<pthread_t> m_thread;
    std::atomic<bool> m_bExiting = false;
    void* m_pSelfReference = nullptr;  // keeps this library loaded from Init to Cleanup
};

extern CServerDriver_Gamepad& g_serverDriverGamepad;
