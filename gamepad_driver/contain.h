#pragma once

#include <cxxabi.h>

// Runs a body whose exceptions must reach neither the host nor the top of the worker's thread.
// False if it threw.
template <class Body>
bool ContainExceptions(Body body) {
    try {
        body();
        return true;
    } catch (const abi::__forced_unwind&) {
        throw;  // the host is cancelling its own thread; swallowing that aborts the process
    } catch (...) {
        return false;
    }
}
