// The sender's whole-frame drops and the receiver's key-frame requests,
// with the link replaced by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zodizazuvov/tests/engine_test_support.h"
#include "media/render_windows.h"
#include "media/video_receiver.h"
#include "media/screen_grabber.h"
#include "media/video_sender.h"
#include "tests/support/xvfb_display.h"
#include "wire_protocol.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace zodizazuvov::media {
namespace {

using zodizazuvov::testing::waitUntil;

// The body the receiver takes: a sender payload without kind and track.
std::string bodyOf(const std::string& payload) { return payload.substr(5); }

// A frame on track 0, as the receiver takes it.
std::string frame(std::uint32_t seq, std::uint32_t base, const std::string& bitstream) {
    return bodyOf(videoFramePayload(0, seq, base, 0, bitstream));
}

// The payloads the link took from a sender; the sender's thread adds, the
// test reads, both under the lock.
struct SentPayloads {
    std::mutex mutex;
    std::vector<std::string> payloads;

    void add(const std::string& payload) {
        std::lock_guard lock(mutex);
        payloads.push_back(payload);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return payloads.size();
    }
};

// A sender at 60 frames a second grabbing the display, its link the queue
// and send hooks given.
std::unique_ptr<VideoSender> grabbingSender(const std::string& displayName, VideoSender::Hooks hooks) {
    hooks.failed = [](int) {};
    ScreenGrabber::Options source;
    source.displayName = displayName;
    return std::make_unique<VideoSender>(
        0, [source] { return std::make_unique<ScreenGrabber>(source); }, VideoSender::Settings{60, 1, 0},
        std::move(hooks));
}

TEST(VideoPipeline, AFullLinkDropsWholeFramesAndTheNextFrameStillCarriesTheChange) {
    orvo_test::XvfbDisplay display("640x480x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    zodizazuvov::testing::XClient desk(display.name());
    desk.fill(0x000000, 0, 0, 640, 480);
    std::atomic<long> queued{0};
    SentPayloads onLink;
    VideoSender::Hooks hooks;
    hooks.queued = [&] { return queued.load(); };
    hooks.send = [&](const std::string& payload) {
        onLink.add(payload);
        return true;
    };
    const auto sender = grabbingSender(display.name(), hooks);
    auto count = [&] { return onLink.count(); };
    ASSERT_TRUE(waitUntil([&] { return count() >= 3; }));

    queued = VideoSender::kDropAboveBytes + 1;  // the link is full
    const auto before = count();
    desk.fill(0xff0000, 100, 100, 50, 50);
    ASSERT_TRUE(waitUntil([&] { return sender->stats().framesDropped >= 3; }));
    EXPECT_EQ(count(), before) << "nothing is sent while the link is full, not even part of a frame";

    queued = VideoSender::kDropAboveBytes;  // at the limit frames go again
    ASSERT_TRUE(waitUntil([&] { return count() > before; }));
    // Decoding everything that was sent gives the screen with the change.
    TileDecoder decoder;
    std::lock_guard lock(onLink.mutex);
    const auto& sent = onLink.payloads;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::string body = bodyOf(sent[i]);
        wire::Reader reader(body);
        reader.bytes(12);
        ASSERT_EQ(decoder.decode(reader.rest(), nullptr), TileDecoder::Result::kOk) << "frame " << i;
    }
    const auto& picture = decoder.picture();
    std::uint32_t pixel;
    std::memcpy(&pixel, picture.row(120) + 120 * 4, 4);
    EXPECT_EQ(pixel & 0xffffff, 0xff0000u);
}

// A key frame the link did not take is sent again as a key frame once it
// takes one, and the frames after it follow it.
TEST(VideoPipeline, AKeyFrameTheLinkRefusedIsSentAgainAsAKeyFrame) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    zodizazuvov::testing::XClient desk(display.name());
    desk.fill(0x000000, 0, 0, 320, 240);
    // kind, track, sequence, base sequence, encode time; then the bitstream's
    // width, height and flags (bit 0: key frame).
    constexpr std::size_t kFlags = 1 + 4 + 4 + 4 + 4 + 4 + 4;
    const auto isKey = [](const std::string& payload) { return payload.size() > kFlags && (payload[kFlags] & 1); };
    std::atomic<int> refusals{2};
    std::atomic<bool> refuseKey{false};
    SentPayloads onLink;
    VideoSender::Hooks hooks;
    hooks.queued = [] { return 0l; };
    hooks.send = [&](const std::string& payload) {
        if (refusals > 0) {
            --refusals;
            return false;
        }
        if (refuseKey && isKey(payload)) {
            refuseKey = false;
            return false;
        }
        onLink.add(payload);
        return true;
    };
    const auto sender = grabbingSender(display.name(), hooks);
    auto count = [&] { return onLink.count(); };
    ASSERT_TRUE(waitUntil([&] { return count() >= 1; }));
    desk.fill(0x00ff00, 10, 10, 20, 20);
    ASSERT_TRUE(waitUntil([&] { return count() >= 2; }));
    // A key frame asked for once frames follow each other, and refused, is
    // asked for again: the next picture sent is a key frame too.
    refuseKey = true;
    sender->requestKeyFrame();
    desk.fill(0x0000ff, 40, 40, 20, 20);
    ASSERT_TRUE(waitUntil([&] { return !refuseKey; }));
    desk.fill(0xff0000, 40, 40, 20, 20);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(onLink.mutex);
        return std::any_of(onLink.payloads.begin() + 2, onLink.payloads.end(), isKey);
    })) << "no key frame followed the refused one";
    std::lock_guard lock(onLink.mutex);
    const auto& sent = onLink.payloads;
    const auto u32At = [](const std::string& payload, std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(payload[at + i])) << (8 * i);
        return value;
    };
    ASSERT_GT(sent[1].size(), kFlags);
    EXPECT_EQ(u32At(sent[0], 5), 1u) << "refused frames take no sequence number";
    EXPECT_EQ(u32At(sent[0], 9), 0u);
    EXPECT_EQ(sent[0][kFlags] & 1, 1) << "the first frame sent is no key frame";
    EXPECT_EQ(u32At(sent[1], 5), 2u);
    EXPECT_EQ(u32At(sent[1], 9), 1u) << "the next frame follows the first";
    EXPECT_EQ(sent[1][kFlags] & 1, 0);
    EXPECT_EQ(sender->stats().framesDropped, 3u);
}

