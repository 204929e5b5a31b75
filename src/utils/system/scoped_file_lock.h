#pragma once

#include <filesystem>
#include <memory>

namespace utils {

// An advisory flock() lock on one file, held from a successful lock() until
// the object is destroyed (closing the descriptor releases it).
//
// openMode: 0 read-only; 1 read-write; 2 read-write, creating the file with
// 0666 and missing directories with 0777; 3 as 2 but the file with 0600
// (all less the creation mask). Other values behave as 0.
//
// In a read-write mode the lock always refers to the file the path names:
// when a writer replaced the file by a rename while this call waited, it
// reopens the new file and locks that.
//
// One object belongs to one thread. Two objects on the same file exclude
// each other even inside one process, so a thread must not lock a file it
// already holds through another object (it would wait for ever).
class ScopedFileLock {
public:
    ScopedFileLock(std::filesystem::path path, int exclusive, int openMode);
    ~ScopedFileLock();
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;
    ScopedFileLock(ScopedFileLock&&) noexcept;
    ScopedFileLock& operator=(ScopedFileLock&&) noexcept;

    // Opens (or creates) the file and waits for the lock. True at once when
    // this object already holds it; a false result may be retried.
    bool lock();
    bool isLocked() const;
    // The locked file, and the directory that contains it; -1 when unlocked.
    int fd() const;
    int directoryFd() const;

private:
    struct Descriptors;

    std::filesystem::path path_;
    int exclusive_ = 0;
    int openMode_ = 0;
    std::unique_ptr<Descriptors> descriptors_;
};

}  // namespace utils
