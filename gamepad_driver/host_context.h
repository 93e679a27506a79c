// The provider lock, and the way to the host's interfaces.
//
// s_ProviderLock guards all that the worker and the host's threads share: the provider's device
// list and maps, each device's shared fields, and the interface cache.
//   - It is never held across a call into the host, which may call straight back. Logging and
//     GetHostInterface are such calls.
//   - It is not recursive, and a device's host operations take it themselves.
//   - SDL2 may be called under it, so it is never taken while SDL2's joystick lock is held.
#pragma once

#include <mutex>
#include <tuple>

#include "host_api.h"

extern std::mutex s_ProviderLock;

namespace vr {

// One slot for each host interface; null until it has been fetched.
using InterfaceCache_t =
    std::tuple<IVRSettings*, IVRProperties*, IVRServerDriverHost*, IVRDriverLog*, IVRDriverManager*,
               IVRResources*, IVRDriverInput*>;

// The kept context and the cache. Both are guarded by s_ProviderLock.
IVRDriverContext*& VRDriverContext();
InterfaceCache_t& OstrelInternal_ModuleServerDriverContext();

}  // namespace vr

// Keeps the context, empties the cache and fetches what the driver cannot do without.
// False as soon as one of those is missing.
bool InitHostContext(vr::IVRDriverContext* pContext);

// The cached interface, fetched on first use. Null if the host has none; the next call asks again.
template <class Interface>
Interface* GetHostInterface() {
    std::unique_lock lock(s_ProviderLock);
    auto*& pSlot = std::get<Interface*>(vr::OstrelInternal_ModuleServerDriverContext());
    vr::IVRDriverContext* pContext = vr::VRDriverContext();
    if (pSlot || !pContext) return pSlot;

    lock.unlock();
    int32_t nError = vr::k_nSuccess;
    void* pFetched = pContext->GetInterfaceByVersion(Interface::k_pszVersion, &nError);
    lock.lock();

    if (!pSlot) pSlot = static_cast<Interface*>(pFetched);
    return pSlot;
}
