// The three SDL2 functions that the library uses, bound at run time so that it need not link SDL2.
#pragma once

#include "halvex/sharedlib.h"

// A null function is not available: test each before calling it. Any thread may read the members;
// Init and Unload must not run while another thread does.
class CSDLDynamic {
public:
    CSDLDynamic(const CSDLDynamic&) = delete;
    CSDLDynamic& operator=(const CSDLDynamic&) = delete;
    ~CSDLDynamic() { Unload(); }

    // Loads SDL2 and fills the members; logs an error if SDL2 does not load.
    void Init();

    // Closes SDL2 and makes every member null.
    void Unload();

    const char* (*m_pfnSDL_GetError)() = nullptr;
    int (*m_pfnSDL_SetThreadPriority)(int nPriority) = nullptr;
    int (*m_pfnSDL_GetPowerInfo)(int* pnSeconds, int* pnPercent) = nullptr;
    SharedLibHandle_t m_pSDLLibrary = nullptr;

private:
    friend CSDLDynamic* SDLDynamic();
    CSDLDynamic() { Init(); }
};

// The one binding, never null. The first call loads SDL2; a failure is not retried. Thread-safe.
CSDLDynamic* SDLDynamic();
