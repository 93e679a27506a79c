/*
 * Creates a gamepad through the kernel's uinput interface and plays the part of its rumble
 * hardware. The constructor declares the abilities, creates the device and then starts a thread
 * that answers force feedback requests. That thread and Emit share one descriptor, while the mutex
 * guards the recorded lengths that PlayedLengths copies out. A failed system call throws; on the
 * serving thread that ends the program.
 */
#include "uinput_pad.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <system_error>

namespace {

// A long holds the int of open and ioctl as well as the ssize_t of read and write.
void Check(long nResult) {
    if (nResult < 0) throw std::system_error(errno, std::generic_category(), "/dev/uinput");
}

}  // namespace

CUinputPad::CUinputPad(EEffects eEffects) : m_fd(open("/dev/uinput", O_RDWR | O_CLOEXEC)) {
    Check(m_fd);
    // The kernel accepts abilities only until UI_DEV_CREATE, so they are all declared first.
    for (const int nType : {EV_KEY, EV_ABS, EV_FF}) Check(ioctl(m_fd, UI_SET_EVBIT, nType));
    for (const int nKey : {BTN_A, BTN_B, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START,
                           BTN_MODE, BTN_THUMBL, BTN_THUMBR}) {
        Check(ioctl(m_fd, UI_SET_KEYBIT, nKey));
    }
    for (const uint16_t unAxis : {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ}) {
        uinput_abs_setup axis = {};
        axis.code = unAxis;
        axis.absinfo.minimum = INT16_MIN;
        axis.absinfo.maximum = INT16_MAX;
        // This also enables the axis, so no separate UI_SET_ABSBIT is needed.
        Check(ioctl(m_fd, UI_ABS_SETUP, &axis));
    }
    Check(ioctl(m_fd, UI_SET_FFBIT, FF_RUMBLE));
    if (eEffects == EEffects::RumbleAndSine) {
        for (const int nEffect : {FF_PERIODIC, FF_SINE}) Check(ioctl(m_fd, UI_SET_FFBIT, nEffect));
    }

    // The USB id of a common wired pad, for which SDL2 has a mapping.
    const uinput_setup setup = {
        .id = {BUS_USB, 0x045E, 0x028E, 0x0110}, .name = "Kernel Pad", .ff_effects_max = 16};
    // The kernel refuses to create a device that has EV_FF but an ff_effects_max of zero.
    Check(ioctl(m_fd, UI_DEV_SETUP, &setup));
    Check(ioctl(m_fd, UI_DEV_CREATE));
    m_server = std::jthread([this](const std::stop_token& stop) { ServeForceFeedback(stop); });
}

CUinputPad::~CUinputPad() {
    // Assigning an empty jthread requests a stop and joins. The thread must be gone before the
    // descriptor it polls is closed.
    m_server = {};
    close(m_fd);
}

void CUinputPad::Emit(uint16_t unType, uint16_t unCode, int32_t nValue) const {
    // Readers treat changes as one complete report only once SYN_REPORT arrives.
    const input_event events[] = {{{}, unType, unCode, nValue}, {{}, EV_SYN, SYN_REPORT, 0}};
    Check(write(m_fd, events, sizeof events));
}

std::vector<int> CUinputPad::PlayedLengths() const {
    const std::scoped_lock lock(m_mutex);
    return m_vecPlayedLengths;
}

// Whoever uploads or erases an effect is blocked until the device's owner has answered.
void CUinputPad::ServeForceFeedback(const std::stop_token& stop) {
    // A play event names just the effect's id, so the length is kept from the upload. A reused id
    // overwrites the old length.
    std::map<int, int> mapLengthByEffect;
    while (!stop.stop_requested()) {
        pollfd readable = {.fd = m_fd, .events = POLLIN, .revents = 0};
        // The 10 ms limit bounds how long the destructor waits for a stop to be noticed.
        if (poll(&readable, 1, 10) <= 0) continue;
        input_event event = {};
        Check(read(m_fd, &event, sizeof event));

        if (event.type == EV_UINPUT && event.code == UI_FF_UPLOAD) {
            uinput_ff_upload upload = {};
            upload.request_id = event.value;
            Check(ioctl(m_fd, UI_BEGIN_FF_UPLOAD, &upload));
            mapLengthByEffect[upload.effect.id] = upload.effect.replay.length;
            // The result field is still zero from the initialiser, which tells the blocked
            // uploader that it succeeded.
            Check(ioctl(m_fd, UI_END_FF_UPLOAD, &upload));
        } else if (event.type == EV_UINPUT && event.code == UI_FF_ERASE) {
            uinput_ff_erase erase = {};
            erase.request_id = event.value;
            Check(ioctl(m_fd, UI_BEGIN_FF_ERASE, &erase));
            Check(ioctl(m_fd, UI_END_FF_ERASE, &erase));
        } else if (event.type == EV_FF && event.value != 0) {
            // A value of zero stops an effect; any other is its repeat count, so only starts are
            // recorded.
            const std::scoped_lock lock(m_mutex);
            m_vecPlayedLengths.push_back(mapLengthByEffect[event.code]);
        }
    }
}
