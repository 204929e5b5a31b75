/*
 * Asks the GNOME settings tool for the background address and turns the answer into a checked
 * path. The desktop is tested first, so on another desktop no process is started. runTool then
 * spawns the tool with a pipe as its output, readOutput collects the text, parseWallpaperUri
 * decodes it and validateWallpaperPath checks the file. The first failure ends the call and
 * reaches the caller as an errno code. openWallpaperFile checks the kind of file again on the open
 * descriptor, because the file can change after its path was checked.
 */
#include "platform/desktop_background/desktop_background_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>

#include "platform/process_launch/spawn_process_linux.h"

namespace platform {
namespace {

constexpr char kTool[] = "/usr/bin/gsettings";
constexpr std::chrono::milliseconds kToolBudget{2000};
constexpr std::size_t kReadChunk = 512;
// Bounds the whole answer, its newline included: 4096 bytes pass and 4097 give EOVERFLOW.
constexpr std::size_t kMaxOutput = 4096;

std::error_code errnoCode(int value) { return {value, std::generic_category()}; }

std::string trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// One matching variable is enough: with XDG_CURRENT_DESKTOP=KDE and DESKTOP_SESSION=gnome the
// answer is true. Within one name the first entry counts and later duplicates are ignored. The
// text is lowered and searched for a part, so "ubuntu:GNOME" matches.
bool isGnomeFamily(const UserProcessContext& user) {
    for (const char* key : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GDMSESSION"}) {
        const std::string prefix = std::string(key) + "=";
        std::string value;
        for (const std::string& entry : user.environment) {
            if (entry.rfind(prefix, 0) == 0) {
                value = entry.substr(prefix.size());
                break;
            }
        }
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value.find("gnome") != std::string::npos || value.find("mutter") != std::string::npos) return true;
    }
    return false;
}

// Reads the child's output until end of file within the tool budget.
std::error_code readOutput(int descriptor, std::string& output) {
    // The deadline is fixed once, before the loop, so a tool that sends a few bytes at a time
    // cannot stretch the budget.
    const auto deadline = std::chrono::steady_clock::now() + kToolBudget;
    std::array<char, kReadChunk> buffer;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 1) return errnoCode(ETIMEDOUT);
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errnoCode(errno);
        }
        if (ready == 0) return errnoCode(ETIMEDOUT);
        // poll also returns when the writer has closed its end; read then gives 0, which is the
        // normal end of the answer.
        const ssize_t n = ::read(descriptor, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoCode(errno);
        }
        if (n == 0) return {};
        if (output.size() + static_cast<std::size_t>(n) > kMaxOutput) return errnoCode(EOVERFLOW);
        output.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::error_code runTool(const std::string& tool, const std::string& key, const UserProcessContext& user,
                        std::string& output) {
    // The parent has to close its own copy of the write end after the spawn. While that copy is
    // open the pipe has a writer, and readOutput would run into its timeout instead of seeing the
    // end of file.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return errnoCode(errno);
    const DescriptorPair descriptors[] = {{pipeEnds[1], 1}};
    std::error_code error;
    const int pid = spawnProcess(tool, {"get", "org.gnome.desktop.background", key}, user.environment, user, "/",
                                 descriptors, error, true);
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return error ? error : errnoCode(ECHILD);
    }
    error = readOutput(pipeEnds[0], output);
    ::close(pipeEnds[0]);
    // A tool that ran out of time may still be running, and the waitpid below would wait for it.
    // Killing it first lets the child be reaped, so no zombie is left.
    if (error == errnoCode(ETIMEDOUT)) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The read error goes before the exit status: a tool killed for its timeout reports ETIMEDOUT,
    // not the EIO its signal would give.
    if (error) return error;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return errnoCode(EIO);
    return {};
}

bool isEmptyAnswer(const std::string& output) {
    const std::string trimmed = trim(output);
    if (trimmed.empty()) return true;
    // The size test keeps a lone quote from being taken as both the opening and the closing one,
    // and keeps size() - 2 from wrapping around.
    return trimmed.size() >= 2 && trimmed.front() == '\'' && trimmed.back() == '\'' &&
           trim(trimmed.substr(1, trimmed.size() - 2)).empty();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool validateWallpaperPath(const std::filesystem::path& path, const UserProcessContext& user, std::error_code& error) {
    if (!path.has_root_directory()) {
        error = errnoCode(EINVAL);
        return false;
    }
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link is no regular file and ends in EACCES. It
    // runs with the caller's identity; whether the desktop user may read the file is settled by
    // the open below.
    if (::lstat(path.c_str(), &info) != 0) {
        error = errnoCode(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = errnoCode(EACCES);
        return false;
    }
    bool readable = false;
    try {
        runUserThread(user, [&] {
            const int fd = openWallpaperFile(path);
            readable = fd >= 0;
            if (readable) ::close(fd);
        });
    } catch (const std::system_error& failure) {
        error = failure.code();
        return false;
    }
    if (!readable) {
        error = errnoCode(EACCES);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> parseWallpaperUri(const std::string& output) {
    std::string text = trim(output);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = trim(text.substr(1, text.size() - 2));
    if (text.size() <= 7 || text.compare(0, 7, "file://") != 0 || text[7] != '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 7; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            decoded += c;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // "%00" is refused like a raw NUL, because system calls would take the path as ending
        // there.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    std::filesystem::path path(decoded);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> readLinuxWallpaperPathWithTool(const std::string& tool,
                                                                    const UserProcessContext& user,
                                                                    std::error_code& error) {
    error.clear();
    if (!isGnomeFamily(user)) {
        error = errnoCode(EOPNOTSUPP);
        return std::nullopt;
    }
    std::string output;
    if ((error = runTool(tool, "picture-uri", user, output))) return std::nullopt;
    if (isEmptyAnswer(output)) {
        // readOutput appends, so the first answer has to go, or "''" would stand in front of the
        // second one and spoil its parsing.
        output.clear();
        if ((error = runTool(tool, "picture-uri-dark", user, output))) return std::nullopt;
    }
    std::optional<std::filesystem::path> path = parseWallpaperUri(output);
    if (!path) {
        error = errnoCode(EINVAL);
        return std::nullopt;
    }
    if (!validateWallpaperPath(*path, user, error)) return std::nullopt;
    error.clear();
    return path;
}

int openWallpaperFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // The check uses the open descriptor, not the path, so it describes the very file that is
    // returned. errno is set after the close, which could change it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::optional<std::filesystem::path> readLinuxWallpaperPath(const UserProcessContext& user, std::error_code& error) {
    return readLinuxWallpaperPathWithTool(kTool, user, error);
}

}  // namespace platform