TEST(VideoPipeline, AReceiverAsksForAKeyFrameWhenAFrameDoesNotFollow) {
    std::atomic<int> requests{0};
    VideoReceiver receiver([&] { ++requests; });
    Picture picture;
    picture.resize(100, 100);
    TileEncoder encoder;
    const auto key = encoder.encode(picture, true, 1);
    encoder.commit(picture);
    std::memset(picture.row(10), 0xff, 40);
    const auto delta = encoder.encode(picture, false, 1);

    receiver.push(frame(2, 1, delta.bitstream));  // a delta with nothing before it
    ASSERT_TRUE(waitUntil([&] { return requests >= 1; }));
    receiver.push(frame(1, 0, key.bitstream));
    receiver.push(frame(2, 1, delta.bitstream));
    ASSERT_TRUE(waitUntil([&] { return receiver.stats().framesDecoded == 2; }));
    const int settled = requests;
    receiver.push(frame(4, 3, delta.bitstream));  // frame 3 was lost
    ASSERT_TRUE(waitUntil([&] { return requests > settled; }));
    std::string damaged = frame(5, 0, key.bitstream);
    damaged.resize(damaged.size() - 3);
    receiver.push(damaged);
    ASSERT_TRUE(waitUntil([&] { return requests > settled + 1; }));
    EXPECT_EQ(receiver.stats().framesDecoded, 2u);
    // Failed: the frame after the lost one, and the damaged key frame though
    // it came while a key frame was awaited; not the delta before any key.
    EXPECT_EQ(receiver.stats().framesFailed, 2u);
}

// A frame that says nothing changed (the sender's beat on a still screen)
// is received but counts as no picture.
TEST(VideoPipeline, OnlyFramesThatCarryAPictureCountAsReceivedPictures) {
    VideoReceiver receiver([] {});
    Picture picture;
    picture.resize(64, 64);
    TileEncoder encoder;
    const std::string key = frame(1, 0, encoder.encode(picture, true, 0).bitstream);
    const std::string unchanged = frame(2, 1, TileEncoder::unchanged(64, 64));
    receiver.push(key);
    receiver.push(unchanged);
    EXPECT_EQ(receiver.stats().framesReceived, 1u);
    EXPECT_EQ(receiver.stats().bytesReceived, key.size() + unchanged.size());
}

