// A track's capture thread over a source made up here: what it sends, what
// it holds back while the link is full or there is no session, and how it
// ends when its source cannot be reached or goes away.
#include "media/video_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait_for.h"
#include "wire_protocol.h"

namespace zodizazuvov::media {
namespace {

// A 64 x 64 picture of a new colour at every grab; lost after `grabs`.
// With `quietSpells`, every other wait finds the picture unchanged.
class MadeUpSource : public FrameSource {
public:
    MadeUpSource(Status opens, int grabs, bool quietSpells = false)
        : opens_(opens), grabsLeft_(grabs), quietSpells_(quietSpells) {}
    Status open() override { return opens_; }
    Status grab(Picture& out) override {
        if (grabsLeft_-- <= 0) return Status::kLost;
        out.resize(64, 64);
        const std::uint32_t colour = ++colour_;
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::memcpy(&out.pixels[i], &colour, 4);
        return Status::kOk;
    }
    Wait waitForChange(int) override {
        quiet_ = quietSpells_ && !quiet_;
        return quiet_ ? Wait::kQuiet : Wait::kChanged;
    }
    std::string implName() const override { return "made_up"; }

private:
    const Status opens_;
    int grabsLeft_;
    const bool quietSpells_;
    bool quiet_ = false;
    std::uint32_t colour_ = 0;
};

// The same pictures on a screen that never changes after the first grab.
class StillSource : public MadeUpSource {
public:
    StillSource() : MadeUpSource(Status::kOk, 1 << 30) {}
    Wait waitForChange(int) override { return Wait::kQuiet; }
};

// A still screen whose waits last as long as they are let, as X's do.
class PatientStillSource : public StillSource {
public:
    Wait waitForChange(int timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return Wait::kQuiet;
    }
};

std::uint32_t u32At(const std::string& payload, std::size_t at) {
    wire::Reader reader(std::string_view(payload).substr(at, 4));
    return *reader.u32();
}

struct Frame {
    std::uint32_t seq;
    std::uint32_t base;
    bool key;  // the bitstream's own flag
    std::chrono::steady_clock::time_point at;  // when the link was given it
};

// The link as the sender sees it: what it answers and what it was given.
struct Link {
    std::mutex mutex;
    std::vector<Frame> sent;
    std::vector<Frame> refused;
    long queued = 0;
    int refuseNext = 0;
    int queuedCalls = 0;

