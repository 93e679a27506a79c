// The benchmark replaces operator new, which is the only way in which the driver allocates.
#pragma once

#include <atomic>

extern std::atomic<long> g_nAllocationsOffMainThread;
extern std::atomic<long> g_nLiveBytes;
