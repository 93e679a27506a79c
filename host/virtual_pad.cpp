/*
 * Simulates game controllers with SDL2's virtual joysticks. A pad attaches a device, keeps it open
 * and sends every change through that handle, so the controller subsystem must be started before
 * the first pad and outlive the last.
 */
#include "virtual_pad.h"

#include <stdexcept>

namespace {

[[noreturn]] void ThrowSdlError(const std::string& sAction) {
    throw std::runtime_error("cannot " + sAction + ": " + SDL_GetError());
}

}  // namespace

CControllerSubsystem::CControllerSubsystem() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) ThrowSdlError("start SDL2");
}

CControllerSubsystem::~CControllerSubsystem() {
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

CVirtualPad::CVirtualPad(const std::string& sName, uint16_t unVendorId) {
    SDL_VirtualJoystickDesc description = {};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    description.vendor_id = unVendorId;
    description.product_id = unVendorId != 0;  // SDL2 keeps the vendor only beside a product
    description.name = sName.c_str();

    // Attaching yields a device index, which can shift when other joysticks come or go; the lock
    // keeps it valid until the open. A failed attach gives -1, which fails to open, so one check
    // covers both.
    SDL_LockJoysticks();
    m_pJoystick = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&description));
    SDL_UnlockJoysticks();
    if (!m_pJoystick) ThrowSdlError("plug in a virtual pad");
}

CVirtualPad::~CVirtualPad() {
    SDL_LockJoysticks();
    const SDL_JoystickID instanceId = SDL_JoystickInstanceID(m_pJoystick);
    // Detaching needs the current index, so it is looked up by the instance id, which does not
    // change.
    for (int nIndex = SDL_NumJoysticks() - 1; nIndex >= 0; --nIndex) {
        if (SDL_JoystickGetDeviceInstanceID(nIndex) == instanceId)
            SDL_JoystickDetachVirtual(nIndex);
    }
    SDL_JoystickClose(m_pJoystick);
    SDL_UnlockJoysticks();
}

void CVirtualPad::SetButton(SDL_GameControllerButton eButton, bool bDown) {
    SDL_JoystickSetVirtualButton(m_pJoystick, eButton, bDown ? SDL_PRESSED : SDL_RELEASED);
}

void CVirtualPad::SetAxis(SDL_GameControllerAxis eAxis, int16_t nValue) {
    SDL_JoystickSetVirtualAxis(m_pJoystick, eAxis, nValue);
}

std::string CVirtualPad::Serial() const {
    // 32 hexadecimal digits and the terminating null.
    char szGuid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(m_pJoystick), szGuid, sizeof szGuid);
    return szGuid;
}
