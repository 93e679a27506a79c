/*
 * Compares, copies, splits and rewrites strings byte by byte. The tests that ignore case all come
 * down to strnicmp, and the functions that return a string leave their input unchanged.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ascii.h"
#include "halvex/strtools_public.h"

int stricmp(const char* pszLeft, const char* pszRight) {
    return strnicmp(pszLeft, pszRight, SIZE_MAX);
}

// The result is the difference of the first unequal bytes, taken as unsigned so that bytes from
// 0x80 up sort after ASCII. A shorter string differs at its terminator, so neither is read past
// its end.
int strnicmp(const char* pszLeft, const char* pszRight, size_t nMaxCount) {
    for (size_t i = 0; i < nMaxCount; ++i) {
        const int nLeft = static_cast<unsigned char>(halvex::ToAsciiLower(pszLeft[i]));
        const int nRight = static_cast<unsigned char>(halvex::ToAsciiLower(pszRight[i]));
        if (nLeft != nRight || nLeft == 0) return nLeft - nRight;
    }
    return 0;
}

bool StringHasPrefix(const std::string& sText, const std::string& sPrefix) {
    return strnicmp(sText.c_str(), sPrefix.c_str(), sPrefix.size()) == 0;
}

bool StringHasPrefixCaseSensitive(const std::string& sText, const std::string& sPrefix) {
    return strncmp(sText.c_str(), sPrefix.c_str(), sPrefix.size()) == 0;
}

bool StringHasSuffix(const std::string& sText, const std::string& sSuffix) {
    // The size test has to come first, or the subtraction would wrap. An empty suffix compares the
    // two terminators and matches.
    return sText.size() >= sSuffix.size() &&
           stricmp(&sText[sText.size() - sSuffix.size()], sSuffix.c_str()) == 0;
}

bool StringHasSuffixCaseSensitive(const std::string& sText, const std::string& sSuffix) {
    return sText.size() >= sSuffix.size() &&
           strcmp(&sText[sText.size() - sSuffix.size()], sSuffix.c_str()) == 0;
}

void strcpy_safe(char* pchDest, size_t nSize, const char* pszSource) {
    if (nSize == 0) return;
    // strncpy writes no terminator when the source fills the whole count, so the last byte is set
    // separately.
    strncpy(pchDest, pszSource, nSize - 1);
    pchDest[nSize - 1] = '\0';
}

// Returns the bytes needed, terminator included, whether or not they were copied. A caller can
// thus ask with a null buffer, allocate and call again. Text is never cut: "abc" needs 4, and a
// buffer of 3 gets an empty string.
uint32_t ReturnStdString(const std::string& sText, char* pchBuffer, uint32_t unSize) {
    const auto unNeeded = static_cast<uint32_t>(sText.size() + 1);
    if (!pchBuffer || unSize == 0) return unNeeded;

    if (unNeeded <= unSize) {
        memcpy(pchBuffer, sText.c_str(), unNeeded);
    } else {
        pchBuffer[0] = '\0';
    }
    return unNeeded;
}

std::string StringReplace(const std::string& sText, const std::string& sSearch,
                          const std::string& sReplacement) {
    // An empty search string would match without using up any text, and the loop below would not
    // end.
    if (sSearch.empty()) return sText;

    std::string sResult;
    sResult.reserve(sText.size());
    std::string_view rest = sText;
    // memmem stays linear on text that nearly matches everywhere; std::string::find does not.
    while (const void* pMatch = memmem(rest.data(), rest.size(), sSearch.data(), sSearch.size())) {
        const size_t nBefore = static_cast<const char*>(pMatch) - rest.data();
        sResult.append(rest.substr(0, nBefore)).append(sReplacement);
        // The search goes on behind the match, so replacements are not searched again: "a" to "aa"
        // turns "aba" into "aabaa".
        rest.remove_prefix(nBefore + sSearch.size());
    }
    sResult.append(rest);
    return sResult;
}

std::string StringToUpper(const std::string& sText) {
    std::string sResult = sText;
    std::ranges::transform(sResult, sResult.begin(), halvex::ToAsciiUpper);
    return sResult;
}

std::string StringToLower(const std::string& sText) {
    std::string sResult = sText;
    std::ranges::transform(sResult, sResult.begin(), halvex::ToAsciiLower);
    return sResult;
}

std::string TrimTrailingWhitespace(const std::string& sText) {
    const size_t nLast = sText.find_last_not_of(" \t\n\r");
    return nLast == std::string::npos ? sText : sText.substr(0, nLast + 1);
}

void V_StripExtension(std::string& sPath) {
    // A dot counts only when no slash or backslash follows it: "a/b.c" becomes "a/b", but "a.b/c"
    // stays.
    const size_t nLast = sPath.find_last_of("./\\");
    if (nLast != std::string::npos && sPath[nLast] == '.') sPath.resize(nLast);
}

std::vector<std::string> TokenizeString(const std::string& sText, char chDelimiter) {
    std::vector<std::string> vecFields;
    if (sText.empty()) return vecFields;

    // Empty fields are kept, at the end too: "a,,b," gives "a", "", "b" and "". After the last
    // field nStart is one past the size, which ends the loop.
    for (size_t nStart = 0; nStart <= sText.size();) {
        const size_t nEnd = std::min(sText.find(chDelimiter, nStart), sText.size());
        vecFields.push_back(sText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return vecFields;
}

std::string Uint64ToString(uint64_t ulValue) {
    return std::to_string(ulValue);
}

uint64_t StringToUint64(const std::string& sText) {
    // Base 0 lets the prefix choose: "0x10" gives 16 and "010" gives 8. Text without a number
    // gives 0.
    return strtoull(sText.c_str(), nullptr, 0);
}
