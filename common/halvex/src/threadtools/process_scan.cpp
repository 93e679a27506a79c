#include "process_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "ascii.h"

namespace halvex {
namespace {

constexpr size_t k_nMaxStatLength = 259;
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

// The parent's id from "ID (NAME) STATE PARENT ...".
std::optional<ProcessId_t> ParseParent(std::string_view stat, ProcessId_t id) {
    if (ParseId(TakeWord(&stat)) != id || !stat.starts_with('(')) return std::nullopt;

    // A process chooses its own name, newlines and brackets included; no later field has a ")".
    stat.remove_prefix(std::min(stat.rfind(')'), stat.size()));
    if (TakeWord(&stat) != ")") return std::nullopt;

    const std::string_view state = TakeWord(&stat);
    if (state.size() != 1 || !IsAsciiLetter(state[0])) return std::nullopt;
    return ParseId(TakeWord(&stat));
}

}  // namespace

CProcessScan::CProcessScan()
    : m_fdProc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_bFailed(m_fdProc < 0) {}

CProcessScan::~CProcessScan() {
    if (m_fdProc >= 0) close(m_fdProc);
}

std::optional<ProcessListEntry_t> CProcessScan::Next() {
    while (const char* pszName = m_bFailed ? nullptr : NextName()) {
        if (const auto process = ReadProcess(pszName)) return process;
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

std::optional<ProcessListEntry_t> CProcessScan::ReadProcess(const char* pszName) {
    const std::optional<ProcessId_t> id = ParseId(pszName);
    if (!id) return std::nullopt;

    char szPath[k_nMaxIdLength + sizeof "/stat"];
    stpcpy(stpcpy(szPath, pszName), "/stat");
    const int fd = openat(m_fdProc, szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;

    char stat[k_nMaxStatLength];
    const ssize_t nRead = TEMP_FAILURE_RETRY(read(fd, stat, sizeof stat));
    const bool bGone = nRead < 0 && errno == ESRCH;
    close(fd);
    if (bGone) return std::nullopt;

    const auto parentId = nRead > 0 ? ParseParent({stat, stat + nRead}, *id) : std::nullopt;
    m_bFailed = !parentId;
    if (!parentId) return std::nullopt;
    return ProcessListEntry_t{*id, *parentId};
}

}  // namespace halvex
