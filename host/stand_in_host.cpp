/*
 * Loads a driver library and plays the host to it, keeping a table of what the driver announces
 * and reports. Calls from the driver carry an index, container or component handle, which is
 * turned back into a position in that table under the devices mutex. Devices and components are
 * only ever appended, so these numbers stay valid. Events go the other way through a queue with
 * its own mutex, so a hook that runs with the devices locked can still queue one.
 */
#include "stand_in_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <stdexcept>
#include <utility>

namespace {

// A container is its device's index plus this. A component's handle is its container in the high
// half and its position in the low half, so no two kinds of number can be mistaken for each other.
constexpr vr::PropertyContainer_t k_ulFirstContainer = 1000;

// The conversion to Interface* must happen before the pointer becomes a void*: each base of the
// host may sit at a different address, and the driver casts back to the interface it asked for.
template <class Interface>
std::pair<std::string_view, void*> Serve(Interface* pInterface) {
    return {Interface::k_pszVersion, pInterface};
}

}  // namespace

CDriverLibrary::CDriverLibrary(const std::string& sPath)
    : m_pHandle(dlopen(sPath.c_str(), RTLD_NOW), dlclose) {
    void* pSymbol = m_pHandle ? dlsym(m_pHandle.get(), "HmdDriverFactory") : nullptr;
    if (!pSymbol) throw std::runtime_error(std::string("cannot load the driver: ") + dlerror());

    const auto pfnFactory = reinterpret_cast<void* (*)(const char*, int32_t*)>(pSymbol);
    m_pProvider = static_cast<vr::IServerTrackedDeviceProvider*>(
        pfnFactory(vr::IServerTrackedDeviceProvider::k_pszVersion, nullptr));
    // Throwing here still closes the library, because m_pHandle is already constructed.
    if (!m_pProvider) throw std::runtime_error(sPath + " has no device provider");
}

const Component_t& Device_t::operator[](std::string_view path) const {
    // Shared by all failed lookups, so that a reference can be returned even then. A found
    // component lives inside this device, so its reference must not outlive the device or copy it
    // was looked up in.
    static const Component_t s_none;
    const auto it = std::ranges::find(vecComponents, path, &Component_t::sPath);
    return it == vecComponents.end() ? s_none : *it;
}

Devices_t CStandInHost::Devices() const {
    const std::scoped_lock lock(m_devicesMutex);
    return m_vecDevices;
}

// The condition runs with the devices mutex held, once at the start and again after each wake-up.
// It must use its argument and not call Devices(), which would lock the same mutex again.
bool CStandInHost::WaitUntil(const std::function<bool(const Devices_t&)>& condition) const {
    std::unique_lock lock(m_devicesMutex);
    return m_devicesChanged.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return condition(m_vecDevices); });
}

void CStandInHost::QueueEvent(const vr::HostEvent& event) {
    const std::scoped_lock lock(m_eventsMutex);
    m_events.push_back(event);
}

void CStandInHost::QueueVibration(vr::ComponentHandle_t ulComponent, float flSeconds,
                                  float flAmplitude) {
    vr::HostEvent event = {};
    event.unType = vr::k_unEventHapticVibration;
    event.ulComponent = ulComponent;
    event.flDurationSeconds = flSeconds;
    event.flAmplitude = flAmplitude;
    QueueEvent(event);
}

void* CStandInHost::GetInterfaceByVersion(const char* pszVersion, int32_t* pnError) {
    // The bases are named explicitly because a bare this would deduce CStandInHost, not the
    // interface to serve.
    for (const auto& [version, pInterface] :
         {Serve<IVRServerDriverHost>(this), Serve<IVRProperties>(this), Serve<IVRDriverInput>(this),
          Serve<IVRDriverLog>(this), Serve(&m_settings), Serve(&m_driverManager),
          Serve(&m_resources)}) {
        if (version != pszVersion) continue;
        *pnError = vr::k_nSuccess;
        return pInterface;
    }
    *pnError = vr::k_nInterfaceNotFound;
    return nullptr;
}

bool CStandInHost::AnnounceTrackedDevice(const char* pszSerial, int32_t,
                                         vr::ITrackedDeviceServerDriver* pDevice) {
    Device_t device;
    device.pDriver = pDevice;
    device.sSerial = pszSerial;
    {
        const std::scoped_lock lock(m_devicesMutex);
        // The index is the size before the append, 0 for the first device. Reading it and
        // appending under one lock keeps two announcing threads from getting the same index.
        device.unIndex = static_cast<vr::TrackedDeviceIndex_t>(m_vecDevices.size());
        m_vecDevices.push_back(device);
        m_devicesChanged.notify_all();
    }
    // The lock is released first, since a driver may create components or write properties while
    // it is being activated, and those calls take the same mutex. The local copy stays valid if
    // the table grows meanwhile. Waiters can see the device before its activation has finished.
    OnAnnounced(device);
    return true;
}

