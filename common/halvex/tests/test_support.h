// Helpers for tests that use real threads and processes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>

// Waits for a condition that nothing announces. False if it does not come true within 30 s.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

// Whether the kernel has the thread or process blocked.
bool IsAsleep(pid_t id);

// Has pthread_create fail from now on. For use in a child process.
void RefuseNewThreads();

// Runs a body in a forked child, where it may change what belongs to the whole process.
// Destruction waits for the child and makes its failure, or its skip, the test's own.
class CChildProcess {
public:
    explicit CChildProcess(const std::function<void()>& body);
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess() { Wait(); }

    pid_t Id() const { return m_id; }

private:
    void Wait() const;

    pid_t m_id;
};

inline void InChild(const std::function<void()>& body) {
    const CChildProcess child(body);
}
