// Questions about the platform and the process. Thread-safe unless it says otherwise.
#pragma once

#include <string>

// Whether a debugger or another tracer is attached right now; false if that cannot be read.
// Keeps a file open from the first call on. For one thread at a time.
bool Plat_IsInDebugSession();

// Whether SDL2 reports a battery, in whatever state; false without SDL2.
bool IsOnLaptop();

// Whether /etc/os-release has the exact line "ID=korvart". The first answer is final.
bool IsRunningInAppContainer();

// The version of the runtime that the library is built for, as "major.minor.build".
std::string KorvaVRVersionAsString();

// These have one answer on this platform, and no effect.
bool IsPosix();                                  // true
bool IsWorkstationLocked();                      // false
bool IsRunningAsService();                       // false
bool SetCurrentProcessExplicitAppUserModelID();  // true
