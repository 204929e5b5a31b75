#include "client_core/video/input_diag/input_diag.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

#include "utils/log/log.h"

namespace InputDiag {
namespace {

constexpr const char* kTag = "InputDiag";
constexpr std::string_view kPrefix = "[InputDiag] ";

struct State {
    std::mutex mutex;
    std::string diagId;
    std::array<std::string, kRingSize> ring;
    size_t nextIndex = 0;
    size_t count = 0;
};

State& state() {
    static State* s = new State();  // lives for the process, also during exit
    return *s;
}

std::atomic<int64_t> gWindowEndMs{0};
std::atomic<uint64_t> gSequence{0};
std::atomic<bool> gMouseMoveAggregation{false};

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 1000000;
}

}  // namespace

void recordEvent(const std::string& line) {
    std::string_view body = line;
    if (body.substr(0, kPrefix.size()) == kPrefix) body.remove_prefix(kPrefix.size());
    const std::string entry = "ts=" + std::to_string(nowMs()) + " " + stripField(stripField(body, "key"), "vk");
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.ring[s.nextIndex] = entry;
        s.nextIndex = (s.nextIndex + 1) % kRingSize;
        if (s.count < kRingSize) ++s.count;
    }
    if (nowMs() < gWindowEndMs.load()) {
        ORVO_LOG_INFO(kTag) << "input_diag_event " << entry;
    }
}

std::vector<std::string> snapshot() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> lines;
    lines.reserve(s.count);
    for (size_t i = 0; i < s.count; ++i) lines.push_back(s.ring[(s.nextIndex + kRingSize - s.count + i) % kRingSize]);
    return lines;
}

void dump() {
    const std::string id = diagId();
    const std::vector<std::string> lines = snapshot();
    ORVO_LOG_INFO(kTag) << "input_diag_dump result=started side=client diag_id=" << id << " count=" << lines.size();
    for (const auto& line : lines) ORVO_LOG_INFO(kTag) << "input_diag_event replay=1 " << line;
    ORVO_LOG_INFO(kTag) << "input_diag_dump result=finished side=client diag_id=" << id;
}

void enable(const std::string& id, int32_t durationMs) {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.diagId = id;
    }
    const int32_t duration = durationMs < 0 ? 0 : durationMs;
    gWindowEndMs.store(nowMs() + duration);
    ORVO_LOG_INFO(kTag) << "input_diag result=enabled side=client diag_id=" << id << " duration_ms=" << duration;
    dump();
}

void disable() {
    gWindowEndMs.store(0);
    ORVO_LOG_INFO(kTag) << "input_diag result=disabled side=client diag_id=" << diagId();
}

std::string diagId() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.diagId;
}

uint64_t nextSequence() { return ++gSequence; }

std::pair<int64_t, bool> diagnosticsWindowOpen() {
    const int64_t now = nowMs();
    return {now, now < gWindowEndMs.load()};
}

void setMouseMoveAggregation(bool enabled) {
    gMouseMoveAggregation.store(enabled);
    ORVO_LOG_INFO(kTag) << "mouse_move_aggregation result=updated enabled=" << (enabled ? 1 : 0);
}

bool mouseMoveAggregationEnabled() { return gMouseMoveAggregation.load(); }

}  // namespace InputDiag
