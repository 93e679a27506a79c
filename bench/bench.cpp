// Measures the driver and the library, each against a peer in the same run. A subject and its peer
// take turns, so that a machine that speeds up or slows down treats them alike.

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

#include "counting_new.h"
#include "halvex/log.h"
#include "halvex/strtools_public.h"
#include "halvex/threadtools/locks.h"
#include "stand_in_host.h"
#include "virtual_pad.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds_t = std::chrono::duration<double, std::nano>;

// ---- Measuring and reporting

void PrintRow(const char* pszWhat, const std::string& sFigure, const std::string& sGoal, bool bMet,
              const std::string& sDetail) {
    printf("%-38s %8s  %-8s %-4s  %s\n", pszWhat, sFigure.c_str(), sGoal.c_str(),
           bMet ? "ok" : "MISS", sDetail.c_str());
    fflush(stdout);
}

// Both functions return a time. The round with the median ratio is the one reported.
void Compare(const char* pszWhat, double flGoal, int nRounds, auto measureSubject,
             auto measurePeer) {
    struct Round_t {
        Nanoseconds_t subject, peer;
        double Ratio() const { return subject / peer; }
    };
    std::vector<Round_t> vecRounds(nRounds);
    for (Round_t& round : vecRounds) round = {measureSubject(), measurePeer()};
    std::sort(vecRounds.begin(), vecRounds.end(),
              [](const Round_t& a, const Round_t& b) { return a.Ratio() < b.Ratio(); });

    const Round_t& median = vecRounds[nRounds / 2];
    PrintRow(pszWhat, Format("%.2fx", median.Ratio()), Format("<= %gx", flGoal),
             median.Ratio() <= flGoal,
             Format("%.1f ns against %.1f ns", median.subject.count(), median.peer.count()));
}

void ReportCount(const char* pszWhat, long nCount, const std::string& sDetail) {
    PrintRow(pszWhat, std::to_string(nCount), "0", nCount <= 0, sDetail);
}

void KeepAlive(const auto& value) {
    asm volatile("" : : "r"(&value) : "memory");
}

void CompareCalls(const char* pszWhat, double flGoal, int nCalls, auto subject, auto peer) {
    const auto timePerCall = [nCalls](auto call) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < nCalls; ++i) call();
        return Nanoseconds_t(Clock::now() - start) / nCalls;
    };
    Compare(
        pszWhat, flGoal, 21, [&] { return timePerCall(subject); },
        [&] { return timePerCall(peer); });
}

// ---- The driver, and the least that any poller of SDL2 would do

// Hands the moment at which a button was seen to the thread that pressed it.
class CSighting {
public:
    void Report() {
        m_time = Clock::now();
        m_reported.release();
    }

    Clock::time_point Await() {
        if (!m_reported.try_acquire_for(30s)) throw std::runtime_error("a press was not seen");
        return m_time;
    }

private:
    Clock::time_point m_time;
    std::binary_semaphore m_reported{0};
};

class CDriverPoller final : public CStandInHost {
public:
    CDriverPoller() {
        if (m_library.Provider()->Init(this) != 0) throw std::runtime_error("Init failed");
    }
    ~CDriverPoller() override { m_library.Provider()->Cleanup(); }

    CSighting sighting;

private:
    void OnInput(const Device_t&, const Component_t& component) override {
        if (component.bBoolean) sighting.Report();
    }

    CDriverLibrary m_library;
};

class CBarePoller {
public:
    CSighting sighting;

private:
    void Poll(const std::stop_token& stop) {
        SDL_InitSubSystem(SDL_INIT_HAPTIC);
        SDL_GameController* pController = SDL_GameControllerOpen(SDL_NumJoysticks() - 1);
        while (!stop.stop_requested()) {
            for (SDL_Event event; SDL_PollEvent(&event);) {
                if (event.type == SDL_CONTROLLERBUTTONDOWN ||
                    event.type == SDL_CONTROLLERBUTTONUP) {
                    sighting.Report();
                }
            }
            SDL_GameControllerUpdate();
            std::this_thread::sleep_for(10ms);
        }
        SDL_GameControllerClose(pController);
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }

    std::jthread m_thread{[this](const std::stop_token& stop) { Poll(stop); }};
};

constexpr auto k_StartUpTime = 200ms;

