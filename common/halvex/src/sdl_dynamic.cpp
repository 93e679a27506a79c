/*
 * Loads SDL2 at run time and looks up three of its functions by name. SDLDynamic hands out one
 * shared instance, on which Init has to succeed before the pointers are of use; Unload sets them
 * back to null.
 */
#include "halvex/sdl_dynamic.h"

#include "halvex/log.h"

namespace {

template <class Function>
void Bind(SharedLibHandle_t hLibrary, const char* pszName, Function** ppfnTarget) {
    *ppfnTarget = reinterpret_cast<Function*>(SharedLib_GetFunction(hLibrary, pszName));
}

}  // namespace

void CSDLDynamic::Init() {
    m_pSDLLibrary = SharedLib_Load("libSDL2-2.0.so.0");
    if (!m_pSDLLibrary) {
        Log(k_ELogLevelError, "Error: failed to load dynamic SDL");
        return;
    }
    // A name that the library lacks leaves its pointer null, so each one needs a test before it is
    // called.
    Bind(m_pSDLLibrary, "SDL_GetError", &m_pfnSDL_GetError);
    Bind(m_pSDLLibrary, "SDL_SetThreadPriority", &m_pfnSDL_SetThreadPriority);
    Bind(m_pSDLLibrary, "SDL_GetPowerInfo", &m_pfnSDL_GetPowerInfo);
}

void CSDLDynamic::Unload() {
    SharedLib_Unload(m_pSDLLibrary);
    m_pSDLLibrary = nullptr;
    m_pfnSDL_GetError = nullptr;
    m_pfnSDL_SetThreadPriority = nullptr;
    m_pfnSDL_GetPowerInfo = nullptr;
}

CSDLDynamic* SDLDynamic() {
    static CSDLDynamic m_instance;
    return &m_instance;
}
