// Running a command line: the caller forks a minder, which starts the shell and waits for it.
// The minder is the child of a threaded process, so all that it calls is async-signal-safe.

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string>

#include "halvex/threadtools/process.h"
#include "internal.h"
#include "process_scan.h"

namespace {

constexpr size_t k_nMaxLineLength = 2047;
constexpr int k_nStatusNoShell = 255;
constexpr int k_nStatusCannotExecute = 127;
constexpr int k_nStopPatienceMs = 1000;
constexpr int k_nMaxStopAttempts = 100;

sigset_t WithSignals(sigset_t signals, std::initializer_list<int> added) {
    for (const int nSignal : added) sigaddset(&signals, nSignal);
    return signals;
}

// As exec would. The two signals that the minder works with must not stay ignored either.
void DropInheritedHandlers() {
    for (int nSignal = 1; nSignal < NSIG; ++nSignal) {
        struct sigaction action = {};
        sigaction(nSignal, nullptr, &action);
        if (action.sa_handler != SIG_IGN || nSignal == SIGTERM || nSignal == SIGCHLD) {
            signal(nSignal, SIG_DFL);
        }
    }
}

template <class Action>
void ForEachChild(pid_t parent, Action action) {
    for (halvex::CProcessScan scan; const auto process = scan.Next();) {
        if (process->parentId == parent) action(process->id);
    }
}

void PauseOneMillisecond() {
    poll(nullptr, 0, 1);  // unlike usleep, async-signal-safe
}

// The signal takes effect later than kill returns, and a fork under way completes first.
bool StopAndWait(pid_t id) {
    if (kill(id, SIGSTOP) != 0) return false;
    for (int i = 0; i < k_nStopPatienceMs; ++i) {
        if (halvex::HasStoppedOrEnded(id)) return true;
        PauseOneMillisecond();
    }
    return false;
}

void StopTopDown(pid_t id) {
    // A shell blocks SIGTERM around a fork. Stopped there, it would start that command before it
    // ended, so it is let past.
    for (int i = 1; StopAndWait(id) && halvex::BlocksSigterm(id) && i < k_nMaxStopAttempts; ++i) {
        kill(id, SIGCONT);
        PauseOneMillisecond();
    }
    ForEachChild(id, StopTopDown);
}

void Terminate(pid_t id) {
    kill(id, SIGTERM);
    kill(id, SIGCONT);
}

// Children first: once their parent has ended, they can no longer be told from strangers.
void TerminateBottomUp(pid_t id) {
    ForEachChild(id, TerminateBottomUp);
    Terminate(id);
}

// A shell does not pass SIGTERM on to its commands, and a process group of its own would cut it off
// from the terminal. All are held still before the first one ends, lest another start a command or
// take that end as its cue to go on.
void TerminateWithDescendants(pid_t shell) {
    if (halvex::IsProcOfThisNamespace()) {
        StopTopDown(shell);
        TerminateBottomUp(shell);
    } else {
        Terminate(shell);
    }
}

// Entered with every signal blocked; mask is what the caller had before.
[[noreturn]] void RunMinder(const char* pszLine, const char* pszDirectory, sigset_t mask) {
    DropInheritedHandlers();
    sigdelset(&mask, SIGTERM);
    if (pszDirectory && chdir(pszDirectory) != 0) _exit(k_nStatusNoShell);

    const pid_t shell = _Fork();  // fork would run the parent's pthread_atfork handlers
    if (shell < 0) _exit(k_nStatusNoShell);
    if (shell == 0) {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execl("/bin/sh", "sh", "-c", "--", pszLine, nullptr);
        _exit(k_nStatusCannotExecute);
    }

    // As under system(), the terminal's two signals are for the shell alone.
    const sigset_t awaited = WithSignals({}, {SIGTERM, SIGCHLD});
    const sigset_t blocked = WithSignals(mask, {SIGTERM, SIGCHLD, SIGINT, SIGQUIT});
    sigprocmask(SIG_SETMASK, &blocked, nullptr);

    while (sigwaitinfo(&awaited, nullptr) != SIGTERM) {
        int nStatus = 0;
        const pid_t ended = waitpid(shell, &nStatus, WNOHANG);
        if (ended == 0) continue;
        _exit(ended == shell && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : k_nStatusNoShell);
    }

    TerminateWithDescendants(shell);
    sigprocmask(SIG_UNBLOCK, &awaited, nullptr);
    kill(getpid(), SIGTERM);
    _exit(k_nStatusNoShell);
}

// The minder's id, or -1 with errno set.
pid_t LaunchThroughShell(const char* pszLine, const char* pszDirectory) {
    // Neither a signal handler nor a pending cancellation may run this process's code in the
    // minder.
    const halvex::CCancellationBlocker cancellationBlocker;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);

    const pid_t minder = fork();
    if (minder == 0) RunMinder(pszLine, pszDirectory, previous);

    const halvex::CErrnoKeeper errnoKeeper;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return minder;
}

bool IsDirectory(const char* pszPath) {
    struct stat status = {};
    return stat(pszPath, &status) == 0 && S_ISDIR(status.st_mode);
}

bool InstallReaper() {
    struct sigaction action = {};
    action.sa_handler = ReapChildProcesses;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    return true;
}

}  // namespace

int CreateSimpleProcess(const char* pszCommandLine, ProcessId_t* pId) {
    *pId = 0;
    const pid_t minder = LaunchThroughShell(pszCommandLine, nullptr);
    if (minder < 0) return errno;
    *pId = minder;
    return 0;
}

ProcessId_t ThreadShellExecute(const char* pszCommand, const char* pszArguments,
                               const char* pszDirectory) {
    if (pszDirectory && !IsDirectory(pszDirectory)) return 0;
    [[maybe_unused]] static const bool bInstalledSignalHandler = InstallReaper();

    // A line cut to fit would be a different command.
    const std::string sLine = std::string(pszCommand) + ' ' + pszArguments;
    if (sLine.size() > k_nMaxLineLength) return 0;

    const pid_t minder = LaunchThroughShell(sLine.c_str(), pszDirectory);
    return minder < 0 ? 0 : minder;
}

void ReapChildProcesses(int) {
    const halvex::CErrnoKeeper errnoKeeper;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}
