// Starting, watching and listing processes. Any thread may call anything.
//
// A process's handle is its id. Whatever signals or waits refuses an id of 0 or below with false,
// since the platform would take that for a whole group of processes.
#pragma once

#include <cstdint>

using ProcessId_t = int32_t;

// ---- Starting. Both hand their text to /bin/sh as it stands: quoting is the caller's job.
// Until the command ends, the child that waits for it keeps the caller's descriptors open, the
// close-on-exec ones too.

// Starts a child that runs the line and exits with the shell's status (255 if the shell could not
// be started or was killed). Returns 0 and the child's id, or the error of fork and an id of 0.
int CreateSimpleProcess(const char* pszCommandLine, ProcessId_t* pId);

// Starts a child that runs "command arguments", in the directory if one is given, and returns its
// id. 0 if there is no such directory, the line is longer than 2047 bytes, or fork fails.
//
// It installs ReapChildProcesses for good: from then on EVERY child of this process, whoever
// started it, is reaped as soon as it ends, and its status is lost.
ProcessId_t ThreadShellExecute(const char* pszCommand, const char* pszArguments,
                               const char* pszDirectory = nullptr);

// A SIGCHLD handler that reaps every child that has ended. Preserves errno.
void ReapChildProcesses(int nSignal);

// ---- Identity

ProcessId_t ThreadGetCurrentProcessHandle();  // the real id, whatever the override
ProcessId_t ThreadGetCurrentProcessId();
ProcessId_t ThreadGetProcessParentID();

// Sets what ThreadGetCurrentProcessId reports; 0 restores the real id. Always true.
bool ThreadOverrideCurrentProcessId(ProcessId_t id);

// Returns the id.
ProcessId_t ThreadOpenProcess(ProcessId_t id);

// Reaps the child if it has ended. True for any id above 0.
bool ThreadCloseProcess(ProcessId_t id);

// ---- Watching. A child that has ended but has not been reaped still counts as active.

bool ThreadIsProcessActive(ProcessId_t id);

// Sends SIGTERM; true if it was sent. A child started here passes it on to its shell and to the
// commands that the shell is running.
bool ThreadTerminateProcessCode(ProcessId_t id);

// If the child has ended, reaps it, stores its raw wait status (unless null) and returns true.
bool ThreadGetProcessExitCode(ProcessId_t id, int32_t* pnStatus);

// True once the process is gone. Reaps nothing. 0xFFFFFFFF is a limit like any other.
// Signals can shorten the wait.
bool ThreadWaitForProcessExit(ProcessId_t id, uint32_t unTimeoutMs);

// ---- Priorities, in classes from 0 (lowest) through 2 (normal) to 4. Id 0 is the caller.

// 2 if the priority cannot be read.
uint32_t ThreadGetProcessPriority(ProcessId_t id);

// False if the platform refuses. A class above 4 also asserts, with the fixed line number 1256.
bool ThreadSetProcessPriority(ProcessId_t id, uint32_t unClass);

// ---- Listing

struct ProcessListEntry_t {
    ProcessId_t id;
    ProcessId_t parentId;
};

// Returns the number of processes, of which the first nCapacity are written; -1 if /proc cannot be
// read or understood. With a capacity of 0 or less the array may be null.
int32_t ThreadGetProcessListInfo(int32_t nCapacity, ProcessListEntry_t* pEntries);
