#include "wrapped_calls.h"

thread_local std::function<void(useconds_t)> g_onSleep;

extern "C" {

int __real_usleep(useconds_t microseconds);

int __wrap_usleep(useconds_t microseconds) {
    if (!g_onSleep) return __real_usleep(microseconds);
    g_onSleep(microseconds);
    return 0;
}

}  // extern "C"
