/*
 * Wraps dlopen, dlsym and dlclose. RTLD_NOW resolves a library's undefined functions during
 * loading, so a missing one makes the load fail instead of a later call.
 */
#include "halvex/sharedlib.h"

#include <dlfcn.h>

SharedLibHandle_t SharedLib_Load(const char* pszPath, std::string* psError) {
    SharedLibHandle_t hLibrary = dlopen(pszPath, RTLD_NOW);
    if (!hLibrary && psError) {
        if (const char* pszMessage = dlerror()) *psError = pszMessage;
    }
    return hLibrary;
}

void* SharedLib_GetFunction(SharedLibHandle_t hLibrary, const char* pszName) {
    return dlsym(hLibrary, pszName);
}

void SharedLib_Unload(SharedLibHandle_t hLibrary) {
    if (hLibrary) dlclose(hLibrary);
}
