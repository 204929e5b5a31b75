// Standard input as the terminal relay forwards it: the keys as stdin
// frames, each Ctrl-C as a SIGINT signal frame in its place.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli_console.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/terminal_frame.h"
#include "tests/cli_test_support.h"

namespace cli::internal {
namespace {

using namespace std::chrono_literals;
using shared::terminal::FrameType;

// Standard input replaced by a pipe for the test's life.
class PipedStdin {
public:
    PipedStdin() {
        EXPECT_EQ(::pipe(ends_), 0);
        saved_ = ::dup(0);
        EXPECT_EQ(::dup2(ends_[0], 0), 0);
    }
    ~PipedStdin() {
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(ends_[0]);
        closeWriteEnd();
    }
    void write(const std::string& bytes) { ASSERT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void closeWriteEnd() {
        if (ends_[1] >= 0) ::close(std::exchange(ends_[1], -1));
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

struct ChannelPair {
    ChannelPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_TRUE(relay->adopt(fds[0]).ok());
        EXPECT_TRUE(host->adopt(fds[1]).ok());
    }
    // Every frame the relay sent, in order, as "type:payload".
    std::vector<std::string> received() {
        std::vector<std::string> frames;
        while (auto packet = testing::readPacket(*host, 200ms)) {
            const auto frame = shared::terminal::decodeFrame(packet->data(), packet->size());
            frames.push_back(frame ? std::to_string(frame->type) + ":" + frame->payload : "undecodable");
        }
        return frames;
    }
    std::unique_ptr<utils::LocalSocket> relay = utils::LocalSocket::create();
    std::unique_ptr<utils::LocalSocket> host = utils::LocalSocket::create();
};

std::string stdinFrame(const std::string& keys) { return std::to_string(static_cast<int>(FrameType::stdin_data)) + ":" + keys; }
const std::string kInterrupt = std::to_string(static_cast<int>(FrameType::signal)) + R"(:{"sig":"SIGINT"})";

TEST(StdinForwarder, SplitsTheKeysAtEachInterruptAndStopsWhenTheInputEnds) {
    PipedStdin input;
    ChannelPair channel;
    StdinForwarder forwarder;
    input.write("x");
    EXPECT_FALSE(forwarder.pumpOnce(*channel.relay)) << "a forwarder not enabled forwards nothing";
    EXPECT_TRUE(channel.received().empty());

    forwarder.enable();
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay)) << "nothing waiting is no end";
    input.write("ab\x03\x03" "c\x03");
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    input.write("\x03tail");
    EXPECT_TRUE(forwarder.pumpOnce(*channel.relay));
    input.closeWriteEnd();
    EXPECT_FALSE(forwarder.pumpOnce(*channel.relay)) << "the input ended";
    EXPECT_EQ(channel.received(), (std::vector<std::string>{stdinFrame("x"), stdinFrame("ab"), kInterrupt, kInterrupt,
                                                            stdinFrame("c"), kInterrupt, kInterrupt, stdinFrame("tail")}));
}

}  // namespace
}  // namespace cli::internal
