/*
 * Reads and changes environment variables, with an unset one read as an empty string. The boolean
 * reader compares words without regard to case, then tries a number, and otherwise falls back to
 * the caller's default.
 */
#include "halvex/envvars.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ascii.h"
#include "halvex/strtools_public.h"

std::string GetEnvironmentVariable(const char* pszName) {
    const char* pszValue = getenv(pszName);
    return pszValue ? pszValue : "";
}

bool GetEnvironmentVariableAsBool(const char* pszName, bool bDefault) {
    const std::string sValue = StringToLower(GetEnvironmentVariable(pszName));
    if (sValue.empty()) return bDefault;
    if (sValue == "y" || sValue == "yes" || sValue == "true") return true;
    if (sValue == "n" || sValue == "no" || sValue == "false") return false;
    // Only the leading digits count, in base 10: "1abc" is true, "0x1" is false. "-1" does not
    // start with a digit and so gets the default.
    if (halvex::IsAsciiDigit(sValue[0])) {
        return static_cast<int32_t>(strtol(sValue.c_str(), nullptr, 10)) != 0;
    }

    fprintf(stderr,
            "GetEnvironmentVariableAsBool(%s): Unable to parse value '%s', using default %d\n",
            pszName, sValue.c_str(), bDefault);
    return bDefault;
}

bool SetEnvironmentVariable(const char* pszName, const char* pszValue) {
    return (pszValue ? setenv(pszName, pszValue, /*replace=*/1) : unsetenv(pszName)) == 0;
}
