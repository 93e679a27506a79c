// The Ostrel driver API, as far as this driver uses it.
//
// The host shares no header with the driver, so everything here is binary interface: the order of
// the virtual operations and the offsets of the records are fixed. "Reserved" keeps a place that
// the driver does not use. No interface has a virtual destructor, which would shift its slots.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

// ---- Numbers

using TrackedDeviceIndex_t = uint32_t;
using PropertyContainer_t = uint64_t;
using ComponentHandle_t = uint64_t;

inline constexpr int32_t k_nSuccess = 0;
inline constexpr int32_t k_nInterfaceNotFound = 105;

inline constexpr TrackedDeviceIndex_t k_unInvalidDeviceIndex = 0xFFFFFFFF;
inline constexpr ComponentHandle_t k_ulNoComponent = 0;
inline constexpr int32_t k_nDeviceClassController = 2;
inline constexpr uint32_t k_unEventHapticVibration = 1700;
inline constexpr int32_t k_nPropertyWriteSet = 0;
inline constexpr int32_t k_nPoseStatus = 200;

// The last two arguments of MakeScalarInput, the same for every stick and trigger.
inline constexpr int32_t k_nScalarFirstOption = 0;
inline constexpr int32_t k_nScalarSecondOption = 1;

enum class EProperty : int32_t {
    ModelName = 1001,
    InputProfile = 1037,
    NeverTracked = 1038,
    ControllerRoleHint = 3007,
    IconOff = 5001,
    IconSearching = 5002,
    IconSearchingAlert = 5003,
    IconReady = 5004,
    IconReadyAlert = 5005,
    IconError = 5006,
    IconStandby = 5007,
    IconReadyLow = 5008,
};

inline constexpr int32_t k_nGamepadRoleHint = 3;

enum class EPropertyType : uint32_t {
    Int32 = 2,
    Bool = 4,
    String = 5,
};

// ---- Records

#pragma pack(push, 4)
struct HostEvent {
    uint32_t unType;
    std::byte reserved4[16];
    ComponentHandle_t ulComponent;
    float flDurationSeconds;
    std::byte reserved32[4];
    float flAmplitude;
    std::byte reserved40[20];
};
#pragma pack(pop)
static_assert(sizeof(HostEvent) == 60 && alignof(HostEvent) == 4);
static_assert(offsetof(HostEvent, unType) == 0);
static_assert(offsetof(HostEvent, ulComponent) == 20);
static_assert(offsetof(HostEvent, flDurationSeconds) == 28);
static_assert(offsetof(HostEvent, flAmplitude) == 36);

struct PropertyWriteEntry {
    EProperty eProperty;
    int32_t nWriteType;
    std::byte reserved8[8];
    const void* pValue;  // valid during the call only
    uint32_t unSize;     // counts a string's terminator
    EPropertyType eType;
    std::byte reserved32[8];
};
static_assert(sizeof(PropertyWriteEntry) == 40);
static_assert(offsetof(PropertyWriteEntry, eProperty) == 0);
static_assert(offsetof(PropertyWriteEntry, nWriteType) == 4);
static_assert(offsetof(PropertyWriteEntry, pValue) == 16);
static_assert(offsetof(PropertyWriteEntry, unSize) == 24);
static_assert(offsetof(PropertyWriteEntry, eType) == 28);

// A gamepad is never tracked, so the defaults are its pose; only bConnected ever differs.
struct DevicePose {
    std::byte reserved0[8] = {};
    double fixed8[4] = {1.0, 0.0, 0.0, 0.0};
    std::byte reserved40[24] = {};
    double fixed64[4] = {1.0, 0.0, 0.0, 0.0};
    std::byte reserved96[176] = {};
    int32_t nStatus = k_nPoseStatus;
    std::byte reserved276[3] = {};
    bool bConnected = false;
};
static_assert(sizeof(DevicePose) == 280);
static_assert(offsetof(DevicePose, fixed8) == 8);
static_assert(offsetof(DevicePose, fixed64) == 64);
static_assert(offsetof(DevicePose, nStatus) == 272);
static_assert(offsetof(DevicePose, bConnected) == 279);

// ---- What the driver serves

class IVRDriverContext;

class IServerTrackedDeviceProvider {
public:
    static constexpr const char* k_pszVersion = "IServerTrackedDeviceProvider_004";

    virtual int32_t Init(IVRDriverContext* pContext) = 0;
    virtual void Cleanup() = 0;
    virtual const char* const* GetInterfaceVersions() = 0;
    virtual void RunFrame() = 0;
    virtual bool ShouldBlockStandbyMode() = 0;
    virtual void EnterStandby() = 0;
    virtual void LeaveStandby() = 0;

protected:
    ~IServerTrackedDeviceProvider() = default;
};

