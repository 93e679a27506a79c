/*
 * Checks that messages from the shared log and from the driver's own functions reach the one host
 * log that InitDriverLog accepted, and only until CleanupDriverLog.
 */
#include "gamepad_driver/driverlog.h"

#include "halvex/log.h"
#include "test_support.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct HostLog_t final : vr::IVRDriverLog {
    void WriteLogLine(const char* pszText) override { vecLines.emplace_back(pszText); }

    std::vector<std::string> vecLines;
};

TEST(LogBridge, ForwardsEachMessageOnceWhileActive) {
    HostLog_t log, rival;
    CleanupDriverLog();
    EXPECT_FALSE(InitDriverLog(nullptr));
    EXPECT_FALSE(IsDriverLogActive());
    Log("too early");

    EXPECT_TRUE(InitDriverLog(&log));
    // A second log is refused while one is set, so the rival must stay empty.
    EXPECT_FALSE(InitDriverLog(&rival));
    Log(k_ELogLevelError, "registry");
    DriverLog("direct %d", 1);
    // Formatted text is cut: of 1500 characters the first 1023 arrive.
    DriverLog("%s", std::string(1500, 'x').c_str());
    // This text is not a format, so its %s must come through unchanged.
    DriverLogString("100%s");
    DebugDriverLog("debug");

    CleanupDriverLog();
    Log("too late");
    DriverLog("too late");
    EXPECT_THAT(log.vecLines,
                ElementsAre("registry\n", "direct 1", std::string(1023, 'x'), "100%s"));
    EXPECT_THAT(rival.vecLines, IsEmpty());
}

}  // namespace
