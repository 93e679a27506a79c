// Which device a pad drives, and which pads rumble, as pads come and go.

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "driver_fixture.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

namespace {

using Hotplug = CDriverFixture;

TEST_F(Hotplug, PadsPresentAtTheStartAreAnnouncedOnce) {
    CVirtualPad first, second;
    Start();
    EXPECT_THAT(DevicesDrivenBy(&first), ElementsAre(0));
    EXPECT_THAT(DevicesDrivenBy(&second), ElementsAre(1));

    const Devices_t vecDevices = Settled();
    ASSERT_THAT(vecDevices, SizeIs(2));
    // Both pads are of one kind and share a serial, so the serial alone cannot tell their devices
    // apart.
    EXPECT_EQ(vecDevices[0].sSerial, vecDevices[1].sSerial);
    EXPECT_EQ(SdlProbe().nOpenControllers, 2);
    EXPECT_EQ(SdlProbe().nOpenHaptics, 2);
}

TEST_F(Hotplug, WhateverArrivesAtAnIndexTakesOverItsDisconnectedDevice) {
    Start();
    std::optional<CVirtualPad> pad("First");
    const vr::ComponentHandle_t ulHaptic = Settled().at(0)[k_pszHaptic].ulHandle;

    pad.reset();
    EXPECT_FALSE(Settled().at(0).bConnected);
    EXPECT_THAT(Vibrate(ulHaptic), IsEmpty());

    pad.emplace("Second");
    EXPECT_THAT(DevicesDrivenBy(&*pad), ElementsAre(0));
    EXPECT_THAT(Vibrate(ulHaptic), ElementsAre("stop Second", "play Second 0.5 250"));
    EXPECT_EQ(Settled().at(0).sModel, "First");
    // The three poses are the first arrival, the removal and the second arrival.
    EXPECT_EQ(Settled().at(0).nPoses, 3);
}

TEST_F(Hotplug, ReplugOfOnePadLeavesTheOtherAlone) {
    Start();
    std::optional<CVirtualPad> a("A");
    CVirtualPad b("B");
    SdlProbe().AwaitPass();

    a.emplace("A");  // B moves to index 0, and A returns at B's old index
    EXPECT_THAT(DevicesDrivenBy(&*a), ElementsAre(0));

    // This pad also arrives at index 1. Device 1 is B's and still connected, and the free device 0
    // was made for a pad named A, so a third device is expected.
    a.emplace("Stranger");
    EXPECT_THAT(DevicesDrivenBy(&*a), ElementsAre(2));
    EXPECT_THAT(DevicesDrivenBy(&b), ElementsAre(1));
    // B's only pose is the one from its activation: a change of index must not look like a
    // reconnection.
    EXPECT_EQ(Settled().at(1).nPoses, 1);
}

TEST_F(Hotplug, AnArrivalOvertakenByARemovalIsNotLost) {
    Start();
    std::optional<CVirtualPad> leaving(std::in_place), arriving;
    SdlProbe().BetweenPasses([&] {
        arriving.emplace();  // at index 1, which is gone by the time the worker looks
        // Moves the new pad down to index 0, while its queued arrival event still says 1.
        leaving.reset();
    });
    EXPECT_THAT(DevicesDrivenBy(&*arriving), SizeIs(1));
}

TEST_F(Hotplug, SkippedAndRefusedPadsAreOfferedOncePerArrival) {
    // An expectation without a count means exactly one call, and a line with another text would
    // fail too. So the skipped pad must not be reported again when the replug moves it to index 0.
    EXPECT_CALL(
        m_host,
        WriteLogLine(testing::StrEq("Skipping controller 1 because it has the Tobrin VID\n")));
    EXPECT_CALL(m_host, AnnounceTrackedDevice)
        .WillOnce([this](auto... arguments) {
            // The host keeps the device it has activated but answers false, so the driver must
            // close a pad that was already in use. The kept device holds index 0, which is why the
            // next arrival becomes device 1.
            return !m_host.CStandInHost::AnnounceTrackedDevice(arguments...);  // activates, too
        })
        .WillOnce(testing::DoDefault());
    Start();
    std::optional<CVirtualPad> pad(std::in_place);
    const CVirtualPad skipped("Skipped", GAMEPAD_SKIPPED_VENDOR_ID);
    SdlProbe().AwaitPass();
    EXPECT_EQ(SdlProbe().nOpenControllers, 0);
    EXPECT_EQ(SdlProbe().nOpenHaptics, 0);

    pad.emplace();
    EXPECT_THAT(DevicesDrivenBy(&*pad), ElementsAre(1));
}

TEST_F(Hotplug, APadThatDoesNotOpenWaitsForItsNextArrival) {
    Start();
    std::optional<CVirtualPad> pad;
    for (const bool bOpens : {false, true, false, true}) {
        SdlProbe().bControllersOpen = bOpens;
        pad.emplace();
        EXPECT_THAT(DevicesDrivenBy(&*pad), SizeIs(bOpens ? 1 : 0));
        EXPECT_EQ(std::ranges::count(Settled(), true, &Device_t::bConnected), bOpens ? 1 : 0);
    }
    // The pad that opens in the fourth round takes over the device made in the second.
    EXPECT_THAT(Settled(), SizeIs(1));
}

// Pads A, B and C, plugged in in that order. TearDown finds any haptic that is left open.
class Rumble : public CDriverFixture {
protected:
    void SetUp() override {
        CDriverFixture::SetUp();
        // GTEST_SKIP returns only from the SetUp it stands in, so without this check the driver
        // would start beside a real controller.
        if (IsSkipped()) return;
        Start();
        m_a.emplace("A");
        m_b.emplace("B");
        m_c.emplace("C");
        SdlProbe().AwaitPass();
    }

