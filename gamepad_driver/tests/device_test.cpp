// One pad and its device: activation, input and rumble.

#include <cmath>
#include <optional>
#include <stdexcept>

#include "driver_fixture.h"

using testing::_;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Return;
using testing::SizeIs;
using testing::StrEq;

namespace {

using Device = CDriverFixture;

TEST_F(Device, EachButtonAndAxisDrivesItsOwnComponent) {
    // Both tables follow the order of the SDL enumerators, because the loops below cast a running
    // counter to a button or an axis. The fourth name, y, is pressed as value 3,
    // SDL_CONTROLLER_BUTTON_Y. An entry out of place would pair a control with the wrong path.
    const char* const k_buttons[] = {
        "a",
        "b",
        "x",
        "y",
        "back",
        "guide",
        "start",
        "joystick_left",
        "joystick_right",
        "shoulder_left",
        "shoulder_right",
        "dpad_up",
        "dpad_down",
        "dpad_left",
        "dpad_right",
    };
    // The two y axes expect -1 for a raw 32767, because SDL counts downwards as positive and the
    // host counts upwards.
    const std::pair<const char*, float> k_axes[] = {
        {"joystick_left/x", 1},   {"joystick_left/y", -1},   {"joystick_right/x", 1},
        {"joystick_right/y", -1}, {"trigger_left/value", 1}, {"trigger_right/value", 1},
    };
    Start();
    CVirtualPad pad;
    SdlProbe().AwaitPass();

    // Each control stays where it is put, so the components must light up one by one.
    std::vector<std::pair<std::string, float>> vecExpected;
    // Compares all components that are not 0 with all controls moved so far, so a control that
    // drives a second component fails just like one that drives none. The order in which the host
    // lists them does not matter.
    const auto expectNext = [&](const std::string& sPath, float flValue) {
        vecExpected.emplace_back(sPath, flValue);
        decltype(vecExpected) vecActual;
        const Device_t device = Settled().at(0);
        for (const Component_t& c : device.vecComponents) {
            if (c.flValue != 0) vecActual.emplace_back(c.sPath, c.flValue);
        }
        EXPECT_THAT(vecActual, testing::UnorderedElementsAreArray(vecExpected));
    };

    pad.SetButton(SDL_CONTROLLER_BUTTON_MISC1, true);  // has no component
    for (int nButton = 0; const std::string sName : k_buttons) {
        pad.SetButton(static_cast<SDL_GameControllerButton>(nButton++), true);
        expectNext("/input/" + sName + "/click", 1);
    }
    for (int nAxis = 0; const auto& [pszName, flValue] : k_axes) {
        pad.SetAxis(static_cast<SDL_GameControllerAxis>(nAxis++), 32767);
        expectNext(std::string("/input/") + pszName, flValue);
    }
}

TEST_F(Device, AxesAreScaledExactlyAndNotClamped) {
    const std::pair<int16_t, float> k_cases[] = {
        {16384, 0.5000152587890625f},
        {-32768, -1.000030517578125f},
        {513, 0x1.0082p-6f},  // dividing by 32767 gives the next float up
        {0, 0.0f},
    };
    Start();
    CVirtualPad pad;
    SdlProbe().AwaitPass();
    for (const auto& [nRaw, flExpected] : k_cases) {
        pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, nRaw);
        pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, nRaw);
        const Device_t device = Settled().at(0);
        // EXPECT_EQ and not a tolerance, since the case of 513 turns on a single float step. For
        // -32768 the magnitude is just above 1, which a clamp would cut off.
        EXPECT_EQ(device["/input/joystick_right/x"].flValue, flExpected);
        EXPECT_EQ(device["/input/joystick_right/y"].flValue, -flExpected);
    }
}

