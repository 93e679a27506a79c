/*
 * Presents an SDL game controller to the VR host as a device without tracking: it announces
 * itself, describes itself through properties, creates the inputs and plays rumble. Once
 * announced, it is given its index in Activate, where the host's component handles are stored for
 * later lookup by button or axis. s_ProviderLock guards the shared state and is released around
 * calls into the host. Connect, Disconnect, the lookups and HandleVibration take no lock
 * themselves, so that is up to their caller. Devices with an open haptic are also chained in one
 * static list, oldest first.
 */
#include "device.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

#include "contain.h"
#include "host_context.h"

namespace {

constexpr std::pair<vr::EProperty, const char*> k_StatusIcons[] = {
    {vr::EProperty::IconOff, "{gamepad}/icons/gamepad_status_off.png"},
    {vr::EProperty::IconSearching, "{gamepad}/icons/gamepad_status_searching.gif"},
    {vr::EProperty::IconSearchingAlert, "{gamepad}/icons/gamepad_status_searching_alert.gif"},
    {vr::EProperty::IconReady, "{gamepad}/icons/gamepad_status_ready.png"},
    {vr::EProperty::IconReadyAlert, "{gamepad}/icons/gamepad_status_ready_alert.png"},
    {vr::EProperty::IconError, "{gamepad}/icons/gamepad_status_error.png"},
    {vr::EProperty::IconStandby, "{gamepad}/icons/gamepad_status_standby.png"},
    {vr::EProperty::IconReadyLow, "{gamepad}/icons/gamepad_status_ready_low.png"},
};

constexpr const char* k_pszInputProfile = "{gamepad}/input/gamepad_profile.json";
constexpr const char* k_pszHapticPath = "/output/haptic";

// A button becomes a boolean input and an axis a scalar one.
struct Input_t {
    const char* pszPath;
    std::variant<SDL_GameControllerButton, SDL_GameControllerAxis> source;
};

// The type held in source decides which kind of component is made, and its value becomes the key
// in the matching map. A second entry for the same source would therefore be ignored.
constexpr Input_t k_Inputs[] = {
    {"/input/a/click", SDL_CONTROLLER_BUTTON_A},
    {"/input/b/click", SDL_CONTROLLER_BUTTON_B},
    {"/input/x/click", SDL_CONTROLLER_BUTTON_X},
    {"/input/y/click", SDL_CONTROLLER_BUTTON_Y},
    {"/input/back/click", SDL_CONTROLLER_BUTTON_BACK},
    {"/input/guide/click", SDL_CONTROLLER_BUTTON_GUIDE},
    {"/input/start/click", SDL_CONTROLLER_BUTTON_START},
    {"/input/dpad_up/click", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"/input/dpad_down/click", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"/input/dpad_left/click", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"/input/dpad_right/click", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"/input/joystick_left/click", SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {"/input/joystick_left/x", SDL_CONTROLLER_AXIS_LEFTX},
    {"/input/joystick_left/y", SDL_CONTROLLER_AXIS_LEFTY},
    {"/input/joystick_right/click", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"/input/joystick_right/x", SDL_CONTROLLER_AXIS_RIGHTX},
    {"/input/joystick_right/y", SDL_CONTROLLER_AXIS_RIGHTY},
    {"/input/trigger_left/value", SDL_CONTROLLER_AXIS_TRIGGERLEFT},
    {"/input/trigger_right/value", SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
    {"/input/shoulder_left/click", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"/input/shoulder_right/click", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
};

// Whole milliseconds; 0 for a duration that is under 1 ms, negative or NaN.
uint32_t RumbleLength(float flSeconds) {
    // SDL_HAPTIC_INFINITY means "play until stopped", so even an infinite duration is capped one
    // below it. The cap is a double because a float would round it up past the range of uint32_t.
    constexpr double k_flLongest = SDL_HAPTIC_INFINITY - 1;
    const float flMilliseconds = flSeconds * 1000.0f;
    // Comparisons with NaN are false, so the negated form catches it. Testing for less than 1
    // would let NaN through to the cast, which is undefined for it.
    if (!(flMilliseconds >= 1.0f)) return 0;
    return static_cast<uint32_t>(std::min<double>(flMilliseconds, k_flLongest));
}

}  // namespace

std::string SerialOf(SDL_GameController* pController) {
    char szGuid[1024] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pController)),
                              szGuid, sizeof szGuid);
    return szGuid;
}

CGamepadDeviceDriver::CGamepadDeviceDriver(SDL_GameController* pController)
    : m_pGameController(pController) {}

bool CGamepadDeviceDriver::AddTrackedDevice() {
    m_sSerial = SerialOf(m_pGameController);
    const char* pszName = SDL_GameControllerName(m_pGameController);
    // SDL may have no name for the controller, and a std::string must not be built from null.
    m_sModel = pszName ? pszName : "";

    auto* pHost = GetHostInterface<vr::IVRServerDriverHost>();
    return pHost &&
           pHost->AnnounceTrackedDevice(m_sSerial.c_str(), vr::k_nDeviceClassController, this);
}

