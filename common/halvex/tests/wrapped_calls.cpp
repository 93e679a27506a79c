/*
 * Each __wrap_ function consults the calling thread's hook and then either fakes an answer or
 * hands the call to its __real_ twin. The linker's --wrap option binds these names to the wrapped
 * symbol, so the declarations must match the system's signatures by hand.
 */
#include "wrapped_calls.h"

#include <poll.h>
#include <pthread.h>
#include <sys/sem.h>

thread_local std::function<void(useconds_t)> g_onSleep;
thread_local std::function<bool()> g_shouldWaitRunOut;
thread_local std::function<bool(pid_t, int)> g_shouldHoldSignal;
thread_local bool g_bRefuseSetValue = false;
thread_local bool g_bRefuseSetScheduler = false;

std::vector<useconds_t> SleepsOf(const std::function<void()>& body) {
    std::vector<useconds_t> vecSleeps;
    g_onSleep = [&](useconds_t microseconds) { vecSleeps.push_back(microseconds); };
    body();
    // The hook refers to the local vector, so it must be gone before this function returns.
    g_onSleep = nullptr;
    return vecSleeps;
}

extern "C" {

int __real_usleep(useconds_t microseconds);
int __real_poll(pollfd*, nfds_t, int);
int __real_kill(pid_t, int);
int __real_pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const timespec*);
int __real_semctl(int nSemId, int nNumber, int nCommand, ...);
int __real_sched_setscheduler(pid_t, int, const sched_param*);

int __wrap_usleep(useconds_t microseconds) {
    if (!g_onSleep) return __real_usleep(microseconds);
    g_onSleep(microseconds);
    return 0;
}

int __wrap_poll(pollfd* pDescriptors, nfds_t nCount, int nMilliseconds) {
    // Without descriptors, poll is merely a sleep in milliseconds; 50 is recorded as 50'000.
    if (!g_onSleep || nCount != 0) return __real_poll(pDescriptors, nCount, nMilliseconds);
    g_onSleep(nMilliseconds * 1000);
    return 0;
}

int __wrap_kill(pid_t id, int nSignal) {
    return g_shouldHoldSignal && g_shouldHoldSignal(id, nSignal) ? 0 : __real_kill(id, nSignal);
}

int __wrap_pthread_cond_timedwait(pthread_cond_t* pCondition, pthread_mutex_t* pMutex,
                                  const timespec* pDeadline) {
    // A zero timespec is the clock's epoch. The real call still runs with it, so the mutex is
    // released and reacquired as in a genuine time-out.
    static constexpr timespec k_longAgo = {};
    if (g_shouldWaitRunOut && g_shouldWaitRunOut()) pDeadline = &k_longAgo;
    return __real_pthread_cond_timedwait(pCondition, pMutex, pDeadline);
}

int __wrap_semctl(int nSemId, int nNumber, int nCommand, void* pArgument) {
    // Other commands still go through, so a semaphore can be created and removed while setting its
    // value fails.
    if (g_bRefuseSetValue && nCommand == SETVAL) return -1;
    return __real_semctl(nSemId, nNumber, nCommand, pArgument);
}

int __wrap_sched_setscheduler(pid_t id, int nPolicy, const sched_param* pParameters) {
    return g_bRefuseSetScheduler ? -1 : __real_sched_setscheduler(id, nPolicy, pParameters);
}

}  // extern "C"
