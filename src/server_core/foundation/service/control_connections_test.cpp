#include "server_core/foundation/service/control_connections.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace server {
namespace {

using Clock = ControlConnections::Clock;

// A connection whose peer end the test writes; the service end is
// non-blocking, as accepted.
struct Pair {
    int service = -1;
    int peer = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            service = fds[0];
            peer = fds[1];
            fcntl(service, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pair() {
        if (peer >= 0) close(peer);
    }
};

// What poll would report: readable wherever the peer wrote or closed.
std::vector<pollfd> polled(const ControlConnections& connections) {
    std::vector<pollfd> entries;
    connections.appendPollEntries(entries);
    for (pollfd& entry : entries) poll(&entry, 1, 0);
    return entries;
}

TEST(ControlConnectionsTest, AConnectionLeavesWhenItsRequestIsInOrItsTimeIsUp) {
    struct Case {
        const char* what;
        std::string sent;
        bool peerCloses;
        bool doneAtOnce;  // else only once its second is up
    };
    const Case cases[] = {
        {"a whole request", "ENSURE\n", false, true},
        {"a peer that closed", "ENS", true, true},
        {"a request cut short", "ENSURE", false, false},
        {"silence", "", false, false},
        {"an upgrade still missing lines", "UPGRADE\na\nb\n", false, false},
        {"4096 bytes without a newline", std::string(4096, 'x'), false, true},
        {"4095 bytes without a newline", std::string(4095, 'x'), false, false},
    };
    for (const Case& c : cases) {
        Pair pair;
        ASSERT_GE(pair.service, 0);
        ControlConnections connections;
        const Clock::time_point start = Clock::now();
        connections.add(pair.service, ucred{}, start);
        if (!c.sent.empty()) {
            ASSERT_EQ(write(pair.peer, c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        }
        if (c.peerCloses) {
            close(pair.peer);
            pair.peer = -1;
        }
        std::vector<pollfd> entries = polled(connections);
        std::vector<ControlConnections::Connection> done = connections.takeFinished(entries.data(), start);
        EXPECT_EQ(done.size(), c.doneAtOnce ? 1u : 0u) << c.what;
        if (done.empty()) {
            // The poll waits for the nearer of the caller's limit and the deadline, never past it.
            EXPECT_EQ(connections.waitLimitMs(300, start), 300) << c.what;
            EXPECT_EQ(connections.waitLimitMs(5000, start), 1000) << c.what;
            EXPECT_EQ(connections.waitLimitMs(300, start + ControlConnections::kReadBudget), 0) << c.what;
            EXPECT_EQ(connections.waitLimitMs(300, start + 2 * ControlConnections::kReadBudget), 0) << c.what;
            entries = polled(connections);
            done = connections.takeFinished(entries.data(), start + ControlConnections::kReadBudget);
            ASSERT_EQ(done.size(), 1u) << c.what << ": its time is up";
        }
        EXPECT_EQ(done[0].buffer, c.sent) << c.what << ": evaluated with what came";
        EXPECT_EQ(connections.size(), 0u);
        close(done[0].fd);
    }
}

// Several connections at once: each is judged by its own poll entry and its
// own deadline, a request may come in pieces, and no read goes past the limit.
TEST(ControlConnectionsTest, EachConnectionIsJudgedOnItsOwn) {
    Pair early;
    Pair late;
    Pair oversized;
    ASSERT_GE(early.service, 0);
    ASSERT_GE(late.service, 0);
    ASSERT_GE(oversized.service, 0);
    ControlConnections connections;
    const Clock::time_point start = Clock::now();
    connections.add(early.service, ucred{}, start);
    connections.add(late.service, ucred{}, start + std::chrono::milliseconds(500));
    connections.add(oversized.service, ucred{}, start + std::chrono::milliseconds(500));
    EXPECT_EQ(connections.waitLimitMs(5000, start), 1000) << "the nearest deadline";
    EXPECT_EQ(connections.waitLimitMs(5000, start + std::chrono::milliseconds(1200)), 0);

    const std::string first = "UPGRADE\na\nb\n";
    const std::string rest = "c\nd\ne\n";
    const std::string big(5000, 'x');
    ASSERT_EQ(write(late.peer, first.data(), first.size()), ssize_t(first.size()));
    ASSERT_EQ(write(oversized.peer, big.data(), 100), 100);
    std::vector<pollfd> entries = polled(connections);
    EXPECT_TRUE(connections.takeFinished(entries.data(), start).empty());
    ASSERT_EQ(write(late.peer, rest.data(), rest.size()), ssize_t(rest.size()));
    ASSERT_EQ(write(oversized.peer, big.data() + 100, big.size() - 100), ssize_t(big.size() - 100));
    entries = polled(connections);
    std::vector<ControlConnections::Connection> done = connections.takeFinished(entries.data(), start);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].fd, late.service);
    EXPECT_EQ(done[0].buffer, first + rest);
    EXPECT_EQ(done[1].fd, oversized.service);
    EXPECT_EQ(done[1].buffer, big.substr(0, 4096)) << "read up to the limit, no further";
    EXPECT_EQ(connections.size(), 1u) << "the silent one waits for its time";
    for (const auto& connection : done) close(connection.fd);
    entries = polled(connections);
    done = connections.takeFinished(entries.data(), start + ControlConnections::kReadBudget);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].fd, early.service);
    close(done[0].fd);
}

TEST(ControlConnectionsTest, TheSetIsBoundedAndClosesWhatItHolds) {
    ControlConnections connections;
    std::vector<Pair> pairs(ControlConnections::kMaxConnections);
    for (Pair& pair : pairs) {
        EXPECT_FALSE(connections.full());
        connections.add(pair.service, ucred{}, Clock::now());
    }
    EXPECT_TRUE(connections.full());
    connections.closeAll();
    EXPECT_EQ(connections.size(), 0u);
    char byte;
    EXPECT_EQ(read(pairs[0].peer, &byte, 1), 0) << "the service's end was closed";
}

}  // namespace
}  // namespace server
