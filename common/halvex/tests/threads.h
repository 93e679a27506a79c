#pragma once

#include <unistd.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "test_support.h"

// Runs the body on several threads that start together, and waits for them.
inline void RunTogether(int nThreads, const std::function<void(int nThread)>& body) {
    std::latch ready(nThreads);
    std::vector<std::jthread> vecThreads(nThreads);
    for (int i = 0; i < nThreads; ++i) {
        vecThreads[i] = std::jthread([&, i] {
            ready.arrive_and_wait();
            body(i);
        });
    }
}

// Starts a thread, and returns it once its body has got as far as blocking.
[[nodiscard]] inline std::jthread StartBlocked(const std::function<void()>& body) {
    std::atomic<pid_t> id = 0;
    std::jthread thread([&id, body] {
        id = gettid();
        body();
    });
    EXPECT_TRUE(Eventually([&] { return id != 0 && IsAsleep(id); })) << "it did not block";
    return thread;
}
