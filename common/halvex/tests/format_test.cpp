/*
 * Checks formatting into strings of any length, the handling of a format that fails, and the text
 * form of IPv4 addresses.
 */
#include "halvex/strtools_public.h"
#include "log_capture.h"
#include "test_support.h"

namespace {

TEST(Format, TextsOfAnyLengthComeBackWholeUpToANul) {
    // The first result is nLength characters long, so the sizes lie on both sides of 4096.
    for (const size_t nLength : {1, 4093, 4094, 4095, 4096, 100'000}) {
        const std::string sText(nLength - 1, 'x');
        EXPECT_EQ(Format("%s%d", sText.c_str(), 7), sText + "7");
        EXPECT_EQ(Format("%s%cy", sText.c_str(), 0), sText);
    }
}

TEST(Format, ARejectedFormatAssertsAndGivesNothing) {
    CLogCapture log;
    // A lone surrogate cannot be converted, so formatting fails after "text", and that part is
    // dropped too.
    EXPECT_EQ(Format("text%ls", L"\xD800"), "");
    EXPECT_THAT(log.Take(), testing::ElementsAre(testing::MatchesRegex(
                                "1 ASSERT: \"Format string parse failure\" at "
                                ".*common/halvex/src/strtools_public.*:175\\.\n")));
}

TEST(Format, Addresses) {
    EXPECT_EQ(IpToString(0), "0.0.0.0");
    // The highest byte comes first: 0xC0 is 192 and 0xA8 is 168.
    EXPECT_EQ(IpToString(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(IpAndPortToString(0xFFFEFDFC, 65535), "255.254.253.252:65535");
}

}  // namespace
