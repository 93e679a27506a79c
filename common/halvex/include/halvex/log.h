// The log registry: a message is formatted once and handed to every registered callback.
//
// Any thread may log. Callbacks run in the order of registration, on the logging thread, under the
// registry's recursive lock. A callback may log; it must not assert, set a thread priority, or add
// or remove callbacks. What it throws reaches the caller, and later callbacks miss that message.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

#include "halvex/callback_list.h"

// Passed to the callbacks unchanged; the registry filters nothing.
enum ELogLevel : int32_t {
    k_ELogLevelError = 1,
    k_ELogLevelInfo = 3,
};

// Logs a printf-style message, cut to 4094 characters and made to end in a newline.
// Allocates nothing. With no callback registered the message is dropped.
[[gnu::format(printf, 2, 3)]] void Log(ELogLevel eLevel, const char* pszFormat, ...);
[[gnu::format(printf, 2, 0)]] void LogDirect(ELogLevel eLevel, const char* pszFormat, va_list args);

// The same at k_ELogLevelInfo.
[[gnu::format(printf, 1, 2)]] void Log(const char* pszFormat, ...);

class CLogCallback;

class CLog {
public:
    // Never null. The registry is created on first use and never destroyed. Each plug-in has its
    // own, unless the loader binds it to another copy of the library (RTLD_GLOBAL, -rdynamic).
    static CLog* GetInstance();

    // Borrows the callback; adding it twice has it called twice. False for null.
    bool AddCallback(CLogCallback* pCallback);

    // Removes every entry of the callback, waiting for a delivery in progress on another thread.
    void RemoveCallback(CLogCallback* pCallback);

    // Takes a va_list, which arrives as a pointer. Named outright, it would attract a lone 0 too.
    template <class T>
    requires requires(T* args) { vprintf("", args); }
    [[gnu::format(printf, 3, 0)]] void Log(ELogLevel eLevel, const char* pszFormat, T* args) {
        FormatAndDeliver(eLevel, pszFormat, args);
    }
    [[gnu::format(printf, 3, 4)]] void Log(ELogLevel eLevel, const char* pszFormat, ...);

private:
    void FormatAndDeliver(ELogLevel eLevel, const char* pszFormat, va_list args);

    static std::atomic<CLog*> s_pInstance;
    static std::mutex s_mutex;

    halvex::CCallbackList<CLogCallback> m_callbacks;
};

// One sink, registered from Initialize until it is destroyed.
class CLogCallback {
public:
    // The text is valid only during the call.
    using Function_t = std::function<void(ELogLevel eLevel, const char* pszText, void* pContext)>;

    CLogCallback() = default;
    CLogCallback(const CLogCallback&) = delete;
    CLogCallback& operator=(const CLogCallback&) = delete;
    ~CLogCallback();

    // Registers the sink. False, with nothing changed, for an empty function.
    // Must not be called on a registered sink while other threads log.
    bool Initialize(Function_t function, void* pContext);

private:
    friend class CLog;

    Function_t m_function;
    void* m_pContext = nullptr;
    CLog* const m_pOwner = CLog::GetInstance();
};
