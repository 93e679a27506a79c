// Character classes that, unlike <cctype>, ignore whatever locale the process has chosen.
#pragma once

namespace halvex {

constexpr bool IsAsciiDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

constexpr char ToAsciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

constexpr char ToAsciiUpper(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

constexpr bool IsAsciiLetter(char ch) {
    return ToAsciiLower(ch) != ToAsciiUpper(ch);
}

}  // namespace halvex
