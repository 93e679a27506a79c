/*
 * Turns a raised assertion into a message, logs it as an error, then passes it to each registered
 * callback, which can ask for a breakpoint. A callback object joins the list in Initialize and
 * leaves it through its owner when destroyed.
 */
#include "halvex/assertion.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "halvex/log.h"
#include "halvex/strtools_public.h"
#include "singleton.h"

constinit std::atomic<CAssert*> CAssert::m_pInstance = nullptr;
constinit std::mutex CAssert::m_mutex;

CAssert* CAssert::GetInstance() {
    return halvex::GetOrCreateSingleton(&m_pInstance, &m_mutex);
}

bool CAssert::AddCallback(CAssertCallback* pCallback) {
    return m_callbacks.Add(pCallback);
}

void CAssert::RemoveCallback(CAssertCallback* pCallback) {
    m_callbacks.Remove(pCallback);
}

void CAssert::AssertMsgImpl(const char* pszFile, uint32_t unLine, bool bFlag, uint32_t unArgCount,
                            ...) {
    char szMessage[8192] = {};
    va_list args;
    va_start(args, unArgCount);
    const char* pszText = unArgCount == 0 ? "<unknown>" : va_arg(args, const char*);
    // A lone argument is copied, not formatted, so a percent sign in it stays literal; with two or
    // more, the first is the format for the rest.
    if (unArgCount <= 1) {
        strcpy_safe(szMessage, sizeof szMessage, pszText);
    } else {
        vsnprintf(szMessage, sizeof szMessage, pszText, args);
    }
    va_end(args);

    Log(k_ELogLevelError, "ASSERT: \"%s\" at %s:%d.\n", szMessage, pszFile, unLine);

    bool bBreak = false;
    m_callbacks.ForEach([&](CAssertCallback& callback) {
        callback.m_function(szMessage, pszFile, unLine, bFlag, callback.m_pContext, &bBreak);
    });
    // Waits until the callbacks have run; they share one flag, so a later one can overwrite an
    // earlier answer.
    if (bBreak) asm volatile("int3");
}

CAssertCallback::~CAssertCallback() {
    m_pOwner->RemoveCallback(this);
}

bool CAssertCallback::Initialize(Function_t function, void* pContext) {
    if (!function) return false;
    m_function = std::move(function);
    m_pContext = pContext;
    return m_pOwner->AddCallback(this);
}