TEST_F(Device, RumbleLastsAsLongAsAskedAndNeverForEver) {
    Start();
    // Other is made first and gets device 0, so the haptic under test belongs to the second pad,
    // and the recorded names show which motor was driven.
    const CVirtualPad other("Other"), pad("Pad");
    const vr::ComponentHandle_t ulHaptic = Settled().at(1)[k_pszHaptic].ulHandle;

    // Lengths are whole milliseconds, rounded down: 0.0025 s is 2.5 ms and plays for 2. 4.3e6 s
    // would be 4300000000 ms, more than 32 bits hold, so it is cut to 4294967294, one below
    // SDL_HAPTIC_INFINITY, which would never end.
    const std::pair<float, std::string> k_cases[] = {
        {0.25f, "250"},       {0.0025f, "2"},         {0.001f, "1"},
        {4e6f, "4000000000"}, {4.3e6f, "4294967294"}, {INFINITY, "4294967294"},
    };
    for (const auto& [flSeconds, sLength] : k_cases) {
        EXPECT_THAT(Vibrate(ulHaptic, flSeconds),
                    ElementsAre("stop Pad", "play Pad 0.5 " + sLength));
    }
    // Less than one millisecond still stops the motor but starts nothing: 0.0005 s is 0.5 ms and
    // rounds down to 0. NAN has its own entry because it compares false with any bound.
    for (const float flSeconds : {0.0f, 0.0005f, -0.001f, -1.0f, -INFINITY, NAN}) {
        EXPECT_THAT(Vibrate(ulHaptic, flSeconds), ElementsAre("stop Pad")) << flSeconds;
    }
    EXPECT_THAT(Vibrate(ulHaptic + 1), IsEmpty());
}

TEST_F(Device, APadThatCannotRumbleGetsNoHapticOutput) {
    Start();
    std::optional<CVirtualPad> pads[3];
    for (int i = 0;
         const EMotor e : {EMotor::Absent, EMotor::CannotRumble, EMotor::FailsToInitialise}) {
        SdlProbe().SetMotor("Mute", e);
        pads[i].emplace("Mute");
        // 15 buttons and 6 axes make 21, so a haptic output would show up as a 22nd component.
        EXPECT_THAT(Settled().at(i++).vecComponents, SizeIs(21));
        EXPECT_EQ(SdlProbe().nOpenHaptics, 0);
    }

    // A pad with a motor takes over a device whose haptic handle is 0, which must match nothing.
    pads[2].emplace();
    EXPECT_THAT(Settled(), SizeIs(3));
    EXPECT_EQ(SdlProbe().nOpenHaptics, 1);
    EXPECT_THAT(Vibrate(0), IsEmpty());
}

TEST_F(Device, ANamelessPadHasAnEmptyModel) {
    SdlProbe().bControllersHaveNames = false;
    Start();
    CVirtualPad pad;
    EXPECT_THAT(DevicesDrivenBy(&pad), ElementsAre(0));
    EXPECT_EQ(Settled().at(0).sModel, "");
}

TEST_F(Device, ActivationMayComeLaterFromAnotherThread) {
    // Replaces the host's answer to an announcement, so the device is listed but stays inactive
    // until the test calls Activate from its own thread.
    ON_CALL(m_host, OnAnnounced).WillByDefault(Return());
    Start();
    std::optional<CVirtualPad> pad("Pad");
    EXPECT_THAT(DevicesDrivenBy(&*pad), IsEmpty());
    pad.emplace("Pad");  // a reconnection opens a haptic, which Activate must not leak
    EXPECT_EQ(Settled().at(0).nPoses, 0);

    vr::ITrackedDeviceServerDriver* pDevice = Settled().at(0).pDriver;
    EXPECT_EQ(pDevice->Activate(0), 0);
    EXPECT_THAT(DevicesDrivenBy(&*pad), ElementsAre(0));
    EXPECT_EQ(Settled().at(0).nPoses, 1);
    EXPECT_THAT(Vibrate(Settled().at(0)[k_pszHaptic].ulHandle), SizeIs(2));
    EXPECT_EQ(SdlProbe().nOpenHaptics, 1);
}

