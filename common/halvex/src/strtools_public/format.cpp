/*
 * Builds strings from printf-style formats and prints IPv4 addresses with them. Format tries a
 * stack buffer first and formats a second time, on the heap, when the text is longer. A pass that
 * fails raises an assertion and gives an empty string.
 */
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "halvex/assertion.h"
#include "halvex/strtools_public.h"

namespace {

constexpr uint32_t k_unFirstPassAssertionLine = 175;
constexpr uint32_t k_unSecondPassAssertionLine = 196;

std::string FormatFailure(uint32_t unLine) {
    CAssert::GetInstance()->AssertMsgImpl(__FILE__, unLine, false, 1,
                                          "Format string parse failure");
    return {};
}

// Position 0 is the highest byte, so 0x7F000001 gives 127, 0, 0 and 1.
int Octet(uint32_t unAddress, int nPosition) {
    return static_cast<uint8_t>(unAddress >> (24 - 8 * nPosition));
}

}  // namespace

std::string Format(const char* pszFormat, ...) {
    char szShort[4096];
    va_list args;
    va_start(args, pszFormat);
    const int nLength = vsnprintf(szShort, sizeof szShort, pszFormat, args);
    va_end(args);
    if (nLength < 0) return FormatFailure(k_unFirstPassAssertionLine);

    // vsnprintf returns the full length even when it cut the text: 4095 characters plus the
    // terminator still fit, 4096 need the second pass.
    const size_t nSize = static_cast<size_t>(nLength) + 1;
    if (nSize <= sizeof szShort) return szShort;

    const auto pszLong = std::make_unique_for_overwrite<char[]>(nSize);
    // The first pass used up args, so the list has to be started again.
    va_start(args, pszFormat);
    const bool bFormatted = vsnprintf(pszLong.get(), nSize, pszFormat, args) >= 0;
    va_end(args);
    return bFormatted ? pszLong.get() : FormatFailure(k_unSecondPassAssertionLine);
}

std::string IpToString(uint32_t unAddress) {
    return Format("%d.%d.%d.%d", Octet(unAddress, 0), Octet(unAddress, 1), Octet(unAddress, 2),
                  Octet(unAddress, 3));
}

std::string IpAndPortToString(uint32_t unAddress, uint16_t unPort) {
    return Format("%s:%u", IpToString(unAddress).c_str(), unPort);
}
