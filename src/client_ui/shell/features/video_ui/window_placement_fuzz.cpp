// A saved window placement as the settings file gives it (ten texts) checked
// against one screen: never crashes, and a placement it accepts lies inside
// the screen's available area.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client_core/config/video_window_placement.h"
#include "client_ui/shell/features/video_ui/window_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    size_t start = 0;
    while (texts.size() < 10) {
        const size_t end = input.find('\n', start);
        texts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (texts.size() < 10) return 0;
    // The record's values, each read as the settings file's reader reads it.
    std::int64_t values[10];
    for (size_t i = 0; i < 10; ++i) {
        const std::optional<std::int32_t> value = client_core::config::parsePlacementValue(texts[i]);
        if (!value) return 0;
        values[i] = *value;
    }
    const client_ui::video_ui::SavedWindowGeometry saved{values[0], values[1], values[2], values[3], values[4],
                                                         values[5], values[6], values[7], values[8], values[9]};
    const QRect screen(0, 0, 1920, 1080);
    const QRect available(0, 0, 1920, 1040);
    const auto check = client_ui::video_ui::checkSavedPlacement(saved, {{"s", screen, available}});
    if (check.failure.empty() && !available.contains(check.placement)) std::abort();
    return 0;
}
