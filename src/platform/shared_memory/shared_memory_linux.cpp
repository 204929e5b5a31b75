/*
 * Implements the shared region with POSIX shared memory and fcntl byte locks. open() derives the
 * object name, opens the object, waits for the gate and checks that the name still leads to it;
 * attach() then sizes, marks and maps it before the gate is let go. close() takes the same gate,
 * so opening and closing exclude each other. claimName() takes no lock and is meant to run before
 * open().
 */
#include "platform/shared_memory/shared_memory_linux.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "utils/log/log_line.h"
#include "utils/string/digest.h"
#include "utils/string/string_utils.h"

namespace platform {

namespace {

constexpr const char* kTag = "Platform.Memory";
constexpr off_t kGateByte = 0;
constexpr off_t kAttachByte = 1;
constexpr int kOpenAttempts = 16;

// Locks or, with F_UNLCK, releases one byte, starting again after a signal. These locks belong to
// the open file, so two handles in one process exclude each other too, and a new lock replaces the
// handle's own on that byte. They need l_pid to be 0, which the {} ensures. Without wait, a byte
// held elsewhere gives false with EAGAIN or EACCES.
bool lockByte(int descriptor, short type, off_t offset, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    int result;
    do {
        result = fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool sameObject(int first, int second) {
    struct stat a {};
    struct stat b {};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name still names the object behind `descriptor`.
bool nameStillNames(const std::string& name, int descriptor) {
    // No O_CREAT, so a removed name stays removed. Closing this second descriptor leaves the
    // caller's gate held; classic per-process record locks would be dropped by it.
    const int again = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (again < 0) return false;
    const bool same = sameObject(descriptor, again);
    ::close(again);
    return same;
}

// A regular file of the effective uid without group or other bits, whose
// gate this handle now holds.
bool validateAndTakeGate(int descriptor) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        // fstat succeeded, so errno is set by hand for the caller's log line. Mode 0600 passes, as
        // 0600 & 077 is 0; 0640 leaves 040 and is refused.
        errno = EACCES;
        return false;
    }
    return lockByte(descriptor, F_WRLCK, kGateByte, true);
}

// Not an object this user made for a region of `size` bytes (an object
// being created is still empty).
bool foreignObject(int descriptor, int64_t size) {
    // With size 4096, an object of 0 or 4096 bytes passes and one of 8192 counts as foreign.
    struct stat info {};
    return fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
           (info.st_mode & 077) != 0 || (info.st_size != 0 && info.st_size != size);
}

// Where glibc keeps the POSIX shared-memory names.
constexpr const char* kShmFolder = "/dev/shm";

// Removes whatever holds `name`. shm_unlink cannot remove a directory (or
// a directory tree) that another user left at the name, so such an object
// is renamed out of the way under a hidden name of its own and removed
// there when it is empty. Its contents are never walked: a tree of another
// user is no safe place to delete files in as root.
bool removeForeignName(const std::string& name) {
    if (shm_unlink(name.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    const int folder = ::open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    std::random_device random;
    bool moved = false;
    for (int attempt = 0; attempt < 4 && !moved; ++attempt) {
        const std::string aside =
            ".zrb-moved-" + std::to_string(geteuid()) + "-" + std::to_string(random()) + std::to_string(random());
        // The + 1 skips the leading slash, as the name is relative to the folder here.
        // RENAME_NOREPLACE fails with EEXIST when the new name is taken, and the next round draws
        // another.
        moved = renameat2(folder, name.c_str() + 1, folder, aside.c_str(), RENAME_NOREPLACE) == 0;
        if (moved) {
            // This removes an empty directory only; one with contents stays under its new name,
            // and the wanted name is free either way.
            unlinkat(folder, aside.c_str(), AT_REMOVEDIR);
        } else if (errno == ENOENT) {
            moved = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    const int code = errno;
    ::close(folder);
    if (moved) {
        ORVO_LOG_WARN(kTag) << "shared_memory_claim result=moved_aside reason=directory";
    } else {
        errno = code;
    }
    return moved;
}

}  // namespace

bool SharedMemory::claimName(std::string_view sourceName, int64_t size, bool& replaced) {
    replaced = false;
    const std::string name = objectName(sourceName);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int created = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The new object stays empty; open() gives it its size on finding nobody attached.
        if (created >= 0) {
            ::close(created);
            return true;
        }
        if (errno != EEXIST) return false;
        // Looked at without O_CREAT: the kernel refuses that on another
        // user's file in a sticky folder (fs.protected_regular).
        const int existing = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        // The holder vanished between the two calls, so creation is tried again. Other failures,
        // such as a symbolic link refused by O_NOFOLLOW, count as foreign.
        if (existing < 0 && errno == ENOENT) continue;
        const bool foreign = existing < 0 || foreignObject(existing, size);
        if (existing >= 0) ::close(existing);
        if (!foreign) return true;
        if (!removeForeignName(name)) return false;
        replaced = true;
    }
    return false;
}

struct SharedMemory::State {
    int descriptor = -1;
    void* address = nullptr;
    std::size_t length = 0;
    std::string name;
};

SharedMemory::SharedMemory() : state_(std::make_unique<State>()) {}

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept : state_(std::move(other.state_)) {}

// Without the self-check, close() would detach the very region being kept. The moved-from handle
// is left without a state_, which the other methods test for and open() replaces.
SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this == &other) return *this;
    close();
    state_ = std::move(other.state_);
    return *this;
}

std::string SharedMemory::objectName(std::string_view sourceName) {
    return "/zrb-memory-" + std::to_string(geteuid()) + "-" + utils::string::sha256Hex(sourceName);
}

bool SharedMemory::open(std::string_view sourceName, int64_t size) {
    close();
    if (sourceName.empty() || sourceName.find('\0') != std::string_view::npos ||
        !utils::string::isValidUtf8(sourceName) || size <= 0) {
        return false;
    }
    state_ = std::make_unique<State>();
    state_->name = objectName(sourceName);

    int descriptor = -1;
    // Between shm_open and the gate, a last closer may unlink the name; the lock then sits on an
    // orphan that later openers cannot find. Such a candidate is closed and the name opened again,
    // up to 16 times in all.
    for (int attempt = 0; attempt < kOpenAttempts && descriptor < 0; ++attempt) {
        const int candidate = shm_open(state_->name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (candidate < 0) {
            ORVO_LOG_ERROR(kTag) << "shared_memory_open result=failed stage=open code=" << errno << " size=" << size;
            return false;
        }
        if (!validateAndTakeGate(candidate)) {
            const int code = errno;
            ::close(candidate);
            ORVO_LOG_ERROR(kTag) << "shared_memory_open result=failed stage=validate_or_lock code=" << code;
            return false;
        }
        if (nameStillNames(state_->name, candidate)) {
            descriptor = candidate;
        } else {
            ::close(candidate);
        }
    }
    if (descriptor < 0) {
        ORVO_LOG_ERROR(kTag) << "shared_memory_open result=failed reason=name_replaced";
        return false;
    }
    state_->descriptor = descriptor;
    if (!attach(size)) {
        // close() works here with the gate already held by this descriptor, and keeps the name if
        // others are attached.
        close();
        return false;
    }
    lockByte(state_->descriptor, F_UNLCK, kGateByte, false);
    return true;
}

// Steps after the gate is held: size a fresh object, attach, map.
bool SharedMemory::attach(int64_t size) {
    const int descriptor = state_->descriptor;
    // Getting byte 1 exclusively proves that no handle is attached. Cutting to 0 first drops
    // leftover contents, so growing to size yields zeros; setting an unchanged size would keep
    // them.
    if (lockByte(descriptor, F_WRLCK, kAttachByte, false)) {
        if (ftruncate(descriptor, 0) != 0 || ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
            ORVO_LOG_ERROR(kTag) << "shared_memory_open result=failed stage=resize code=" << errno << " size=" << size;
            return false;
        }
    } else if (errno != EAGAIN && errno != EACCES) {
        return false;
    }
    struct stat info {};
    // A larger object is accepted and its first size bytes are mapped; a smaller one is refused,
    // as touching pages past its end raises SIGBUS.
    if (fstat(descriptor, &info) != 0 || info.st_size < size) return false;
    // Turns this handle's exclusive lock into a shared one, or adds a shared one beside the
    // others, while the gate still keeps other openers and closers out.
    if (!lockByte(descriptor, F_RDLCK, kAttachByte, false)) return false;
    void* address = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        ORVO_LOG_ERROR(kTag) << "shared_memory_open result=failed stage=map_view code=" << errno << " size=" << size;
        return false;
    }
    state_->address = address;
    state_->length = static_cast<std::size_t>(size);
    return true;
}

void SharedMemory::close() {
    if (!state_) return;
    if (state_->address != nullptr) {
        munmap(state_->address, state_->length);
        state_->address = nullptr;
    }
    int& descriptor = state_->descriptor;
    if (descriptor >= 0) {
        // The last one attached removes the name, decided under the gate.
        if (lockByte(descriptor, F_WRLCK, kGateByte, true)) {
            lockByte(descriptor, F_UNLCK, kAttachByte, false);
            // Byte 1 can be had exclusively only when nobody else is attached. The name check then
            // keeps a newer object under the same name from being unlinked.
            if (lockByte(descriptor, F_WRLCK, kAttachByte, false) && nameStillNames(state_->name, descriptor) &&
                shm_unlink(state_->name.c_str()) != 0 && errno != ENOENT) {
                ORVO_LOG_WARN(kTag) << "shared_memory_close result=degraded stage=unlink code=" << errno;
            }
        }
        ::close(descriptor);
        descriptor = -1;
    }
    state_->length = 0;
}

void* SharedMemory::data() const { return state_ ? state_->address : nullptr; }

std::size_t SharedMemory::size() const { return state_ ? state_->length : 0; }

bool SharedMemory::isOpen() const { return state_ && state_->descriptor >= 0 && state_->address != nullptr; }

std::string SharedMemory::name() const { return state_ ? state_->name : std::string(); }

}  // namespace platform
