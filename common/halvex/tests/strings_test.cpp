#include "halvex/strtools_public.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

TEST(Strings, CompareIgnoresOnlyAsciiCase) {
    EXPECT_EQ(stricmp("Hello", "hELLO"), 0);
    EXPECT_LT(stricmp("_", "A"), 0);  // lowered first: "_" lies between the two cases
    EXPECT_LT(stricmp("ab", "ABC"), 0);
    EXPECT_GT(stricmp("\xE9", "z"), 0);
    EXPECT_NE(stricmp("\xC9", "\xE9"), 0);
    EXPECT_EQ(strnicmp("abX", "ABy", 2), 0);
    EXPECT_LT(strnicmp("abX", "ABy", 3), 0);
    EXPECT_EQ(strnicmp("a", "b", 0), 0);

    EXPECT_EQ(StringToUpper("`az{\xC3\xA9\0q"s), "`AZ{\xC3\xA9\0Q"s);
    EXPECT_EQ(StringToLower("@AZ[\xC3\x89\0Q"s), "@az[\xC3\x89\0q"s);
}

TEST(Strings, PrefixesAndSuffixes) {
    const struct {
        std::string sText, sAffix;
        bool bPrefix, bExactPrefix, bSuffix, bExactSuffix;
    } k_cases[] = {
        {"Hello world", "hello", true, false, false, false},
        {"Hello world", "Hello", true, true, false, false},
        {"report.TXT", ".txt", false, false, true, false},
        {"report.TXT", ".TXT", false, false, true, true},
        {"He", "Hello", false, false, false, false},
        {"", "", true, true, true, true},
        {"abc", "", true, true, true, true},
        {"a\0b"s, "a\0c"s, true, true, true, true},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.sText + " / " + c.sAffix);
        EXPECT_EQ(StringHasPrefix(c.sText, c.sAffix), c.bPrefix);
        EXPECT_EQ(StringHasPrefixCaseSensitive(c.sText, c.sAffix), c.bExactPrefix);
        EXPECT_EQ(StringHasSuffix(c.sText, c.sAffix), c.bSuffix);
        EXPECT_EQ(StringHasSuffixCaseSensitive(c.sText, c.sAffix), c.bExactSuffix);
    }
}

TEST(Strings, ReplaceNeverRescans) {
    EXPECT_EQ(StringReplace("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(StringReplace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringReplace("aabb", "ab", ""), "ab");
    EXPECT_EQ(StringReplace("abc", "", "x"), "abc");
    EXPECT_EQ(StringReplace("a\0b\0c"s, "\0c"s, "\0"s), "a\0b\0"s);
}

TEST(Strings, CopiesStayInsideTheirSize) {
    const struct {
        uint32_t unSize;
        std::string sSafeCopy, sReturned;
    } k_cases[] = {
        {0, "######", "######"},     {1, "\0#####"s, "\0#####"s},  {3, "ab\0###"s, "\0#####"s},
        {4, "abc\0##"s, "abc\0##"s}, {5, "abc\0\0#"s, "abc\0##"s},
    };
    for (const auto& c : k_cases) {
        std::string sBuffer = "######";
        strcpy_safe(sBuffer.data(), c.unSize, "abc");
        EXPECT_EQ(sBuffer, c.sSafeCopy);

        sBuffer = "######";
        EXPECT_EQ(ReturnStdString("abc", sBuffer.data(), c.unSize), 4u);
        EXPECT_EQ(sBuffer, c.sReturned);
    }
    EXPECT_EQ(ReturnStdString("abc", nullptr, 10), 4u);
}

TEST(Strings, Numbers) {
    EXPECT_EQ(Uint64ToString(UINT64_MAX), "18446744073709551615");
    const std::pair<const char*, uint64_t> k_cases[] = {
        {"0x1F", 31}, {"017", 15},        {"  42abc", 42},
        {"abc", 0},   {"-1", UINT64_MAX}, {"99999999999999999999", UINT64_MAX},
    };
    for (const auto& [pszText, ulValue] : k_cases) EXPECT_EQ(StringToUint64(pszText), ulValue);
}

TEST(Strings, StripExtension) {
    const std::pair<std::string, std::string> k_cases[] = {
        {"", ""},
        {"name", "name"},
        {"name.txt", "name"},
        {"a/name.txt", "a/name"},
        {"a\\b/name.tar.gz", "a\\b/name.tar"},
        {"a.d/name", "a.d/name"},
        {"a.d\\name", "a.d\\name"},
    };
    for (auto [sPath, sExpected] : k_cases) {
        V_StripExtension(sPath);
        EXPECT_EQ(sPath, sExpected);
    }
}

TEST(Strings, TrimTrailingWhitespace) {
    EXPECT_EQ(TrimTrailingWhitespace("  abc \t\r\n"), "  abc");
    EXPECT_EQ(TrimTrailingWhitespace("abc\v\f "), "abc\v\f");
    EXPECT_EQ(TrimTrailingWhitespace("   "), "   ");
}

TEST(Strings, TokenizeKeepsEmptyFields) {
    const std::pair<const char*, std::vector<std::string>> k_cases[] = {
        {"", {}},          {"abc", {"abc"}},  {"a==b", {"a", "", "b"}},
        {"a=", {"a", ""}}, {"=a", {"", "a"}}, {"=", {"", ""}},
    };
    for (const auto& [pszText, vecFields] : k_cases) {
        EXPECT_EQ(TokenizeString(pszText, '='), vecFields);
    }
}

}  // namespace
