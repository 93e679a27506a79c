// Shared libraries, the SDL2 binding, thread priorities and the platform queries. All of them
// remember something for the life of the process, so the tests run in children.

#include "halvex/platform.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>

#include "halvex/sdl_dynamic.h"
#include "halvex/strtools_public.h"
#include "halvex/threadtools/priority.h"
#include "log_capture.h"
#include "threads.h"
#include "wrapped_calls.h"

using testing::ElementsAre;

namespace {

// Makes the first use of the binding at a moment when no file can be opened.
void FailToLoadSdl() {
    rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlimit none = {0, files.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    SDLDynamic();
    setrlimit(RLIMIT_NOFILE, &files);
}

// The log line with the thread's handle in place of "@".
std::string About(ThreadHandle_t hThread, const std::string& sLine) {
    return StringReplace(sLine, "@", Format("%p", reinterpret_cast<void*>(hThread)));
}

TEST(SharedLib, LoadsOrSaysWhyNot) {
    std::string sError = "untouched";
    SharedLibHandle_t hMath = SharedLib_Load("libm.so.6", &sError);
    ASSERT_NE(hMath, nullptr);
    EXPECT_EQ(sError, "untouched");
    EXPECT_NE(SharedLib_GetFunction(hMath, "cos"), nullptr);
    EXPECT_EQ(SharedLib_GetFunction(hMath, "no_such_function"), nullptr);
    SharedLib_Unload(hMath);
    SharedLib_Unload(nullptr);

    EXPECT_EQ(SharedLib_Load("libmissing.so"), nullptr);
    EXPECT_EQ(SharedLib_Load("libmissing.so", &sError), nullptr);
    EXPECT_THAT(sError, testing::StartsWith("libmissing.so"));
}

TEST(SdlBinding, BindsTheRealLibraryUntilUnloaded) {
    InChild([] {
        CSDLDynamic& sdl = *SDLDynamic();
        ASSERT_TRUE(sdl.m_pfnSDL_GetError && sdl.m_pfnSDL_SetThreadPriority &&
                    sdl.m_pfnSDL_GetPowerInfo);

        CLogCapture log;
        EXPECT_TRUE(ThreadSetPriority(0, -15));
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 19);  // SDL2's way; the fallback leaves it alone
        EXPECT_THAT(log.Take(),
                    ElementsAre(About(pthread_self(), "3 Set thread @ priority to: -15\n")));

        sdl.Unload();
        EXPECT_FALSE(sdl.m_pfnSDL_GetError || sdl.m_pfnSDL_SetThreadPriority ||
                     sdl.m_pfnSDL_GetPowerInfo || SDLDynamic()->m_pSDLLibrary);
    });
}

TEST(SdlBinding, WithoutSdlAnOrdinaryUserStillGetsTheFallback) {
    if (getpriority(PRIO_PROCESS, 0) > 0) GTEST_SKIP() << "the tests run at a lowered priority";
    InChild([] {
        DropPrivileges();
        CLogCapture log;
        FailToLoadSdl();
        EXPECT_FALSE(IsOnLaptop());
        EXPECT_TRUE(ThreadSetPriority(0, 0));
        EXPECT_FALSE(ThreadSetPriority(0, 5));
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER | SCHED_RESET_ON_FORK);

        const std::string sFailed = About(pthread_self(), "1 Failed to set thread @ priority: ");
        EXPECT_THAT(log.Take(),
                    ElementsAre("1 Error: failed to load dynamic SDL\n",
                                sFailed + "set failed for 0: -1: Unknown error\n",
                                About(pthread_self(), "3 Set thread @ priority to: 0\n"),
                                sFailed + "set failed for 5: -1: Unknown error\n",
                                "1 Failed to set thread priority: setschedparam failed 5: 1\n"));
    });
}

TEST(Priority, OnlyTheSignReachesSdlAndOnlyFromTheRange) {
    InChild([] {
        static std::vector<int> s_vecAsked;
        SDLDynamic()->m_pfnSDL_SetThreadPriority = [](int nPriority) {
            s_vecAsked.push_back(nPriority);
            return 0;
        };
        for (const int nPriority : {-15, -1, 0, 1, 15})
            EXPECT_TRUE(ThreadSetPriority(0, nPriority));

        CLogCapture log;
        EXPECT_FALSE(ThreadSetPriority(0, 16) || ThreadSetPriority(0, -16));
        EXPECT_THAT(s_vecAsked, ElementsAre(0, 0, 1, 2, 2));
        EXPECT_THAT(log.Take(),
                    ElementsAre("1 Failed to set thread (nil) priority: invalid priority 16\n",
                                "1 Failed to set thread (nil) priority: invalid priority -16\n"));
    });
}

