// Tools for byte strings. Only the 26 ASCII letters have a case, whatever the locale.
// Every function is reentrant and linear in its input. Pointers must not be null unless it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Comparing: a NUL byte at the same place in both strings ends the comparison as equal.

// Negative, 0 or positive, ignoring case and ordering bytes as unsigned.
int stricmp(const char* pszLeft, const char* pszRight);
int strnicmp(const char* pszLeft, const char* pszRight, size_t nMaxCount);

// Every string has the empty prefix and the empty suffix. The short names ignore case.
bool StringHasPrefix(const std::string& sText, const std::string& sPrefix);
bool StringHasPrefixCaseSensitive(const std::string& sText, const std::string& sPrefix);
bool StringHasSuffix(const std::string& sText, const std::string& sSuffix);
bool StringHasSuffixCaseSensitive(const std::string& sText, const std::string& sSuffix);

// ---- Copying out

// Writes all nSize bytes: the source, cut to nSize - 1 bytes, and then NULs. No overlap allowed.
void strcpy_safe(char* pchDest, size_t nSize, const char* pszSource);

// Returns the bytes needed, terminator included, and copies the text if that many are on offer.
// A buffer that is too small receives the empty string; a null or zero-sized one is left alone.
uint32_t ReturnStdString(const std::string& sText, char* pchBuffer, uint32_t unSize);

// ---- Transforming

// Replaces every occurrence, left to right, without searching inserted text again.
// An empty sSearch changes nothing.
std::string StringReplace(const std::string& sText, const std::string& sSearch,
                          const std::string& sReplacement);

std::string StringToUpper(const std::string& sText);
std::string StringToLower(const std::string& sText);

// Drops trailing spaces, tabs, CRs and LFs. A string of nothing else comes back unchanged.
std::string TrimTrailingWhitespace(const std::string& sText);

// Cuts the path at its last ".", unless a slash or a backslash follows that dot.
void V_StripExtension(std::string& sPath);

// n delimiters give n + 1 fields, empty ones included; the empty string gives none.
std::vector<std::string> TokenizeString(const std::string& sText, char chDelimiter);

// ---- Numbers

std::string Uint64ToString(uint64_t ulValue);

// As strtoull with base 0: "0x" is hexadecimal, "0" octal, no digits give 0, too many the maximum.
uint64_t StringToUint64(const std::string& sText);

// ---- Formatting

// printf into a string of any length, which ends at the first NUL that the format produces.
// A format that the platform rejects gives the empty string and an assertion, whose line number is
// fixed at 175 (or 196, if it is the second pass over a long text that fails).
[[gnu::format(printf, 1, 2)]] std::string Format(const char* pszFormat, ...);

// The address is in host order: 0xC0A80001 is "192.168.0.1".
std::string IpToString(uint32_t unAddress);
std::string IpAndPortToString(uint32_t unAddress, uint16_t unPort);

// ---- Percent-encoding
//
// nDestLength counts the terminator. A source needs no terminator and may hold NUL bytes; a length
// of 0 or less makes it empty. Nothing is allocated.

// These leave letters, digits, "-", "." and "_" as they are (but not "~"). The first writes a space
// as "+"; the last also leaves "/" and ":".
//
// The result is all or nothing: without room, the destination holds the empty string. Room for an
// escape is demanded before every byte, so a text that does not end in an escape needs one byte
// more than it fills; 3 * nSourceLength + 1 always suffices. An nDestLength below 1 writes nothing.
void V_URLEncode(char* pchDest, int32_t nDestLength, const char* pchSource, int32_t nSourceLength);
void V_URLEncodeNoPlusForSpace(char* pchDest, int32_t nDestLength, const char* pchSource,
                               int32_t nSourceLength);
void V_URLEncodeFullPath(char* pchDest, int32_t nDestLength, const char* pchSource,
                         int32_t nSourceLength);
void V_URLEncodeInternal(char* pchDest, int32_t nDestLength, const char* pchSource,
                         int32_t nSourceLength, bool bPlusForSpace,
                         const std::function<bool(char)>& needsEscape);

// Return the count of decoded bytes; 0, with nothing written, if the destination is shorter than
// the source. An escape with bad digits is copied, and one that the source's end cuts is dropped.
// A text that fills the destination gets NO terminator. V_URLDecode reads "+" as a space.
int32_t V_URLDecode(char* pchDest, int32_t nDestLength, const char* pchSource,
                    int32_t nSourceLength);
int32_t V_URLDecodeNoPlusForSpace(char* pchDest, int32_t nDestLength, const char* pchSource,
                                  int32_t nSourceLength);
int32_t V_URLDecodeInternal(char* pchDest, int32_t nDestLength, const char* pchSource,
                            int32_t nSourceLength, bool bPlusForSpace);

// The upper-case digit of the low four bits.
char cIntToHexDigit(int32_t nValue);

// 0 to 15 for a hexadecimal digit of either case, else -1.
int32_t iHexCharToInt(char chDigit);

// ---- UTF-8 and UTF-16
//
// A wide string holds one UTF-16 code unit in each element. A byte-order mark is a character like
// any other. Surrogates encoded in UTF-8 (ED A0 80 to ED BF BF) count as valid.

// Invalid input, a null pointer or a lack of memory gives the empty string. A tail that the end of
// the input cuts short (too few bytes for their first one, or a last high surrogate) is dropped
// without an error. UTF16to8 takes an element from 0x10000 to 0x10FFFF as that code point.
std::wstring UTF8to16(const std::string& sUtf8) noexcept;
std::wstring UTF8to16(const char* pszUtf8) noexcept;
std::string UTF16to8(const std::wstring& sUtf16) noexcept;
std::string UTF16to8(const wchar_t* pwszUtf16) noexcept;

// Replaces *psOutput with the input, "?" standing for each byte that starts no valid sequence.
// True if there was no such byte. The output must not be the input.
bool RepairUTF8(const char* pchBegin, const char* pchEnd, std::string* psOutput);
bool RepairUTF8(const std::string& sInput, std::string* psOutput);
