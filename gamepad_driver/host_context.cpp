/*
 * Keeps the host's context and the interface cache, and at start fills the cache with the six
 * required interfaces, leaving IVRDriverInput to its first use.
 */
#include "host_context.h"

constinit std::mutex s_ProviderLock;

vr::IVRDriverContext*& vr::VRDriverContext() {
    static IVRDriverContext* s_pContext = nullptr;
    return s_pContext;
}

vr::InterfaceCache_t& vr::OstrelInternal_ModuleServerDriverContext() {
    static constinit InterfaceCache_t s_cache;
    return s_cache;
}

bool InitHostContext(vr::IVRDriverContext* pContext) {
    {
        const std::scoped_lock lock(s_ProviderLock);
        vr::VRDriverContext() = pContext;
        vr::OstrelInternal_ModuleServerDriverContext() = {};
    }
    // GetHostInterface takes the non-recursive lock itself, so the block above must have ended by
    // now.
    return GetHostInterface<vr::IVRServerDriverHost>() && GetHostInterface<vr::IVRSettings>() &&
           GetHostInterface<vr::IVRProperties>() && GetHostInterface<vr::IVRDriverLog>() &&
           GetHostInterface<vr::IVRDriverManager>() && GetHostInterface<vr::IVRResources>();
}