// The mean time to the sighting, over presses spread evenly across the 10 ms between two passes.
Nanoseconds_t PressButtons(CVirtualPad* pPad, CSighting* pSighting) {
    constexpr int k_nPresses = 100;
    Nanoseconds_t total = {};
    Clock::time_point seen = Clock::now();
    for (int i = 0; i < k_nPresses; ++i) {
        std::this_thread::sleep_until(seen + i * 10'000us / k_nPresses);
        const Clock::time_point pressed = Clock::now();
        pPad->SetButton(SDL_CONTROLLER_BUTTON_A, i % 2 == 0);
        seen = pSighting->Await();
        total += seen - pressed;
    }
    return total / k_nPresses;
}

template <class Poller>
Nanoseconds_t MeanLatency() {
    CVirtualPad pad;
    Poller poller;
    std::this_thread::sleep_for(k_StartUpTime);
    return PressButtons(&pad, &poller.sighting);
}

template <class Poller>
Nanoseconds_t IdleCpuInOneSecond() {
    const CVirtualPad pad;
    const Poller poller;
    std::this_thread::sleep_for(k_StartUpTime);
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(1s);
    return Nanoseconds_t(1s) * (std::clock() - before) / CLOCKS_PER_SEC;
}

void MeasureMemory() {
    CDriverPoller driver;
    std::this_thread::sleep_for(k_StartUpTime);
    std::optional<CVirtualPad> pad;
    const auto replug = [&](int nTimes) {
        for (int i = 0; i < nTimes; ++i) {
            const int nPoses = pad ? driver.Devices().back().nPoses : 0;
            pad.emplace();
            if (!driver.WaitUntil([&](const Devices_t& d) {
                    return !d.empty() && d.back().bConnected && d.back().nPoses > nPoses;
                })) {
                throw std::runtime_error("a pad did not connect");
            }
        }
        std::this_thread::sleep_for(k_StartUpTime);
    };

    g_nAllocationsOffMainThread = 0;
    replug(10);
    const long nWhilePlugging = g_nAllocationsOffMainThread.exchange(0);
    pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, INT16_MAX);
    PressButtons(&*pad, &driver.sighting);
    std::this_thread::sleep_for(1s);
    ReportCount("allocations for input or when idle", g_nAllocationsOffMainThread,
                Format("against %ld for 10 replugs", nWhilePlugging));

    const long nBytesBefore = g_nLiveBytes;
    replug(990);
    const long nGrowth = g_nLiveBytes - nBytesBefore;
    ReportCount("bytes gained over 1,000 replugs", nGrowth, "since the first 10");
}

void MeasureDriver() {
    const CControllerSubsystem controllers;
    Compare("button press to host / bare loop", 1.05, 5, MeanLatency<CDriverPoller>,
            MeanLatency<CBarePoller>);
    Compare("idle CPU a second / bare loop", 1.1, 15, IdleCpuInOneSecond<CDriverPoller>,
            IdleCpuInOneSecond<CBarePoller>);
    MeasureMemory();
}

// ---- The library

void MeasureLog() {
    static constexpr char k_szFormat[] = "Set thread %p priority to: %d\n";
    char szText[4096];
    void* const pValue = &szText;
    CompareCalls(
        "Log, no sink / snprintf", 1.3, 100'000, [&] { Log(k_szFormat, pValue, 15); },
        [&] {
            snprintf(szText, sizeof szText, k_szFormat, pValue, 15);
            KeepAlive(szText);
        });
}

void MeasureLocks() {
    // glibc leaves out its atomic instructions while the process has only one thread.
    CThreadEvent done;
    const std::jthread bystander([&] { done.Wait(); });

    CThreadSpinLock spinLock;
    std::recursive_mutex recursiveMutex;
    CompareCalls(
        "CThreadSpinLock / recursive_mutex", 1.0, 500'000,
        [&] {
            spinLock.Lock(ThreadGetCurrentId());
            spinLock.Unlock();
        },
        [&] { const std::scoped_lock lock(recursiveMutex); });

    CThreadSpinRWLock spinRWLock;
    std::shared_mutex sharedMutex;
    CompareCalls(
        "CThreadSpinRWLock read / shared_mutex", 1.0, 500'000,
        [&] {
            spinRWLock.LockForRead();
            spinRWLock.UnlockRead();
        },
        [&] { const std::shared_lock lock(sharedMutex); });
    done.Set();
}

std::string Repeat(const std::string& sText, int nTimes) {
    std::string sResult;
    for (int i = 0; i < nTimes; ++i) sResult += sText;
    return sResult;
}

void MeasureText() {
    std::string sMixed = Repeat("The café's menu: борщ, 寿司 and crème brûlée for 5 € 😀. ", 200);
    std::u16string sConverted(sMixed.size(), u'\0');
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    CompareCalls(
        "UTF8to16 / iconv", 0.5, 200, [&] { KeepAlive(UTF8to16(sMixed)); },
        [&] {
            char* pchIn = sMixed.data();
            char* pchOut = reinterpret_cast<char*>(sConverted.data());
            size_t nIn = sMixed.size(), nOut = sConverted.size() * sizeof(char16_t);
            if (iconv(converter, &pchIn, &nIn, &pchOut, &nOut) != 0)
                throw std::runtime_error("iconv");
        });
    iconv_close(converter);

    const std::string sSmall = Repeat("one fish, two fish, ", 500), sLarge = Repeat(sSmall, 16);
    CompareCalls(
        "StringReplace, 16 times the input", 20, 10,
        [&] { KeepAlive(StringReplace(sLarge, "fish", "herring")); },
        [&] { KeepAlive(StringReplace(sSmall, "fish", "herring")); });
}

}  // namespace

int main() try {
    printf("%-38s %8s  %s\n", "", "measured", "goal");
    MeasureDriver();
    MeasureLog();
    MeasureLocks();
    MeasureText();
    return 0;
} catch (const std::exception& error) {
    fprintf(stderr, "gamepad_bench: %s\n", error.what());
    return 1;
}
