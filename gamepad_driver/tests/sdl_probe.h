// The test program defines a few SDL2 functions itself, so the loaded driver calls these instead.
// The haptic ones give virtual pads the motor that they lack, with the flaw of SDL2's own: closing
// a haptic makes every older one invalid. The rest watch and call through.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class EMotor { Works, Absent, CannotRumble, FailsToInitialise };

struct SdlProbe_t {
    // Puts the settings below back to their defaults.
    void Reset();

    // What the pads of that name have when their haptic is next opened. By default it works.
    void SetMotor(const std::string& sPad, EMotor eMotor);

    // The rumble calls since the last time, each as "stop PAD" or "play PAD STRENGTH LENGTH".
    std::vector<std::string> TakeRumbleCalls();

    // Returns once the worker has made a whole pass that began after this call.
    void AwaitPass() const;

    // Runs the action while the worker stands still, so that one pass finds all its events.
    void BetweenPasses(const std::function<void()>& action) const;

    std::atomic<bool> bControllersOpen = true;
    std::atomic<bool> bControllersHaveNames = true;
    std::function<void()> beforeQuit;  // runs on the worker; set it before Init

    std::atomic<int> nOpenControllers = 0;
    std::atomic<int> nOpenHaptics = 0;
    std::atomic<int> nPasses = 0;

    std::mutex mutex;
    std::map<std::string, EMotor> mapMotors;
    std::vector<SDL_Haptic*> vecValidHaptics;  // oldest first
    std::vector<std::string> vecRumbleCalls;
};

// Lives as long as the process.
SdlProbe_t& SdlProbe();
