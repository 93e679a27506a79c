// Which device a pad drives as pads come and go.

#include <algorithm>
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
    EXPECT_EQ(Settled().at(0).nPoses, 3);
}

TEST_F(Hotplug, ReplugOfOnePadLeavesTheOtherAlone) {
    Start();
    std::optional<CVirtualPad> a("A");
    CVirtualPad b("B");
    SdlProbe().AwaitPass();

    a.emplace("A");  // B moves to index 0, and A returns at B's old index
    EXPECT_THAT(DevicesDrivenBy(&*a), ElementsAre(0));

    a.emplace("Stranger");
    EXPECT_THAT(DevicesDrivenBy(&*a), ElementsAre(2));
    EXPECT_THAT(DevicesDrivenBy(&b), ElementsAre(1));
    EXPECT_EQ(Settled().at(1).nPoses, 1);
}

TEST_F(Hotplug, AnArrivalOvertakenByARemovalIsNotLost) {
    Start();
    std::optional<CVirtualPad> leaving(std::in_place), arriving;
    SdlProbe().BetweenPasses([&] {
        arriving.emplace();  // at index 1, which is gone by the time the worker looks
        leaving.reset();
    });
    EXPECT_THAT(DevicesDrivenBy(&*arriving), SizeIs(1));
}

TEST_F(Hotplug, SkippedAndRefusedPadsAreOfferedOncePerArrival) {
    EXPECT_CALL(
        m_host,
        WriteLogLine(testing::StrEq("Skipping controller 1 because it has the Tobrin VID\n")));
    EXPECT_CALL(m_host, AnnounceTrackedDevice)
        .WillOnce([this](auto... arguments) {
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
    EXPECT_THAT(Settled(), SizeIs(1));
}

class Storm : public CDriverFixture, public testing::WithParamInterface<unsigned> {};

TEST_P(Storm, LeavesEveryAttachedPadDrivingOneDevice) {
    Start();
    const std::jthread hostFrames([this](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const Device_t& device : m_host.Devices()) {
                device.pDriver->GetPose();
                Vibrate(device[k_pszHaptic].ulHandle);
            }
            std::this_thread::yield();
        }
    });

    std::mt19937 random(GetParam());
    std::optional<CVirtualPad> pads[4];
    for (int nRound = 0; nRound < 5; ++nRound) {
        for (int nStep = 0; nStep < 40; ++nStep) {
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
        EXPECT_EQ(std::ranges::count(Settled(), true, &Device_t::bConnected),
                  std::ssize(setDriven));
    }
}

INSTANTIATE_TEST_SUITE_P(Seed, Storm, testing::Values(1, 2, 3));

}  // namespace
