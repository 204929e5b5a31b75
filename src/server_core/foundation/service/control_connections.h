#pragma once

// The control connections the service is reading at once. A connection
// enters once its peer's uid was admitted at accept; its bytes are read as
// they come, without blocking, and it leaves for evaluation once its request
// is whole, its peer closed or its time is up. The set is bounded, so no
// peer can make the service hold more than kMaxConnections descriptors, and
// a silent peer costs a slot for kReadBudget, never the service's loop.
//
// Threading: belongs to the service's single thread.

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace server {

class ControlConnections {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr auto kReadBudget = std::chrono::seconds(1);

    struct Connection {
        int fd = -1;  // owned: closed by whoever holds the record last
        ucred peer{};
        std::string buffer;
        Clock::time_point deadline;
    };

    ControlConnections() = default;
    ~ControlConnections();
    ControlConnections(const ControlConnections&) = delete;
    ControlConnections& operator=(const ControlConnections&) = delete;

    bool full() const { return connections_.size() >= kMaxConnections; }
    std::size_t size() const { return connections_.size(); }
    // Takes ownership of `fd`, which must be non-blocking.
    void add(int fd, const ucred& peer, Clock::time_point now);
    // One POLLIN entry per connection, in the order takeFinished expects.
    void appendPollEntries(std::vector<pollfd>& entries) const;
    // Milliseconds until the earliest deadline, at most `limitMs`.
    int waitLimitMs(int limitMs, Clock::time_point now) const;
    // Reads what the poll reported (`entries` as appended, after poll) and
    // hands over the connections that are done; the caller closes them.
    std::vector<Connection> takeFinished(const pollfd* entries, Clock::time_point now);
    void closeAll();

private:
    // True when the connection has read all it will.
    static bool readAvailable(Connection& connection);

    std::vector<Connection> connections_;
};

}  // namespace server
