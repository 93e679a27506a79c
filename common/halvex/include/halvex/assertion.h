// The assertion registry: a failed check is logged and handed to every registered callback.
// It never aborts by itself.
//
// Any thread may assert. Callbacks run in the order of registration, on the asserting thread, under
// the registry's recursive lock. A callback may log or assert; it must not add or remove callbacks.
// What it throws reaches the asserting code; later callbacks are then skipped, and so is the trap.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "halvex/callback_list.h"

class CAssertCallback;

class CAssert {
public:
    // Never null. The registry is created on first use and never destroyed. Each plug-in has its
    // own, unless the loader binds it to another copy of the library (RTLD_GLOBAL, -rdynamic).
    static CAssert* GetInstance();

    // Borrows the callback; adding it twice has it called twice. False for null.
    bool AddCallback(CAssertCallback* pCallback);

    // Removes every entry of the callback, waiting for a delivery in progress on another thread.
    void RemoveCallback(CAssertCallback* pCallback);

    // Reports a failed check. The unArgCount arguments that follow make up the message, of which
    // 8191 characters are kept: none gives "<unknown>", one is a text taken as it stands, more are
    // a printf format and its values. bFlag only travels to the callbacks. Allocates nothing.
    void AssertMsgImpl(const char* pszFile, uint32_t unLine, bool bFlag, uint32_t unArgCount, ...);

private:
    static std::atomic<CAssert*> m_pInstance;
    static std::mutex m_mutex;

    halvex::CCallbackList<CAssertCallback> m_callbacks;
};

// One sink, registered from Initialize until it is destroyed.
class CAssertCallback {
public:
    // The message is valid only during the call. All callbacks of an assertion share *pbBreak; if
    // the last leaves it true, SIGTRAP stops an attached debugger or else ends the process.
    using Function_t =
        std::function<void(const char* pszMessage, const char* pszFile, uint32_t unLine, bool bFlag,
                           void* pContext, bool* pbBreak)>;

    CAssertCallback() = default;
    CAssertCallback(const CAssertCallback&) = delete;
    CAssertCallback& operator=(const CAssertCallback&) = delete;
    ~CAssertCallback();

    // Registers the sink. False, with nothing changed, for an empty function.
    // Must not be called on a registered sink while other threads assert.
    bool Initialize(Function_t function, void* pContext);

private:
    friend class CAssert;

    Function_t m_function;
    void* m_pContext = nullptr;
    CAssert* const m_pOwner = CAssert::GetInstance();
};
