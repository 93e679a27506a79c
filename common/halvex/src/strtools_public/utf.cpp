/*
 * Converts between UTF-8 and UTF-16 held in wchar_t, and overwrites malformed bytes in UTF-8.
 * JudgeSequence classifies the bytes at one position, and both Widen and RepairUTF8 advance by its
 * verdict. In the conversions, invalid input or a lack of memory gives an empty string, while
 * input that stops inside a character loses just that last piece.
 */
#include <new>
#include <string_view>

#include "halvex/strtools_public.h"

namespace {

constexpr char32_t k_FirstHighSurrogate = 0xD800;
constexpr char32_t k_FirstLowSurrogate = 0xDC00;
// From here on a code point takes two UTF-16 units and four UTF-8 bytes.
constexpr char32_t k_FirstPairedCodePoint = 0x10000;
constexpr char32_t k_LastCodePoint = 0x10FFFF;

// Clearing the low ten bits maps the whole range 0xD800 to 0xDBFF onto its first value.
bool IsHighSurrogate(char32_t unit) {
    return (unit & ~0x3FFu) == k_FirstHighSurrogate;
}

bool IsLowSurrogate(char32_t unit) {
    return (unit & ~0x3FFu) == k_FirstLowSurrogate;
}

// Incomplete means that fewer bytes are left than the first one calls for, whatever those bytes
// are.
enum class EVerdict { Valid, Incomplete, Invalid };

// The length and code point stay 0 unless the verdict is Valid, so a caller must not advance by
// nLength in the other cases.
struct Sequence_t {
    EVerdict eVerdict;
    int nLength = 0;
    char32_t codePoint = 0;
};

// Forcing this and JudgeSequence inline makes a conversion over three times as fast.
template <int nLength, char32_t smallest>
[[gnu::always_inline]] inline Sequence_t JudgeMultiByte(const char* pch, const char* pchEnd) {
    if (pchEnd - pch < nLength) return {EVerdict::Incomplete};

    // The mask strips the length marks from the first byte, and each further byte adds six bits.
    // E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t codePoint = pch[0] & (0x7F >> nLength);
#pragma GCC unroll 3
    for (int i = 1; i < nLength; ++i) {
        if ((pch[i] & 0xC0) != 0x80) return {EVerdict::Invalid};
        codePoint = codePoint << 6 | (pch[i] & 0x3F);
    }
    // The lower bound refuses overlong forms, such as E0 80 80 for 0. The upper one is needed for
    // a first byte of F4: F4 90 80 80 would be 0x110000.
    if (codePoint < smallest || codePoint > k_LastCodePoint) return {EVerdict::Invalid};
    return {EVerdict::Valid, nLength, codePoint};
}

// The UTF-8 sequence that starts at pch, which is before pchEnd.
[[gnu::always_inline]] inline Sequence_t JudgeSequence(const char* pch, const char* pchEnd) {
    const auto unFirst = static_cast<uint8_t>(*pch);
    if (unFirst <= 0x7F) return {EVerdict::Valid, 1, unFirst};
    // These are continuation bytes, which cannot come first, and C0 and C1, which could only start
    // overlong forms.
    if (unFirst <= 0xC1) return {EVerdict::Invalid};
    if (unFirst <= 0xDF) return JudgeMultiByte<2, 0x80>(pch, pchEnd);
    if (unFirst <= 0xEF) return JudgeMultiByte<3, 0x800>(pch, pchEnd);
    if (unFirst <= 0xF4) return JudgeMultiByte<4, k_FirstPairedCodePoint>(pch, pchEnd);
    return {EVerdict::Invalid};
}

// Each threshold passed adds a trailing byte. 0x20AC passes two, so the first byte is 0xE0 | 2 =
// E2, and 82 and AC follow with six bits each.
void AppendUtf8(char32_t codePoint, std::string* psOutput) {
    constexpr char32_t k_LeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0};
    const int nTrailing =
        (codePoint >= 0x80) + (codePoint >= 0x800) + (codePoint >= k_FirstPairedCodePoint);

    psOutput->push_back(static_cast<char>(k_LeadMarks[nTrailing] | codePoint >> (6 * nTrailing)));
    for (int i = nTrailing - 1; i >= 0; --i) {
        psOutput->push_back(static_cast<char>(0x80 | ((codePoint >> (6 * i)) & 0x3F)));
    }
}

