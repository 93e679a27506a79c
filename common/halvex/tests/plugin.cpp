// A plug-in with the whole library in it and no version script.

#include <string>

#include "halvex/assertion.h"
#include "halvex/log.h"
#include "halvex/threadtools.h"

namespace {

CLogCallback s_logSink;
CAssertCallback s_assertSink;

}  // namespace

// Referring to a header's constant must not pin the plug-in either.
const uint32_t* g_punTimeout = &k_unWaitForever;

// From now on the plug-in appends "L" to the trace for each message, and "A" for each assertion.
extern "C" void Listen(std::string* pTrace) {
    s_logSink.Initialize([pTrace](auto...) { *pTrace += 'L'; }, nullptr);
    s_assertSink.Initialize([pTrace](auto...) { *pTrace += 'A'; }, nullptr);
}

extern "C" void FailAssertion() {
    CAssert::GetInstance()->AssertMsgImpl(__FILE__, __LINE__, false, 0);
}
