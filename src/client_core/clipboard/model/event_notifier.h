#pragma once

// A wake-up descriptor (eventfd) that one thread signals and another polls
// and drains. Opened and closed by its owner while no other thread uses it;
// signal and drain may race each other from any threads.

#include <mutex>

namespace client_core::clipboard {

class EventNotifier {
public:
    EventNotifier() = default;
    ~EventNotifier() { close(); }
    EventNotifier(const EventNotifier&) = delete;
    EventNotifier& operator=(const EventNotifier&) = delete;

    // Replaces a descriptor still open; true when the new one is valid.
    bool open();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Adds one wake-up; true also when the counter is already at its maximum.
    bool signal();
    // Takes every pending wake-up; true also when none was pending.
    bool drain();

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace client_core::clipboard
