#pragma once

// For tests: a program on a pseudo-terminal of 100x30, optionally as
// another user, whose output the test reads until a text shows. Killed
// (SIGHUP) and reaped when the object goes away.

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvo_test {

class PtyProgram {
public:
    PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::optional<uid_t> user = std::nullopt) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ != 0) return;
        if (user) {
            ::setgroups(0, nullptr);
            if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(126);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGHUP);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

    // Reads until `text` shows in what arrived since the last text found
    // (consuming up to it), or the time is up.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t at = seen_.find(text);
            if (at != std::string::npos) {
                seen_.erase(0, at + text.size());
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0 || !readSome(static_cast<int>(left))) return false;
        }
    }
    // Reads what has arrived by now (a bounded amount) and tells whether
    // `text` was among it, consuming up to it.
    bool sawNow(const std::string& text) {
        for (int i = 0; i < 16 && readSome(0); ++i) {
        }
        const std::size_t at = seen_.find(text);
        if (at == std::string::npos) return false;
        seen_.erase(0, at + text.size());
        return true;
    }
    // Throws away what has arrived by now (a bounded amount).
    void discardNow() {
        for (int i = 0; i < 16 && readSome(0); ++i) {
        }
        seen_.clear();
    }
    // Reads until the terminal has been quiet for `quiet`, keeping nothing.
    void drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(30)) {
        while (readSome(static_cast<int>(quiet.count()))) {
        }
        seen_.clear();
    }
    int descriptor() const { return master_; }
    // What arrived and was not consumed yet, for failure reports.
    const std::string& unread() const { return seen_; }

private:
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(n));
        if (seen_.size() > (1u << 20)) seen_.erase(0, seen_.size() - 4096);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
};

}  // namespace orvo_test
