/*
 * Percent-encodes and decodes text between buffers whose lengths the caller gives. The encoders
 * differ in which characters they leave alone and in how they write a space, and share one loop;
 * so do the two decoders, which differ in how they read a plus. Too little room gives an empty
 * string when encoding and a result of 0 when decoding.
 */
#include "ascii.h"
#include "halvex/strtools_public.h"

namespace {

// A percent sign and two hex digits.
constexpr int32_t k_nEscapeLength = 3;

bool CharNeedsEscape_Component(char ch) {
    return !(halvex::IsAsciiLetter(ch) || halvex::IsAsciiDigit(ch) || ch == '-' || ch == '.' ||
             ch == '_');
}

// Slash and colon pass as well, so a path or an address keeps its separators.
bool CharNeedsEscape_FullPath(char ch) {
    return CharNeedsEscape_Component(ch) && ch != '/' && ch != ':';
}

}  // namespace

char cIntToHexDigit(int32_t nValue) {
    // The mask keeps the index within 0 to 15 even for a negative value, which the encoder relies
    // on.
    return "0123456789ABCDEF"[nValue & 0xF];
}

int32_t iHexCharToInt(char chDigit) {
    if (halvex::IsAsciiDigit(chDigit)) return chDigit - '0';
    const char chLower = halvex::ToAsciiLower(chDigit);
    return chLower >= 'a' && chLower <= 'f' ? chLower - 'a' + 10 : -1;
}

// A character is taken only while three bytes are left, the most it can need, even if it turns out
// to need one. A destination of three times the source length plus one is therefore always enough.
void V_URLEncodeInternal(char* pchDest, int32_t nDestLength, const char* pchSource,
                         int32_t nSourceLength, bool bPlusForSpace,
                         const std::function<bool(char)>& needsEscape) {
    if (nDestLength < 1) return;

    int32_t nOut = 0;
    int32_t nIn = 0;
    // The room is found by subtracting, which cannot overflow.
    for (; nIn < nSourceLength && nDestLength - nOut >= k_nEscapeLength; ++nIn) {
        const char ch = pchSource[nIn];
        if (!needsEscape(ch)) {
            pchDest[nOut++] = ch;
        } else if (bPlusForSpace && ch == ' ') {
            pchDest[nOut++] = '+';
        } else {
            pchDest[nOut++] = '%';
            // A negative char works too: 0xE9 is -23, its shift gives -2, and the masks make 14
            // and 9, so "%E9" comes out.
            pchDest[nOut++] = cIntToHexDigit(ch >> 4);
            pchDest[nOut++] = cIntToHexDigit(ch);
        }
    }

    // The last escape can fill the buffer exactly, leaving no place for the terminator. That
    // counts as not fitting, and the whole result is dropped, since a cut one would pass for a
    // complete encoding.
    const bool bFits = nIn >= nSourceLength && nOut < nDestLength;
    pchDest[bFits ? nOut : 0] = '\0';
}

void V_URLEncode(char* pchDest, int32_t nDestLength, const char* pchSource, int32_t nSourceLength) {
    V_URLEncodeInternal(pchDest, nDestLength, pchSource, nSourceLength, true,
                        CharNeedsEscape_Component);
}

void V_URLEncodeNoPlusForSpace(char* pchDest, int32_t nDestLength, const char* pchSource,
                               int32_t nSourceLength) {
    V_URLEncodeInternal(pchDest, nDestLength, pchSource, nSourceLength, false,
                        CharNeedsEscape_Component);
}

void V_URLEncodeFullPath(char* pchDest, int32_t nDestLength, const char* pchSource,
                         int32_t nSourceLength) {
    V_URLEncodeInternal(pchDest, nDestLength, pchSource, nSourceLength, false,
                        CharNeedsEscape_FullPath);
}

// Decoding never lengthens the text, so this one check of the lengths covers every write in the
// loop. The result is the number of decoded bytes, without a terminator.
int32_t V_URLDecodeInternal(char* pchDest, int32_t nDestLength, const char* pchSource,
                            int32_t nSourceLength, bool bPlusForSpace) {
    if (nDestLength < nSourceLength) return 0;

    int32_t nOut = 0;
    for (int32_t nIn = 0; nIn < nSourceLength;) {
        const char ch = pchSource[nIn];
        if (ch != '%') {
            pchDest[nOut++] = bPlusForSpace && ch == '+' ? ' ' : ch;
            ++nIn;
            continue;
        }
        // An escape cut off by the end of the source ends the decoding, and what came before it is
        // kept.
        if (nSourceLength - nIn < k_nEscapeLength) break;

        const int32_t nHigh = iHexCharToInt(pchSource[nIn + 1]);
        const int32_t nLow = iHexCharToInt(pchSource[nIn + 2]);
        if (nHigh >= 0 && nLow >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, an "A".
            pchDest[nOut++] = static_cast<char>(nHigh * 16 + nLow);
        } else {
            // Without two hex digits the three characters are copied as they are: "%zz" stays
            // "%zz".
            for (int32_t i = 0; i < k_nEscapeLength; ++i) pchDest[nOut++] = pchSource[nIn + i];
        }
        nIn += k_nEscapeLength;
    }

    // When the output fills the buffer there is no terminator, and the caller has to go by the
    // returned length.
    if (nOut < nDestLength) pchDest[nOut] = '\0';
    return nOut;
}

int32_t V_URLDecode(char* pchDest, int32_t nDestLength, const char* pchSource,
                    int32_t nSourceLength) {
    return V_URLDecodeInternal(pchDest, nDestLength, pchSource, nSourceLength, true);
}

int32_t V_URLDecodeNoPlusForSpace(char* pchDest, int32_t nDestLength, const char* pchSource,
                                  int32_t nSourceLength) {
    return V_URLDecodeInternal(pchDest, nDestLength, pchSource, nSourceLength, false);
}
