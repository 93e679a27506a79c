#include "halvex/threadtools/process.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>

#include "halvex/threadtools/basics.h"
#include "log_capture.h"
#include "threads.h"
#include "wrapped_calls.h"

using testing::ElementsAre;

namespace {

constexpr ProcessId_t k_nobody = INT32_MAX;  // above the largest id that Linux hands out

ProcessId_t Launch(const std::string& sLine) {
    ProcessId_t id = 0;
    EXPECT_EQ(CreateSimpleProcess(sLine.c_str(), &id), 0);
    return id;
}

int32_t AwaitStatus(ProcessId_t id) {
    int32_t nStatus = -1;
    EXPECT_TRUE(Eventually([&] { return ThreadGetProcessExitCode(id, &nStatus); }));
    return nStatus;
}

// For a subreaper, to which the shell and its commands come once their parents have ended.
void ExpectEveryCommandToEnd() {
    EXPECT_TRUE(Eventually([] { return waitpid(-1, nullptr, WNOHANG) < 0; })) << "one runs on";
}

TEST(Process, TheChildEndsWithTheShellsStatus) {
    InChild([] {
        static const pid_t s_self = getpid();
        signal(SIGCHLD, [](int) {
            if (getpid() != s_self) _exit(42);
        });
        const std::pair<const char*, int> k_cases[] = {
            {"exit 3", 3}, {"kill -KILL $$", 255}, {"-x 2>/dev/null", 127}};
        for (const auto& [pszLine, nExitStatus] : k_cases) {
            EXPECT_EQ(AwaitStatus(Launch(pszLine)), nExitStatus << 8) << pszLine;
        }
    });
}

TEST(Process, TheChildDoesNotInheritAPendingCancellation) {
    ProcessId_t id = 0;
    std::thread([&] {
        pthread_cancel(pthread_self());
        CreateSimpleProcess("exit 3", &id);
    }).join();
    EXPECT_EQ(AwaitStatus(id), 3 << 8);
}

TEST(Process, AChildIsActiveUntilItIsReaped) {
    const ProcessId_t id = Launch("true");
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, id, &info, WEXITED | WNOWAIT), 0);

    EXPECT_TRUE(ThreadIsProcessActive(id));
    EXPECT_THAT(SleepsOf([&] { EXPECT_FALSE(ThreadWaitForProcessExit(id, 22)); }),
                ElementsAre(10'000, 10'000, 1000, 1000));

    // To the platform these ids mean groups, with this child among their members.
    for (const ProcessId_t group : {0, -1, -getpgrp()}) {
        EXPECT_FALSE(ThreadIsProcessActive(group));
        EXPECT_FALSE(ThreadGetProcessExitCode(group, nullptr));
        EXPECT_FALSE(ThreadCloseProcess(group));
    }
    EXPECT_FALSE(ThreadWaitForProcessExit(-k_nobody, 0));
    EXPECT_TRUE(ThreadIsProcessActive(id));

    EXPECT_TRUE(ThreadCloseProcess(ThreadOpenProcess(id)));
    EXPECT_FALSE(ThreadIsProcessActive(id));
    EXPECT_TRUE(ThreadWaitForProcessExit(id, 0));
    int32_t nStatus = -1;
    EXPECT_FALSE(ThreadGetProcessExitCode(id, &nStatus));
    EXPECT_EQ(nStatus, -1);
}

TEST(Process, TerminateRefusesGroups) {
    InChild([] {
        ASSERT_EQ(setpgid(0, 0), 0);  // a group of one, should the signal be sent
        EXPECT_FALSE(ThreadTerminateProcessCode(0));
        EXPECT_FALSE(ThreadTerminateProcessCode(-getpid()));
    });
}

TEST(Process, TerminateEndsTheChildTheShellAndTheCommand) {
    InChild([] {
        prctl(PR_SET_CHILD_SUBREAPER, 1);  // the shell and its command will come to this process
        signal(SIGTERM, [](int) { _exit(42); });
        const CTempDirectory directory;
        const std::filesystem::path marker = directory.Path() / "started";

        const ProcessId_t id =
            Launch("sh -c ': >\"$0\"; exec sleep 1000' '" + marker.string() + "'; exit 1");
        ASSERT_TRUE(Eventually([&] { return exists(marker); }));
        EXPECT_FALSE(ThreadGetProcessExitCode(id, nullptr));
        EXPECT_TRUE(ThreadTerminateProcessCode(id));
        EXPECT_EQ(AwaitStatus(id), SIGTERM);
        int nShellStatus = 0;  // or its command's, if the shell did not live to reap that
        EXPECT_TRUE(Eventually([&] { return waitpid(-1, &nShellStatus, WNOHANG) > 0; }));
        EXPECT_EQ(nShellStatus, SIGTERM);

        // A signal that arrives before the child has set itself up must not find our handler.
        for (int i = 0; i < 20; ++i) {
            const ProcessId_t youngId = Launch("exec sleep 1000");
            ThreadTerminateProcessCode(youngId);
            EXPECT_EQ(AwaitStatus(youngId), SIGTERM);
        }
        ExpectEveryCommandToEnd();
    });
}

