#include "video_receiver.h"

#include <chrono>
#include <memory>

#include "broken_pipe_guard.h"

namespace zodizazuvov::media {

namespace {
using Clock = std::chrono::steady_clock;
// Frames waiting to be decoded beyond this are a peer sending faster than
// this machine decodes: drop them and start again from a key frame.
constexpr std::size_t kMaxQueuedFrames = 120;
constexpr std::size_t kMaxQueuedBytes = 256u << 20;
}  // namespace

VideoReceiver::VideoReceiver(std::function<void()> keyFrameWanted) : keyFrameWanted_(std::move(keyFrameWanted)) {
    thread_ = std::thread([this] { run(); });
}

VideoReceiver::~VideoReceiver() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void VideoReceiver::push(std::string_view body) {
    {
        std::lock_guard lock(mutex_);
        if (carriesPicture(body)) ++stats_.framesReceived;
        stats_.bytesReceived += body.size();
        // Bounded here, not when the render thread comes back: a long decode
        // or paint must not let a fast peer fill the memory.
        if (queue_.size() >= kMaxQueuedFrames || queuedBytes_ + body.size() > kMaxQueuedBytes) {
            stats_.framesFailed += queue_.size();
            queue_.clear();
            queuedBytes_ = 0;
            overflowed_ = true;
        }
        queuedBytes_ += body.size();
        queue_.emplace_back(std::string(body), Clock::now());
    }
    wake_.notify_one();
}

void VideoReceiver::setWindow(const LinuxWindow* window, std::string displayName) {
    {
        std::lock_guard lock(mutex_);
        window_ = window;
        displayName_ = std::move(displayName);
        windowChanged_ = true;
    }
    wake_.notify_one();
}

VideoReceiverStats VideoReceiver::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void VideoReceiver::setOneWayMs(double ms) {
    std::lock_guard lock(mutex_);
    oneWayMs_ = ms;
}

void VideoReceiver::run() {
    blockBrokenPipeOnThisThread();
    auto painter = std::make_unique<WindowPainter>();
    std::string paintedDisplay;
    Rect damage;
    for (;;) {
        std::deque<std::pair<std::string, Clock::time_point>> frames;
        const LinuxWindow* window;
        std::string displayName;
        bool windowChanged;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty() || windowChanged_; });
            if (stop_) return;
            if (overflowed_) {
                overflowed_ = false;
                chain_.waitForKeyFrame();
            }
            frames.swap(queue_);
            queuedBytes_ = 0;
            window = window_;
            displayName = displayName_;
            windowChanged = windowChanged_;
            windowChanged_ = false;
        }
        if (windowChanged && paintedDisplay != displayName) {
            painter = std::make_unique<WindowPainter>();
            painter->open(displayName);
            paintedDisplay = displayName;
        }
        if (windowChanged) damage = {0, 0, chain_.picture().width, chain_.picture().height};
        // Nothing to show until a key frame; the window named meanwhile is
        // kept (its painter and full damage above) for that frame.
        if (frames.empty() && chain_.waitingForKeyFrame()) continue;
        std::vector<Clock::time_point> arrivals;
        std::vector<double> senderMs;
        for (auto& [frame, arrived] : frames) {
            const auto start = Clock::now();
            Rect damaged;
            const auto applied = chain_.apply(frame, &damaged);
            const bool ok = applied.decoded;
            if (ok) {
                damage = damage.united(damaged);
                arrivals.push_back(arrived);
                senderMs.push_back(applied.senderMicros / 1000.0);
            }
            const double decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            {
                std::lock_guard lock(mutex_);
                stats_.decodeMsTotal += decodeMs;
                if (ok && carriesPicture(frame)) ++stats_.framesDecoded;
            }
            if (ok) continue;
            // A frame that does not follow the picture held, or that cannot
            // be decoded: skip until a key frame, and ask for one (again
            // after a while, in case the request or the answer was lost).
            const bool keyFrame = applied.keyFrame;
            const bool waiting = chain_.waitingForKeyFrame();
            if (!waiting || keyFrame || Clock::now() - lastKeyRequest_ > std::chrono::milliseconds(250)) {
                if (!waiting || keyFrame) {
                    std::lock_guard lock(mutex_);
                    ++stats_.framesFailed;
                }
                chain_.waitForKeyFrame();
                lastKeyRequest_ = Clock::now();
                keyFrameWanted_();
            }
        }
        if (arrivals.empty() && !windowChanged) continue;
        bool painted = false;
        const bool changed = !damage.empty();
        if (window && painter->opened() && chain_.hasPicture()) {
            RenderWindows::instance().withWindow(window, [&](const RenderWindowState& state) {
                painted = painter->paint(chain_.picture(), damage, state);
            });
            if (painted) damage = {};
        }
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            const double delay =
                senderMs[i] + oneWayMs_ + std::chrono::duration<double, std::milli>(now - arrivals[i]).count();
            stats_.frameDelayMsTotal += delay;
            ++stats_.delaysMeasured;
            stats_.lastFrameDelayMs = delay;
            stats_.maxFrameDelayMs = std::max(stats_.maxFrameDelayMs, delay);
        }
        if (painted && changed) ++stats_.framesRendered;
    }
}

}  // namespace zodizazuvov::media
