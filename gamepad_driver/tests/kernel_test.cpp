// uinput -> evdev -> SDL2 -> the driver -> the host, and back, with nothing imitated on the way.

#include <linux/input.h>

#include <optional>

#include "stand_in_host.h"
#include "test_support.h"
#include "uinput_pad.h"

using testing::ElementsAre;

namespace {

class Kernel : public testing::Test {
protected:
    void TearDown() override { m_library.Provider()->Cleanup(); }

    bool Reaches(size_t nDevice, const std::function<bool(const Device_t&)>& condition) const {
        return m_host.WaitUntil([&](const Devices_t& vecDevices) {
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
        const size_t nBefore = pad.PlayedLengths().size();
        const vr::ComponentHandle_t ulHaptic =
            m_host.Devices().at(nDevice)["/output/haptic"].ulHandle;
        for (const float flSeconds : durations) m_host.QueueVibration(ulHaptic, flSeconds, 0.5f);
        m_library.Provider()->RunFrame();
        EXPECT_TRUE(Eventually([&] { return pad.PlayedLengths().size() > nBefore; }));
        return pad.PlayedLengths();
    }

    std::optional<CUinputPad> m_first{std::in_place}, m_second;
    CStandInHost m_host;
    CDriverLibrary m_library;
};

TEST_F(Kernel, InputAndRumbleSurviveAReplug) {
    ASSERT_EQ(m_library.Provider()->Init(&m_host), 0);
    ASSERT_TRUE(Connects(0, true));
    m_second.emplace();
    ASSERT_TRUE(Connects(1, true));

    ExpectInput(*m_first, 0);
    // Effects arrive in order, so the short one would be there before the long one.
    EXPECT_THAT(Vibrate(*m_first, 0, {0.0005f, 0.25f}), ElementsAre(250));

    m_first.reset();
    ASSERT_TRUE(Connects(0, false));
    m_first.emplace();
    ASSERT_TRUE(Connects(0, true));
    ExpectInput(*m_first, 0);
    EXPECT_THAT(Vibrate(*m_first, 0, {0.125f}), ElementsAre(125));

    ExpectInput(*m_second, 1);
    EXPECT_THAT(Vibrate(*m_second, 1, {0.5f}), ElementsAre(500));
    EXPECT_EQ(m_host.Devices().at(1).nPoses, 1);
    EXPECT_EQ(m_host.Devices().size(), 2u);
}

TEST(KernelUnloading, WithoutCleanupDoesNotHang) {
    InChild([] {
        static const CUinputPad s_pad;
        static CStandInHost s_host;
        const CDriverLibrary library;
        ASSERT_EQ(library.Provider()->Init(&s_host), 0);
        EXPECT_TRUE(
            s_host.WaitUntil([](const Devices_t& d) { return !d.empty() && d[0].bConnected; }));
    });
}

}  // namespace
