// The driver under a host that uses none of its declarations: tables of function pointers, byte
// offsets and plain numbers. A slot that the driver has no business calling is null.

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <optional>
#include <sstream>

#include "driver_fixture.h"

using namespace std::string_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

using Pose_t = std::array<char, 280>;

// Calls a virtual operation by its number: the object's first word points to its table, and the
// object itself goes in as the first argument. The function type is deduced from the arguments as
// passed, so a caller must spell the exact width, as in uint32_t{7}.
template <class Result = void>
Result CallSlot(void* pObject, int nSlot, auto... arguments) {
    void* pFunction = (*static_cast<void***>(pObject))[nSlot];
    return reinterpret_cast<Result (*)(void*, decltype(arguments)...)>(pFunction)(pObject,
                                                                                  arguments...);
}

template <class T>
T Peek(const char* pchRecord, size_t nOffset) {
    T value;
    memcpy(&value, pchRecord + nOffset, sizeof value);
    return value;
}

// Copies bytes because a field may be misaligned for its type, such as the 8-byte handle at offset
// 20 of an event.
template <class T>
void Poke(char* pchRecord, size_t nOffset, T value) {
    memcpy(pchRecord + nOffset, &value, sizeof value);
}

// Every byte not set here is zero, so a comparison covers the pose's reserved bytes too.
std::string PoseBytes(bool bConnected) {
    std::string sPose(280, '\0');
    Poke(sPose.data(), 8, 1.0);
    Poke(sPose.data(), 64, 1.0);
    Poke(sPose.data(), 272, int32_t{200});
    Poke(sPose.data(), 279, bConnected);
    return sPose;
}

// What the host keeps. The worker records calls; the test takes them.
std::mutex g_mutex;
std::vector<std::string> g_vecCalls;
// Set on the worker thread during the announcement and read by the test thread, hence atomic.
std::atomic<void*> g_pDevice;
// Handles count up from 1 in the order of creation, so the numbers in the test follow from the
// activation list: button B is 2, the left stick's y is 14 and the haptic output, made last, is
// 22.
uint64_t g_ulLastHandle;
// Needs no lock: Poll runs inside RunFrame, which the test calls on its own thread. Types are
// taken from the back.
std::vector<uint32_t> g_vecEventTypes;

// Joins the fields with spaces and drops the last one. Fields passed as std::string keep their
// embedded zero bytes, which the expected property values and poses rely on.
void Record(const auto&... fields) {
    std::ostringstream call;
    ((call << fields << ' '), ...);
    const std::scoped_lock lock(g_mutex);
    g_vecCalls.push_back(call.str());
    g_vecCalls.back().pop_back();
}

// Leaves the list empty, so each expectation sees only what was recorded since the previous take.
std::vector<std::string> TakeCalls() {
    SdlProbe().AwaitPass();
    const std::scoped_lock lock(g_mutex);
    return std::exchange(g_vecCalls, {});
}

bool Announce(void*, const char* pszSerial, int32_t nClass, void* pDevice) {
    Record("announce", pszSerial, nClass);
    g_pDevice = pDevice;
    // Activates the device before the announcement returns, as a host may. Activate takes
    // s_ProviderLock, so a driver that announced with the lock held would deadlock here. Index 7
    // leads to container 700, which Write and Make check.
    EXPECT_EQ(CallSlot<int32_t>(pDevice, 0, uint32_t{7}), 0);
    return true;
}

void UpdatePose(void*, uint32_t unIndex, const char* pchPose, uint32_t unSize) {
    Record("pose", unIndex, std::string(pchPose, unSize));
}

bool Poll(void*, char* pchEvent, uint32_t unSize) {
    EXPECT_EQ(unSize, 60u);
    if (g_vecEventTypes.empty()) return false;
    // Fills the reserved bytes with a non-zero pattern, so that a driver reading a wrong offset
    // gets a wrong value instead of a harmless zero.
    memset(pchEvent, 0xAB, 60);
    Poke(pchEvent, 0, g_vecEventTypes.back());
    Poke(pchEvent, 20, uint64_t{22});
    Poke(pchEvent, 28, 0.25f);
    Poke(pchEvent, 36, 0.5f);
    g_vecEventTypes.pop_back();
    return true;
}

// Copies the value at once, since its pointer is valid during the call only. The size counts a
// string's terminator, so recorded strings end in a zero byte, while the int32 value 3 appears as
// the four bytes 3, 0, 0, 0.
void Write(void*, uint64_t ulContainer, const char* pchEntry, uint32_t unCount) {
    EXPECT_EQ(ulContainer, 700u);
    EXPECT_EQ(unCount, 1u);
    EXPECT_EQ(Peek<int32_t>(pchEntry, 4), 0);
    Record(Peek<int32_t>(pchEntry, 0), Peek<uint32_t>(pchEntry, 28),
           std::string(Peek<const char*>(pchEntry, 16), Peek<uint32_t>(pchEntry, 24)));
}

uint64_t Container(void*, uint32_t unIndex) {
    return uint64_t{unIndex} * 100;
}

