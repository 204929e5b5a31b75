#pragma once

// The root server and watch daemon keep their instance locks in
// "/tmp/orvo-runtime-0" (the desktop user's runtime folder is not theirs).
// Tests that start them as root run side by side and share that folder:
// each holds a RootRuntimeFolder for its whole run (a shared lock on a file
// in /run/lock), and the last one out removes the folder when the first one
// in found none there. Declare it as a fixture's first member, so that it
// goes after everything the test started.
//
// Coming in and going out pass one at a time through a second, briefly held
// lock: a test coming in while the last one out was still removing the
// folder would otherwise find it there, mark nothing, and leave the folder
// its own programs made again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace orvo_test {

class RootRuntimeFolder {
public:
    RootRuntimeFolder() {
        const Passage passage;
        fd_ = ::open(kLockFile, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && !std::filesystem::exists(kFolder)) std::ofstream{kMadeMarker};
        ::flock(fd_, LOCK_SH);
    }
    ~RootRuntimeFolder() {
        if (fd_ < 0) return;
        const Passage passage;
        std::error_code ignored;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && std::filesystem::exists(kMadeMarker)) {
            std::filesystem::remove_all(kFolder, ignored);
            std::filesystem::remove(kMadeMarker, ignored);
        }
        ::close(fd_);
    }
    RootRuntimeFolder(const RootRuntimeFolder&) = delete;
    RootRuntimeFolder& operator=(const RootRuntimeFolder&) = delete;

private:
    // The gate: held from the first look at the holders until the own
    // lock is set or given up.
    class Passage {
    public:
        Passage() : fd_(::open(kGateFile, O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
            if (fd_ >= 0) ::flock(fd_, LOCK_EX);
        }
        ~Passage() {
            if (fd_ >= 0) ::close(fd_);
        }
        Passage(const Passage&) = delete;
        Passage& operator=(const Passage&) = delete;

    private:
        int fd_;
    };

    static constexpr const char* kFolder = "/tmp/orvo-runtime-0";
    static constexpr const char* kGateFile = "/run/lock/orvo-test-root-runtime.gate";
    static constexpr const char* kLockFile = "/run/lock/orvo-test-root-runtime";
    static constexpr const char* kMadeMarker = "/run/lock/orvo-test-root-runtime.made";
    int fd_ = -1;
};

}  // namespace orvo_test
