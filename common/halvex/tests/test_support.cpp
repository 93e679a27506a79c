/*
 * Supplies the polling, file and process helpers behind the threaded tests. A forked child runs
 * its body and reports through its exit status, which Wait in the parent turns into a pass, a
 * failure or a skip. The functions that change limits, users, namespaces or thread defaults affect
 * the whole calling process.
 */
#include "test_support.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int k_nSkippedStatus = 77;

// noexcept keeps an exception from carrying the child back into the test runner.
[[noreturn]] void RunAndExit(const std::function<void()>& body) noexcept {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that times out takes its children with it
    body();
    // Failure is asked about first, so a body that both fails and skips counts as failed.
    if (testing::Test::HasFailure()) exit(EXIT_FAILURE);
    exit(testing::Test::IsSkipped() ? k_nSkippedStatus : EXIT_SUCCESS);
}

}  // namespace

bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

bool IsAsleep(pid_t id) {
    std::string sStat;
    std::getline(std::ifstream("/proc/" + std::to_string(id) + "/stat"), sStat);
    // The state letter follows the command name, as in "12 (name) S 1". The name may contain
    // spaces, so the search is for its closing parenthesis. A thread that is gone leaves sStat
    // empty and gives false.
    return sStat.find(") S ") != std::string::npos;
}

void WriteFile(const std::filesystem::path& path, const std::string& sContents) {
    EXPECT_TRUE(std::ofstream(path) << sContents << std::flush) << "cannot write " << path;
}

CTempDirectory::CTempDirectory() {
    std::string sPath = testing::TempDir() + "halvex-XXXXXX";
    // mkdtemp replaces the six X's in place, so sPath then holds the real name.
    if (!mkdtemp(sPath.data())) throw std::runtime_error("cannot create " + sPath);
    m_path = sPath;
}

void RefuseNewThreads() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // No address space has room for a stack of 2^60 bytes, so creation with the default attributes
    // fails.
    pthread_attr_setstacksize(&attributes, size_t{1} << 60);
    ASSERT_EQ(pthread_setattr_default_np(&attributes), 0);
    pthread_attr_destroy(&attributes);
}

void DropPrivileges() {
    constexpr rlimit k_none = {0, 0};
    // The limits bind an ordinary user too, so they are lowered before the early return.
    setrlimit(RLIMIT_NICE, &k_none);
    setrlimit(RLIMIT_RTPRIO, &k_none);
    if (geteuid() != 0) return;

    constexpr uid_t k_nobody = 65534;
    // The group has to change first: after setuid the process has lost the right to do it.
    ASSERT_EQ(setgid(k_nobody), 0);
    ASSERT_EQ(setuid(k_nobody), 0);
    prctl(PR_SET_DUMPABLE, 1);  // LeakSanitizer has to trace the process at its exit
}

bool EnterNamespaces(int nFlags) {
    if (unshare(nFlags) != 0) {
        // The IDs are read before the unshare below, because inside a new user namespace they read
        // as the overflow ID until the maps are written.
        const std::string sUserMap = "0 " + std::to_string(geteuid()) + " 1";
        const std::string sGroupMap = "0 " + std::to_string(getegid()) + " 1";
        if (unshare(CLONE_NEWUSER | nFlags) != 0) return false;
        // The kernel refuses an unprivileged gid_map until setgroups is denied.
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", sUserMap);
        WriteFile("/proc/self/gid_map", sGroupMap);
    }
    // Mounts made from here on must not reach the rest of the machine.
    return !(nFlags & CLONE_NEWNS) || mount("", "/", "", MS_REC | MS_PRIVATE, nullptr) == 0;
}

CChildProcess::CChildProcess(const std::function<void()>& body) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(nullptr);
    m_id = fork();
    if (m_id == 0) RunAndExit(body);
}

void CChildProcess::Wait() const {
    ASSERT_GT(m_id, 0) << "fork failed";
    int nStatus = 0;
    ASSERT_EQ(TEMP_FAILURE_RETRY(waitpid(m_id, &nStatus, 0)), m_id);
    ASSERT_FALSE(WIFSIGNALED(nStatus)) << "the child ended by signal " << WTERMSIG(nStatus);
    if (WEXITSTATUS(nStatus) == k_nSkippedStatus) GTEST_SKIP() << "for the child's reason above";
    ASSERT_EQ(WEXITSTATUS(nStatus), EXIT_SUCCESS) << "the child failed";
}
