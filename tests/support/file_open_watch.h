#pragma once

// Tells whether anything in this machine opened one file since the watch
// began (inotify IN_OPEN), without reading it: for tests that feed markup
// such as <img src=file://...> to a widget and check that the file was
// never loaded. Header only; one thread.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvo_test {

class FileOpenWatch {
public:
    explicit FileOpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileOpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    // True once an open of the file was reported (the reports so far are
    // taken; later opens count again).
    bool opened() {
        alignas(inotify_event) char buffer[4096];
        bool seen = false;
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) seen = true;
        return seen;
    }

private:
    int fd_ = -1;
};

}  // namespace orvo_test
