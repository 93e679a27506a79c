// Starting, stopping and unloading, in every order that a host might choose.

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "driver_fixture.h"

using testing::_;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Return;
using testing::StrEq;

namespace {

// Each thread has a directory here whose "comm" holds its name. A thread that ends during the scan
// leaves nothing to read, so its name stays empty and it adds 0.
int CountWorkers() {
    int nWorkers = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string sName;
        std::ifstream(task.path() / "comm") >> sName;
        nWorkers += sName == "Gamepad";
    }
    return nWorkers;
}

// RTLD_NOLOAD yields a handle only if the library is already in memory, but it also takes a
// reference. The dlclose returns that reference, so asking does not keep the library loaded.
bool IsDriverLoaded() {
    void* pLibrary = dlopen(GAMEPAD_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    return pLibrary && dlclose(pLibrary) == 0;
}

using Lifecycle = CDriverFixture;

TEST_F(Lifecycle, InitStopsAtTheFirstMissingInterface) {
    const char* const k_required[] = {"IVRServerDriverHost_006", "IVRSettings_003",
                                      "IVRProperties_001",       "IVRDriverLog_001",
                                      "IVRDriverManager_001",    "IVRResources_001"};
    // GoogleMock tries the newest expectation first, so the general one takes just the calls for
    // other names. For IVRProperties_001 nBefore is 2: two other requests, then the null. A
    // further request after the null would be one too many and fail the test.
    for (int nBefore = 0; const char* pszMissing : k_required) {
        EXPECT_CALL(m_host, GetInterfaceByVersion).Times(nBefore++);
        EXPECT_CALL(m_host, GetInterfaceByVersion(StrEq(pszMissing), _)).WillOnce(Return(nullptr));
        EXPECT_EQ(m_pProvider->Init(&m_host), 105);
        testing::Mock::VerifyAndClearExpectations(&m_host);
    }
    EXPECT_EQ(m_pProvider->Init(nullptr), 105);

    EXPECT_CALL(m_host, GetInterfaceByVersion).WillRepeatedly(testing::Throw(1));
    EXPECT_NE(m_pProvider->Init(&m_host), 0);
    m_pProvider->RunFrame();
    EXPECT_EQ(CountWorkers(), 0);
    m_pProvider->Cleanup();
}

TEST_F(Lifecycle, ASecondInitChangesNothingUntilCleanup) {
    CVirtualPad pad;
    CStandInHost firstHost;
    ASSERT_EQ(m_pProvider->Init(&firstHost), 0);
    Start();
    EXPECT_THAT(Settled(), IsEmpty());
    EXPECT_EQ(CountWorkers(), 1);

    m_pProvider->Cleanup();
    // The kernel may still list a thread for a moment after it has been joined, hence the polling.
    EXPECT_TRUE(Eventually([] { return CountWorkers() == 0; }));
    Start();
    // Set before the pad exists, because the worker logs the skip from its own thread. Without
    // Times, exactly one line is expected.
    EXPECT_CALL(m_host, WriteLogLine);
    const CVirtualPad skipped("Skipped", GAMEPAD_SKIPPED_VENDOR_ID);
    EXPECT_THAT(DevicesDrivenBy(&pad), ElementsAre(0));
}

TEST_F(Lifecycle, TheHostMayCallDevicesWhileSdlQuits) {
    bool bQuit = false;
    // Runs inside the driver's SDL_QuitSubSystem call, after Cleanup_SDL has disconnected the
    // devices and released the provider lock.
    SdlProbe().beforeQuit = [&] {
        bQuit = true;
        const Device_t device = m_host.Devices().at(0);
        EXPECT_FALSE(device.pDriver->GetPose().bConnected);
        EXPECT_THAT(Vibrate(device[k_pszHaptic].ulHandle), IsEmpty());
    };
    const CVirtualPad pad;
    Start();
    m_pProvider->Cleanup();
    // Reading a plain bool here relies on Cleanup returning only after the worker has quit SDL2.
    EXPECT_TRUE(bQuit);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_HAPTIC), 0u);
}

// In these the driver alone starts and quits SDL2, as it does under a real host.

TEST(Unloading, CleanupLetsTheLibraryGo) {
    InChild([] {
        const char* const k_hints[] = {"SDL_GAMECONTROLLER_ALLOW_KORVA_VIRTUAL_GAMEPAD",
                                       "SDL_GAMECONTROLLER_IGNORE_DEVICES",
                                       "SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT"};
        for (const char* pszHint : k_hints) setenv(pszHint, "0x1234/0x5678", 1);

        CStandInHost host;
        std::optional<CDriverLibrary> library(std::in_place);
        // The second Init must not take another hold on the library, since a single Cleanup
        // follows.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(library->Provider()->Init(&host), 0);
        library->Provider()->Cleanup();
        library.reset();
        EXPECT_FALSE(IsDriverLoaded());
        EXPECT_EQ(SDL_WasInit(0), 0u);
        for (const char* pszHint : k_hints) EXPECT_STREQ(getenv(pszHint), "");
    });
}

TEST(Unloading, AWorkerThatCannotStartFailsInitAndPinsNothing) {
    InChild([] {
        RefuseNewThreads();
        CStandInHost host;
        // The temporary library object is gone at the end of this statement, so the next check
        // sees only a hold that the driver itself kept.
        EXPECT_NE(CDriverLibrary().Provider()->Init(&host), 0);
        EXPECT_FALSE(IsDriverLoaded());
    });
}

TEST(Unloading, WithoutCleanupNeitherHangsNorCrashes) {
    for (const bool bLetItStart : {false, true}) {
        InChild([&] {
            // Static, because the worker may still call the host after the lambda has returned and
            // the library object is gone.
            static CStandInHost s_host;
            const CDriverLibrary library;
            EXPECT_EQ(library.Provider()->Init(&s_host), 0);
            if (bLetItStart) SdlProbe().AwaitPass();
        });
    }
}

TEST(Unloading, ExitStopsTheWorkerUnlessItIsStuckAndStillAllowsCleanup) {
    for (const bool bStuck : {false, true}) {
        InChild([&] {
            static const CControllerSubsystem s_controllers;
            static const CVirtualPad s_pad;
            static std::atomic<bool> s_bStuck = bStuck;
            static struct : CStandInHost {
                // Blocks the announcing thread for as long as the flag is true, which is how the
                // worker gets stuck.
                void OnAnnounced(const Device_t&) override { s_bStuck.wait(true); }
            } s_host;
            static std::optional<CDriverLibrary> s_library;

            // The statics above were set up earlier, so exit destroys them after this handler has
            // used them.
            atexit([] {  // registered before the driver's own exit handler, so it runs after it
                if (!s_bStuck && SDL_WasInit(SDL_INIT_HAPTIC)) _exit(1);  // the worker runs on
                // The store must precede the notify: a woken waiter rechecks the value and would
                // sleep again on true.
                s_bStuck = false;
                s_bStuck.notify_all();
                s_library->Provider()->RunFrame();
                s_library->Provider()->Cleanup();
            });
            EXPECT_EQ(s_library.emplace().Provider()->Init(&s_host), 0);
            // Init does not wait for devices. Without this, exit could begin before the worker has
            // reached the announcement.
            EXPECT_TRUE(
                s_host.WaitUntil([](const Devices_t& devices) { return !devices.empty(); }));
        });
    }
}

}  // namespace
