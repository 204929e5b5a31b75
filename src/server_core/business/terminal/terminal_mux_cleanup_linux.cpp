#include "server_core/business/terminal/terminal_mux_cleanup_linux.h"

#include <signal.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/process_info.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log.h"

namespace host::business::terminal {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTag = "Server.Terminal";
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

std::optional<std::uint32_t> parsePid(const std::string& name) {
    std::uint32_t pid = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, error] = std::from_chars(name.data(), end, pid);
    if (name.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return pid;
}

// The program of a process; a program file replaced since it started reads
// with " (deleted)" behind it, which still counts as the same path.
std::optional<std::string> processExecutable(const fs::path& procEntry) {
    std::error_code error;
    std::string target = fs::read_symlink(procEntry / "exe", error).string();
    if (error) return std::nullopt;
    if (target.ends_with(kDeletedSuffix)) {
        target.resize(target.size() - kDeletedSuffix.size());
    }
    return target;
}

bool servesTerminalSocket(const fs::path& procEntry) {
    const std::optional<std::string> commandLine = readWholeFile(procEntry / "cmdline");
    if (!commandLine) return false;
    std::string_view rest = *commandLine;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        if (rest.substr(0, end).starts_with(kTerminalNamePrefix)) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

struct StaleCandidate {
    std::uint32_t pid = 0;
    uid_t uid = 0;
};

std::optional<StaleCandidate> staleMuxServer(const fs::directory_entry& entry, const std::string& mux,
                                             const std::string& ownCgroup) {
    const std::optional<std::uint32_t> pid = parsePid(entry.path().filename().string());
    if (!pid) return std::nullopt;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
    if (processExecutable(entry.path()) != mux) return std::nullopt;
    if (readWholeFile(entry.path() / "cgroup") != ownCgroup) return std::nullopt;
    if (!servesTerminalSocket(entry.path())) return std::nullopt;
    return StaleCandidate{*pid, st.st_uid};
}

bool isGone(std::uint32_t pid, std::uint64_t startTime, uid_t uid) {
    const std::optional<platform::ProcessStat> stat = platform::readProcessStat(pid, uid);
    return !stat || stat->startTime != startTime;
}

bool signalAndWait(std::uint32_t pid, std::uint64_t startTime, uid_t uid, int signal, std::chrono::milliseconds wait) {
    if (isGone(pid, startTime, uid)) return true;
    if (::kill(static_cast<pid_t>(pid), signal) != 0) return isGone(pid, startTime, uid);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);  // another user's process: no way to wait on it but to look again
        if (isGone(pid, startTime, uid)) return true;
    }
    return false;
}

}  // namespace

bool terminateProcessIdentity(std::uint32_t pid, std::uint64_t startTime, uid_t uid) {
    return signalAndWait(pid, startTime, uid, SIGTERM, 1000ms) || signalAndWait(pid, startTime, uid, SIGKILL, 500ms);
}

MuxCleanupCount cleanupStaleMuxProcesses(const fs::path& muxExecutable) {
    const std::optional<std::string> ownCgroup = readWholeFile("/proc/self/cgroup");
    if (muxExecutable.empty() || !ownCgroup || ownCgroup->empty()) {
        ORVO_LOG_WARN(kTag) << "terminal mux cleanup result=failed reason="
                            << (muxExecutable.empty() ? "mux_unavailable" : "cgroup_unavailable");
        return {};
    }
    MuxCleanupCount count;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::optional<StaleCandidate> candidate = staleMuxServer(*it, muxExecutable.string(), *ownCgroup);
        if (!candidate) continue;
        const std::optional<platform::ProcessStat> stat = platform::readProcessStat(candidate->pid, candidate->uid);
        if (!stat) continue;  // gone meanwhile
        ++count.found;
        if (!terminateProcessIdentity(candidate->pid, stat->startTime, candidate->uid)) ++count.left;
    }
    if (count.left == 0) {
        ORVO_LOG_INFO(kTag) << "terminal mux cleanup found=" << count.found << " left=" << count.left;
    } else {
        ORVO_LOG_WARN(kTag) << "terminal mux cleanup found=" << count.found << " left=" << count.left;
    }
    return count;
}

}  // namespace host::business::terminal
