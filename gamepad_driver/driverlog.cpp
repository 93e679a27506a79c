/*
 * Registers a callback with the log registry that hands message text to the host's log, and
 * formats the driver's own direct lines. Both routes end in DriverLogString, which drops the text
 * while the host pointer is null. That pointer doubles as the active flag, so it is set before the
 * callback is registered and cleared after the callback is gone.
 */
#include "driverlog.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "halvex/log.h"

namespace {

constinit std::atomic<vr::IVRDriverLog*> s_pLogFile = nullptr;

// Owned. A plain pointer stays usable for a host that calls Cleanup from its own exit handlers,
// which can run after this library's destructors.
constinit CLogCallback* s_pLogCallback = nullptr;

void ReplaceLogCallback(CLogCallback* pCallback) {
    delete std::exchange(s_pLogCallback, pCallback);
}

[[gnu::destructor]] void RemoveLogCallbackAtUnload() {
    ReplaceLogCallback(nullptr);
}

void ForwardLogToDriverLog(ELogLevel, const char* pszText, void*) {
    DriverLogString(pszText);
}

}  // namespace

bool InitDriverLog(vr::IVRDriverLog* pLog) {
    if (IsDriverLogActive()) return false;

    s_pLogFile = pLog;
    // A call with null leaves the bridge inactive but installs a callback, which the next call
    // deletes here.
    ReplaceLogCallback(new CLogCallback);
    s_pLogCallback->Initialize(ForwardLogToDriverLog, nullptr);
    return pLog != nullptr;
}

void CleanupDriverLog() {
    ReplaceLogCallback(nullptr);
    s_pLogFile = nullptr;
}

bool IsDriverLogActive() {
    return s_pLogFile != nullptr;
}

void DriverLog(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    DriverLogVarArgs(pszFormat, args);
    va_end(args);
}

void DriverLogVarArgs(const char* pszFormat, va_list args) {
    char szText[1024] = {};
    vsnprintf(szText, sizeof szText, pszFormat, args);
    DriverLogString(szText);
}

void DriverLogString(const char* pszText) {
    // One atomic load serves both the test and the call, so the pointer cannot turn null between
    // them.
    if (vr::IVRDriverLog* pLog = s_pLogFile) pLog->WriteLogLine(pszText);
}

void DebugDriverLog(const char*, ...) {}
