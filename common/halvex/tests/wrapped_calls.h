// The linker routes the library's sleeps through here, so that a test need not sit out a wait of
// an hour. Without a hook, the real call is made.
#pragma once

#include <unistd.h>

#include <functional>

// Takes the place of usleep on the thread that sets it.
extern thread_local std::function<void(useconds_t)> g_onSleep;
