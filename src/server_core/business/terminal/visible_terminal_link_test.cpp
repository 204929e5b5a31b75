#include "server_core/business/terminal/visible_terminal_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/ipc/local_socket.h"

namespace host::business::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The session's end of a connection, and the visible termlink's raw end.
struct Link {
    std::unique_ptr<utils::LocalSocket> session = utils::LocalSocket::create();
    int peer = -1;

    Link() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_TRUE(session->adopt(fds[0]).ok());
        peer = fds[1];
    }
    ~Link() { ::close(peer); }
    void peerSends(const std::string& bytes) const {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

std::string framed(VisibleAttachKind kind, uint16_t columns = 0, uint16_t rows = 0) {
    VisibleAttachMessage message = VisibleAttachMessage::of(kind);
    message.columns = columns;
    message.rows = rows;
    return frameVisibleAttachMessage(message).value_or("");
}

TEST(VisibleTerminalLink, ReadyIsAwaitedAndWhatFollowedItIsKept) {
    const std::string activity = framed(VisibleAttachKind::Activity, 132, 43);
    struct Case {
        const char* what;
        std::string sent;
        bool wantTrailing;
        bool ready;
    };
    const Case cases[] = {
        {"ready alone", framed(VisibleAttachKind::Ready), false, true},
        {"ready and activity in one read", framed(VisibleAttachKind::Ready) + activity, true, true},
        {"activity before ready", activity + framed(VisibleAttachKind::Ready), true, false},
        {"more than ready when nothing more is wanted", framed(VisibleAttachKind::Ready) + activity, false, false},
        {"a length of 48", std::string("\x30\0\0\0", 4), true, false},
    };
    for (const Case& c : cases) {
        Link link;
        link.peerSends(c.sent);
        std::string error;
        std::string trailing = "stale";
        const bool ready = waitForVisibleReady(*link.session, Clock::now() + 2s, Clock::now() + 10s, {}, error,
                                               c.wantTrailing ? &trailing : nullptr);
        EXPECT_EQ(ready, c.ready) << c.what;
        EXPECT_EQ(error, "") << c.what;
        if (c.wantTrailing) {
            EXPECT_EQ(trailing, c.ready ? activity : "") << c.what;
        }
    }
}

TEST(VisibleTerminalLink, OnlyTheOpensOwnEndsNameAReason) {
    Link link;
    std::string error;
    // The attempt's time is up: the caller goes on with the next emulator.
    EXPECT_FALSE(waitForVisibleReady(*link.session, Clock::now() - 1ms, Clock::now() + 10s, {}, error, nullptr));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(waitForVisibleReady(*link.session, Clock::now() + 10s, Clock::now() + 150ms, {}, error, nullptr));
    EXPECT_EQ(error, "terminal_open_timeout");
    auto cancelled = utils::thread_runtime::TaskHandle::makePending();
    cancelled.cancel();
    EXPECT_FALSE(waitForVisibleReady(*link.session, Clock::now() + 10s, Clock::now() + 10s, cancelled, error, nullptr));
    EXPECT_EQ(error, "terminal_open_cancelled");
}

TEST(VisibleTerminalLink, CloseGoesOutAsOneBareFrame) {
    Link link;
    ASSERT_TRUE(sendVisibleAttachMessage(*link.session, VisibleAttachKind::Close));
    EXPECT_FALSE(sendVisibleAttachMessage(*link.session, VisibleAttachKind::Hello));
    char bytes[32];
    const ssize_t got = ::read(link.peer, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(std::max<ssize_t>(got, 0))), framed(VisibleAttachKind::Close));
}

}  // namespace
}  // namespace host::business::terminal
