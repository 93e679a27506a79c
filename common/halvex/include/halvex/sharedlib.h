// Shared libraries, loaded at run time. Thread-safe.
#pragma once

#include <string>

using SharedLibHandle_t = void*;

// Binds all symbols at once and keeps them out of the global scope. Null on failure; *psError, if
// given, then receives the loader's message.
SharedLibHandle_t SharedLib_Load(const char* pszPath, std::string* psError = nullptr);

// Null if there is no such symbol. A null handle searches the process's global scope.
void* SharedLib_GetFunction(SharedLibHandle_t hLibrary, const char* pszName);

// Null does nothing.
void SharedLib_Unload(SharedLibHandle_t hLibrary);