    // The names of the pads that answer when each device is asked to vibrate.
    std::string PadsThatRumble() {
        std::string sNames;
        for (const Device_t& device : Settled()) {
            // A second activation makes a second output, and the later one counts.
            for (const Component_t& component : device.vecComponents) {
                // Buttons and axes are tried as well and must cause no call. A pad adds its name
                // once for each handle that works, cut from the first call: "stop A" gives "A".
                const std::vector<std::string> vecCalls = Vibrate(component.ulHandle);
                if (!vecCalls.empty()) sNames += vecCalls[0].substr(strlen("stop "));
            }
        }
        return sNames;
    }

    std::optional<CVirtualPad> m_a, m_b, m_c;
};

TEST_F(Rumble, SurvivesANewerPadsLeavingAndReturnUnseenByTheHost) {
    const Device_t before = Settled().at(0);
    m_c.reset();
    EXPECT_EQ(PadsThatRumble(), "AB");
    m_c.emplace("C");
    EXPECT_EQ(PadsThatRumble(), "ABC");

    // Index 2 is C's, so the driver is told of the arrival of a pad that it already has open.
    SDL_Event repeatedArrival = {.cdevice = {SDL_CONTROLLERDEVICEADDED, 0, 2}};
    ASSERT_EQ(SDL_PushEvent(&repeatedArrival), 1);
    EXPECT_EQ(PadsThatRumble(), "ABC");

    SdlProbe().BetweenPasses([&] {
        m_c.reset();
        m_b.reset();
    });
    EXPECT_EQ(PadsThatRumble(), "A");
    EXPECT_EQ(SdlProbe().nOpenHaptics, 1);
    // The pose and component counts of A's device are unchanged, so whatever happened to its motor
    // stayed hidden from the host.
    EXPECT_EQ(Settled().at(0).nPoses, before.nPoses);
    EXPECT_THAT(Settled().at(0).vecComponents, SizeIs(before.vecComponents.size()));
}

TEST_F(Rumble, SurvivesASecondActivation) {
    for (const uint32_t unIndex : {2, 1, 0}) {
        // Activating again adds another haptic output, yet each name must appear only once: a
        // doubled letter would mean that the old handle works too.
        Settled().at(unIndex).pDriver->Activate(unIndex);
        EXPECT_EQ(PadsThatRumble(), "ABC");
    }
}

TEST_F(Rumble, SurvivesARefusedDeviceAndABrokenMotor) {
    SdlProbe().SetMotor("Broken", EMotor::FailsToInitialise);
    const CVirtualPad broken("Broken");
    EXPECT_EQ(PadsThatRumble(), "ABC");

    EXPECT_CALL(m_host, AnnounceTrackedDevice).WillOnce([this](auto... arguments) {
        return !m_host.CStandInHost::AnnounceTrackedDevice(arguments...);  // activates, too
    });
    const CVirtualPad refused("Refused");
    EXPECT_EQ(PadsThatRumble(), "ABC");
}

TEST_F(Rumble, IsLostOnlyByPadsThatFailToReopen) {
    std::optional<CVirtualPad> d("D"), e("E");
    SdlProbe().AwaitPass();
    // The motors change after all five pads are in use, so the failures take effect when the
    // driver reopens them as E leaves. Only B's still works.
    SdlProbe().SetMotor("A", EMotor::FailsToInitialise);
    SdlProbe().SetMotor("C", EMotor::CannotRumble);
    SdlProbe().SetMotor("D", EMotor::Absent);
    e.reset();
    EXPECT_EQ(PadsThatRumble(), "B");
    EXPECT_EQ(SdlProbe().nOpenHaptics, 1);
}

class Storm : public CDriverFixture, public testing::WithParamInterface<unsigned> {};

TEST_P(Storm, LeavesEveryAttachedPadDrivingOneDevice) {
    Start();
    // Destroying a jthread requests a stop and joins, so the host's frames end with the test body,
    // before TearDown calls Cleanup.
    const std::jthread hostFrames([this](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const Device_t& device : m_host.Devices()) {
                device.pDriver->GetPose();
                Vibrate(device[k_pszHaptic].ulHandle);
            }
            std::this_thread::yield();
        }
    });

    // A seed gives the same numbers on each run, so a failing one repeats its steps, though not
    // their timing.
    std::mt19937 random(GetParam());
    std::optional<CVirtualPad> pads[4];
    for (int nRound = 0; nRound < 5; ++nRound) {
        for (int nStep = 0; nStep < 40; ++nStep) {
            // Toggles one pad: an attached one is pulled out, a missing one is plugged in, about a
            // third of the time as Single. Twins share a name and so compete for the same devices.
            if (auto& pad = pads[random() % 4]; pad) {
                pad.reset();
            } else {
                pad.emplace(random() % 3 == 0 ? "Single" : "Twin");
            }
            // Some changes share a pass, some race with one, and some have one to themselves.
            if (random() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
        }

        std::set<uint32_t> setDriven;
        for (auto& pad : pads) {
            if (!pad) continue;
            const std::vector<uint32_t> vecDriven = DevicesDrivenBy(&*pad);
            ASSERT_THAT(vecDriven, SizeIs(1)) << "round " << nRound;
            EXPECT_TRUE(setDriven.insert(vecDriven[0]).second) << "two pads drive one device";
        }
        // Catches a device that is still shown as connected after its pad has gone, which the loop
        // above cannot see.
        EXPECT_EQ(std::ranges::count(Settled(), true, &Device_t::bConnected),
                  std::ssize(setDriven));
    }
}

INSTANTIATE_TEST_SUITE_P(Seed, Storm, testing::Values(1, 2, 3));

}  // namespace
