#include "video_sender.h"

#include <algorithm>
#include <chrono>

#include "zodizazuvov/zodizazuvov.h"
#include "wire_protocol.h"

namespace zodizazuvov::media {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kCaptureFailureCode = 104;
}  // namespace

std::string videoFramePayload(std::int32_t track, std::uint32_t seq, std::uint32_t baseSeq, std::uint32_t senderMicros,
                              const std::string& bitstream) {
    std::string out;
    out.reserve(17 + bitstream.size());
    out.push_back(static_cast<char>(wire::PeerKind::kVideoFrame));
    wire::appendI32(out, track);
    wire::appendU32(out, seq);
    wire::appendU32(out, baseSeq);
    wire::appendU32(out, senderMicros);
    out += bitstream;
    return out;
}

VideoSender::VideoSender(std::int32_t track, const ScreenGrabber::Options& source, int fps, int compressionLevel,
                         Hooks hooks)
    : track_(track),
      source_(source),
      interval_(std::chrono::microseconds(1000000 / std::clamp(fps > 0 ? fps : 30, 1, 240))),
      compressionLevel_(compressionLevel),
      hooks_(std::move(hooks)) {
    thread_ = std::thread([this] { run(); });
}

VideoSender::~VideoSender() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void VideoSender::requestKeyFrame() { keyWanted_ = true; }

VideoSenderStats VideoSender::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

std::string VideoSender::captureImpl() const {
    std::lock_guard lock(mutex_);
    return captureImpl_;
}

void VideoSender::run() {
    ScreenGrabber grabber;
    const auto opened = grabber.open(source_);
    if (opened != ScreenGrabber::Status::kOk) {
        // No display named at all leaves the track idle; one that cannot be
        // reached is a capture failure.
        if (opened == ScreenGrabber::Status::kLost && hooks_.failed) hooks_.failed(kCaptureFailureCode);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        captureImpl_ = grabber.implName();
    }
    Picture picture;
    const auto interval = interval_;
    // Changes are paced by the time of the last grab, so at most `fps`
    // grabs a second; a quiet screen sends an empty frame every interval
    // (the peer's frame rate and delays stay measured), and such a frame
    // never makes a change that follows it wait.
    auto lastGrab = Clock::now() - interval;
    auto lastSent = lastGrab;
    while (!stop_) {
        const bool pending = keyWanted_ || unsent_ || picture.width == 0;
        const auto untilBeat = std::chrono::duration_cast<std::chrono::milliseconds>(lastSent + interval - Clock::now());
        const auto wait = pending ? ScreenGrabber::Wait::kChanged
                                  : grabber.waitForChange(static_cast<int>(std::max<long>(0, untilBeat.count())));
        if (wait == ScreenGrabber::Wait::kLost) break;
        if (stop_) break;
        if (wait == ScreenGrabber::Wait::kQuiet) {
            // On the rate's schedule: a late beat does not push later ones back.
            lastSent = std::max(lastSent + interval, Clock::now() - interval);
            sendOne(picture, false);
            continue;
        }
        const auto due = lastGrab + interval;
        if (Clock::now() < due) std::this_thread::sleep_until(due);
        if (stop_) break;
        lastGrab = lastSent = std::max(due, Clock::now() - interval);
        if (grabber.grab(picture) != ScreenGrabber::Status::kOk) break;
        sendOne(picture, true);
    }
    if (!stop_ && hooks_.failed) hooks_.failed(kCaptureFailureCode);
}

bool VideoSender::sendOne(const Picture& picture, bool grabbed) {
    const auto start = Clock::now();
    const long queued = hooks_.queued ? hooks_.queued() : 0;
    if (queued < 0) {
        keyWanted_ = true;  // whoever connects next starts from a key frame
        return false;
    }
    if (queued > kDropAboveBytes) {
        unsent_ = unsent_ || grabbed;
        std::lock_guard lock(mutex_);
        ++stats_.framesDropped;
        return false;
    }
    TileEncoder::Output out;
    if (grabbed) {
        out = encoder_.encode(picture, keyWanted_.exchange(false), compressionLevel_);
    } else {
        out.bitstream = TileEncoder::unchanged(picture.width, picture.height);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const std::uint32_t seq = ++seq_;
    const auto payload =
        videoFramePayload(track_, seq, out.key ? 0 : seq - 1, static_cast<std::uint32_t>(micros), out.bitstream);
    if (!hooks_.send(payload)) {
        --seq_;
        if (out.key) keyWanted_ = true;
        unsent_ = unsent_ || grabbed;
        std::lock_guard lock(mutex_);
        ++stats_.framesDropped;
        return false;
    }
    if (grabbed) encoder_.commit(picture);
    unsent_ = false;
    std::lock_guard lock(mutex_);
    if (grabbed) ++stats_.framesSent;
    stats_.bytesSent += payload.size();
    stats_.encodeMsTotal += static_cast<double>(micros) / 1000.0;
    stats_.width = picture.width;
    stats_.height = picture.height;
    return true;
}

}  // namespace zodizazuvov::media
