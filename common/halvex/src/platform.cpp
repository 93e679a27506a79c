/*
 * Answers questions about the machine and the process, such as debugger, battery, container and
 * version. The debugger state is read from the kernel on each call, the container answer and the
 * version string are worked out once and kept, and the last functions return fixed answers.
 */
#include "halvex/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>

#include "halvex/sdl_dynamic.h"
#include "halvex/strtools_public.h"

namespace {

constexpr unsigned k_unVersionMajor = 2;
constexpr unsigned k_unVersionMinor = 14;
constexpr unsigned k_unVersionBuild = 5;

constexpr int k_nSdlPowerUnknown = 0;
constexpr int k_nSdlPowerNoBattery = 2;

bool OsReleaseNamesAppContainer() {
    const std::vector<std::string> vecWanted = {"ID", "korvart"};
    std::ifstream file("/etc/os-release");
    for (std::string sLine; std::getline(file, sLine);) {
        // The line must split into exactly these two tokens, so "ID_LIKE=korvart" does not match.
        if (TokenizeString(sLine, '=') == vecWanted) return true;
    }
    return false;
}

}  // namespace

bool Plat_IsInDebugSession() {
    // Stays open between calls; if opening fails, the next call tries again.
    static FILE* fp = nullptr;
    if (!fp) fp = fopen("/proc/self/status", "r");
    if (!fp) return false;

    // The flush drops what the stream has buffered, so that the kernel is asked again.
    rewind(fp);
    fflush(fp);

    constexpr std::string_view k_label = "TracerPid:";
    for (char szLine[256] = {}; fgets(szLine, sizeof szLine, fp);) {
        if (strnicmp(szLine, k_label.data(), k_label.size()) != 0) continue;
        const char* pszValue = szLine + k_label.size();
        // Skips the one separator after the colon, unless the line ends there: a value of 0 gives
        // false, a tracer id of 1234 gives true.
        return *pszValue && static_cast<int32_t>(strtol(pszValue + 1, nullptr, 10)) != 0;
    }
    return false;
}

bool IsOnLaptop() {
    const auto pfnGetPowerInfo = SDLDynamic()->m_pfnSDL_GetPowerInfo;
    const int nState = pfnGetPowerInfo ? pfnGetPowerInfo(nullptr, nullptr) : k_nSdlPowerUnknown;
    // Any other state implies a battery, even while plugged in; without the SDL function the state
    // is unknown and the answer false.
    return nState != k_nSdlPowerUnknown && nState != k_nSdlPowerNoBattery;
}

bool IsRunningInAppContainer() {
    // Not a plain one-time initialiser, which would run again after an exception.
    static std::mutex s_mutex;
    static bool s_bDeterminedAppContainerStatus = false;
    static bool s_bIsRunningInAppContainer = false;

    const std::scoped_lock lock(s_mutex);
    // The flag is set before the file is read, so if that throws, later calls return false instead
    // of trying again.
    if (!std::exchange(s_bDeterminedAppContainerStatus, true)) {
        s_bIsRunningInAppContainer = OsReleaseNamesAppContainer();
    }
    return s_bIsRunningInAppContainer;
}

std::string KorvaVRVersionAsString() {
    static const std::string s_sCachedVersion =
        Format("%u.%u.%u", k_unVersionMajor, k_unVersionMinor, k_unVersionBuild);
    return s_sCachedVersion;
}

bool IsPosix() {
    return true;
}

bool IsWorkstationLocked() {
    return false;
}

bool IsRunningAsService() {
    return false;
}

bool SetCurrentProcessExplicitAppUserModelID() {
    return true;
}
