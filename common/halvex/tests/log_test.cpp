/*
 * Checks how a log message is formatted, cut and delivered to its sinks. A CLogCallback is added
 * to the one CLog instance by Initialize and gets messages, in order of registration, until it is
 * removed or destroyed. The tests also cover sinks that log, throw, or are destroyed by one thread
 * while another is delivering to them.
 */
#include "halvex/log.h"

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "log_capture.h"
#include "test_support.h"

using testing::ElementsAre;

namespace {

// A sink that appends its letter to the string that is its context.
CLogCallback::Function_t Mark(char chLetter) {
    return [chLetter](ELogLevel, const char*, void* pTrace) {
        *static_cast<std::string*>(pTrace) += chLetter;
    };
}

TEST(Log, CutsTheTextAndEndsItInANewline) {
    // The text is cut to 4094 characters before a missing newline is added. With "yz" appended it
    // is 4095 long and loses the z; with a newline as character 4094 it gets no second one.
    const std::string s4093(4093, 'x');
    const std::pair<std::string, std::string> k_cases[] = {
        {"", "\n"},
        {"abc", "abc\n"},
        {"abc\n", "abc\n"},
        {"abc\n\n", "abc\n\n"},
        {s4093 + "y", s4093 + "y\n"},
        {s4093 + "\n", s4093 + "\n"},
        {s4093 + "yz", s4093 + "y\n"},
        {s4093 + "\n" + s4093, s4093 + "\n"},
    };
    CLogCapture log;
    for (const auto& [sText, sExpected] : k_cases) {
        Log("%s", sText.c_str());
        EXPECT_THAT(log.Take(), ElementsAre("3 " + sExpected));
    }
}

TEST(Log, PassesTheLevelOnAndSurvivesAFailingFormat) {
    CLogCapture log;
    Log(k_ELogLevelError, "%d", 1);
    CLog::GetInstance()->Log(static_cast<ELogLevel>(42), "%s", "two");
    // What was formatted before the failing conversion is kept, whereas Format returns nothing in
    // that case.
    Log("kept%ls", L"\xD800");
    EXPECT_THAT(log.Take(), ElementsAre("1 1\n", "42 two\n", "3 kept\n"));
}

TEST(Log, ALoneZeroIsAValueAndNotAnArgumentList) {
    CLogCapture log;
    // A literal 0 or nullptr also converts to a pointer, which is what a va_list parameter can be,
    // so the call could pick the wrong overload.
    CLog::GetInstance()->Log(k_ELogLevelInfo, "%d", 0);
    CLog::GetInstance()->Log(k_ELogLevelInfo, "%p", nullptr);
    EXPECT_THAT(log.Take(), ElementsAre("3 0\n", "3 (nil)\n"));
}

TEST(Log, CallsSinksInOrderUntilTheyAreRemoved) {
    std::string sTrace;
    CLogCallback a, b, c, empty;
    EXPECT_TRUE(a.Initialize(Mark('a'), &sTrace));
    EXPECT_TRUE(b.Initialize(Mark('b'), &sTrace));
    EXPECT_TRUE(c.Initialize(Mark('c'), &sTrace));
    // Adds b a second time, so the first message gives "abcb". One RemoveCallback takes out both
    // entries, and the second message gives "ac".
    EXPECT_TRUE(CLog::GetInstance()->AddCallback(&b));
    EXPECT_FALSE(empty.Initialize({}, &sTrace));
    // The refused call must leave a registered with its old function.
    EXPECT_FALSE(a.Initialize({}, nullptr));
    EXPECT_FALSE(CLog::GetInstance()->AddCallback(nullptr));

    Log("first");
    CLog::GetInstance()->RemoveCallback(&b);
    Log("second");
    EXPECT_EQ(sTrace, "abcbac");
}

TEST(Log, ASinkMayLogOrThrow) {
    CLogCallback sink;
    sink.Initialize(
        [](ELogLevel, const std::string& sText, void*) {
            if (sText == "outer\n") Log("nested");
            if (sText == "fatal\n") throw std::runtime_error("sink");
        },
        nullptr);
    CLogCapture log;

    EXPECT_THROW(Log("fatal"), std::runtime_error);
    std::thread([] { Log("outer"); }).join();  // would hang on a lock that the throw left held
    // sink comes first, so "nested" is delivered in full before "outer" reaches the capture.
    // "fatal" never gets that far.
    EXPECT_THAT(log.Take(), ElementsAre("3 nested\n", "3 outer\n"));
}

TEST(Log, DestroyingASinkWaitsForItsDelivery) {
    const pid_t destroyer = gettid();
    std::atomic<bool> bEntered = false, bDestroying = false, bFinished = false;
    auto pSink = std::make_unique<CLogCallback>();
    pSink->Initialize(
        [&](ELogLevel, const char*, void*) {
            bEntered = true;
            // Stays inside the sink until the destroying thread sleeps, which shows that it is
            // waiting for this delivery.
            EXPECT_TRUE(Eventually([&] { return bDestroying && IsAsleep(destroyer); }));
            bFinished = true;
        },
        nullptr);

    const std::jthread logger([] { Log("slow"); });
    ASSERT_TRUE(Eventually([&] { return bEntered.load(); }));
    bDestroying = true;
    pSink.reset();
    // Holds only if the destructor returned after the sink had finished.
    EXPECT_TRUE(bFinished);
}

}  // namespace
