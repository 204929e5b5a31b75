// The frames a terminal's output turns into: the open response, the start-up
// output kept until then, later output and the one exit frame, and what
// each refusal or failure leaves behind.

#include "server_core/business/terminal/terminal_output_delivery.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/terminal/terminal_frame.h"

namespace host::business::terminal {
namespace {

using shared::terminal::FrameType;

struct Sent {
    uint32_t channel = 0;
    std::string bytes;
};

// Records what is sent; the send numbered `failAt` (0 first) fails.
struct Recorder {
    std::vector<Sent> sent;
    std::optional<std::size_t> failAt;
    std::size_t calls = 0;

    TerminalOutputDelivery::Sender sender() {
        return [this](uint32_t channel, const std::string& bytes) {
            if (failAt && calls++ == *failAt) return false;
            sent.push_back({channel, bytes});
            return true;
        };
    }
    // The frames sent, as (channel, type, payload); raw bytes that are no frame as type 0.
    std::vector<std::tuple<uint32_t, int, std::string>> frames() const {
        std::vector<std::tuple<uint32_t, int, std::string>> out;
        for (const Sent& s : sent) {
            const auto frame = shared::terminal::decodeFrame(s.bytes.data(), s.bytes.size());
            if (!frame) {
                out.emplace_back(s.channel, 0, s.bytes);
                continue;
            }
            EXPECT_EQ(frame->session_id, 12u);
            out.emplace_back(s.channel, frame->type, frame->payload);
        }
        return out;
    }
};

constexpr int kStdout = static_cast<int>(FrameType::stdout_data);
constexpr int kExit = static_cast<int>(FrameType::exit);
using Frames = std::vector<std::tuple<uint32_t, int, std::string>>;

TEST(TerminalOutputDelivery, StartupOutputFollowsTheOpenResponseThenOutputFlowsUntilTheOneExit) {
    Recorder recorder;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    delivery.deliverOutput("before buffering");  // no channel yet: dropped
    delivery.startBuffering();
    delivery.deliverOutput("prompt$ ");
    delivery.deliverOutput("");
    delivery.deliverOutput("motd");
    EXPECT_FALSE(delivery.isAttached());
    EXPECT_TRUE(recorder.sent.empty());

    ASSERT_TRUE(delivery.deliverOpenResponse(5, "OPEN-RESPONSE"));
    EXPECT_TRUE(delivery.isAttached());
    delivery.startBuffering();  // an attached session does not buffer again
    delivery.deliverOutput("ls\r\n");
    delivery.deliverExit(3);
    delivery.deliverOutput("after exit");
    delivery.deliverExit(4);
    EXPECT_FALSE(delivery.isAttached());
    EXPECT_FALSE(delivery.deliverOpenResponse(5, "again")) << "an ended session attaches no more";
    EXPECT_EQ(recorder.frames(), (Frames{{5, 0, "OPEN-RESPONSE"},
                                         {5, kStdout, "prompt$ "},
                                         {5, kStdout, "motd"},
                                         {5, kStdout, "ls\r\n"},
                                         {5, kExit, R"({"exit_code":3})"}}));
}

TEST(TerminalOutputDelivery, RefusedOrFailedAttachesLeaveTheSessionUnattached) {
    const struct {
        const char* what;
        uint32_t channel;
        std::optional<std::size_t> failAt;
        bool disabled;
        std::size_t sentCount;
    } cases[] = {
        {"channel 0", 0, std::nullopt, false, 0},
        {"disabled", 5, std::nullopt, true, 0},
        {"the open response is not sent", 5, 0, false, 0},
        {"the kept output is not sent", 5, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        recorder.failAt = c.failAt;
        TerminalOutputDelivery delivery(recorder.sender(), 12);
        delivery.startBuffering();
        delivery.deliverOutput("kept");
        if (c.disabled) delivery.disable();
        EXPECT_FALSE(delivery.deliverOpenResponse(c.channel, "OPEN"));
        EXPECT_FALSE(delivery.isAttached());
        EXPECT_EQ(recorder.sent.size(), c.sentCount);
        delivery.deliverOutput("later");
        delivery.deliverExit(0);
        EXPECT_EQ(recorder.sent.size(), c.sentCount) << "nothing goes out unattached";
    }
    // After a failed flush the kept output is gone: a second attach sends only its response.
    Recorder recorder;
    recorder.failAt = 1;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    delivery.startBuffering();
    delivery.deliverOutput("kept");
    ASSERT_FALSE(delivery.deliverOpenResponse(5, "OPEN"));
    ASSERT_TRUE(delivery.deliverOpenResponse(6, "OPEN2"));
    delivery.deliverOutput("fresh");
    EXPECT_EQ(recorder.frames(), (Frames{{5, 0, "OPEN"}, {6, 0, "OPEN2"}, {6, kStdout, "fresh"}}));
}

TEST(TerminalOutputDelivery, DetachingAnotherChannelKeepsTheAttachmentAndDiscardingDropsKeptOutput) {
    Recorder recorder;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    delivery.startBuffering();
    delivery.deliverOutput("discarded");
    delivery.discardBuffer();
    delivery.deliverOutput("no longer kept");  // not buffering, not attached
    ASSERT_TRUE(delivery.deliverOpenResponse(7, "OPEN"));
    delivery.detach(8);
    EXPECT_TRUE(delivery.isAttached());
    delivery.deliverOutput("one");
    delivery.detach(7);
    EXPECT_FALSE(delivery.isAttached());
    delivery.deliverOutput("two");
    delivery.deliverExit(1);  // sent to nobody, but still ends the session
    EXPECT_FALSE(delivery.deliverOpenResponse(7, "OPEN"));
    EXPECT_EQ(recorder.frames(), (Frames{{7, 0, "OPEN"}, {7, kStdout, "one"}}));
}

// Output too large for one frame is not sent: kept, it fails the attach that
// would flush it; live, it is skipped and later output still flows. Without
// a sender nothing attaches and nothing is sent.
TEST(TerminalOutputDelivery, OutputPastTheFrameLimitIsNotSentAndNoSenderAttachesNothing) {
    const std::string largest(shared::terminal::kMaxFramePayload, 'x');
    const std::string tooLarge(shared::terminal::kMaxFramePayload + 1, 'x');
    Recorder recorder;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    delivery.startBuffering();
    delivery.deliverOutput(tooLarge);
    EXPECT_FALSE(delivery.deliverOpenResponse(5, "OPEN"));
    EXPECT_FALSE(delivery.isAttached());
    ASSERT_TRUE(delivery.deliverOpenResponse(6, "OPEN2"));
    delivery.deliverOutput(tooLarge);
    delivery.deliverOutput(largest);
    delivery.deliverOutput("after");
    delivery.deliverExit(2);
    EXPECT_EQ(recorder.frames(), (Frames{{5, 0, "OPEN"},
                                         {6, 0, "OPEN2"},
                                         {6, kStdout, largest},
                                         {6, kStdout, "after"},
                                         {6, kExit, R"({"exit_code":2})"}}));

    // The newest chunk stays even alone past the start-up limit, and too
    // large for a frame it fails the attach as above.
    TerminalOutputDelivery oversized(recorder.sender(), 12);
    oversized.startBuffering();
    oversized.deliverOutput(std::string(kMaxStartupOutputBytes + 1, 'z'));
    EXPECT_FALSE(oversized.deliverOpenResponse(7, "OPEN3"));

    TerminalOutputDelivery unsent(nullptr, 12);
    unsent.startBuffering();
    unsent.deliverOutput("kept");
    EXPECT_FALSE(unsent.deliverOpenResponse(5, "OPEN"));
    EXPECT_FALSE(unsent.isAttached());
    unsent.deliverOutput("later");
    unsent.deliverExit(0);
}

// A shell printing fast before the controller attaches keeps only the newest
// start-up output, up to the limit exactly; a later open starts afresh.
TEST(TerminalOutputDelivery, StartupOutputKeepsTheNewestChunksUpToTheLimit) {
    constexpr std::size_t kChunk = 1u << 20;
    static_assert(kMaxStartupOutputBytes % kChunk == 0);
    constexpr std::size_t kFits = kMaxStartupOutputBytes / kChunk;
    Recorder recorder;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    delivery.startBuffering();
    for (std::size_t i = 0; i < kFits + 2; ++i) delivery.deliverOutput(std::string(kChunk, char('a' + i)));
    ASSERT_TRUE(delivery.deliverOpenResponse(5, "OPEN"));
    Frames expected{{5, 0, "OPEN"}};
    for (std::size_t i = 2; i < kFits + 2; ++i) expected.emplace_back(5, kStdout, std::string(kChunk, char('a' + i)));
    EXPECT_EQ(recorder.frames(), expected);

    // Once flushed, nothing of it is kept or counted: the next open's
    // start-up output is its own, all of it.
    delivery.detach(5);
    delivery.startBuffering();
    delivery.deliverOutput("stale");
    delivery.startBuffering();  // a start-up begun again drops what the last one kept
    delivery.deliverOutput(std::string(kChunk, 'x'));
    delivery.deliverOutput(std::string(kChunk, 'y'));
    recorder.sent.clear();
    ASSERT_TRUE(delivery.deliverOpenResponse(6, "OPEN2"));
    EXPECT_EQ(recorder.frames(),
              (Frames{{6, 0, "OPEN2"}, {6, kStdout, std::string(kChunk, 'x')}, {6, kStdout, std::string(kChunk, 'y')}}));
}

// Disabling an attached session stops its output and ends the attachment.
TEST(TerminalOutputDelivery, DisablingAnAttachedSessionSilencesIt) {
    Recorder recorder;
    TerminalOutputDelivery delivery(recorder.sender(), 12);
    ASSERT_TRUE(delivery.deliverOpenResponse(7, "OPEN"));
    delivery.disable();
    EXPECT_FALSE(delivery.isAttached());
    delivery.deliverOutput("after");
    delivery.deliverExit(0);
    EXPECT_EQ(recorder.frames(), (Frames{{7, 0, "OPEN"}}));
}

}  // namespace
}  // namespace host::business::terminal
