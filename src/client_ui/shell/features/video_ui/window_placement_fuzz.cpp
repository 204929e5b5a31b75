// A saved window placement as the settings file gives it (ten texts) checked
// against one screen: never crashes, and a placement it accepts lies inside
// the screen's available area.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
    const char* keys[] = {"x", "y", "w", "h", "cw", "ch", "sl", "st", "sr", "sb"};
    const auto saved =
        client_ui::video_ui::parseSavedWindowGeometry([&](const char* key) -> std::optional<std::string> {
            for (size_t i = 0; i < texts.size(); ++i) {
                if (std::string(keys[i]) == key) return texts[i];
            }
            return std::nullopt;
        });
    if (!saved) return 0;
    const QRect screen(0, 0, 1920, 1080);
    const QRect available(0, 0, 1920, 1040);
    const auto check = client_ui::video_ui::checkSavedPlacement(*saved, {{"s", screen, available}});
    if (check.failure.empty() && !available.contains(check.placement)) std::abort();
    return 0;
}
