#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A kernel input device with a rumble motor, plugged in for as long as this object lives.
class CUinputPad {
public:
    // Real pads offer sine waves too, and SDL2 then rumbles with those.
    enum class EEffects { Rumble, RumbleAndSine };

    explicit CUinputPad(EEffects eEffects = EEffects::Rumble);  // throws std::system_error
    CUinputPad(const CUinputPad&) = delete;
    CUinputPad& operator=(const CUinputPad&) = delete;
    ~CUinputPad();

    // Reports one change, in the codes of <linux/input.h>.
    void Emit(uint16_t unType, uint16_t unCode, int32_t nValue) const;

    // The length in milliseconds of every effect that has been started, in order.
    std::vector<int> PlayedLengths() const;

private:
    void ServeForceFeedback(const std::stop_token& stop);

    int m_fd;
    mutable std::mutex m_mutex;
    std::vector<int> m_vecPlayedLengths;
    std::jthread m_server;
};
