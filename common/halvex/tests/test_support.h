// Helpers for tests that use real threads and processes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

// Waits for a condition that nothing announces. False if it does not come true within 30 s.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

// Whether the kernel has the thread or process blocked.
bool IsAsleep(pid_t id);

void WriteFile(const std::filesystem::path& path, const std::string& sContents);

// A new directory that is removed, with its contents, at destruction.
class CTempDirectory {
public:
    CTempDirectory();
    CTempDirectory(const CTempDirectory&) = delete;
    CTempDirectory& operator=(const CTempDirectory&) = delete;
    ~CTempDirectory() { std::filesystem::remove_all(m_path); }

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// ---- For use in a child process

// Has pthread_create fail from now on, unless it is given a stack size.
void RefuseNewThreads();

// Becomes an ordinary user if the process is root's, and gives up any right to raise priorities.
void DropPrivileges();

// Moves to namespaces of its own (CLONE_NEWIPC, CLONE_NEWNS). False if the system does not allow
// it.
[[nodiscard]] bool EnterNamespaces(int nFlags);

// ---- Child processes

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