std::wstring Widen(std::string_view utf8) noexcept try {
    std::wstring sResult(utf8.size(), L'\0');  // no sequence gives more units than it has bytes
    wchar_t* pOut = sResult.data();

    const char* const pchEnd = utf8.data() + utf8.size();
    for (const char* pch = utf8.data(); pch != pchEnd;) {
        const auto [eVerdict, nLength, codePoint] = JudgeSequence(pch, pchEnd);
        // One invalid sequence discards what was already converted; an incomplete one at the end
        // keeps it.
        if (eVerdict == EVerdict::Invalid) return {};
        if (eVerdict == EVerdict::Incomplete) break;

        if (codePoint < k_FirstPairedCodePoint) {
            *pOut++ = static_cast<wchar_t>(codePoint);
        } else {
            // The offset has 20 bits, ten for each surrogate: 0x1F600 leaves 0xF600, which splits
            // into 0x3D and 0x200 and gives D83D DE00.
            const char32_t offset = codePoint - k_FirstPairedCodePoint;
            *pOut++ = static_cast<wchar_t>(k_FirstHighSurrogate + (offset >> 10));
            *pOut++ = static_cast<wchar_t>(k_FirstLowSurrogate + (offset & 0x3FF));
        }
        pch += nLength;
    }
    sResult.resize(pOut - sResult.data());
    return sResult;
} catch (const std::bad_alloc&) {
    return {};
}

std::string Narrow(std::wstring_view utf16) noexcept try {
    std::string sResult;
    sResult.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        auto codePoint = static_cast<char32_t>(utf16[i]);
        // A low surrogate is refused here because a proper one is consumed together with its high
        // half below. wchar_t has 32 bits on this platform, so a single element can also hold a
        // whole code point above 0xFFFF, or one out of range.
        if (IsLowSurrogate(codePoint) || codePoint > k_LastCodePoint) return {};

        if (IsHighSurrogate(codePoint)) {
            // A high surrogate at the very end is dropped, as Widen drops an incomplete sequence.
            if (++i == utf16.size()) break;
            const auto low = static_cast<char32_t>(utf16[i]);
            if (!IsLowSurrogate(low)) return {};
            codePoint = k_FirstPairedCodePoint + ((codePoint - k_FirstHighSurrogate) << 10) +
                        (low - k_FirstLowSurrogate);
        }
        AppendUtf8(codePoint, &sResult);
    }
    return sResult;
} catch (const std::bad_alloc&) {
    return {};
}

}  // namespace

std::wstring UTF8to16(const std::string& sUtf8) noexcept {
    return Widen(sUtf8);
}

std::wstring UTF8to16(const char* pszUtf8) noexcept {
    return Widen(pszUtf8 ? pszUtf8 : "");
}

std::string UTF16to8(const std::wstring& sUtf16) noexcept {
    return Narrow(sUtf16);
}

std::string UTF16to8(const wchar_t* pwszUtf16) noexcept {
    return Narrow(pwszUtf16 ? pwszUtf16 : L"");
}

// Each byte that starts no valid sequence becomes one "?", so length and positions stay the same.
// Judging resumes at the very next byte: E2 41 42 becomes "?AB". The result is false if anything
// was replaced. The output is cleared before the input is read, so the input must not lie inside
// it.
bool RepairUTF8(const char* pchBegin, const char* pchEnd, std::string* psOutput) {
    psOutput->clear();  // what the caller is left with if the copy runs out of memory
    psOutput->append(pchBegin, pchEnd - pchBegin);

    bool bIntact = true;
    for (const char* pch = pchBegin; pch != pchEnd;) {
        const Sequence_t sequence = JudgeSequence(pch, pchEnd);
        if (sequence.eVerdict == EVerdict::Valid) {
            pch += sequence.nLength;
        } else {
            (*psOutput)[pch++ - pchBegin] = '?';
            bIntact = false;
        }
    }
    return bIntact;
}

bool RepairUTF8(const std::string& sInput, std::string* psOutput) {
    return RepairUTF8(sInput.data(), sInput.data() + sInput.size(), psOutput);
}
