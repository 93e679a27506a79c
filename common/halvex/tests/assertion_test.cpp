/*
 * Checks what an assertion logs, what its callbacks are given and when it raises SIGTRAP. The
 * tests go through the one CAssert instance, whose callbacks the whole process shares. A callback
 * object is registered by Initialize and dropped by its destructor, so the blocks in the tests
 * decide who is listening.
 */
#include "halvex/assertion.h"

#include <csignal>
#include <stdexcept>

#include "log_capture.h"
#include "test_support.h"

using testing::ElementsAre;

namespace {

CAssertCallback::Function_t RequestBreak(bool bBreak) {
    return [bBreak](const char*, const char*, uint32_t, bool, void*, bool* pbBreak) {
        *pbBreak = bBreak;
    };
}

void Assert() {
    CAssert::GetInstance()->AssertMsgImpl("file", 1, false, 0);
}

TEST(Assertion, BuildsTheMessageByTheArgumentCount) {
    CLogCapture log;
    CAssert::GetInstance()->AssertMsgImpl("a.cpp", 1, false, 0);
    // With a count of 1 the text is taken as it stands and its %s is not expanded. The 3 in the
    // next call counts the format and its two values.
    CAssert::GetInstance()->AssertMsgImpl("b.cpp", 2, false, 1, "100%s");
    CAssert::GetInstance()->AssertMsgImpl("c.cpp", 3, false, 3, "%s=%d", "n", 7);
    EXPECT_THAT(log.Take(), ElementsAre("1 ASSERT: \"<unknown>\" at a.cpp:1.\n",
                                        "1 ASSERT: \"100%s\" at b.cpp:2.\n",
                                        "1 ASSERT: \"n=7\" at c.cpp:3.\n"));
}

TEST(Assertion, CallbacksGetEverythingUntilTheyAreDestroyed) {
    testing::MockFunction<CAssertCallback::Function_t> sink;
    const std::string sLong(10'000, 'x');
    for (const bool bFlag : {false, true}) {
        CAssertCallback callback;
        EXPECT_FALSE(callback.Initialize({}, nullptr));
        EXPECT_TRUE(callback.Initialize(sink.AsStdFunction(), &callback));
        // The 10,000 characters arrive cut to 8191.
        EXPECT_CALL(sink, Call(testing::StrEq(sLong.substr(0, 8191)), testing::StrEq("file"), 9,
                               bFlag, &callback, testing::Pointee(false)));
        CAssert::GetInstance()->AssertMsgImpl("file", 9, bFlag, 1, sLong.c_str());
    }
    Assert();
}

TEST(Assertion, TheLastCallbackDecidesOnTheTrap) {
    InChild([] {
        static volatile sig_atomic_t s_nTraps = 0;
        signal(SIGTRAP, [](int) { s_nTraps = s_nTraps + 1; });

        CAssertCallback asks;
        asks.Initialize(RequestBreak(true), nullptr);
        {
            CAssertCallback declines;
            declines.Initialize(RequestBreak(false), nullptr);
            // asks has already set the flag to true, but declines runs after it and overwrites the
            // flag, so no trap follows.
            Assert();
        }
        {
            CAssertCallback throws;
            throws.Initialize([](auto...) { throw std::runtime_error("sink"); }, nullptr);
            EXPECT_THROW(Assert(), std::runtime_error);
        }
        EXPECT_EQ(s_nTraps, 0);
        Assert();
        EXPECT_EQ(s_nTraps, 1);
    });
}

}  // namespace
