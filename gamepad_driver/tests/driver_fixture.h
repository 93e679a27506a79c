#pragma once

#include <string>
#include <vector>

#include "sdl_probe.h"
#include "stand_in_host.h"
#include "test_support.h"
#include "virtual_pad.h"

// The stand-in host, with the operations that a test may want to watch or to change.
class CMockHost : public CStandInHost {
public:
    CMockHost();

    MOCK_METHOD(void*, GetInterfaceByVersion, (const char*, int32_t*), (override));
    MOCK_METHOD(bool, AnnounceTrackedDevice,
                (const char*, int32_t, vr::ITrackedDeviceServerDriver*), (override));
    MOCK_METHOD(void, OnAnnounced, (const Device_t&), (override));
    MOCK_METHOD(void, OnInput, (const Device_t&, const Component_t&), (override));
    MOCK_METHOD(int32_t, MakeBooleanInput,
                (vr::PropertyContainer_t, const char*, vr::ComponentHandle_t*), (override));
    MOCK_METHOD(void, WriteLogLine, (const char*), (override));
};

// SDL2 running and no controller plugged in. Checks that the driver closes all that it opens.
class CSdlFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    CControllerSubsystem m_controllers;
};

// The built driver, loaded and ready to be started under a mock host.
class CDriverFixture : public CSdlFixture {
protected:
    void TearDown() override;

    void Start();

    // The host's view, once the driver has reported all that has happened so far.
    Devices_t Settled();

    // Presses and releases A. Returns the indices of the devices at which the host saw that.
    std::vector<uint32_t> DevicesDrivenBy(CVirtualPad* pPad);

    // Has the driver handle one vibration, and returns the rumble calls that came of it.
    std::vector<std::string> Vibrate(vr::ComponentHandle_t ulComponent, float flSeconds = 0.25f);

    testing::NiceMock<CMockHost> m_host;
    CDriverLibrary m_library;
    vr::IServerTrackedDeviceProvider* const m_pProvider = m_library.Provider();
};

inline constexpr const char* k_pszButtonA = "/input/a/click";
inline constexpr const char* k_pszHaptic = "/output/haptic";