int32_t CGamepadDeviceDriver::Activate(vr::TrackedDeviceIndex_t unObjectId) {
    // If something throws, the device keeps what was set up so far and still reports success to
    // the host.
    ContainExceptions([&] {
        {
            // Held for the assignment alone. The host calls below must run unlocked, since the
            // host may call back into methods such as GetPose, which take the same lock.
            const std::scoped_lock lock(s_ProviderLock);
            m_unHostIndex = unObjectId;
        }
        if (auto* pProperties = GetHostInterface<vr::IVRProperties>()) {
            // Inputs and haptics are created in this container too, so it has to be known before
            // they are.
            m_ulPropContainer = pProperties->ContainerForTrackedDevice(unObjectId);
            WriteProperties(pProperties);
        }
        if (auto* pInput = GetHostInterface<vr::IVRDriverInput>()) {
            CreateInputs(pInput);
            CreateHapticOutput(pInput);
        }
    });
    return vr::k_nSuccess;
}

void CGamepadDeviceDriver::WriteProperties(vr::IVRProperties* pProperties) const {
    const auto write = [&](vr::EProperty eProperty, vr::EPropertyType eType, const void* pValue,
                           size_t nSize) {
        vr::PropertyWriteEntry entry = {};
        entry.eProperty = eProperty;
        entry.nWriteType = vr::k_nPropertyWriteSet;
        entry.pValue = pValue;
        entry.unSize = static_cast<uint32_t>(nSize);
        entry.eType = eType;
        pProperties->ApplyPropertyWrites(m_ulPropContainer, &entry, 1);
    };
    const auto writeString = [&](vr::EProperty eProperty, const char* pszValue) {
        // The size includes the terminator: "ab" is written as 3 bytes.
        write(eProperty, vr::EPropertyType::String, pszValue, strlen(pszValue) + 1);
    };
    // An entry refers to its value by address, so even constants need a variable here.
    const bool bNeverTracked = true;
    const int32_t nRoleHint = vr::k_nGamepadRoleHint;

    writeString(vr::EProperty::ModelName, m_sModel.c_str());
    for (const auto& [eIcon, pszPath] : k_StatusIcons) writeString(eIcon, pszPath);
    write(vr::EProperty::NeverTracked, vr::EPropertyType::Bool, &bNeverTracked, sizeof(bool));
    write(vr::EProperty::ControllerRoleHint, vr::EPropertyType::Int32, &nRoleHint, sizeof(int32_t));
    writeString(vr::EProperty::InputProfile, k_pszInputProfile);
}

void CGamepadDeviceDriver::CreateInputs(vr::IVRDriverInput* pInput) {
    for (const auto& [pszPath, source] : k_Inputs) {
        const auto* pButton = std::get_if<SDL_GameControllerButton>(&source);
        vr::ComponentHandle_t ulHandle = vr::k_ulNoComponent;
        const int32_t nResult =
            pButton ? pInput->MakeBooleanInput(m_ulPropContainer, pszPath, &ulHandle)
                    : pInput->MakeScalarInput(m_ulPropContainer, pszPath, &ulHandle,
                                              vr::k_nScalarFirstOption, vr::k_nScalarSecondOption);
        // An input that the host refuses is left out of the maps. Its lookup then yields nothing,
        // and the other inputs still work.
        if (nResult != vr::k_nSuccess) continue;

        // Taken only after the host has answered. If the device is activated again, try_emplace
        // keeps the handles that are already stored.
        const std::scoped_lock lock(s_ProviderLock);
        if (pButton) {
            m_mapButtons.try_emplace(*pButton, ulHandle);
        } else {
            m_mapAxes.try_emplace(std::get<SDL_GameControllerAxis>(source), AxisInfo_t{ulHandle});
        }
    }
}

void CGamepadDeviceDriver::CreateHapticOutput(vr::IVRDriverInput* pInput) {
    std::unique_lock lock(s_ProviderLock);
    // The haptic is opened before the host hears of it, so a controller without usable rumble gets
    // no haptic output.
    ReopenHaptic();
    if (!m_pHaptic) return;

    lock.unlock();
    // If the host writes no handle, this value is what gets stored, and HandleVibration ignores
    // events that carry it.
    vr::ComponentHandle_t ulHandle = vr::k_ulNoComponent;
    pInput->MakeHapticOutput(m_ulPropContainer, k_pszHapticPath, &ulHandle);
    lock.lock();

    m_ulHapticComponent = ulHandle;
}

void CGamepadDeviceDriver::Deactivate() {
    const std::scoped_lock lock(s_ProviderLock);
    // PushPoseIfDue sends nothing without an index. A pending change stays marked and goes out
    // after the next activation.
    m_unHostIndex = vr::k_unInvalidDeviceIndex;
}

void CGamepadDeviceDriver::DebugRequest(const char*, char* pchResponse, uint32_t unSize) {
    // Every request gets an empty answer, and a buffer of size 0 is not touched.
    if (unSize != 0) pchResponse[0] = '\0';
}

vr::DevicePose CGamepadDeviceDriver::GetPose() {
    const std::scoped_lock lock(s_ProviderLock);
    return {.bConnected = IsAttached()};
}

