#pragma once

// platform::SharedMemory: a fixed-size memory region shared by the processes
// of one effective user under a name derived from a source name
// ("/zrb-memory-<euid>-<sha256 hex of the source name>").
//
// Opening and closing are coordinated between processes with
// open-file-description record locks on the object: byte 0 is a gate held
// exclusively while a handle opens or closes, byte 1 is held shared by every
// attached handle. The first handle to attach while nobody else is attached
// creates and zero-fills the object; the last to detach removes the name.
//
// Threading: a handle has no lock of its own; one thread uses it at a time.
// The region's contents get no synchronisation from this class.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory {
public:
    SharedMemory();
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Closes what the handle had open, then opens or creates the object of
    // `sourceName` and maps `size` bytes shared and writable. Refuses an
    // empty, NUL-holding or malformed UTF-8 name and a size of 0 or less.
    bool open(std::string_view sourceName, int64_t size);
    // Detaches; removes the name when no other handle is attached.
    void close();

    void* data() const;
    std::size_t size() const;
    bool isOpen() const;
    // The object name computed by the last open (kept after close).
    std::string name() const;

    // The object name for the effective uid and a source name.
    static std::string objectName(std::string_view sourceName);

    // For a writer whose object name any local user could create first
    // (/dev/shm is writable by all): leaves the name to an object of this
    // user's own (its owner, no group or other bits, empty or `size` bytes)
    // and otherwise removes what holds it and creates the object anew,
    // exclusively, so open() then attaches to this user's object. `replaced`
    // tells whether a foreign object was removed. False when the name could
    // not be claimed (another user's object that this process may not remove).
    static bool claimName(std::string_view sourceName, int64_t size, bool& replaced);

private:
    struct State;
    bool attach(int64_t size);
    std::unique_ptr<State> state_;
};

}  // namespace platform
