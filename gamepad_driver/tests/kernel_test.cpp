// uinput -> evdev and udev -> SDL2 -> the driver -> the host, and back, with nothing imitated.

#include <linux/input.h>

#include <array>
#include <filesystem>
#include <optional>

#include "stand_in_host.h"
#include "test_support.h"
#include "uinput_pad.h"

using testing::ElementsAre;

namespace {

// How many of this process's descriptors lead to something whose name starts so.
int CountDescriptors(std::string_view prefix = "") {
    // The empty prefix matches every link, so the default counts all descriptors. That includes
    // the one used to list the directory, which adds one to each such count.
    int nCount = 0;
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code closedMeanwhile;
        // A descriptor closed since it was listed gives an error code and an empty path here, not
        // an exception.
        nCount += read_symlink(link, closedMeanwhile).native().starts_with(prefix);
    }
    return nCount;
}

class Kernel : public testing::Test {
protected:
    void TearDown() override {
        m_library.Provider()->Cleanup();
        // The pads still exist at this point, so their own uinput descriptors are taken off. The
        // rest must equal the count from before the driver was loaded.
        EXPECT_EQ(CountDescriptors() - CountDescriptors("/dev/uinput"), m_nDescriptorsBefore);
    }

    bool Reaches(size_t nDevice, const std::function<bool(const Device_t&)>& condition) const {
        return m_host.WaitUntil([&](const Devices_t& vecDevices) {
            // The index is checked first because the device may not have been announced yet.
            return nDevice < vecDevices.size() && condition(vecDevices[nDevice]);
        });
    }

    bool Connects(size_t nDevice, bool bConnected) const {
        return Reaches(nDevice, [&](const Device_t& d) { return d.bConnected == bConnected; });
    }

    void ExpectInput(const CUinputPad& pad, size_t nDevice) const {
        const auto becomes = [&](const char* pszPath, float flValue) {
            return Reaches(nDevice,
                           [&](const Device_t& d) { return d[pszPath].flValue == flValue; });
        };
        // Pressing and then releasing leaves the controls at rest for the next call. ABS_Y at
        // 32767 arrives as -1, because the y axis is inverted.
        for (const int nDown : {1, 0}) {
            pad.Emit(EV_KEY, BTN_A, nDown);
            pad.Emit(EV_ABS, ABS_Y, nDown * INT16_MAX);
            EXPECT_TRUE(becomes("/input/a/click", static_cast<float>(nDown)));
            EXPECT_TRUE(becomes("/input/joystick_left/y", static_cast<float>(-nDown)));
        }
    }

    // The lengths that the pad has played since it was plugged in, once there is one more.
    std::vector<int> Vibrate(const CUinputPad& pad, size_t nDevice,
                             std::initializer_list<float> durations) {
        // The list covers the pad's whole time since it was plugged in, so the wait below is for
        // more entries than there were before.
        const size_t nBefore = pad.PlayedLengths().size();
        const vr::ComponentHandle_t ulHaptic =
            m_host.Devices().at(nDevice)["/output/haptic"].ulHandle;
        for (const float flSeconds : durations) m_host.QueueVibration(ulHaptic, flSeconds, 0.5f);
        m_library.Provider()->RunFrame();
        EXPECT_TRUE(Eventually([&] { return pad.PlayedLengths().size() > nBefore; }));
        return pad.PlayedLengths();
    }

    // Has to be declared first: members are initialised in order, and the count must precede the
    // loading of the library.
    const int m_nDescriptorsBefore = CountDescriptors();
    std::optional<CUinputPad> m_pads[3];
    CStandInHost m_host;
    CDriverLibrary m_library;
};

TEST_F(Kernel, InputAndRumbleSurviveAReplug) {
    std::optional<CUinputPad>& first = m_pads[0];
    std::optional<CUinputPad>& second = m_pads[1];
    // One pad is there before Init and the other comes after it, so both ways of finding a pad are
    // covered.
    first.emplace();
    ASSERT_EQ(m_library.Provider()->Init(&m_host), 0);
    ASSERT_TRUE(Connects(0, true));
    second.emplace();
    ASSERT_TRUE(Connects(1, true));

    ExpectInput(*first, 0);
    // Effects arrive in order, so the short one would be there before the long one.
    EXPECT_THAT(Vibrate(*first, 0, {0.0005f, 0.25f}), ElementsAre(250));

    first.reset();
    ASSERT_TRUE(Connects(0, false));
    first.emplace();
    ASSERT_TRUE(Connects(0, true));
    ExpectInput(*first, 0);
    EXPECT_THAT(Vibrate(*first, 0, {0.125f}), ElementsAre(125));

    ExpectInput(*second, 1);
    EXPECT_THAT(Vibrate(*second, 1, {0.5f}), ElementsAre(500));
    // A single pose means that the second pad never dropped out while the first was replugged.
    EXPECT_EQ(m_host.Devices().at(1).nPoses, 1);
    EXPECT_EQ(m_host.Devices().size(), 2u);
}

using Order_t = std::array<size_t, 3>;
class KernelUnplugging : public Kernel, public testing::WithParamInterface<Order_t> {};

TEST_P(KernelUnplugging, LeavesTheRestRumblingAndNoDescriptor) {
    ASSERT_EQ(m_library.Provider()->Init(&m_host), 0);
    for (size_t i = 0; i < std::size(m_pads); ++i) {
        m_pads[i].emplace(i == 1 ? CUinputPad::EEffects::Rumble
                                 : CUinputPad::EEffects::RumbleAndSine);
        // Waiting for each pad before the next is made ensures that pad i drives device i, which
        // the checks below rely on.
        ASSERT_TRUE(Connects(i, true));
    }

    for (const size_t nLeaving : GetParam()) {
        m_pads[nLeaving].reset();
        ASSERT_TRUE(Connects(nLeaving, false));
        for (size_t i = 0; i < std::size(m_pads); ++i) {
            if (!m_pads[i]) continue;
            SCOPED_TRACE(testing::Message() << "pad " << i << ", once " << nLeaving << " has left");
            ExpectInput(*m_pads[i], i);
            // A pad that stays longer has played more often: in the order 0, 1, 2 the last pad has
            // 250 after the first departure and 250, 250 after the second.
            EXPECT_THAT(Vibrate(*m_pads[i], i, {0.25f}), testing::Each(250));
        }
    }
    // Checked before Cleanup, so the driver must have closed its input devices as the pads left.
    EXPECT_EQ(CountDescriptors("/dev/input/"), 0);
}

INSTANTIATE_TEST_SUITE_P(InEachOrder, KernelUnplugging,
                         testing::Values(Order_t{0, 1, 2}, Order_t{0, 2, 1}, Order_t{1, 0, 2},
                                         Order_t{1, 2, 0}, Order_t{2, 0, 1}, Order_t{2, 1, 0}));

TEST(KernelUnloading, WithoutCleanupDoesNotHang) {
    InChild([] {
        static const CUinputPad s_pad;
        static CStandInHost s_host;
        // Only the library is local, so it is unloaded at the end of this block, with no Cleanup
        // and with the static pad and host still there.
        const CDriverLibrary library;
        ASSERT_EQ(library.Provider()->Init(&s_host), 0);
        // Makes sure that the driver is at work with an open pad when the unloading begins.
        EXPECT_TRUE(
            s_host.WaitUntil([](const Devices_t& d) { return !d.empty() && d[0].bConnected; }));
    });
}

}  // namespace
