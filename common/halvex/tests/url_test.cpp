/*
 * Compares the URL coders' output byte for byte, including what they leave untouched. Apply hands
 * them buffers with no slack, so a memory checker can notice an access past either end, and the
 * "#" filling shows in the expected strings where writing stopped. The later tests call the coders
 * directly, for lengths that no real buffer could match.
 */
#include <algorithm>

#include "halvex/strtools_public.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

// Runs a coder on heap buffers of exactly the stated sizes, the destination filled with "#".
// Returns all that the destination then holds.
template <class Coder>
std::string Apply(Coder coder, const std::string& sSource, int32_t nDestLength) {
    const std::vector<char> vecSource(sSource.begin(), sSource.end());
    // A negative length gives an empty buffer, while the coder still receives the negative number.
    std::vector<char> vecDest(std::max(nDestLength, 0), '#');
    coder(vecDest.data(), nDestLength, vecSource.data(), static_cast<int32_t>(vecSource.size()));
    return {vecDest.begin(), vecDest.end()};
}

TEST(UrlEncode, EveryByteUnderEveryEncoder) {
    const std::string sPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._";
    for (int nByte = 0; nByte < 256; ++nByte) {
        const std::string sByte(1, static_cast<char>(nByte));
        const std::string sKept = sByte + "\0##"s;
        const std::string sComponent =
            sPlain.find(sByte) != std::string::npos ? sKept : Format("%%%02X", nByte) + '\0';

        // Four bytes just hold an escape and its terminator, such as "%7E"; a kept byte leaves two
        // of the "#" in place.
        EXPECT_EQ(Apply(V_URLEncodeNoPlusForSpace, sByte, 4), sComponent);
        EXPECT_EQ(Apply(V_URLEncode, sByte, 4), sByte == " " ? "+\0##"s : sComponent);
        EXPECT_EQ(Apply(V_URLEncodeFullPath, sByte, 4),
                  sByte == "/" || sByte == ":" ? sKept : sComponent);
        // c_str() ends the source at the first NUL, so "A" or "%7E" goes in and the single byte
        // comes back.
        EXPECT_EQ(Apply(V_URLDecode, sComponent.c_str(), 3).substr(0, 2), sByte + '\0');
    }
}

TEST(UrlEncode, IsAllOrNothing) {
    // On failure the first byte becomes a NUL and the rest of what was written stays: "abc" in 4
    // leaves "b" behind. A plain last character needs one byte beyond its terminator ("a" fails in
    // 2 and fits in 3), an escape does not ("ab~" fits in 6).
    const struct {
        std::string sSource;
        int32_t nDestLength;
        std::string sDest;
    } k_cases[] = {
        {"", 1, "\0"s},      {"a", 0, ""},          {"a", INT32_MIN, ""},   {"a", 2, "\0#"s},
        {"a", 3, "a\0#"s},   {"ab", 3, "\0##"s},    {"ab", 4, "ab\0#"s},    {"abc", 4, "\0b##"s},
        {"~", 3, "\0007E"s}, {"ab~", 5, "\0b%7E"s}, {"ab~", 6, "ab%7E\0"s},
    };
    for (const auto& c : k_cases) {
        EXPECT_EQ(Apply(V_URLEncode, c.sSource, c.nDestLength), c.sDest) << c.sSource;
    }
}

TEST(UrlEncode, TakesACallersPredicate) {
    char szDest[8] = "#";
    // An empty predicate throws before anything is written.
    EXPECT_THROW(V_URLEncodeInternal(szDest, 8, "a", 1, true, {}), std::bad_function_call);
    EXPECT_STREQ(szDest, "#");
    // The predicate picks the characters to escape, not those to keep.
    V_URLEncodeInternal(szDest, 8, "a ~", 3, true, [](char ch) { return ch == 'a'; });
    EXPECT_STREQ(szDest, "%61 ~");
}

TEST(UrlDecode, CopiesBadEscapesAndDropsCutOnes) {
    // nCount leaves out the terminator. In "%G%41" the three characters "%G%" are copied as one
    // bad escape, so the second % never starts one. A destination shorter than the source is left
    // alone ("abc" in 2), and one of equal size can end up without a terminator ("abc" in 3).
    const struct {
        std::string sSource;
        int32_t nDestLength;
        std::string sDest;
        int32_t nCount;
    } k_cases[] = {
        {"a+b%20c", 7, "a b c\0#"s, 5},
        {"%4a%4A", 6, "JJ\0###"s, 2},
        {"%G%41", 5, "%G%41", 5},
        {"%+4x", 4, "%+4x", 4},
        {"%4\xB0", 3, "%4\xB0", 3},
        {"abc%", 4, "abc\0"s, 3},
        {"abc%4", 5, "abc\0#"s, 3},
        {"%00x", 4, "\0x\0#"s, 2},
        {"abc", 2, "##", 0},
        {"abc", 3, "abc", 3},
        {"", 1, "\0"s, 0},
        {"", 0, "", 0},
    };
    for (const auto& c : k_cases) {
        const auto decode = [&](auto... args) { EXPECT_EQ(V_URLDecode(args...), c.nCount); };
        EXPECT_EQ(Apply(decode, c.sSource, c.nDestLength), c.sDest) << c.sSource;
    }
    EXPECT_EQ(Apply(V_URLDecodeNoPlusForSpace, "+%20", 4), "+ \0#"s);
}

TEST(Url, ExtremeLengthsTouchNothingBeyondThem) {
    char szDest[8] = "##";
    EXPECT_EQ(V_URLDecode(nullptr, -1, nullptr, INT32_MIN), 0);
    // A negative source length counts as empty, so just the terminator is written.
    V_URLEncode(szDest, 1, nullptr, INT32_MIN);
    EXPECT_EQ(std::string(szDest, 2), "\0#"s);
    V_URLEncode(szDest, 4, "~", INT32_MAX);  // out of room before the second byte is read
    EXPECT_STREQ(szDest, "");
    // Arithmetic on the room left must not overflow at this size.
    V_URLEncode(szDest, INT32_MAX, "~", 1);
    EXPECT_STREQ(szDest, "%7E");
}

TEST(Url, HexDigits) {
    // The low four bits decide: 26 is 0x1A and gives A, -1 gives F.
    EXPECT_EQ(cIntToHexDigit(26), 'A');
    EXPECT_EQ(cIntToHexDigit(-1), 'F');
    // These are the neighbours of the three digit ranges, and 0xB0, which is '0' with the top bit
    // set. The loop also reaches the literal's terminator.
    for (const char ch : "/:@G`g\xB0") EXPECT_EQ(iHexCharToInt(ch), -1) << ch;
}

}  // namespace
