#include <cstring>

#include "provider.h"

// The library's one export: the provider for its exact interface name, which leaves the return code
// alone. Any other name gets null and, if there is a place for it, k_nInterfaceNotFound.
extern "C" void* HmdDriverFactory(const char* pszInterfaceName, int32_t* pnReturnCode) {
    using Provider_t = vr::IServerTrackedDeviceProvider;
    if (pszInterfaceName && strcmp(pszInterfaceName, Provider_t::k_pszVersion) == 0) {
        return static_cast<Provider_t*>(&g_serverDriverGamepad);
    }
    if (pnReturnCode) *pnReturnCode = vr::k_nInterfaceNotFound;
    return nullptr;
}