// While the render thread is busy, a peer that keeps sending must not make
// the queue grow without end: the frames waiting are dropped whole and the
// receiver starts again from a key frame.
TEST(VideoPipeline, FramesQueuedBehindABusyDecoderAreBoundedAndDecodingRecovers) {
    std::mutex gate;
    std::atomic<int> requests{0};
    VideoReceiver receiver([&] {
        ++requests;
        std::lock_guard wait(gate);  // the render thread stays here while the test holds the gate
    });
    std::unique_lock hold(gate);  // released before the receiver joins its thread, also on a failed assertion
    Picture picture;
    picture.resize(64, 64);
    TileEncoder encoder;
    const auto key = encoder.encode(picture, true, 0);
    receiver.push(frame(2, 1, key.bitstream));  // does not follow: the render thread asks and blocks
    ASSERT_TRUE(waitUntil([&] { return requests == 1; }));
    const std::uint64_t failedBefore = receiver.stats().framesFailed;
    constexpr std::uint32_t kBound = 120;  // frames the queue holds
    for (std::uint32_t seq = 1; seq <= kBound; ++seq) receiver.push(frame(seq, 0, key.bitstream));
    EXPECT_EQ(receiver.stats().framesFailed, failedBefore) << "a queue at its bound drops nothing";
    receiver.push(frame(kBound + 1, 0, key.bitstream));
    EXPECT_EQ(receiver.stats().framesFailed, failedBefore + kBound) << "one frame past the bound drops the queue";
    for (std::uint32_t seq = kBound + 2; seq <= 1000; ++seq) receiver.push(frame(seq, 0, key.bitstream));
    EXPECT_GE(receiver.stats().framesFailed, 800u) << "frames kept queueing behind the busy decoder";

    hold.unlock();
    receiver.push(frame(1001, 0, key.bitstream));
    ASSERT_TRUE(waitUntil([&] { return receiver.stats().framesDecoded > 0; }));
}

// The queue's byte bound to the byte: frames that add up to exactly 256 MiB
// wait behind the busy decoder; one byte more drops them.
TEST(VideoPipeline, FramesQueuedBehindABusyDecoderAreBoundedInBytesToTheByte) {
    std::mutex gate;
    std::atomic<int> requests{0};
    VideoReceiver receiver([&] {
        ++requests;
        std::lock_guard wait(gate);
    });
    std::unique_lock hold(gate);
    receiver.push(bodyOf(videoFramePayload(0, 2, 1, 0, "x")));  // does not follow: the render thread asks and blocks
    ASSERT_TRUE(waitUntil([&] { return requests == 1; }));
    const std::uint64_t failedBefore = receiver.stats().framesFailed;
    constexpr std::size_t kBoundBytes = std::size_t{256} << 20;
    const std::string half(kBoundBytes / 2, 'x');
    receiver.push(half);
    receiver.push(half);
    EXPECT_EQ(receiver.stats().framesFailed, failedBefore) << "frames of exactly the byte bound are kept";
    receiver.push("x");
    EXPECT_EQ(receiver.stats().framesFailed, failedBefore + 2) << "one byte past the bound drops them";
}

// The X clients connected to the display, the test's own included.
int clientCount(Display* x) {
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(x, &count, &clients)) return -1;
    XFree(clients);
    return count;
}

// The session may name its window while the receiver waits for a key frame
// with nothing queued (before the first one, or after a lost frame): the
// window is taken then, and the key frame that follows is painted into it.
TEST(VideoPipeline, AWindowNamedWhileWaitingForAKeyFrameIsPaintedOnceItComes) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr);
    LinuxWindow window{};
    window.kind = 1;
    window.display = x;
    window.windowId = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(x, window.windowId);
    XSync(x, False);
    window.width = 200;
    window.height = 150;
    window.scaleX = window.scaleY = 1.f;
    ASSERT_EQ(RenderWindows::instance().init(&window), 0);
    Picture picture;
    picture.resize(64, 64);
    for (int y = 0; y < 64; ++y) std::memset(picture.row(y), 0x80, 64 * 4);
    TileEncoder encoder;
    const auto key = encoder.encode(picture, true, 1);
    {
        std::mutex gate;
        std::atomic<int> requests{0};
        VideoReceiver receiver([&] {
            ++requests;
            std::lock_guard wait(gate);
        });
        std::unique_lock hold(gate);
        receiver.push(frame(2, 1, key.bitstream));  // does not follow: the render thread asks and waits at the gate
        ASSERT_TRUE(waitUntil([&] { return requests == 1; }));
        const int before = clientCount(x);
        receiver.setWindow(&window, display.name());
        hold.unlock();  // the window is taken alone, no frame queued
        EXPECT_TRUE(waitUntil([&] { return clientCount(x) > before; })) << "no painter connected for the window";
        receiver.push(frame(1, 0, key.bitstream));
        EXPECT_TRUE(waitUntil([&] { return receiver.stats().framesRendered == 1; }));
    }
    RenderWindows::instance().deinit(&window);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace zodizazuvov::media