template <char chKind, class... Options>
int32_t Make(void*, uint64_t ulContainer, const char* pszPath, uint64_t* pHandle,
             Options... options) {
    EXPECT_EQ(ulContainer, 700u);
    // The driver must pass in a handle that already holds k_ulNoComponent.
    EXPECT_EQ(*pHandle, 0u);
    *pHandle = ++g_ulLastHandle;
    Record(chKind, pszPath, options...);
    return 0;
}

template <class Value>
void Set(void*, uint64_t ulHandle, Value value, double flTimeOffset) {
    Record("set", ulHandle, value, flTimeOffset);
}

void LogLine(void*, const char* pszText) {
    Record("log", pszText);
}

// Imitates a C++ object with virtual operations: its first member points to a table of functions.
// An instance must not be copied, since the copy's pTable would still point into the original.
struct Object_t {
    // Slots without a function are null, so calling one crashes the test.
    explicit Object_t(auto... functions) : slots{reinterpret_cast<void*>(+functions)...} {}

    void** pTable = slots;
    void* slots[6];
};

// The objects are static because the driver caches the returned pointers and uses them long after
// this call. Each request is recorded, so a second fetch of a cached interface would show up in
// the test.
void* GetInterface(void*, const char* pszVersion, int32_t*) {
    // A typed null, because the unary plus in Object_t's constructor does not accept nullptr
    // itself.
    constexpr void (*pfnNone)() = nullptr;
    static Object_t s_unused;
    static Object_t s_server(Announce, UpdatePose, pfnNone, pfnNone, pfnNone, Poll);
    static Object_t s_properties(pfnNone, Write, pfnNone, Container);
    static Object_t s_input(Make<'B'>, Set<bool>, &Make<'S', int32_t, int32_t>, Set<float>,
                            Make<'H'>);
    static Object_t s_log(LogLine);

    Record(pszVersion);
    if (pszVersion == "IVRServerDriverHost_006"s) return &s_server;
    if (pszVersion == "IVRProperties_001"s) return &s_properties;
    if (pszVersion == "IVRDriverInput_004"s) return &s_input;
    if (pszVersion == "IVRDriverLog_001"s) return &s_log;
    return &s_unused;
}

class Abi : public CSdlFixture {
protected:
    ~Abi() override { dlclose(m_pLibrary); }

    void* Factory(const char* pszName, int32_t* pnCode) const {
        void* pSymbol = dlsym(m_pLibrary, "HmdDriverFactory");
        return reinterpret_cast<void* (*)(const char*, int32_t*)>(pSymbol)(pszName, pnCode);
    }

    // Must stay declared before m_pProvider, whose initializer already looks up the factory in
    // this library.
    void* const m_pLibrary = dlopen(GAMEPAD_DRIVER_PATH, RTLD_NOW);
    void* const m_pProvider = Factory("IServerTrackedDeviceProvider_004", nullptr);
};

TEST_F(Abi, TheFactoryKnowsOneExactName) {
    int32_t nCode = -1;
    ASSERT_NE(m_pProvider, nullptr);
    EXPECT_EQ(Factory("IServerTrackedDeviceProvider_004", &nCode), m_pProvider);
    // Success leaves the return code alone, so the -1 survives.
    EXPECT_EQ(nCode, -1);

    // An older version, a prefix, a longer name and null: a comparison that stopped early would
    // accept one of the middle two.
    for (const char* pszName : std::initializer_list<const char*>{
             "IServerTrackedDeviceProvider_003", "IServerTrackedDeviceProvider_00",
             "IServerTrackedDeviceProvider_0044", nullptr}) {
        nCode = -1;
        EXPECT_EQ(Factory(pszName, &nCode), nullptr);
        EXPECT_EQ(nCode, 105);
        EXPECT_EQ(Factory(pszName, nullptr), nullptr);
    }
}

TEST_F(Abi, TheProviderAnswersBeforeInit) {
    std::string sVersions;
    for (auto* ppsz = CallSlot<const char* const*>(m_pProvider, 2); *ppsz; ++ppsz) {
        sVersions += *ppsz + " "s;
    }
    EXPECT_EQ(sVersions,
              "IVRSettings_003 ITrackedDeviceServerDriver_005 IVRDisplayComponent_003 "
              "IVRDriverDirectModeComponent_009 IVRCameraComponent_003 "
              "IServerTrackedDeviceProvider_004 IVRWatchdogProvider_001 IVRVirtualDisplay_002 "
              "IVRDriverManager_001 IVRResources_001 IVRCompositorPluginProvider_001 "
              "IVRIPCResourceManagerClient_003 ");
    EXPECT_FALSE(CallSlot<bool>(m_pProvider, 4));
    // Standby in and out, RunFrame and Cleanup. In a freshly loaded library RunFrame finds no
    // context and returns, and Cleanup has no worker to join.
    for (const int nSlot : {5, 6, 3, 1}) CallSlot(m_pProvider, nSlot);
}

