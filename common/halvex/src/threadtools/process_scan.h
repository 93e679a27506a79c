// Walks the processes that /proc shows. Allocates nothing and takes no lock, so it is safe in the
// forked child of a threaded process.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <optional>

#include "halvex/threadtools/process.h"

namespace halvex {

// False if /proc is missing, or is another PID namespace's, whose ids mean other processes here.
bool IsProcOfThisNamespace();

// Also true if /proc cannot tell.
bool HasStoppedOrEnded(ProcessId_t id);

// False if /proc cannot tell.
bool BlocksSigterm(ProcessId_t id);

class CProcessScan {
public:
    CProcessScan();
    CProcessScan(const CProcessScan&) = delete;
    CProcessScan& operator=(const CProcessScan&) = delete;
    ~CProcessScan();

    // Nothing at the end, or after a failure. A process that ends meanwhile is passed over.
    std::optional<ProcessListEntry_t> Next();

    // Whether /proc could not be read or understood.
    bool Failed() const { return m_bFailed; }

private:
    const char* NextName();

    int m_fdProc;
    bool m_bFailed;
    alignas(dirent64) char m_records[1024];
    ssize_t m_nFilled = 0;
    ssize_t m_nConsumed = 0;
};

}  // namespace halvex
