// What the files of threadtools share.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>

namespace halvex {

// Sleeps no longer than usleep's 32-bit count of microseconds can say.
inline void SleepMilliseconds(uint64_t ulMilliseconds) {
    constexpr uint64_t k_ulLongest = std::numeric_limits<useconds_t>::max() / 1000;
    usleep(static_cast<useconds_t>(std::min(ulMilliseconds, k_ulLongest) * 1000));
}

// A process that the caller may not signal exists too, and so does one that has not been reaped.
inline bool ProcessExists(pid_t id) {
    return kill(id, 0) == 0 || errno != ESRCH;
}

// Lets a signal handler leave errno as the interrupted code had it.
class CErrnoKeeper {
public:
    ~CErrnoKeeper() { errno = m_nSaved; }

private:
    int m_nSaved = errno;
};

// Puts off the calling thread's cancellation until its first cancellation point after the scope.
class CCancellationBlocker {
public:
    CCancellationBlocker() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_nPrevious); }
    ~CCancellationBlocker() { pthread_setcancelstate(m_nPrevious, nullptr); }

private:
    int m_nPrevious = PTHREAD_CANCEL_ENABLE;
};

}  // namespace halvex
