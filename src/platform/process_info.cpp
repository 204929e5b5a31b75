#include "platform/process_info.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string procPath(std::uint32_t pid, const char* leaf = nullptr) {
    std::string path = "/proc/" + std::to_string(pid);
    if (leaf) path += std::string("/") + leaf;
    return path;
}

}  // namespace

std::string getSystemLocale() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* text = std::getenv(name);
        if (text != nullptr && *text != '\0') {
            value = text;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return {};
    for (char& c : value) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return {};
        if (c == '_') c = '-';
    }
    return value;
}

std::optional<ProcessStat> parseProcessStatLine(const std::string& line) {
    // The command name may itself hold ")" or blanks; the fields follow the last ")".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    std::uint32_t parent = 0;
    if (!(fields >> state >> parent) || state == "Z") return std::nullopt;
    std::string skipped;
    for (int i = 0; i < 17; ++i)
        if (!(fields >> skipped)) return std::nullopt;
    std::uint64_t startTime = 0;
    if (!(fields >> startTime)) return std::nullopt;
    return ProcessStat{parent, startTime};
}

std::optional<ProcessStat> readProcessStat(std::uint32_t pid, uid_t uid) {
    if (pid == 0) return std::nullopt;
    struct stat info {};
    if (::stat(procPath(pid).c_str(), &info) != 0 || info.st_uid != uid) return std::nullopt;
    std::ifstream file(procPath(pid, "stat"));
    std::string line;
    if (!file || !std::getline(file, line) || line.empty()) return std::nullopt;
    return parseProcessStatLine(line);
}

std::optional<ProcessIdentity> findAncestorProcessByExecutable(std::uint32_t pid, const std::string& executablePath,
                                                               uid_t uid) {
    if (executablePath.empty() || pid < 2) return std::nullopt;
    for (int step = 0; step < 64; ++step) {
        std::optional<ProcessStat> stat = readProcessStat(pid, uid);
        if (!stat) return std::nullopt;
        std::error_code error;
        std::filesystem::path executable = std::filesystem::canonical(procPath(pid, "exe"), error);
        if (!error && executable.native() == executablePath) return ProcessIdentity{pid, stat->startTime};
        if (stat->parentPid < 2) return std::nullopt;
        pid = stat->parentPid;
    }
    return std::nullopt;
}

bool hasTerminalStdio(std::uint32_t pid) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(procPath(pid, "fd/0"), error);
    if (error || target.native().size() < 9 || target.native().compare(0, 9, "/dev/pts/") != 0) return false;
    struct stat input {}, output {};
    if (::stat(procPath(pid, "fd/0").c_str(), &input) != 0 || ::stat(procPath(pid, "fd/1").c_str(), &output) != 0)
        return false;
    return S_ISCHR(input.st_mode) && S_ISCHR(output.st_mode) && input.st_rdev == output.st_rdev;
}

}  // namespace platform
