#include "server_core/support/input/input_diag.h"

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

#include "shared/business/input_diag/input_diag_fields.h"
#include "utils/log/log.h"

namespace InputDiag {
namespace {

constexpr char kTag[] = "InputDiag";

struct State {
    std::mutex mutex;
    std::array<std::string, kRingSize> ring;
    std::size_t head = 0;
    std::size_t count = 0;
    std::string diagId;
};

State& state() {
    static State* s = new State();  // lives for the process, also during exit
    return *s;
}

std::atomic<int64_t> gWindowEndMs{0};

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 1000000;
}

}  // namespace

std::pair<int64_t, bool> diagnosticsWindowOpen() {
    const int64_t now = nowMs();
    return {now, now < gWindowEndMs.load()};
}

void recordEvent(const std::string& line) {
    const std::string text = "ts=" + std::to_string(nowMs()) + " " + stripField(stripField(line, "key"), "vk");
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.ring[s.head] = text;
        s.head = (s.head + 1) % kRingSize;
        if (s.count < kRingSize) ++s.count;
    }
    if (nowMs() < gWindowEndMs.load()) ORVO_LOG_INFO(kTag) << text;
}

void enable(const std::string& id, int64_t durationMs) {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.diagId = id;
    }
    const int64_t duration = durationMs > 0 ? durationMs : 0;
    // A window past the end of the clock stays open rather than wrapping into the past.
    const int64_t now = nowMs();
    const int64_t latest = std::numeric_limits<int64_t>::max();
    gWindowEndMs.store(duration > latest - now ? latest : now + duration);
    ORVO_LOG_INFO(kTag) << "[InputDiag] side=server stage=enable diag_id_present=" << (id.empty() ? 0 : 1)
                        << " duration_ms=" << duration;
    dump();
}

void disable() {
    gWindowEndMs.store(0);
    ORVO_LOG_INFO(kTag) << "[InputDiag] side=server stage=disable";
}

void dump() {
    std::string id;
    std::vector<std::string> lines;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        id = s.diagId;
        lines.reserve(s.count);
        for (std::size_t i = 0; i < s.count; ++i)
            lines.push_back(s.ring[(s.head + kRingSize - s.count + i) % kRingSize]);
    }
    ORVO_LOG_INFO(kTag) << "[InputDiag] side=server stage=dump_begin diag_id_present=" << (id.empty() ? 0 : 1)
                        << " count=" << lines.size();
    for (const std::string& line : lines) ORVO_LOG_INFO(kTag) << "[InputDiag-ring] " << line;
    ORVO_LOG_INFO(kTag) << "[InputDiag] side=server stage=dump_end";
}

std::string diagId() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.diagId;
}

}  // namespace InputDiag