    VideoSender::Hooks hooks() {
        return {[this] {
                    std::lock_guard lock(mutex);
                    ++queuedCalls;
                    return queued;
                },
                [this](const std::string& payload) {
                    const auto at = std::chrono::steady_clock::now();
                    EXPECT_EQ(payload[0], static_cast<char>(wire::PeerKind::kVideoFrame));
                    EXPECT_EQ(u32At(payload, 1), 5u) << "the track";
                    const Frame frame{u32At(payload, 5), u32At(payload, 9), (payload[17 + 8] & 1) != 0, at};
                    std::lock_guard lock(mutex);
                    if (refuseNext > 0) {
                        --refuseNext;
                        refused.push_back(frame);
                        return false;
                    }
                    sent.push_back(frame);
                    return true;
                },
                {}};
    }
    // Whether `done` came to hold (checked with the lock taken) in time.
    template <typename Condition>
    bool await(Condition done) {
        return orvo_test::waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return done();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(1));
    }
};

// Frames are numbered from 1 and name the frame they follow (0: a key
// frame). A frame the link refused is sent again under its number; after a
// spell without a session the next frame is a key frame; frames dropped
// for a full link take no number.
TEST(VideoSenderFrames, FramesAreNumberedAndTheLinksAnswersAreHeeded) {
    Link link;
    VideoSender::Settings settings;
    settings.fps = 240;
    VideoSender sender(5, [] { return std::make_unique<MadeUpSource>(FrameSource::Status::kOk, 1 << 30); }, settings,
                       link.hooks());
    ASSERT_TRUE(link.await([&] { return link.sent.size() >= 2; }));
    {
        std::lock_guard lock(link.mutex);
        EXPECT_EQ(link.sent[0].seq, 1u);
        EXPECT_EQ(link.sent[0].base, 0u);
        EXPECT_TRUE(link.sent[0].key);
        EXPECT_EQ(link.sent[1].seq, 2u);
        EXPECT_EQ(link.sent[1].base, 1u);
        EXPECT_FALSE(link.sent[1].key);
        link.refuseNext = 1;
    }
    ASSERT_TRUE(link.await([&] {
        return !link.refused.empty() && !link.sent.empty() && link.sent.back().seq >= link.refused[0].seq;
    }));
    {
        std::lock_guard lock(link.mutex);
        const Frame refused = link.refused[0];
        const Frame& again = *std::find_if(link.sent.begin(), link.sent.end(),
                                           [&](const Frame& f) { return f.seq >= refused.seq; });
        EXPECT_EQ(again.seq, refused.seq) << "the refused frame's number is used again";
        EXPECT_EQ(again.base, refused.seq - 1);
        link.queued = -1;
        link.queuedCalls = 0;
    }
    std::size_t before = 0;
    ASSERT_TRUE(link.await([&] { return link.queuedCalls > 0; }));
    {
        std::lock_guard lock(link.mutex);
        link.queued = 0;
        before = link.sent.size();
    }
    ASSERT_TRUE(link.await([&] { return link.sent.size() > before; }));
    {
        std::lock_guard lock(link.mutex);
        EXPECT_EQ(link.sent[before].base, 0u) << "a key frame for whoever connects next";
        EXPECT_TRUE(link.sent[before].key);
        link.queued = VideoSender::kDropAboveBytes + 1;
    }
    const auto droppedBefore = sender.stats().framesDropped;
    ASSERT_TRUE(orvo_test::waitFor([&] { return sender.stats().framesDropped >= droppedBefore + 2; },
                                   std::chrono::seconds(10), std::chrono::milliseconds(1)));
    {
        std::lock_guard lock(link.mutex);
        link.queued = VideoSender::kDropAboveBytes;  // at the limit itself frames go
        before = link.sent.size();
    }
    ASSERT_TRUE(link.await([&] { return link.sent.size() > before; }));
    std::lock_guard lock(link.mutex);
    EXPECT_EQ(link.sent[before].seq, link.sent[before - 1].seq + 1) << "dropped frames took no number";
    EXPECT_EQ(link.sent[before].base, link.sent[before - 1].seq);
}

// A key frame asked for on a still screen goes out at once rather than with
// a change that may never come: a peer that lost a frame would see nothing.
TEST(VideoSenderFrames, AKeyFrameAskedForOnAStillScreenIsSent) {
    Link link;
    VideoSender::Settings settings;
    settings.fps = 240;
    VideoSender sender(5, [] { return std::make_unique<StillSource>(); }, settings, link.hooks());
    ASSERT_TRUE(link.await([&] { return link.sent.size() >= 3; }));
    {
        std::lock_guard lock(link.mutex);
        EXPECT_TRUE(link.sent[0].key);
        EXPECT_FALSE(link.sent[2].key) << "a beat of the still screen";
    }
    sender.requestKeyFrame();
    const auto keys = [&] {
        return std::count_if(link.sent.begin(), link.sent.end(), [](const Frame& f) { return f.key; });
    };
    ASSERT_TRUE(link.await([&] { return keys() == 2; }));
    std::lock_guard lock(link.mutex);
    const Frame& key = *std::find_if(link.sent.begin() + 1, link.sent.end(), [](const Frame& f) { return f.key; });
    EXPECT_EQ(key.base, 0u);
}

// A still screen's beats keep to the frame rate: twenty beats take about
// 400 ms at 50 a second, not one burst. They are timed from the first beat
// after the first frame, whose grab may take any time, and a beat held up
// may catch up by one interval, so the bound leaves room for both.
TEST(VideoSenderFrames, AStillScreensBeatsKeepToTheFrameRate) {
    Link link;
    VideoSender::Settings settings;
    settings.fps = 50;
    VideoSender sender(5, [] { return std::make_unique<PatientStillSource>(); }, settings, link.hooks());
    ASSERT_TRUE(link.await([&] { return link.sent.size() >= 22; }));
    std::lock_guard lock(link.mutex);
    EXPECT_GE(link.sent[21].at - link.sent[1].at, std::chrono::milliseconds(200));
}

// A source that is not named leaves the track idle; one that cannot be
// reached or goes away fails it with the capture failure's code.
TEST(VideoSenderFrames, ASourceThatCannotBeReachedOrGoesAwayFailsTheTrack) {
    struct Case {
        const char* name;
        bool factory;
        FrameSource::Status opens;
        int grabs;
        int failure;  // 0: none
    };
    const Case cases[] = {
        {"nothing to capture", false, FrameSource::Status::kOk, 0, 0},
        {"nothing named", true, FrameSource::Status::kNoSource, 0, 0},
        {"not reachable", true, FrameSource::Status::kLost, 0, 104},
        {"gone after three grabs, quiet between them", true, FrameSource::Status::kOk, 3, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> failure{0};
        std::atomic<bool> ended{false};
        VideoSender::Hooks hooks{[] { return 0L; }, [](const std::string&) { return true; },
                                 [&](int code) {
                                     failure = code;
                                     ended = true;
                                 }};
        VideoSender::SourceFactory factory;
        if (c.factory) {
            factory = [&c] { return std::make_unique<MadeUpSource>(c.opens, c.grabs, true); };
        }
        {
            VideoSender sender(5, factory, VideoSender::Settings{}, hooks);
            if (c.failure) {
                ASSERT_TRUE(orvo_test::waitFor([&] { return ended.load(); }, std::chrono::seconds(10),
                                               std::chrono::milliseconds(1)));
                if (c.grabs) {
                    // Only frames with a picture count as sent; the quiet ones travel too.
                    const auto stats = sender.stats();
                    EXPECT_EQ(stats.framesSent, static_cast<std::uint64_t>(c.grabs));
                    EXPECT_GT(stats.bytesSent, 0u);
                }
            }
        }
        EXPECT_EQ(failure, c.failure);
    }
}

}  // namespace
}  // namespace zodizazuvov::media
