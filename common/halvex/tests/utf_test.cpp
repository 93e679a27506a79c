/*
 * Compares the UTF-8 and UTF-16 conversions with iconv over all scalar values, then with tables of
 * damaged input. The wide strings hold one UTF-16 unit per wchar_t, although the type has room for
 * a whole code point. RepairUTF8 runs on the same UTF-8 input and returns true if nothing had to
 * be changed.
 */
#include <iconv.h>

#include "halvex/strtools_public.h"
#include "test_support.h"

namespace {

// glibc's conversion, as the independent witness.
template <class String>
String FromUtf32(std::u32string sInput, const char* pszEncoding) {
    // Four elements per code point cover both targets: UTF-8 needs at most four bytes, UTF-16 two
    // units.
    String sOutput(sInput.size() * 4, 0);
    char* pchIn = reinterpret_cast<char*>(sInput.data());
    char* pchOut = reinterpret_cast<char*>(sOutput.data());
    size_t nIn = sInput.size() * 4;
    size_t nOut = sOutput.size() * sizeof sOutput[0];

    iconv_t converter = iconv_open(pszEncoding, "UTF-32LE");
    // iconv counts lossy conversions, so 0 means that nothing was substituted.
    EXPECT_EQ(iconv(converter, &pchIn, &nIn, &pchOut, &nOut), 0u);
    iconv_close(converter);
    // nOut is the unused room in bytes, not in elements.
    sOutput.resize(sOutput.size() - nOut / sizeof sOutput[0]);
    return sOutput;
}

TEST(Utf, EveryScalarValueAgreesWithIconv) {
    std::u32string sScalars;
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
        // The surrogates are not scalar values, and iconv would reject them.
        if (ch < 0xD800 || ch > 0xDFFF) sScalars += ch;
    }
    const auto sUtf8 = FromUtf32<std::string>(sScalars, "UTF-8");
    const auto sUtf16 = FromUtf32<std::u16string>(sScalars, "UTF-16LE");
    // Widened unit by unit, so a surrogate pair stays two elements.
    const std::wstring sWide(sUtf16.begin(), sUtf16.end());

    // EXPECT_EQ would print megabytes.
    EXPECT_TRUE(UTF8to16(sUtf8) == sWide);
    EXPECT_TRUE(UTF16to8(sWide) == sUtf8);
    std::string sRepaired;
    EXPECT_TRUE(RepairUTF8(sUtf8, &sRepaired) && sRepaired == sUtf8);
}

TEST(Utf, DoubtfulUtf8) {
    // E2 announces three bytes. In "z\xE2z" the input ends too early, and what came before is
    // kept; in "z\xE2zz" all three are present but wrong, and the whole result is empty. The
    // repair makes no such distinction and puts one "?" for each bad byte.
    const struct {
        std::string sInput;
        std::wstring sConverted;
        std::string sRepaired;
    } k_cases[] = {
        {"", L"", ""},
        {"\xEF\xBB\xBFz", L"\xFEFFz", "\xEF\xBB\xBFz"},
        {"\xED\xA0\x80", L"\xD800", "\xED\xA0\x80"},
        // Cut short
        {"z\xC3", L"z", "z?"},
        {"z\xF0\x9F\x98", L"z", "z???"},
        {"z\xE2z", L"z", "z?z"},
        // Invalid
        {"z\xE2zz", L"", "z?zz"},
        {"z\xE2\x82\xC3\xA9", L"", "z??\xC3\xA9"},
        {"z\x80", L"", "z?"},
        {"z\xC1", L"", "z?"},
        {"z\xF5", L"", "z?"},
        {"z\xE0\x9F\xBF", L"", "z???"},
        {"z\xF0\x8F\xBF\xBF", L"", "z????"},
        {"z\xF4\x90\x80\x80", L"", "z????"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.sInput));
        EXPECT_EQ(UTF8to16(c.sInput), c.sConverted);

        // Has no terminator, so a read past the end can be caught.
        const std::vector<char> vecExact(c.sInput.begin(), c.sInput.end());
        std::string sOutput = "stale";
        EXPECT_EQ(RepairUTF8(vecExact.data(), vecExact.data() + vecExact.size(), &sOutput),
                  c.sRepaired == c.sInput);
        EXPECT_EQ(sOutput, c.sRepaired);
    }
}

TEST(Utf, DoubtfulUtf16) {
    // A high surrogate at the very end counts as cut short and is dropped; elsewhere an unpaired
    // one empties the result. A whole code point in one element is accepted. 0x1DC00 has the low
    // 16 bits of a low surrogate but must not pass for one.
    const std::pair<std::wstring, std::string> k_cases[] = {
        {{'z', 0xD800}, "z"},
        {{'z', 0xD800, 'z'}, ""},
        {{'z', 0xD800, 0xD800}, ""},
        {{'z', 0xDC00}, ""},
        {{'z', 0x110000}, ""},
        {{'z', -1}, ""},
        {{0x1F600}, "\xF0\x9F\x98\x80"},
        {{'z', 0xD800, 0x1DC00}, ""},
    };
    for (const auto& [sInput, sExpected] : k_cases) EXPECT_EQ(UTF16to8(sInput), sExpected);
}

TEST(Utf, PointerFormsStopAtANul) {
    EXPECT_EQ(UTF8to16("a\0b"), L"a");
    EXPECT_EQ(UTF16to8(L"a\0b"), "a");
    EXPECT_EQ(UTF8to16(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(UTF16to8(static_cast<const wchar_t*>(nullptr)), "");
}

}  // namespace
