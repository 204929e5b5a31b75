#include "video_sender.h"

#include <algorithm>
#include <chrono>

#include "broken_pipe_guard.h"
#include "zodizazuvov/zodizazuvov.h"
#include "wire_protocol.h"

namespace zodizazuvov::media {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kCaptureFailureCode = 104;
// A limited track may send this much of its rate at once, so a key frame
// after a quiet spell goes out whole without waiting.
constexpr double kBurstSeconds = 0.25;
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

VideoSender::VideoSender(std::int32_t track, SourceFactory makeSource, Settings settings, Hooks hooks)
    : track_(track),
      makeSource_(std::move(makeSource)),
      interval_(std::chrono::microseconds(1000000 / std::clamp(settings.fps > 0 ? settings.fps : 30, 1, 240))),
      settings_(settings),
      budgetBits_(static_cast<double>(settings.maxBitsPerSecond) * kBurstSeconds),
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
    blockBrokenPipeOnThisThread();
    std::unique_ptr<FrameSource> source = makeSource_ ? makeSource_() : nullptr;
    const auto opened = source ? source->open() : FrameSource::Status::kNoSource;
    if (opened != FrameSource::Status::kOk) {
        // Nothing named at all leaves the track idle; a source that cannot
        // be reached is a capture failure.
        if (opened == FrameSource::Status::kLost && hooks_.failed) hooks_.failed(kCaptureFailureCode);
        return;
    }
    FrameSource& grabber = *source;
    {
        std::lock_guard lock(mutex_);
        captureImpl_ = grabber.implName();
    }
    // Grabbed into in turn: the encoder keeps the one last sent as what the
    // peer shows, and hands back the one before it for the next grab.
    Picture picture;
    bool grabbedOnce = false;
    const auto interval = interval_;
    // Changes are paced by the time of the last grab, so at most `fps`
    // grabs a second; a quiet screen sends an empty frame every interval
    // (the peer's frame rate and delays stay measured), and such a frame
    // never makes a change that follows it wait.
    auto lastGrab = Clock::now() - interval;
    auto lastSent = lastGrab;
    while (!stop_) {
        const bool pending = keyWanted_ || unsent_ || !grabbedOnce;
        const auto untilBeat = std::chrono::duration_cast<std::chrono::milliseconds>(lastSent + interval - Clock::now());
        const auto wait = pending ? FrameSource::Wait::kChanged
                                  : grabber.waitForChange(static_cast<int>(std::max<long>(0, untilBeat.count())));
        if (wait == FrameSource::Wait::kLost) break;
        if (stop_) break;
        if (wait == FrameSource::Wait::kQuiet) {
            // On the rate's schedule: a late beat does not push later ones back.
            lastSent = std::max(lastSent + interval, Clock::now() - interval);
            sendOne(picture, false);
            continue;
        }
        const auto due = lastGrab + interval;
        if (Clock::now() < due) std::this_thread::sleep_until(due);
        if (!waitForBudget()) break;
        lastGrab = lastSent = std::max(due, Clock::now() - interval);
        if (grabber.grab(picture) != FrameSource::Status::kOk) break;
        grabbedOnce = true;
        changedSinceSent_ = changedSinceSent_.united(grabber.lastChange(picture));
        sendOne(picture, true);
    }
    if (!stop_ && hooks_.failed) hooks_.failed(kCaptureFailureCode);
}

bool VideoSender::waitForBudget() {
    if (settings_.maxBitsPerSecond == 0) return !stop_;
    const double rate = static_cast<double>(settings_.maxBitsPerSecond);
    for (;;) {
        const auto now = Clock::now();
        budgetBits_ = std::min(rate * kBurstSeconds,
                               budgetBits_ + rate * std::chrono::duration<double>(now - budgetAt_).count());
        budgetAt_ = now;
        if (stop_) return false;
        if (budgetBits_ >= 0) return true;
        // In short steps, so a stop is not held up by a long debt.
        const double seconds = std::min(0.05, -budgetBits_ / rate);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

void VideoSender::spend(std::size_t bytes) {
    if (settings_.maxBitsPerSecond > 0) budgetBits_ -= static_cast<double>(bytes) * 8;
}

// Writes a little-endian u32 over four bytes already in `out`.
void VideoSender::patchU32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) payload_[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

bool VideoSender::sendOne(Picture& picture, bool grabbed) {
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
    // The payload is built in place in a buffer kept across frames: a
    // large frame would otherwise cost fresh pages (and their faults) in
    // several copies each time.
    const std::uint32_t seq = ++seq_;
    payload_.clear();
    payload_.push_back(static_cast<char>(wire::PeerKind::kVideoFrame));
    wire::appendI32(payload_, track_);
    wire::appendU32(payload_, seq);
    wire::appendU32(payload_, 0);  // base sequence, known once encoded
    wire::appendU32(payload_, 0);  // encode time, known once encoded
    bool key = false;
    if (grabbed) {
        key = keyWanted_.exchange(false);
        encoder_.encodeInto(payload_, picture, key, settings_.compressionLevel, key ? nullptr : &changedSinceSent_);
    } else {
        payload_ += TileEncoder::unchanged(sentWidth_, sentHeight_);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    patchU32(9, key ? 0 : seq - 1);
    patchU32(13, static_cast<std::uint32_t>(micros));
    if (!hooks_.send(payload_)) {
        --seq_;
        if (key) keyWanted_ = true;
        unsent_ = unsent_ || grabbed;
        std::lock_guard lock(mutex_);
        ++stats_.framesDropped;
        return false;
    }
    if (grabbed) {
        sentWidth_ = picture.width;
        sentHeight_ = picture.height;
        encoder_.commitBySwap(picture);
        changedSinceSent_ = {};
    }
    unsent_ = false;
    spend(payload_.size());
    std::lock_guard lock(mutex_);
    if (grabbed) ++stats_.framesSent;
    stats_.bytesSent += payload_.size();
    stats_.encodeMsTotal += static_cast<double>(micros) / 1000.0;
    stats_.width = sentWidth_;
    stats_.height = sentHeight_;
    return true;
}

}  // namespace zodizazuvov::media
