#include "peer_process.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace zodizazuvov::testing {

std::string buildProgram(const std::string& name) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    if (std::filesystem::exists(self.parent_path() / name)) return self.parent_path() / name;
    for (auto dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "bin" / name)) return dir / "bin" / name;
    }
    return name;
}

ChildLines::ChildLines(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
}

ChildLines::~ChildLines() { terminate(); }

void ChildLines::terminate() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (reader_.joinable()) reader_.join();
}

void ChildLines::readLoop(int fd) {
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            arrived_.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
}

void ChildLines::write(const std::string& line) {
    const std::string data = line + "\n";
    [[maybe_unused]] auto n = ::write(stdin_, data.data(), data.size());
}

std::optional<std::string> ChildLines::expect(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t i = cursor_; i < lines_.size(); ++i) {
            if (lines_[i].compare(0, prefix.size(), prefix) == 0) {
                found = lines_[i];
                cursor_ = i + 1;
                return true;
            }
        }
        return closed_;
    });
    return found;
}

bool ChildLines::quietFor(const std::string& prefix, std::chrono::milliseconds window) {
    std::unique_lock lock(mutex_);
    return !arrived_.wait_for(lock, window, [&] {
        for (std::size_t i = cursor_; i < lines_.size(); ++i) {
            if (lines_[i].compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    });
}

long ChildLines::request(const std::string& command, std::chrono::milliseconds timeout) {
    const std::string verb = command.substr(0, command.find(' '));
    const std::string prefix = "result " + verb + " ";
    write(command);
    std::unique_lock lock(mutex_);
    long value = -9999;
    arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t i = resultCursor_; i < lines_.size(); ++i) {
            if (lines_[i].compare(0, prefix.size(), prefix) == 0) {
                value = std::strtol(lines_[i].c_str() + prefix.size(), nullptr, 10);
                resultCursor_ = i + 1;
                return true;
            }
        }
        return closed_;
    });
    return value;
}

std::vector<std::string> ChildLines::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

RelayChild::RelayChild(std::uint16_t port)
    : child_({relayProgram(), "--listen", "127.0.0.1:" + std::to_string(port)}) {
    auto line = child_.expect("relay_listening port=", 10s);
    if (!line) throw std::runtime_error("relay did not start");
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(std::strlen("relay_listening port="))));
}

}  // namespace zodizazuvov::testing
