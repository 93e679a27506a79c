/*
 * Formats printf-style messages into a stack buffer and delivers the text, ending in a newline, to
 * each registered callback. The free functions pass through LogHelper to the single CLog instance.
 * A callback object receives nothing until it is initialised, and removes itself from its owner on
 * destruction.
 */
#include "halvex/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "singleton.h"

namespace {

constexpr size_t k_nBufferSize = 4096;
constexpr size_t k_nMaxTextLength = k_nBufferSize - 2;  // leaves room for "\n" and the terminator

void LogHelper(ELogLevel eLevel, const char* pszFormat, va_list args) {
    CLog::GetInstance()->Log(eLevel, pszFormat, args);
}

}  // namespace

// Constant initialisation makes both ready before any dynamic initialiser runs, so even a static
// constructor can ask for the instance.
constinit std::atomic<CLog*> CLog::s_pInstance = nullptr;
constinit std::mutex CLog::s_mutex;

CLog* CLog::GetInstance() {
    return halvex::GetOrCreateSingleton(&s_pInstance, &s_mutex);
}

bool CLog::AddCallback(CLogCallback* pCallback) {
    return m_callbacks.Add(pCallback);
}

void CLog::RemoveCallback(CLogCallback* pCallback) {
    m_callbacks.Remove(pCallback);
}

void CLog::FormatAndDeliver(ELogLevel eLevel, const char* pszFormat, va_list args) {
    char szText[k_nBufferSize];
    szText[0] = '\0';
    const int nFullLength = vsnprintf(szText, sizeof szText, pszFormat, args);

    // vsnprintf returns the untruncated length: a 5000-character message counts as 4094, so the
    // newline goes to index 4094 and the terminator to 4095.
    size_t nLength = nFullLength < 0 ? strnlen(szText, k_nMaxTextLength)
                                     : std::min<size_t>(nFullLength, k_nMaxTextLength);
    if (nLength == 0 || szText[nLength - 1] != '\n') szText[nLength++] = '\n';
    szText[nLength] = '\0';

    m_callbacks.ForEach(
        [&](CLogCallback& callback) { callback.m_function(eLevel, szText, callback.m_pContext); });
}

void CLog::Log(ELogLevel eLevel, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    Log(eLevel, pszFormat, args);
    va_end(args);
}

CLogCallback::~CLogCallback() {
    m_pOwner->RemoveCallback(this);
}

bool CLogCallback::Initialize(Function_t function, void* pContext) {
    if (!function) return false;
    // Both fields are set before the object joins the list, since a message from another thread
    // may call it from then on.
    m_function = std::move(function);
    m_pContext = pContext;
    return m_pOwner->AddCallback(this);
}

void Log(ELogLevel eLevel, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    LogHelper(eLevel, pszFormat, args);
    va_end(args);
}

void Log(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    LogHelper(k_ELogLevelInfo, pszFormat, args);
    va_end(args);
}

void LogDirect(ELogLevel eLevel, const char* pszFormat, va_list args) {
    LogHelper(eLevel, pszFormat, args);
}
