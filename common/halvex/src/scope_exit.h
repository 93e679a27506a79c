#pragma once

#include <utility>

namespace halvex {

// Runs an action on every way out of a scope: return, exception or the end of the thread.
template <class Action>
class CScopeExit {
public:
    explicit CScopeExit(Action action) : m_action(std::move(action)) {}
    CScopeExit(const CScopeExit&) = delete;
    CScopeExit& operator=(const CScopeExit&) = delete;
    ~CScopeExit() { m_action(); }

private:
    Action m_action;
};

}  // namespace halvex
