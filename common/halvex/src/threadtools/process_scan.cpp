#include "process_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "ascii.h"

namespace halvex {
namespace {

constexpr size_t k_nMaxStatLength = 1024;
constexpr int k_nFieldsBetweenParentAndMask = 27;
constexpr size_t k_nMaxIdLength = 10;

std::optional<ProcessId_t> ParseId(std::string_view text) {
    if (text.size() > k_nMaxIdLength || !std::ranges::all_of(text, IsAsciiDigit))
        return std::nullopt;
    ProcessId_t id = 0;
    if (std::from_chars(text.begin(), text.end(), id).ec != std::errc()) return std::nullopt;
    return id;
}

// Takes a word and the spaces behind it off the text. Empty if no space ends the word.
std::string_view TakeWord(std::string_view* pText) {
    const size_t nEnd = pText->find(' ');
    if (nEnd == std::string_view::npos) return {};
    const std::string_view word = pText->substr(0, nEnd);
    pText->remove_prefix(std::min(pText->find_first_not_of(' ', nEnd), pText->size()));
    return word;
}

struct Stat_t {
    char chState;
    ProcessId_t parentId;
    int32_t nBlockedSignals;  // a bit for each of the signals 1 to 31
};

// From "ID (NAME) STATE PARENT ... MASK ...".
std::optional<Stat_t> ParseStat(std::string_view stat, ProcessId_t id) {
    if (ParseId(TakeWord(&stat)) != id || !stat.starts_with('(')) return std::nullopt;

    // A process chooses its own name, newlines and brackets included; no later field has a ")".
    stat.remove_prefix(std::min(stat.rfind(')'), stat.size()));
    if (TakeWord(&stat) != ")") return std::nullopt;

    const std::string_view state = TakeWord(&stat);
    if (state.size() != 1 || !IsAsciiLetter(state[0])) return std::nullopt;
    const std::optional<ProcessId_t> parentId = ParseId(TakeWord(&stat));
    if (!parentId) return std::nullopt;

    for (int i = 0; i < k_nFieldsBetweenParentAndMask; ++i) TakeWord(&stat);
    return Stat_t{state[0], *parentId, ParseId(TakeWord(&stat)).value_or(0)};
}

// Nothing if the process has gone or is hidden, nor on a failure, which sets *pbFailed.
std::optional<Stat_t> ReadStat(ProcessId_t id, bool* pbFailed) {
    char szPath[sizeof "/proc//stat" + k_nMaxIdLength];
    char* pchId = stpcpy(szPath, "/proc/");
    stpcpy(std::to_chars(pchId, pchId + k_nMaxIdLength, id).ptr, "/stat");
    const int fd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;

    char text[k_nMaxStatLength];
    const ssize_t nRead = TEMP_FAILURE_RETRY(read(fd, text, sizeof text));
    const bool bGone = nRead < 0 && errno == ESRCH;
    close(fd);
    if (bGone) return std::nullopt;

    const auto stat = nRead > 0 ? ParseStat({text, text + nRead}, id) : std::nullopt;
    *pbFailed = !stat;
    return stat;
}

}  // namespace

bool IsProcOfThisNamespace() {
    char self[k_nMaxIdLength];
    const ssize_t nLength = readlink("/proc/self", self, sizeof self);
    return nLength > 0 && ParseId({self, self + nLength}) == getpid();
}

bool HasStoppedOrEnded(ProcessId_t id) {
    bool bFailed = false;
    const std::optional<Stat_t> stat = ReadStat(id, &bFailed);
    return !stat || strchr("TtZX", stat->chState);  // stopped, stopped by a tracer, zombie, dead
}

bool BlocksSigterm(ProcessId_t id) {
    bool bFailed = false;
    const std::optional<Stat_t> stat = ReadStat(id, &bFailed);
    return stat && (stat->nBlockedSignals & 1 << (SIGTERM - 1));
}

CProcessScan::CProcessScan()
    : m_fdProc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_bFailed(m_fdProc < 0) {}

CProcessScan::~CProcessScan() {
    if (m_fdProc >= 0) close(m_fdProc);
}

std::optional<ProcessListEntry_t> CProcessScan::Next() {
    while (const char* pszName = m_bFailed ? nullptr : NextName()) {
        const std::optional<ProcessId_t> id = ParseId(pszName);
        if (!id) continue;
        if (const auto stat = ReadStat(*id, &m_bFailed)) return {{*id, stat->parentId}};
    }
    return std::nullopt;
}

const char* CProcessScan::NextName() {
    if (m_nConsumed == m_nFilled) {
        const ssize_t nRead = getdents64(m_fdProc, m_records, sizeof m_records);
        m_bFailed = nRead < 0;
        if (nRead <= 0) return nullptr;
        m_nFilled = nRead;
        m_nConsumed = 0;
    }
    const char* pchRecord = m_records + m_nConsumed;
    decltype(dirent64::d_reclen) nLength;
    memcpy(&nLength, pchRecord + offsetof(dirent64, d_reclen), sizeof nLength);
    m_nConsumed += nLength;
    return pchRecord + offsetof(dirent64, d_name);
}

}  // namespace halvex
