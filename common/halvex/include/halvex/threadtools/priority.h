// Thread priorities. A handle of 0 is the calling thread. Thread-safe.
#pragma once

#include "halvex/threadtools/basics.h"

// The system's own figure, not the scale below: 0 for a time-shared thread, the real-time priority
// for a real-time one, and 0 if the query fails.
int ThreadGetPriority(ThreadHandle_t hThread = 0);

// Takes -15 to 15, of which only the sign counts: low, normal or high. Tries SDL2, which can serve
// only the calling thread, and then the POSIX scheduler. False if both fail, if the priority is out
// of range, or if the caller asks for 0 and stays lowered, as an ordinary user's thread may. Logs
// each attempt that fails, and the success.
//
// Lowering another thread has no effect beyond taking a real-time one back to normal. A thread that
// another has raised stays real-time if it lowers itself.
//
// A thread's first call raises the process's soft RLIMIT_RTTIME to the hard limit and gives the
// calling thread SCHED_RESET_ON_FORK. Must not be called from a log callback.
bool ThreadSetPriority(ThreadHandle_t hThread, int nPriority);
