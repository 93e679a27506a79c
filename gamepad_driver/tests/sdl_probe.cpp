/*
 * Wraps or replaces the SDL2 functions through which the driver reaches controllers and motors.
 * The controller functions pass on to SDL2 and keep counts, while the haptic ones stay here and
 * hand out Haptic_t objects disguised as SDL_Haptic pointers. Both sides meet in the one
 * SdlProbe_t: tests choose settings and collect records, and the worker's calls obey and fill
 * them. The mutex guards the map and the vectors; the counters and flags are atomic.
 */
#include "sdl_probe.h"

#include <dlfcn.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "test_support.h"

// RTLD_NEXT finds the definition after this program's own, which is SDL2's. A plain call by name
// would recurse.
#define REAL(function) reinterpret_cast<decltype(&(function))>(dlsym(RTLD_NEXT, #function))

namespace {

// On the heap, so that AddressSanitizer sees a use after the close.
struct Haptic_t {
    std::string sPad;
    EMotor eMotor;
    bool bInitialised = false;
};

Haptic_t* AsFake(SDL_Haptic* pHaptic) {
    return reinterpret_cast<Haptic_t*>(pHaptic);
}

// Reads the fake before looking it up in the list, so a call on a closed haptic touches freed
// memory. One that was merely invalidated is still allocated and gets -1, with nothing recorded.
int RecordRumbleCall(SDL_Haptic* pHaptic, const char* pszVerb, auto... arguments) {
    EXPECT_TRUE(AsFake(pHaptic)->bInitialised);
    std::ostringstream call;
    call << pszVerb << ' ' << AsFake(pHaptic)->sPad;
    ((call << ' ' << arguments), ...);

    const std::scoped_lock lock(SdlProbe().mutex);
    if (std::ranges::count(SdlProbe().vecValidHaptics, pHaptic) == 0) return -1;
    SdlProbe().vecRumbleCalls.push_back(call.str());
    return 0;
}

}  // namespace

SdlProbe_t& SdlProbe() {
    // Never deleted, so a worker that still runs during exit finds it intact.
    static auto* const s_pProbe = new SdlProbe_t;
    return *s_pProbe;
}

// Leaves the counters and the open haptics alone, since handles may outlive a reset. The mutex
// does not cover beforeQuit, so no worker may be quitting SDL2 meanwhile.
void SdlProbe_t::Reset() {
    bControllersOpen = true;
    bControllersHaveNames = true;
    beforeQuit = nullptr;
    const std::scoped_lock lock(mutex);
    mapMotors.clear();
    vecRumbleCalls.clear();
}

void SdlProbe_t::SetMotor(const std::string& sPad, EMotor eMotor) {
    const std::scoped_lock lock(mutex);
    mapMotors[sPad] = eMotor;
}

std::vector<std::string> SdlProbe_t::TakeRumbleCalls() {
    const std::scoped_lock lock(mutex);
    return std::exchange(vecRumbleCalls, {});
}

void SdlProbe_t::AwaitPass() const {
    // The count rises between a pass's events and its poses. So the second rise follows a drain
    // that began after now, and the third follows that pass's poses.
    const int nTarget = nPasses + 3;
    // Compares with >= because the polling can miss the exact value.
    ASSERT_TRUE(Eventually([&] { return nPasses >= nTarget; })) << "the worker has stopped";
}

void SdlProbe_t::BetweenPasses(const std::function<void()>& action) const {
    // A thread that holds SDL2's joystick lock keeps the worker out of its event pump.
    AwaitPass();
    // The wait before this lets older events drain first. The unlock must precede the second wait,
    // or the worker could not make the passes awaited.
    SDL_LockJoysticks();
    action();
    SDL_UnlockJoysticks();
    AwaitPass();
}

void SDL_GameControllerUpdate() {
    REAL(SDL_GameControllerUpdate)();
    ++SdlProbe().nPasses;
}

void SDL_QuitSubSystem(Uint32 unFlags) {
    // Runs before the real call, while SDL2's handles still exist. Quitting other subsystems does
    // not trigger it.
    if ((unFlags & SDL_INIT_HAPTIC) && SdlProbe().beforeQuit) SdlProbe().beforeQuit();
    REAL(SDL_QuitSubSystem)(unFlags);
}

SDL_GameController* SDL_GameControllerOpen(int nIndex) {
    if (!SdlProbe().bControllersOpen) return nullptr;
    SDL_GameController* pController = REAL(SDL_GameControllerOpen)(nIndex);
    if (pController) ++SdlProbe().nOpenControllers;
    return pController;
}

void SDL_GameControllerClose(SDL_GameController* pController) {
    REAL(SDL_GameControllerClose)(pController);
    --SdlProbe().nOpenControllers;
}

const char* SDL_GameControllerName(SDL_GameController* pController) {
    return SdlProbe().bControllersHaveNames ? REAL(SDL_GameControllerName)(pController) : nullptr;
}

SDL_Haptic* SDL_HapticOpenFromJoystick(SDL_Joystick* pJoystick) {
    const std::string sPad = SDL_JoystickName(pJoystick);
    const std::scoped_lock lock(SdlProbe().mutex);
    // A pad without an entry gets a zero value, which is Works, so that enumerator has to stay
    // first.
    const EMotor eMotor = SdlProbe().mapMotors[sPad];
    if (eMotor == EMotor::Absent) return nullptr;
    ++SdlProbe().nOpenHaptics;
    return SdlProbe().vecValidHaptics.emplace_back(
        reinterpret_cast<SDL_Haptic*>(new Haptic_t{sPad, eMotor}));
}

void SDL_HapticClose(SDL_Haptic* pHaptic) {
    const std::scoped_lock lock(SdlProbe().mutex);
    std::vector<SDL_Haptic*>& vecValid = SdlProbe().vecValidHaptics;
    const auto it = std::ranges::find(vecValid, pHaptic);
    if (it == vecValid.end()) return;
    // With A, B and C open, closing B drops A and B from the list but frees only B. A later close
    // of A returns early, leaving nOpenHaptics one too high; closing oldest first brings it to 0.
    vecValid.erase(vecValid.begin(), it + 1);
    delete AsFake(pHaptic);
    --SdlProbe().nOpenHaptics;
}

int SDL_HapticRumbleSupported(SDL_Haptic* pHaptic) {
    return AsFake(pHaptic)->eMotor != EMotor::CannotRumble;
}

int SDL_HapticRumbleInit(SDL_Haptic* pHaptic) {
    // bInitialised stays false here, so a later rumble call on this haptic fails the test.
    if (AsFake(pHaptic)->eMotor == EMotor::FailsToInitialise) return -1;
    AsFake(pHaptic)->bInitialised = true;
    return 0;
}

int SDL_HapticRumbleStop(SDL_Haptic* pHaptic) {
    return RecordRumbleCall(pHaptic, "stop");
}

int SDL_HapticRumblePlay(SDL_Haptic* pHaptic, float flStrength, Uint32 unLength) {
    return RecordRumbleCall(pHaptic, "play", flStrength, unLength);
}
