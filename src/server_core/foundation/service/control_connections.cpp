#include "server_core/foundation/service/control_connections.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "server_core/foundation/service/control_request.h"

namespace server {

ControlConnections::~ControlConnections() { closeAll(); }

void ControlConnections::add(int fd, const ucred& peer, Clock::time_point now) {
    connections_.push_back({fd, peer, {}, now + kReadBudget});
}

void ControlConnections::appendPollEntries(std::vector<pollfd>& entries) const {
    for (const Connection& connection : connections_) entries.push_back({connection.fd, POLLIN, 0});
}

int ControlConnections::waitLimitMs(int limitMs, Clock::time_point now) const {
    auto limit = std::chrono::milliseconds(limitMs);
    for (const Connection& connection : connections_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
        limit = std::clamp(left, std::chrono::milliseconds(0), limit);
    }
    return static_cast<int>(limit.count());
}

bool ControlConnections::readAvailable(Connection& connection) {
    while (connection.buffer.size() < kControlRequestLimit && !controlRequestComplete(connection.buffer)) {
        char chunk[kControlRequestLimit];
        const ssize_t got = recv(connection.fd, chunk, kControlRequestLimit - connection.buffer.size(), 0);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno != EAGAIN;
        }
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

std::vector<ControlConnections::Connection> ControlConnections::takeFinished(const pollfd* entries,
                                                                             Clock::time_point now) {
    std::vector<Connection> finished;
    std::vector<Connection> open;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = connections_[i];
        const bool ready = (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if ((ready && readAvailable(connection)) || now >= connection.deadline) {
            finished.push_back(std::move(connection));
        } else {
            open.push_back(std::move(connection));
        }
    }
    connections_ = std::move(open);
    return finished;
}

void ControlConnections::closeAll() {
    for (const Connection& connection : connections_) ::close(connection.fd);
    connections_.clear();
}

}  // namespace server
