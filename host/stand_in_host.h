// Enough of a host to load the driver, serve its seven interfaces and remember what it is told.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gamepad_driver/host_api.h"

// The driver's library, open for as long as this object lives.
class CDriverLibrary {
public:
    // Throws std::runtime_error if the file does not load or is not a driver.
    explicit CDriverLibrary(const std::string& sPath = GAMEPAD_DRIVER_PATH);

    vr::IServerTrackedDeviceProvider* Provider() const { return m_pProvider; }

private:
    std::unique_ptr<void, int (*)(void*)> m_pHandle;
    vr::IServerTrackedDeviceProvider* m_pProvider = nullptr;
};

struct Component_t {
    std::string sPath;
    vr::ComponentHandle_t ulHandle = vr::k_ulNoComponent;
    bool bBoolean = false;
    float flValue = 0;
    int nUpdates = 0;
};

struct Device_t {
    // The first component with that path; one without a handle if there is none.
    const Component_t& operator[](std::string_view path) const;

    vr::TrackedDeviceIndex_t unIndex = 0;
    vr::ITrackedDeviceServerDriver* pDriver = nullptr;
    std::string sSerial;
    std::string sModel;
    std::vector<Component_t> vecComponents;
    int nPoses = 0;
    bool bConnected = false;
};

using Devices_t = std::vector<Device_t>;

// Thread-safe. It accepts everything; a derived class that overrides an operation can do otherwise.
class CStandInHost : public vr::IVRDriverContext,
                     public vr::IVRServerDriverHost,
                     public vr::IVRProperties,
                     public vr::IVRDriverInput,
                     public vr::IVRDriverLog {
public:
    virtual ~CStandInHost() = default;

    // A copy of what the host knows, in the order of announcement.
    Devices_t Devices() const;

    // Waits until the condition holds. False if it does not within 30 s.
    [[nodiscard]] bool WaitUntil(const std::function<bool(const Devices_t&)>& condition) const;

    // Queue an event for the driver's next RunFrame.
    void QueueEvent(const vr::HostEvent& event);
    void QueueVibration(vr::ComponentHandle_t ulComponent, float flSeconds, float flAmplitude);

    void* GetInterfaceByVersion(const char* pszVersion, int32_t* pnError) override;

    bool AnnounceTrackedDevice(const char* pszSerial, int32_t nDeviceClass,
                               vr::ITrackedDeviceServerDriver* pDevice) override;
    void UpdateTrackedDevicePose(vr::TrackedDeviceIndex_t unIndex, const vr::DevicePose& pose,
                                 uint32_t unPoseSize) override;
    bool PollHostEvent(vr::HostEvent* pEvent, uint32_t unEventSize) override;

    void ApplyPropertyWrites(vr::PropertyContainer_t ulContainer, vr::PropertyWriteEntry* pEntries,
                             uint32_t unCount) override;
    vr::PropertyContainer_t ContainerForTrackedDevice(vr::TrackedDeviceIndex_t unIndex) override;

    int32_t MakeBooleanInput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                             vr::ComponentHandle_t* pHandle) override;
    void SetBooleanInput(vr::ComponentHandle_t ulHandle, bool bValue, double flTimeOffset) override;
    int32_t MakeScalarInput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                            vr::ComponentHandle_t* pHandle, int32_t nFirstOption,
                            int32_t nSecondOption) override;
    void SetScalarInput(vr::ComponentHandle_t ulHandle, float flValue,
                        double flTimeOffset) override;
    int32_t MakeHapticOutput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                             vr::ComponentHandle_t* pHandle) override;

    void WriteLogLine(const char*) override {}

protected:
    // Called inside the announcement. By default it activates the device there and then.
    virtual void OnAnnounced(const Device_t& device);

    // Called with the devices locked, once they show the change. These may only queue events.
    virtual void OnPose(const Device_t&) {}
    virtual void OnInput(const Device_t&, const Component_t&) {}

private:
    Device_t& DeviceOf(vr::PropertyContainer_t ulContainer);
    vr::ComponentHandle_t AddComponent(vr::PropertyContainer_t ulContainer, const char* pszPath,
                                       bool bBoolean);
    void SetComponent(vr::ComponentHandle_t ulHandle, float flValue);

    mutable std::mutex m_devicesMutex;
    mutable std::condition_variable m_devicesChanged;
    Devices_t m_vecDevices;

    std::mutex m_eventsMutex;
    std::deque<vr::HostEvent> m_events;

    vr::IVRSettings m_settings;
    vr::IVRDriverManager m_driverManager;
    vr::IVRResources m_resources;
};
