// Runs the driver under the stand-in host and prints what the host receives.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>

#include "stand_in_host.h"
#include "virtual_pad.h"

namespace {

constexpr const char* k_pszUsage = "usage: scripts/run [--watch] [--driver FILE]";
constexpr const char* k_pszButtonA = "/input/a/click";

// Prints from the callbacks that the driver's calls lead to, and counts log lines so that another
// thread can wait for them.
class CPrintingHost final : public CStandInHost {
public:
    void WriteLogLine(const char* pszText) override {
        std::string sText = pszText;
        // Print adds its own line end, so one from the driver would leave a blank line.
        if (sText.ends_with('\n')) sText.pop_back();
        Print("log", sText);
        m_logLines.release();
    }

    [[nodiscard]] bool WaitForLogLine() {
        // Each success uses up one line. A line logged before the call counts too, so it makes no
        // difference which comes first.
        return m_logLines.try_acquire_for(std::chrono::seconds(30));
    }

private:
    void OnAnnounced(const Device_t& device) override {
        Print(device, "announced", "serial " + device.sSerial);
        CStandInHost::OnAnnounced(device);
    }

    void OnPose(const Device_t& device) override {
        Print(device, device.bConnected ? "connected" : "disconnected", device.sModel);
    }

    void OnInput(const Device_t& device, const Component_t& component) override {
        char szScalar[16];
        snprintf(szScalar, sizeof szScalar, "%+.3f", component.flValue + 0.0);  // -0 prints as +0
        const bool bDown = component.flValue != 0;
        // Scalars print as numbers such as +0.500, booleans as words.
        Print(device, component.sPath, !component.bBoolean ? szScalar : bDown ? "true" : "false");

        const vr::ComponentHandle_t ulHaptic = device["/output/haptic"].ulHandle;
        // Only the press of A asks for a vibration, not its release, and only on a device that has
        // a haptic component.
        if (component.sPath == k_pszButtonA && bDown && ulHaptic != vr::k_ulNoComponent) {
            QueueVibration(ulHaptic, 0.15f, 0.75f);
        }
    }

    void Print(const Device_t& device, const std::string& sWhat, const std::string& sValue) const {
        char szText[256];
        // Longer text is cut to fit the buffer, not written past it.
        snprintf(szText, sizeof szText, "%-28s %s", sWhat.c_str(), sValue.c_str());
        Print("device " + std::to_string(device.unIndex), szText);
    }

    void Print(const std::string& sSource, const std::string& sText) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        // One printf call per line keeps lines from different threads whole. The flush shows them
        // at once even when the output is a pipe.
        printf("%8.3fs  %-9s %s\n", elapsed.count(), sSource.c_str(), sText.c_str());
        fflush(stdout);
    }

    std::counting_semaphore<> m_logLines{0};
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The driver, running under a printing host from construction to destruction.
class CRunningDriver {
public:
    explicit CRunningDriver(const std::string& sPath) : m_library(sPath) {
        // A throw here skips the destructor, so Cleanup is not called after a failed Init; the
        // members are still destroyed.
        if (const int32_t nError = m_library.Provider()->Init(&m_host)) {
            throw std::runtime_error("the driver did not start: error " + std::to_string(nError));
        }
    }
    ~CRunningDriver() { m_library.Provider()->Cleanup(); }

    void RunFrame() { m_library.Provider()->RunFrame(); }

    void ExpectLogLine() {
        if (!m_host.WaitForLogLine()) throw std::runtime_error("the driver logged nothing");
    }

