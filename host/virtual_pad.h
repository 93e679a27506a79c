// SDL2's virtual game controllers, which the driver cannot tell from real ones.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// Keeps SDL2's controllers running, so that pads can come and go before, during and after the
// driver's own use of them. Starting SDL2 is not thread-safe: construct this before Init.
class CControllerSubsystem {
public:
    CControllerSubsystem();  // throws std::runtime_error
    CControllerSubsystem(const CControllerSubsystem&) = delete;
    CControllerSubsystem& operator=(const CControllerSubsystem&) = delete;
    ~CControllerSubsystem();
};

// A pad that is plugged in for as long as this object lives. Equal names give equal serials.
class CVirtualPad {
public:
    // Throws std::runtime_error.
    explicit CVirtualPad(const std::string& sName = "Virtual Pad", uint16_t unVendorId = 0);
    CVirtualPad(const CVirtualPad&) = delete;
    CVirtualPad& operator=(const CVirtualPad&) = delete;
    ~CVirtualPad();

    void SetButton(SDL_GameControllerButton eButton, bool bDown);

    // A trigger rests at -32768, which SDL2 reports as 0.
    void SetAxis(SDL_GameControllerAxis eAxis, int16_t nValue);

    std::string Serial() const;

private:
    SDL_Joystick* m_pJoystick;
};