TEST_F(Device, APadGoneBeforeActivationGetsInputsButNoHaptic) {
    ON_CALL(m_host, OnAnnounced).WillByDefault(Return());
    Start();
    std::optional<CVirtualPad> pad(std::in_place);
    vr::ITrackedDeviceServerDriver* pDevice = Settled().at(0).pDriver;
    pad.reset();
    SdlProbe().AwaitPass();

    pDevice->Activate(0);
    const Device_t device = Settled().at(0);
    // With no pad left there is no motor to open, so only the 21 inputs are made. The one pose
    // comes from the activation and reports the pad as away.
    EXPECT_THAT(device.vecComponents, SizeIs(21));
    EXPECT_EQ(device.nPoses, 1);
    EXPECT_FALSE(device.bConnected);
}

TEST_F(Device, DeactivationHoldsBackPosesAndKeepsTheFirstHandles) {
    Start();
    std::optional<CVirtualPad> pad(std::in_place);
    vr::ITrackedDeviceServerDriver* pDevice = Settled().at(0).pDriver;

    pDevice->Deactivate();
    // Unplugs the old pad before it plugs in the new one. Either change would send a pose from an
    // active device, but here the count stays at 1, while button events still arrive through the
    // handles of the first activation.
    pad.emplace();
    EXPECT_THAT(DevicesDrivenBy(&*pad), ElementsAre(0));
    EXPECT_EQ(Settled().at(0).nPoses, 1);

    pDevice->Activate(0);
    EXPECT_THAT(DevicesDrivenBy(&*pad), ElementsAre(0));
    // Two activations make 22 components each: 21 inputs and a haptic output.
    EXPECT_THAT(Settled().at(0).vecComponents, SizeIs(44));
    EXPECT_EQ(Settled().at(0).nPoses, 2);
}

TEST_F(Device, ARefusedComponentDropsOnlyItsOwnEvents) {
    // The handle written beside the refusal is A's, so using it would show.
    ON_CALL(m_host, MakeBooleanInput(_, StrEq("/input/b/click"), _))
        .WillByDefault([this](auto, auto, vr::ComponentHandle_t* pHandle) {
            *pHandle = m_host.Devices().at(0)[k_pszButtonA].ulHandle;
            // Any result but 0 counts as an error. Other paths still get the default set in the
            // constructor of CMockHost, because this one matches a single path.
            return 1;
        });
    Start();
    CVirtualPad pad;
    SdlProbe().AwaitPass();
    pad.SetButton(SDL_CONTROLLER_BUTTON_B, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_X, true);

    const Device_t device = Settled().at(0);
    EXPECT_EQ(device[k_pszButtonA].nUpdates, 0);
    EXPECT_EQ(device["/input/x/click"].flValue, 1);
}

TEST_F(Device, AMissingInputInterfaceIsAskedForAgain) {
    // gmock tries the newest expectation first, so this general one has to come before the
    // specific one. Without it, a request for another interface would fail the test.
    EXPECT_CALL(m_host, GetInterfaceByVersion).Times(testing::AnyNumber());
    EXPECT_CALL(m_host, GetInterfaceByVersion(StrEq("IVRDriverInput_004"), _))
        .WillOnce(Return(nullptr))
        .WillOnce(testing::DoDefault());
    Start();
    CVirtualPad first, second;
    EXPECT_THAT(DevicesDrivenBy(&first), IsEmpty());
    EXPECT_THAT(DevicesDrivenBy(&second), ElementsAre(1));
}

TEST_F(Device, AThrowingHostStopsNothing) {
    const auto fail = testing::Throw(std::runtime_error("host"));
    EXPECT_CALL(m_host, AnnounceTrackedDevice).WillOnce(fail).WillOnce(testing::DoDefault());
    EXPECT_CALL(m_host, OnInput).WillOnce(fail).WillRepeatedly(Return());
    ON_CALL(m_host, MakeBooleanInput(_, StrEq("/input/b/click"), _)).WillByDefault(fail);
    Start();
    CVirtualPad lost, pad;
    // The first input call throws, so the second round shows that later input still gets through.
    for (int i = 0; i < 2; ++i) EXPECT_THAT(DevicesDrivenBy(&pad), ElementsAre(0));
    // Only the controller of pad is open: the one for lost must be closed once its announcement
    // has failed.
    EXPECT_EQ(SdlProbe().nOpenControllers, 1);
}

}  // namespace