    // Waits until the device with that serial meets the condition.
    void Expect(const std::string& sSerial, const std::function<bool(const Device_t&)>& condition) {
        // The device may be absent at first, as the worker announces it later; until then any_of
        // is simply false.
        const bool bMet = m_host.WaitUntil([&](const Devices_t& vecDevices) {
            return std::ranges::any_of(vecDevices, [&](const Device_t& device) {
                return device.sSerial == sSerial && condition(device);
            });
        });
        if (!bMet) throw std::runtime_error("the driver did not report the virtual pad's change");
    }

private:
    // Declared before the library, so it is destroyed after it and the driver does not outlive its
    // host.
    CPrintingHost m_host;
    CDriverLibrary m_library;
};

void Demonstrate(const std::string& sDriverPath) {
    const CControllerSubsystem controllers;
    const CVirtualPad skippedPad("Skipped Pad", GAMEPAD_SKIPPED_VENDOR_ID);
    // The event queue belongs to the whole process. Setup_SDL finds the pad by its own scan, so a
    // queued arrival would log a second skip.
    SDL_FlushEvent(SDL_CONTROLLERDEVICEADDED);  // or the driver is offered that pad twice
    CRunningDriver driver(sDriverPath);
    driver.ExpectLogLine();  // about the skipped pad, so the driver has finished starting SDL2

    std::optional<CVirtualPad> pad(std::in_place);
    // Kept as a copy because it is still needed while the pad is unplugged, and the replugged pad
    // is expected under the same serial.
    const std::string sSerial = pad->Serial();
    const auto expectConnected = [&](bool bConnected) {
        driver.Expect(sSerial, [=](const Device_t& d) { return d.bConnected == bConnected; });
    };
    const auto expectValue = [&](const char* pszPath, float flValue) {
        driver.Expect(sSerial, [=](const Device_t& d) {
            return std::abs(d[pszPath].flValue - flValue) < 0.001f;
        });
    };
    // Waits for the press to arrive before releasing. SDL2 samples a virtual pad's state, so a
    // press and release between two updates would go unseen.
    const auto pressA = [&] {
        for (const bool bDown : {true, false}) {
            pad->SetButton(SDL_CONTROLLER_BUTTON_A, bDown);
            expectValue(k_pszButtonA, bDown);
        }
    };

    expectConnected(true);
    pressA();
    pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    // Up is negative in SDL2: ScaleAxis turns -32767 into -1 and then flips it to the +1 awaited
    // below.
    pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32767);
    expectValue("/input/joystick_left/y", 1.0f);
    pad.reset();
    expectConnected(false);
    pad.emplace();
    expectConnected(true);
    pressA();
    // Everything above reached the host from the worker, without a single frame being run.
    driver.RunFrame();
}

void Watch(const std::string& sDriverPath) {
    // Blocked in every thread, these stay ours even though SDL2 installs handlers for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it must be set before the driver starts its worker.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CRunningDriver driver(sDriverPath);
    fputs("Watching game controllers. Press A for a vibration, Ctrl-C to stop.\n", stderr);
    // The wait for a signal doubles as the frame timer: it gives -1 after 10 ms without one, and a
    // signal's number ends the loop. The driver's destructor then runs Cleanup.
    constexpr timespec k_Frame = {.tv_sec = 0, .tv_nsec = 10'000'000};
    while (sigtimedwait(&stopSignals, nullptr, &k_Frame) < 0) driver.RunFrame();
}

}  // namespace

int main(int argc, char** argv) try {
    bool bWatch = false;
    std::string sDriverPath = GAMEPAD_DRIVER_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string sOption = argv[i];
        if (sOption == "--watch") {
            bWatch = true;
        } else if (sOption == "--driver" && i + 1 < argc) {
            // An absolute path contains a slash, so dlopen takes it as a file and does not search
            // the library directories. A final --driver without a value falls through to the
            // error.
            sDriverPath = std::filesystem::absolute(argv[++i]);
        } else if (sOption == "--help") {
            puts(k_pszUsage);
            return 0;
        } else {
            throw std::runtime_error("bad option '" + sOption + "'; " + k_pszUsage);
        }
    }
    bWatch ? Watch(sDriverPath) : Demonstrate(sDriverPath);
    return 0;
} catch (const std::exception& error) {
    fprintf(stderr, "gamepad_host: %s\n", error.what());
    return 1;
}
