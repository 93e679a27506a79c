#include "counting_new.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

constinit std::atomic<long> g_nAllocationsOffMainThread = 0;
constinit std::atomic<long> g_nLiveBytes = 0;

void* operator new(size_t nSize) {
    void* pBlock = malloc(nSize);
    if (!pBlock) throw std::bad_alloc();

    static thread_local const bool s_bMainThread = gettid() == getpid();
    if (!s_bMainThread) ++g_nAllocationsOffMainThread;
    g_nLiveBytes += static_cast<long>(malloc_usable_size(pBlock));
    return pBlock;
}

void operator delete(void* pBlock) noexcept {
    g_nLiveBytes -= static_cast<long>(malloc_usable_size(pBlock));
    free(pBlock);
}

void operator delete(void* pBlock, size_t) noexcept {
    operator delete(pBlock);
}
