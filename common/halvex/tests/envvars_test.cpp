/*
 * Checks how environment variables are set, removed and read as switches. The environment belongs
 * to the whole process, so the tests change it in a child.
 */
#include "halvex/envvars.h"

#include <cstdlib>

#include "test_support.h"

namespace {

constexpr char k_szName[] = "HALVEX_TEST";

TEST(Environment, SetsReplacesAndRemoves) {
    InChild([] {
        EXPECT_TRUE(SetEnvironmentVariable(k_szName, "one"));
        EXPECT_EQ(GetEnvironmentVariable(k_szName), "one");
        EXPECT_TRUE(SetEnvironmentVariable(k_szName, ""));
        EXPECT_STREQ(getenv(k_szName), "");
        // Null removes the variable, while the empty string above keeps it with no value.
        // GetEnvironmentVariable returns "" for both, so only getenv tells them apart.
        EXPECT_TRUE(SetEnvironmentVariable(k_szName, nullptr));
        EXPECT_EQ(getenv(k_szName), nullptr);
        EXPECT_EQ(GetEnvironmentVariable(k_szName), "");
        EXPECT_FALSE(SetEnvironmentVariable("A=B", "one"));
    });
}

TEST(Environment, ReadsSwitches) {
    InChild([] {
        const auto read = [](const char* pszValue, bool bDefault) {
            SetEnvironmentVariable(k_szName, pszValue);
            return GetEnvironmentVariableAsBool(k_szName, bDefault);
        };

        testing::internal::CaptureStderr();
        for (const char* psz : {"Y", "Yes", "TRUE", "2x", "007", "99999999999999999999"}) {
            EXPECT_TRUE(read(psz, false)) << psz;
        }
        // For numbers the leading digits count: 0.5 and 0x1 both start with a plain 0. 4294967296
        // is 2^32, whose low 32 bits are zero.
        for (const char* psz : {"N", "No", "FALSE", "0", "0.5", "0x1", "4294967296"}) {
            EXPECT_FALSE(read(psz, true)) << psz;
        }
        EXPECT_TRUE(read("", true));
        EXPECT_FALSE(read(nullptr, false));
        EXPECT_TRUE(read("Maybe", true));
        // The capture covers all the reads above, so only "Maybe" may warn; empty and unset values
        // take the default silently.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "GetEnvironmentVariableAsBool(HALVEX_TEST): "
                  "Unable to parse value 'maybe', using default 1\n");

        for (const char* psz : {"yes ", " 1", "on", "ye", "-1", "+1"}) {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(read(psz, false)) << psz;
            EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith("default 0\n"));
        }
    });
}

}  // namespace
