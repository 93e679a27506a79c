// The list behind the log registry and the assertion registry.
#pragma once

#include <mutex>
#include <vector>

namespace halvex {

// Borrowed callbacks in the order of registration, under a recursive lock. Thread-safe.
template <class Callback>
class CCallbackList {
public:
    // Appends the callback, even if it is listed already. False for null.
    bool Add(Callback* pCallback) {
        if (!pCallback) return false;
        const std::scoped_lock lock(m_mutex);
        m_vecCallbacks.push_back(pCallback);
        return true;
    }

    // Removes every entry of the callback, once a walk on another thread has finished.
    void Remove(Callback* pCallback) {
        if (!pCallback) return;
        const std::scoped_lock lock(m_mutex);
        std::erase(m_vecCallbacks, pCallback);
        // A registry is never destroyed, so this is what keeps an unloaded plug-in from leaking.
        if (m_vecCallbacks.empty()) m_vecCallbacks.shrink_to_fit();
    }

    // Visits each entry with the lock held. The visitor must not change the list.
    template <class Visitor>
    void ForEach(Visitor visit) {
        const std::scoped_lock lock(m_mutex);
        for (Callback* pCallback : m_vecCallbacks) visit(*pCallback);
    }

private:
    std::recursive_mutex m_mutex;
    std::vector<Callback*> m_vecCallbacks;
};

}  // namespace halvex