void CStandInHost::OnAnnounced(const Device_t& device) {
    device.pDriver->Activate(device.unIndex);
}

void CStandInHost::UpdateTrackedDevicePose(vr::TrackedDeviceIndex_t unIndex,
                                           const vr::DevicePose& pose, uint32_t) {
    const std::scoped_lock lock(m_devicesMutex);
    // An index that was never announced throws std::out_of_range.
    Device_t& device = m_vecDevices.at(unIndex);
    device.bConnected = pose.bConnected;
    ++device.nPoses;
    OnPose(device);
    m_devicesChanged.notify_all();
}

// Hands out one event per call, oldest first. When the queue is empty, *pEvent is left untouched.
bool CStandInHost::PollHostEvent(vr::HostEvent* pEvent, uint32_t) {
    const std::scoped_lock lock(m_eventsMutex);
    if (m_events.empty()) return false;
    *pEvent = m_events.front();
    m_events.pop_front();
    return true;
}

void CStandInHost::ApplyPropertyWrites(vr::PropertyContainer_t ulContainer,
                                       vr::PropertyWriteEntry* pEntries, uint32_t unCount) {
    const std::scoped_lock lock(m_devicesMutex);
    for (const vr::PropertyWriteEntry& entry : std::span(pEntries, unCount)) {
        if (entry.eProperty != vr::EProperty::ModelName) continue;
        // The text is copied, so the driver's buffer need only last for the call. It must be
        // null-terminated.
        DeviceOf(ulContainer).sModel = static_cast<const char*>(entry.pValue);
    }
}

vr::PropertyContainer_t CStandInHost::ContainerForTrackedDevice(vr::TrackedDeviceIndex_t unIndex) {
    return k_ulFirstContainer + unIndex;
}

int32_t CStandInHost::MakeBooleanInput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                                       vr::ComponentHandle_t* pHandle) {
    *pHandle = AddComponent(ulContainer, pszPath, true);
    return vr::k_nSuccess;
}

int32_t CStandInHost::MakeScalarInput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                                      vr::ComponentHandle_t* pHandle, int32_t, int32_t) {
    *pHandle = AddComponent(ulContainer, pszPath, false);
    return vr::k_nSuccess;
}

// Haptic outputs share the component list with the inputs, and so share their numbering.
int32_t CStandInHost::MakeHapticOutput(vr::PropertyContainer_t ulContainer, const char* pszPath,
                                       vr::ComponentHandle_t* pHandle) {
    *pHandle = AddComponent(ulContainer, pszPath, false);
    return vr::k_nSuccess;
}

void CStandInHost::SetBooleanInput(vr::ComponentHandle_t ulHandle, bool bValue, double) {
    SetComponent(ulHandle, bValue ? 1.0f : 0.0f);
}

void CStandInHost::SetScalarInput(vr::ComponentHandle_t ulHandle, float flValue, double) {
    SetComponent(ulHandle, flValue);
}

// The caller must hold m_devicesMutex for as long as it uses the reference, since an announcement
// can reallocate the table. Container 1002 gives position 2; one without a device throws
// std::out_of_range.
Device_t& CStandInHost::DeviceOf(vr::PropertyContainer_t ulContainer) {
    return m_vecDevices.at(ulContainer - k_ulFirstContainer);
}

vr::ComponentHandle_t CStandInHost::AddComponent(vr::PropertyContainer_t ulContainer,
                                                 const char* pszPath, bool bBoolean) {
    const std::scoped_lock lock(m_devicesMutex);
    std::vector<Component_t>& vecComponents = DeviceOf(ulContainer).vecComponents;
    // The third component of device 1 gets 1001 in the high half and 2 in the low half. A repeated
    // path gets a new handle, though lookup by path still finds the first.
    const vr::ComponentHandle_t ulHandle = ulContainer << 32 | vecComponents.size();
    vecComponents.push_back({.sPath = pszPath, .ulHandle = ulHandle, .bBoolean = bBoolean});
    return ulHandle;
}

void CStandInHost::SetComponent(vr::ComponentHandle_t ulHandle, float flValue) {
    const std::scoped_lock lock(m_devicesMutex);
    Device_t& device = DeviceOf(ulHandle >> 32);
    // The cast drops the container and leaves the position.
    Component_t& component = device.vecComponents.at(static_cast<uint32_t>(ulHandle));
    component.flValue = flValue;
    // Counts every report, even one that repeats the old value.
    ++component.nUpdates;
    OnInput(device, component);
    m_devicesChanged.notify_all();
}
