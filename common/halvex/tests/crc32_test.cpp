/*
 * Compares checksums with known values and shows that a text may be fed in two pieces, empty ones
 * included, by passing the first result on as the start of the second.
 */
#include "halvex/crc32.h"

#include <numeric>

#include "test_support.h"

namespace {

TEST(Crc32, GivesTheStandardValuesAtAnySplit) {
    std::string sAllBytes(256, '\0');
    std::iota(sAllBytes.begin(), sAllBytes.end(), 0);
    const std::pair<std::string, uint32_t> k_cases[] = {
        {"", 0}, {"123456789", 0xCBF43926}, {sAllBytes, 0x29058C73}};

    for (const auto& [sText, unExpected] : k_cases) {
        for (size_t nSplit = 0; nSplit <= sText.size(); ++nSplit) {
            const uint32_t unHead = halvex::crc32(0, sText.data(), nSplit);
            EXPECT_EQ(halvex::crc32(unHead, &sText[nSplit], sText.size() - nSplit), unExpected);
        }
    }
    // No bytes leave the running value as it was, even with a null pointer.
    EXPECT_EQ(halvex::crc32(0xDEADBEEF, nullptr, 0), 0xDEADBEEF);
}

}  // namespace