// Runs the line in the current directory, and terminates it once it has created "ready".
void TerminateWhenReady(
    const std::string& sLine, const std::function<void()>& justBefore = [] {}) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const ProcessId_t id = Launch(sLine);
    g_shouldHoldSignal = nullptr;  // the hooks are meant for the child, which has its copies now
    g_onSleep = nullptr;
    ASSERT_TRUE(Eventually([] { return std::filesystem::exists("ready"); }));
    justBefore();
    EXPECT_TRUE(ThreadTerminateProcessCode(id));
    EXPECT_EQ(AwaitStatus(id), SIGTERM);
}

TEST(Process, ATerminatedLineRunsNoFurtherStep) {
    InChild([] {
        const CTempDirectory directory;
        current_path(directory.Path());
        g_shouldHoldSignal = [](pid_t, int) {  // a busy machine: the others run between signals
            ThreadSleep(20);
            return false;
        };
        TerminateWhenReady("sleep 60 | { : >ready; read x; : >next; }");
        ExpectEveryCommandToEnd();
        EXPECT_FALSE(std::filesystem::exists("next"));
    });
}

TEST(Process, TerminateCatchesACommandForkedBeforeTheShellHasStopped) {
    InChild([] {
        const CTempDirectory directory;
        current_path(directory.Path());

        // The first SIGSTOP is in flight until its sender next sleeps or signals. The shell gets
        // one more fork done before it lands.
        pid_t shell = 0;
        const auto land = [&] {
            if (shell == 0 || std::filesystem::exists("forked")) return;
            sigqueue(shell, SIGUSR1, {});
            if (Eventually([] { return std::filesystem::exists("forked"); })) {
                sigqueue(shell, SIGSTOP, {});
            }
        };
        g_onSleep = [&](useconds_t) { land(); };
        g_shouldHoldSignal = [&](pid_t id, int) {
            land();
            return std::exchange(shell, id) == 0;
        };
        TerminateWhenReady("trap 'sleep 60 & : >forked' USR1; : >ready; while :; do :; done");
        EXPECT_TRUE(std::filesystem::exists("forked"));
        ExpectEveryCommandToEnd();
    });
}

TEST(Process, TerminateCatchesACommandForkedWithTheSignalBlocked) {
    InChild([] {
        const CTempDirectory directory;
        current_path(directory.Path());
        // As a shell that is stopped just before its fork: once continued, it forks, then unblocks.
        TerminateWhenReady(R"(exec perl -MPOSIX -e '
            $SIG{CONT} = sub {};
            sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM, SIGCONT));
            open READY, ">ready";
            sigsuspend(POSIX::SigSet->new(SIGTERM));
            fork;
            sigprocmask(SIG_SETMASK, POSIX::SigSet->new);
            sleep 1 for 1..60')");
        ExpectEveryCommandToEnd();
    });
}

TEST(Process, TerminateDoesNotTrustTheProcOfAnotherNamespace) {
    InChild([] {
        if (!EnterNamespaces(CLONE_NEWNS)) GTEST_SKIP() << "no mount namespace is to be had";
        const CTempDirectory directory;
        current_path(directory.Path());
        const ProcessId_t bystander = Launch("until [ -e done ]; do sleep 0.01; done; exit 3");

        TerminateWhenReady("echo $$ >shell; : >ready; exec sleep 60", [&] {
            std::string sShell, sBystander = std::to_string(bystander);
            std::ifstream("shell") >> sShell;
            ASSERT_EQ(mount("none", "/proc", "tmpfs", 0, nullptr), 0);
            std::filesystem::create_directory("/proc/" + sBystander);
            WriteFile("/proc/" + sBystander + "/stat", sBystander + " (x) T " + sShell + " 0");
            std::filesystem::create_symlink(sBystander, "/proc/self");
        });
        umount2("/proc", MNT_DETACH);  // the sanitizers need the real one

        WriteFile("done", "");
        EXPECT_EQ(AwaitStatus(bystander), 3 << 8);
        ExpectEveryCommandToEnd();
    });
}