class ITrackedDeviceServerDriver {
public:
    static constexpr const char* k_pszVersion = "ITrackedDeviceServerDriver_005";

    virtual int32_t Activate(TrackedDeviceIndex_t unObjectId) = 0;
    virtual void Deactivate() = 0;
    virtual void EnterStandby() = 0;
    virtual void* GetComponent(const char* pszName) = 0;
    virtual void DebugRequest(const char* pszRequest, char* pchResponse, uint32_t unSize) = 0;
    virtual DevicePose GetPose() = 0;

protected:
    ~ITrackedDeviceServerDriver() = default;
};

// ---- What the host serves. An interface stays valid while the driver is loaded.

class IVRDriverContext {
public:
    // Null if the host has no such interface.
    virtual void* GetInterfaceByVersion(const char* pszVersion, int32_t* pnError) = 0;

protected:
    ~IVRDriverContext() = default;
};

class IVRServerDriverHost {
public:
    static constexpr const char* k_pszVersion = "IVRServerDriverHost_006";

    // True if the host accepts the device. It then calls Activate, possibly before this returns.
    virtual bool AnnounceTrackedDevice(const char* pszSerial, int32_t nDeviceClass,
                                       ITrackedDeviceServerDriver* pDevice) = 0;
    virtual void UpdateTrackedDevicePose(TrackedDeviceIndex_t unIndex, const DevicePose& pose,
                                         uint32_t unPoseSize) = 0;
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    // True if an event was written.
    virtual bool PollHostEvent(HostEvent* pEvent, uint32_t unEventSize) = 0;

protected:
    ~IVRServerDriverHost() = default;
};

class IVRProperties {
public:
    static constexpr const char* k_pszVersion = "IVRProperties_001";

    virtual void Reserved1() {}
    virtual void ApplyPropertyWrites(PropertyContainer_t ulContainer, PropertyWriteEntry* pEntries,
                                     uint32_t unCount) = 0;
    virtual void Reserved3() {}
    virtual PropertyContainer_t ContainerForTrackedDevice(TrackedDeviceIndex_t unIndex) = 0;

protected:
    ~IVRProperties() = default;
};

// The Make operations return k_nSuccess if they have written a valid handle.
class IVRDriverInput {
public:
    static constexpr const char* k_pszVersion = "IVRDriverInput_004";

    virtual int32_t MakeBooleanInput(PropertyContainer_t ulContainer, const char* pszPath,
                                     ComponentHandle_t* pHandle) = 0;
    virtual void SetBooleanInput(ComponentHandle_t ulHandle, bool bValue, double flTimeOffset) = 0;
    virtual int32_t MakeScalarInput(PropertyContainer_t ulContainer, const char* pszPath,
                                    ComponentHandle_t* pHandle, int32_t nFirstOption,
                                    int32_t nSecondOption) = 0;
    virtual void SetScalarInput(ComponentHandle_t ulHandle, float flValue, double flTimeOffset) = 0;
    virtual int32_t MakeHapticOutput(PropertyContainer_t ulContainer, const char* pszPath,
                                     ComponentHandle_t* pHandle) = 0;

protected:
    ~IVRDriverInput() = default;
};

class IVRDriverLog {
public:
    static constexpr const char* k_pszVersion = "IVRDriverLog_001";

    virtual void WriteLogLine(const char* pszText) = 0;

protected:
    ~IVRDriverLog() = default;
};

// These three must be there at Init, and are never called.
struct IVRSettings {
    static constexpr const char* k_pszVersion = "IVRSettings_003";
};
struct IVRDriverManager {
    static constexpr const char* k_pszVersion = "IVRDriverManager_001";
};
struct IVRResources {
    static constexpr const char* k_pszVersion = "IVRResources_001";
};

// The versions that the driver is built for, ended by null.
inline constexpr const char* k_InterfaceVersions[] = {
    IVRSettings::k_pszVersion,
    ITrackedDeviceServerDriver::k_pszVersion,
    "IVRDisplayComponent_003",
    "IVRDriverDirectModeComponent_009",
    "IVRCameraComponent_003",
    IServerTrackedDeviceProvider::k_pszVersion,
    "IVRWatchdogProvider_001",
    "IVRVirtualDisplay_002",
    IVRDriverManager::k_pszVersion,
    IVRResources::k_pszVersion,
    "IVRCompositorPluginProvider_001",
    "IVRIPCResourceManagerClient_003",
    nullptr,
};

}  // namespace vr