TEST(Priority, ThePreparationIsRepeatedUntilItSucceeds) {
    if (getpriority(PRIO_PROCESS, 0) > 0) GTEST_SKIP() << "the tests run at a lowered priority";
    InChild([] {
        SDLDynamic()->m_pfnSDL_SetThreadPriority = [](int) { return 0; };
        CLogCapture log;
        for (const bool bRefuse : {true, false, true}) {
            g_bRefuseSetScheduler = bRefuse;
            EXPECT_TRUE(ThreadSetPriority(0, 0));
        }
        const std::string sSet = About(pthread_self(), "3 Set thread @ priority to: 0\n");
        EXPECT_THAT(log.Take(),
                    ElementsAre("1 Failed to init scheduler: failed to get sched params -1\n",
                                "1 Failed to set thread priority: scheduler init failed\n", sSet,
                                sSet, sSet));
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER | SCHED_RESET_ON_FORK);
    });
}

TEST(Priority, AThreadThatCannotGetBackToNormalIsToldSo) {
    InChild([] {
        DropPrivileges();
        ASSERT_TRUE(ThreadSetPriority(0, -5));
        CLogCapture log;
        const bool bRestored = ThreadSetPriority(0, 0);
        if (getpriority(PRIO_PROCESS, 0) == 0) GTEST_SKIP() << "RealtimeKit has granted it";
        EXPECT_FALSE(bRestored);
        EXPECT_THAT(log.Take(), ElementsAre(testing::HasSubstr("set failed for 0")));
    });
}

TEST(Priority, AnotherThreadIsServedByTheScheduler) {
    InChild([] {
        CLogCapture log;
        const ThreadHandle_t hOther = pthread_self();
        bool bRaised = false;
        std::thread([&] { bRaised = ThreadSetPriority(hOther, 5); }).join();
        const std::vector<std::string> vecLines = log.Take();
        EXPECT_EQ(vecLines.at(0), "1 Failed to set thread priority: foreign thread unsupported\n");
        if (!bRaised && vecLines.at(1).ends_with("5: 1\n")) GTEST_SKIP() << "no real-time rights";

        EXPECT_EQ(ThreadGetPriority(0), sched_get_priority_max(SCHED_RR));
        std::thread([&] { EXPECT_TRUE(ThreadSetPriority(hOther, -5)); }).join();
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    });
}

TEST(Platform, ALaptopIsAMachineWithABattery) {
    InChild([] {
        static int s_nState = 0;
        SDLDynamic()->m_pfnSDL_GetPowerInfo = [](int*, int*) { return s_nState++; };
        for (const bool bLaptop : {false, true, false, true, true})
            EXPECT_EQ(IsOnLaptop(), bLaptop);
    });
}

TEST(Platform, SeesATracerThatAttachesLater) {
    InChild([] {
        if (Plat_IsInDebugSession()) GTEST_SKIP() << "already being traced";
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) GTEST_SKIP() << "ptrace is forbidden";
        _exit(Plat_IsInDebugSession() ? 0 : 1);  // LeakSanitizer cannot run under a tracer
    });
}

TEST(Platform, TheAppContainerNeedsTheExactLineAndIsSettledOnce) {
    const std::pair<const char*, bool> k_cases[] = {
        {"NAME=x\nID=korvart", true},
        {"ID=\"korvart\"\n", false},
        {"ID=KORVART\n", false},
        {"ID=korvart\r\n", false},
        {"ID_LIKE=korvart\n", false},
        {"ID=korvart=\n", false},
        {nullptr, false},
    };
    for (const auto& c : k_cases) {
        InChild([&] {
            if (!EnterNamespaces(CLONE_NEWNS) || mount("none", "/etc", "tmpfs", 0, nullptr) != 0) {
                GTEST_SKIP() << "no mount namespace is to be had";
            }
            if (c.first) WriteFile("/etc/os-release", c.first);
            EXPECT_EQ(IsRunningInAppContainer(), c.second) << c.first;
            WriteFile("/etc/os-release", c.second ? "" : "ID=korvart\n");
            EXPECT_EQ(IsRunningInAppContainer(), c.second);
        });
    }
}

TEST(Platform, Version) {
    EXPECT_EQ(KorvaVRVersionAsString(), "2.14.5");
}

}  // namespace