TEST(Process, ShellExecuteRunsWholeLinesOnlyAndReaps) {
    InChild([] {
        const CTempDirectory directory;
        const char* pszDirectory = directory.Path().c_str();
        EXPECT_EQ(ThreadShellExecute("true", "", "/dev/null"), 0);
        EXPECT_EQ(signal(SIGCHLD, SIG_DFL), SIG_DFL);

        const std::string sFits = std::string(2047 - strlen("touch made"), ' ') + "made";
        EXPECT_EQ(ThreadShellExecute("touch", (sFits + "2").c_str(), pszDirectory), 0);
        const ProcessId_t id = ThreadShellExecute("touch", sFits.c_str(), pszDirectory);
        EXPECT_TRUE(ThreadWaitForProcessExit(id, 30'000));
        EXPECT_TRUE(exists(directory.Path() / "made"));

        errno = EDOM;
        ReapChildProcesses(SIGCHLD);
        EXPECT_EQ(errno, EDOM);
    });
}

TEST(Process, AFailedForkIsReported) {
    InChild([] {
        DropPrivileges();
        rlimit processes = {};
        getrlimit(RLIMIT_NPROC, &processes);
        const rlimit none = {0, processes.rlim_max};
        setrlimit(RLIMIT_NPROC, &none);

        ProcessId_t id = 1;
        EXPECT_EQ(CreateSimpleProcess("true", &id), EAGAIN);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(ThreadShellExecute("true", ""), 0);
        setrlimit(RLIMIT_NPROC, &processes);
    });
}

TEST(Process, TheOverrideChangesOnlyTheReportedId) {
    InChild([] {
        EXPECT_TRUE(ThreadOverrideCurrentProcessId(4242));
        EXPECT_EQ(ThreadGetCurrentProcessId(), 4242);
        EXPECT_EQ(ThreadGetCurrentProcessHandle(), getpid());
        EXPECT_TRUE(ThreadOverrideCurrentProcessId(0));
        EXPECT_EQ(ThreadGetCurrentProcessId(), getpid());
    });
}

TEST(ProcessPriority, ClassesAndNiceValues) {
    InChild([] {
        const struct {
            uint32_t unClass;
            int nSet, nHighestRead;
        } k_cases[] = {{0, 15, 19}, {1, 8, 14}, {2, 0, 7}, {3, -10, -1}, {4, -20, -11}};

        if (setpriority(PRIO_PROCESS, 0, -20) != 0) GTEST_SKIP() << "no right to raise priorities";
        for (const auto& c : k_cases) {
            EXPECT_TRUE(ThreadSetProcessPriority(0, c.unClass));
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), c.nSet);
            EXPECT_EQ(ThreadGetProcessPriority(getpid()), c.unClass);
            setpriority(PRIO_PROCESS, 0, c.nHighestRead);
            errno = EDOM;
            EXPECT_EQ(ThreadGetProcessPriority(0), c.unClass);
        }
    });
}

TEST(ProcessPriority, Refusals) {
    InChild([] {
        DropPrivileges();
        CLogCapture log;
        EXPECT_EQ(ThreadGetProcessPriority(k_nobody), 2u);
        EXPECT_FALSE(ThreadSetProcessPriority(0, 4));
        EXPECT_FALSE(ThreadSetProcessPriority(0, 5));
        EXPECT_THAT(log.Take(), ElementsAre(testing::MatchesRegex(
                                    "1 ASSERT: \"Unknown priority class!\n\" at "
                                    ".*common/halvex/src/threadtools.*:1256\\.\n")));
    });
}

TEST(ProcessList, SurvivesAwkwardNamesAndProcessesThatEnd) {
    InChild([] {
        prctl(PR_SET_NAME, "a) S 1 \n) (b");
        std::optional<CTempDirectory> whileThisExists(std::in_place);
        const ProcessId_t churn =
            Launch("while [ -d '" + whileThisExists->Path().string() + "' ]; do (:); done");
        for (int nScan = 0; nScan < 200; ++nScan) {
            std::vector<ProcessListEntry_t> vecEntries(ThreadGetProcessListInfo(0, nullptr) + 1000);
            ASSERT_GT(ThreadGetProcessListInfo(static_cast<int32_t>(vecEntries.size()),
                                               vecEntries.data()),
                      0);
            const auto itSelf = std::ranges::find(vecEntries, getpid(), &ProcessListEntry_t::id);
            ASSERT_NE(itSelf, vecEntries.end());
            ASSERT_EQ(itSelf->parentId, ThreadGetProcessParentID());
        }
        whileThisExists.reset();
        AwaitStatus(churn);
    });
}

TEST(ProcessList, ParsesStrictlyAndKeepsToTheCapacity) {
    InChild([] {
        if (!EnterNamespaces(CLONE_NEWNS) || mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace is to be had";
        }
        for (const char* pszName : {"7", "8", "9", "7x"}) {  // 9 has no stat file: it has gone
            std::filesystem::create_directory(std::string("/proc/") + pszName);
        }
        WriteFile("/proc/7/stat", "7  ()  t  3 0");
        WriteFile("/proc/8/stat", "8 (x) S 3 0");
        ProcessListEntry_t entries[2] = {};
        EXPECT_EQ(ThreadGetProcessListInfo(1, entries), 2);
        EXPECT_EQ(entries[0].parentId, 3);
        EXPECT_EQ(entries[1].id, 0);

        for (const char* pszStat : {"", "9 (x) S 3 ", "8 x) S 3 ", "8 (x S 3 ", "8 (x)S 3 ",
                                    "8 (x) 1 3 ", "8 (x) S -3 ", "8 (x) S 3"}) {
            WriteFile("/proc/8/stat", pszStat);
            EXPECT_EQ(ThreadGetProcessListInfo(0, nullptr), -1) << pszStat;
        }
        umount("/proc");  // the sanitizers need the real one
    });
}

}  // namespace
