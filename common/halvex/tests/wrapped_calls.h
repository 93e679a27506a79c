// The linker routes a few of the library's system calls through here, so that a test need not sit
// out a wait of an hour, and can have a call fail that the kernel would never refuse.
// Each hook holds for the thread that sets it; without one, nothing changes.
#pragma once

#include <unistd.h>

#include <functional>
#include <vector>

// Takes the place of usleep, and of a poll on no descriptors.
extern thread_local std::function<void(useconds_t)> g_onSleep;

// Asked before each pthread_cond_timedwait. If it says so, the wait runs out at once.
extern thread_local std::function<bool()> g_shouldWaitRunOut;

// Asked before each kill. If it says so, the call succeeds but sends nothing.
extern thread_local std::function<bool(pid_t id, int nSignal)> g_shouldHoldSignal;

// Have semctl's SETVAL, and sched_setscheduler, fail.
extern thread_local bool g_bRefuseSetValue;
extern thread_local bool g_bRefuseSetScheduler;

// Runs the body without letting it sleep, and returns the microseconds of each sleep it asked for.
std::vector<useconds_t> SleepsOf(const std::function<void()>& body);