TEST_F(Abi, APadsWholeLife) {
    g_ulLastHandle = 0;
    // The driver keeps a pointer to this local object, so Cleanup must stop the worker before the
    // test returns.
    Object_t context(GetInterface);
    ASSERT_EQ(CallSlot<int32_t>(m_pProvider, 0, &context), 0);
    // Init asks for the log interface twice, but the second request is served from the cache and
    // leaves no record.
    EXPECT_THAT(TakeCalls(),
                ElementsAre("IVRServerDriverHost_006", "IVRSettings_003", "IVRProperties_001",
                            "IVRDriverLog_001", "IVRDriverManager_001", "IVRResources_001"));

    // Optional, so that the test can unplug the pad midway by destroying it.
    std::optional<CVirtualPad> pad("Pad");
    const std::vector<std::string> vecActivation = {
        "announce " + pad->Serial() + " 2",
        "1001 5 Pad\0"s,
        "5001 5 {gamepad}/icons/gamepad_status_off.png\0"s,
        "5002 5 {gamepad}/icons/gamepad_status_searching.gif\0"s,
        "5003 5 {gamepad}/icons/gamepad_status_searching_alert.gif\0"s,
        "5004 5 {gamepad}/icons/gamepad_status_ready.png\0"s,
        "5005 5 {gamepad}/icons/gamepad_status_ready_alert.png\0"s,
        "5006 5 {gamepad}/icons/gamepad_status_error.png\0"s,
        "5007 5 {gamepad}/icons/gamepad_status_standby.png\0"s,
        "5008 5 {gamepad}/icons/gamepad_status_ready_low.png\0"s,
        "1038 4 \1"s,
        "3007 2 \3\0\0\0"s,
        "1037 5 {gamepad}/input/gamepad_profile.json\0"s,
        "IVRDriverInput_004",
        "B /input/a/click",
        "B /input/b/click",
        "B /input/x/click",
        "B /input/y/click",
        "B /input/back/click",
        "B /input/guide/click",
        "B /input/start/click",
        "B /input/dpad_up/click",
        "B /input/dpad_down/click",
        "B /input/dpad_left/click",
        "B /input/dpad_right/click",
        "B /input/joystick_left/click",
        "S /input/joystick_left/x 0 1",
        "S /input/joystick_left/y 0 1",
        "B /input/joystick_right/click",
        "S /input/joystick_right/x 0 1",
        "S /input/joystick_right/y 0 1",
        "S /input/trigger_left/value 0 1",
        "S /input/trigger_right/value 0 1",
        "B /input/shoulder_left/click",
        "B /input/shoulder_right/click",
        "H /output/haptic",
        "pose 7 " + PoseBytes(true),
    };
    // The order is part of the check: properties first, then components, and the first pose only
    // after the activation.
    EXPECT_THAT(TakeCalls(), ElementsAreArray(vecActivation));

    pad->SetButton(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_THAT(TakeCalls(), ElementsAre("set 2 1 0"));
    // The y axis changes sign on its way to the host: 32767 in SDL2 arrives as -1.
    pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_THAT(TakeCalls(), testing::Contains("set 14 -1 0"));

    // Delivered as 0, 1701, 1700, 1699. Only 1700 may rumble, and the others must not end the
    // polling loop. Its 0.25 seconds become 250 milliseconds.
    g_vecEventTypes = {1699, 1700, 1701, 0};
    CallSlot(m_pProvider, 3);
    EXPECT_THAT(g_vecEventTypes, testing::IsEmpty());
    EXPECT_THAT(SdlProbe().TakeRumbleCalls(), ElementsAre("stop Pad", "play Pad 0.5 250"));

    // With size 0 the first byte must stay untouched; with size 1 the second becomes the
    // terminator, which leaves "#".
    char szResponse[] = "##";
    CallSlot(g_pDevice, 2);
    EXPECT_EQ(CallSlot<void*>(g_pDevice, 3, "IVRDisplayComponent_003"), nullptr);
    CallSlot(g_pDevice, 4, "request", &szResponse[0], uint32_t{0});
    CallSlot(g_pDevice, 4, "request", &szResponse[1], uint32_t{1});
    EXPECT_STREQ(szResponse, "#");
    EXPECT_THAT(CallSlot<Pose_t>(g_pDevice, 5), ElementsAreArray(PoseBytes(true)));

    pad.reset();
    EXPECT_THAT(TakeCalls(), testing::Contains("pose 7 " + PoseBytes(false)));

    // After Deactivate the old device must send no more poses, and the skipped pad must not be
    // announced, so the log line is the only call expected.
    CallSlot(g_pDevice, 1);
    pad.emplace("Skipped", GAMEPAD_SKIPPED_VENDOR_ID);
    EXPECT_THAT(TakeCalls(),
                ElementsAre("log Skipping controller 0 because it has the Tobrin VID\n"));
    // Joins the worker and drops the library's reference to itself, so that the fixture's dlclose
    // can release the last one.
    CallSlot(m_pProvider, 1);
}

}  // namespace
