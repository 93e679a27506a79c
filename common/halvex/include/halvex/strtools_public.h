// Tools for byte strings. Only the 26 ASCII letters have a case, whatever the locale.
// Every function is reentrant and linear in its input. Pointers must not be null unless it says so.
#pragma once

#include <cstddef>
#include <cstdint>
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
