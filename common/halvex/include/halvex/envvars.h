// The process environment. Nothing here locks: set a variable only while no other thread reads or
// changes the environment.
#pragma once

#include <string>

// The value; empty if the variable is not set.
std::string GetEnvironmentVariable(const char* pszName);

// True for "y", "yes" and "true", false for "n", "no" and "false", in any case. A value that starts
// with a digit is true unless the low 32 bits of its number are 0. An unset or empty variable gives
// the default; so does any other value, with a complaint on standard error.
bool GetEnvironmentVariableAsBool(const char* pszName, bool bDefault);

// Sets or replaces the variable; a null value removes it. False if the platform refuses.
bool SetEnvironmentVariable(const char* pszName, const char* pszValue);
