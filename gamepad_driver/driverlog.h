// The bridge from the log registry to the host's driver log.
//
// InitDriverLog and CleanupDriverLog never run at the same time; the rest is safe on any thread.
// While the bridge is inactive, lines are dropped.
#pragma once

#include <cstdarg>

#include "host_api.h"

// Has every Log message written to pLog, which is borrowed. False for null, and, with nothing
// changed, if the bridge is already active.
bool InitDriverLog(vr::IVRDriverLog* pLog);

// Once this returns, no Log message reaches the host.
void CleanupDriverLog();

bool IsDriverLogActive();

// Write straight to the host, past the registry, and add no newline.
// Formatted text is cut to 1023 characters.
[[gnu::format(printf, 1, 2)]] void DriverLog(const char* pszFormat, ...);
[[gnu::format(printf, 1, 0)]] void DriverLogVarArgs(const char* pszFormat, va_list args);
void DriverLogString(const char* pszText);

// Does nothing.
[[gnu::format(printf, 1, 2)]] void DebugDriverLog(const char* pszFormat, ...);
