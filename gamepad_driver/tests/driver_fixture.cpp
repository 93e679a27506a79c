/*
 * Runs the loaded driver under a mock host and turns what that host saw into values a test can
 * compare. A test calls Start, then makes and moves virtual pads. Settled waits for a pass of the
 * driver before it returns the host's devices, and DevicesDrivenBy builds on it. TearDown ends
 * with a check that no controller or haptic is left open.
 */
#include "driver_fixture.h"

CMockHost::CMockHost() {
    ON_CALL(*this, GetInterfaceByVersion).WillByDefault([this](auto... arguments) {
        // The class name makes this a direct call of the base version. A plain virtual call would
        // come back to the mock and never end.
        return CStandInHost::GetInterfaceByVersion(arguments...);
    });
    ON_CALL(*this, AnnounceTrackedDevice).WillByDefault([this](auto... arguments) {
        return CStandInHost::AnnounceTrackedDevice(arguments...);
    });
    ON_CALL(*this, OnAnnounced).WillByDefault([this](const Device_t& device) {
        CStandInHost::OnAnnounced(device);
    });
    ON_CALL(*this, MakeBooleanInput).WillByDefault([this](auto... arguments) {
        return CStandInHost::MakeBooleanInput(arguments...);
    });
}

void CSdlFixture::SetUp() {
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real controller is plugged in";
}

void CSdlFixture::TearDown() {
    EXPECT_EQ(SdlProbe().nOpenControllers, 0);
    EXPECT_EQ(SdlProbe().nOpenHaptics, 0);
    SdlProbe().Reset();
}

void CDriverFixture::TearDown() {
    // Has to come first, because the base class then counts what the driver still holds open.
    m_pProvider->Cleanup();
    CSdlFixture::TearDown();
}

void CDriverFixture::Start() {
    ASSERT_EQ(m_pProvider->Init(&m_host), 0);
    SdlProbe().AwaitPass();
}

Devices_t CDriverFixture::Settled() {
    SdlProbe().AwaitPass();
    return m_host.Devices();
}

std::vector<uint32_t> CDriverFixture::DevicesDrivenBy(CVirtualPad* pPad) {
    SdlProbe().AwaitPass();
    pPad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    std::vector<uint32_t> vecIndices;
    for (const Device_t& device : Settled()) {
        if (device.bConnected && device[k_pszButtonA].flValue == 1) {
            vecIndices.push_back(device.unIndex);
        }
    }
    pPad->SetButton(SDL_CONTROLLER_BUTTON_A, false);
    // Waits until the release is reported too, so that A is not still down when the next pad is
    // asked about.
    SdlProbe().AwaitPass();
    return vecIndices;
}

std::vector<std::string> CDriverFixture::Vibrate(vr::ComponentHandle_t ulComponent,
                                                 float flSeconds) {
    m_host.QueueVibration(ulComponent, flSeconds, 0.5f);
    m_pProvider->RunFrame();
    return SdlProbe().TakeRumbleCalls();
}
