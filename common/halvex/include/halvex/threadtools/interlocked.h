// Atomic operations on plain, naturally aligned words. Each is a full memory barrier and wraps on
// overflow. Each returns the OLD value, except for the two marked below; the AssignIf forms return
// whether they stored.
#pragma once

#include <atomic>
#include <cstdint>

namespace halvex {

template <class T>
T CompareExchange(T* pTarget, T value, T comparand) {
    std::atomic_ref(*pTarget).compare_exchange_strong(comparand, value);
    return comparand;
}

}  // namespace halvex

// ---- 32 bits; results are sign-extended

// These two return the NEW value.
inline int64_t ThreadInterlockedIncrement(int32_t* pnTarget) {
    return ++std::atomic_ref(*pnTarget);
}
inline int64_t ThreadInterlockedDecrement(int32_t* pnTarget) {
    return --std::atomic_ref(*pnTarget);
}

inline int64_t ThreadInterlockedExchange(int32_t* pnTarget, int32_t nValue) {
    return std::atomic_ref(*pnTarget).exchange(nValue);
}
inline int64_t ThreadInterlockedExchangeAdd(int32_t* pnTarget, int32_t nAddend) {
    return std::atomic_ref(*pnTarget).fetch_add(nAddend);
}
inline int64_t ThreadInterlockedCompareExchange(int32_t* pnTarget, int32_t nValue,
                                                int32_t nComparand) {
    return halvex::CompareExchange(pnTarget, nValue, nComparand);
}
inline bool ThreadInterlockedAssignIf(int32_t* pnTarget, int32_t nValue, int32_t nComparand) {
    return halvex::CompareExchange(pnTarget, nValue, nComparand) == nComparand;
}

// ---- Pointers

inline void* ThreadInterlockedExchangePointer(void** ppTarget, void* pValue) {
    return std::atomic_ref(*ppTarget).exchange(pValue);
}
inline void* ThreadInterlockedCompareExchangePointer(void** ppTarget, void* pValue,
                                                     void* pComparand) {
    return halvex::CompareExchange(ppTarget, pValue, pComparand);
}
inline bool ThreadInterlockedAssignPointerIf(void** ppTarget, void* pValue, void* pComparand) {
    return halvex::CompareExchange(ppTarget, pValue, pComparand) == pComparand;
}

// ---- 64 bits

// Unlike their 32-bit namesakes, these two return the OLD value.
inline int64_t ThreadInterlockedIncrement64(int64_t* pnTarget) {
    return std::atomic_ref(*pnTarget).fetch_add(1);
}
inline int64_t ThreadInterlockedDecrement64(int64_t* pnTarget) {
    return std::atomic_ref(*pnTarget).fetch_sub(1);
}

inline int64_t ThreadInterlockedExchange64(int64_t* pnTarget, int64_t nValue) {
    return std::atomic_ref(*pnTarget).exchange(nValue);
}
inline int64_t ThreadInterlockedExchangeAdd64(int64_t* pnTarget, int64_t nAddend) {
    return std::atomic_ref(*pnTarget).fetch_add(nAddend);
}
inline int64_t ThreadInterlockedCompareExchange64(int64_t* pnTarget, int64_t nValue,
                                                  int64_t nComparand) {
    return halvex::CompareExchange(pnTarget, nValue, nComparand);
}
inline bool ThreadInterlockedAssignIf64(int64_t* pnTarget, int64_t nValue, int64_t nComparand) {
    return halvex::CompareExchange(pnTarget, nValue, nComparand) == nComparand;
}