void CGamepadDeviceDriver::PushPoseIfDue() {
    std::unique_lock lock(s_ProviderLock);
    const vr::TrackedDeviceIndex_t unIndex = m_unHostIndex;
    if (!m_bPoseDirty || unIndex == vr::k_unInvalidDeviceIndex) return;
    // Cleared before the push, so a change that arrives meanwhile marks the pose again and is sent
    // next time. Clearing it afterwards could lose that change.
    m_bPoseDirty = false;
    // GetPose takes the lock itself, and it reads the state afresh, so the pose sent is at least
    // as new as the change that caused it.
    lock.unlock();

    if (auto* pHost = GetHostInterface<vr::IVRServerDriverHost>()) {
        pHost->UpdateTrackedDevicePose(unIndex, GetPose(), sizeof(vr::DevicePose));
    }
}

void CGamepadDeviceDriver::Connect(SDL_GameController* pController) {
    // From here on the controller is this object's to close, in Disconnect. One that is still held
    // would be overwritten without being closed, so Disconnect must come first. The pointer is set
    // before ReopenHaptic, which opens the haptic of the current controller.
    m_pGameController = pController;
    ReopenHaptic();
    m_bPoseDirty = true;
}

void CGamepadDeviceDriver::Disconnect() {
    // The exchange clears the member, so a second Disconnect closes nothing twice.
    if (m_pGameController) SDL_GameControllerClose(std::exchange(m_pGameController, nullptr));
    CloseHaptic();
    m_bPoseDirty = true;
}

bool CGamepadDeviceDriver::IsAttached() const {
    return m_pGameController && SDL_GameControllerGetAttached(m_pGameController);
}

std::optional<vr::ComponentHandle_t> CGamepadDeviceDriver::ButtonComponent(
    SDL_GameControllerButton eButton) const {
    const auto it = m_mapButtons.find(eButton);
    // Reached for a button that is not in the table or that the host refused.
    if (it == m_mapButtons.end()) return std::nullopt;
    return it->second;
}

std::optional<vr::ComponentHandle_t> CGamepadDeviceDriver::AxisComponent(
    SDL_GameControllerAxis eAxis) const {
    const auto it = m_mapAxes.find(eAxis);
    if (it == m_mapAxes.end()) return std::nullopt;
    return it->second.ulHandle;
}

void CGamepadDeviceDriver::HandleVibration(const vr::HostEvent& event) {
    if (event.ulComponent == vr::k_ulNoComponent) return;
    if (event.ulComponent != m_ulHapticComponent || !m_pHaptic) return;

    // A new event replaces the rumble in progress instead of adding to it. One whose length comes
    // out as 0 thus acts as a plain stop.
    SDL_HapticRumbleStop(m_pHaptic);
    // Linux plays a zero-length effect until it is stopped, so a pulse under 1 ms is not started.
    if (const uint32_t unLength = RumbleLength(event.flDurationSeconds)) {
        SDL_HapticRumblePlay(m_pHaptic, event.flAmplitude, unLength);
    }
}

void CGamepadDeviceDriver::ReopenHaptic() {
    // A device may be in the list just once, so an open haptic is closed and unlinked before
    // another is opened.
    CloseHaptic();
    if (!IsAttached()) return;

    m_pHaptic = SDL_HapticOpenFromJoystick(SDL_GameControllerGetJoystick(m_pGameController));
    if (!m_pHaptic) return;
    // Appending at the tail keeps the list in order of opening, on which CloseHaptic relies to
    // find the oldest at its head. This happens before the rumble check, because the CloseHaptic
    // there expects the device to be linked.
    CGamepadDeviceDriver** ppLast = &s_pOldestWithHaptic;
    while (*ppLast) ppLast = &(*ppLast)->m_pNextWithHaptic;
    *ppLast = this;

    if (!SDL_HapticRumbleSupported(m_pHaptic) || SDL_HapticRumbleInit(m_pHaptic) != 0) {
        CloseHaptic();
    }
}

// On Linux, SDL2 (2.26) wipes a haptic's link before it takes it off its list, and so loses every
// haptic that was opened earlier: those can then neither rumble nor be closed. Only the oldest is
// safe to close, so the older ones make way and are reopened afterwards. One that fails to reopen
// stays closed, which bounds the recursion.
void CGamepadDeviceDriver::CloseHaptic() {
    if (!m_pHaptic) return;

    // An open haptic implies a place in the list, so the head is not null here. Say three are open
    // and the second is to close: the first is closed and unlinked, the nested call finds the
    // second at the head and closes it, and the first reopens behind the third.
    CGamepadDeviceDriver* pOldest = s_pOldestWithHaptic;
    s_pOldestWithHaptic = std::exchange(pOldest->m_pNextWithHaptic, nullptr);
    SDL_HapticClose(std::exchange(pOldest->m_pHaptic, nullptr));
    if (pOldest == this) return;

    // The head has moved on by one, so the recursion ends when this device has become the oldest.
    CloseHaptic();
    // Must follow the nested call: reopened any earlier, the older device would only queue up
    // behind this one while its haptic was still open.
    pOldest->ReopenHaptic();
}
