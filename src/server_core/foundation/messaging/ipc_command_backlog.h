#pragma once

// The bytes of received GUI commands that wait for the main loop. The IPC
// library reads each client on a thread of its own and hands every command
// over as soon as it is read, so while the main loop is busy a client that
// sends faster than it is served would grow the server without limit. A
// reader whose command would take the waiting bytes past the bound waits
// until the main loop has handled enough of them (a command alone always
// fits): the client is then held back by its socket, and nothing it sent is
// lost.
//
// Threading: any thread. reserve blocks its caller, so only the IPC
// library's reader threads call it, never the main loop. close lets every
// waiting reader go at once, before the server is stopped and joins them.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace host {

class IpcCommandBacklog : public std::enable_shared_from_this<IpcCommandBacklog> {
public:
    explicit IpcCommandBacklog(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // Waits until `bytes` more fit (or the backlog is closed) and counts
    // them; the ticket gives them back when it is destroyed, whether the
    // command was handled or dropped. Null while closed: nothing is counted.
    std::shared_ptr<void> reserve(std::size_t bytes);
    void open();
    void close();

private:
    void giveBack(std::size_t bytes);

    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::size_t waitingBytes_ = 0;
    bool closed_ = false;
};

}  // namespace host
