#pragma once

#include <string>
#include <utility>
#include <vector>

#include "halvex/log.h"

// Collects what is logged while it lives, each message as "<level> <text>".
class CLogCapture {
public:
    CLogCapture() {
        m_callback.Initialize(
            [this](ELogLevel eLevel, const char* pszText, void*) {
                m_vecLines.push_back(std::to_string(eLevel) + " " + pszText);
            },
            nullptr);
    }

    // What has been logged since the last call.
    std::vector<std::string> Take() { return std::exchange(m_vecLines, {}); }

private:
    std::vector<std::string> m_vecLines;
    CLogCallback m_callback;
};
