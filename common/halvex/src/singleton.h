#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

namespace halvex {

// The one T of this program or plug-in: built on first use, published in *pInstance, never
// destroyed. It lives in static storage, which goes away with a plug-in where heap memory would
// stay. Internal linkage keeps the loader from giving every plug-in the same storage.
template <class T>
static T* GetOrCreateSingleton(std::atomic<T*>* pInstance, std::mutex* pCreationMutex) {
    if (T* pExisting = pInstance->load(std::memory_order_acquire)) return pExisting;

    const std::scoped_lock lock(*pCreationMutex);
    if (T* pExisting = pInstance->load(std::memory_order_relaxed)) return pExisting;

    alignas(T) static std::byte s_storage[sizeof(T)];
    T* pCreated = new (s_storage) T;
    pInstance->store(pCreated, std::memory_order_release);
    return pCreated;
}

}  // namespace halvex
