#include "client_ui/shell/features/video_ui/window_placement.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace client_ui::video_ui {
namespace {

std::optional<int64_t> parseDecimal(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (begin < end && text[begin] == '+') ++begin;
    if (begin == end) return std::nullopt;
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (error != std::errc() || stop != text.data() + end || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<SavedWindowGeometry> parseSavedWindowGeometry(
    const std::function<std::optional<std::string>(const char* key)>& value) {
    SavedWindowGeometry g;
    const std::pair<const char*, int64_t*> fields[] = {{"x", &g.x},   {"y", &g.y},   {"w", &g.w},   {"h", &g.h},
                                                       {"cw", &g.cw}, {"ch", &g.ch}, {"sl", &g.sl}, {"st", &g.st},
                                                       {"sr", &g.sr}, {"sb", &g.sb}};
    for (const auto& [key, field] : fields) {
        const std::optional<std::string> text = value(key);
        if (!text) return std::nullopt;
        const std::optional<int64_t> parsed = parseDecimal(*text);
        if (!parsed) return std::nullopt;
        *field = *parsed;
    }
    const bool allUnset =
        g.x == -1 && g.y == -1 && g.w == -1 && g.h == -1 && g.sl == -1 && g.st == -1 && g.sr == -1 && g.sb == -1;
    if (allUnset) return std::nullopt;
    return g;
}

PlacementCheck checkSavedPlacement(const SavedWindowGeometry& s, const std::vector<PlacementScreen>& screens) {
    PlacementCheck check;
    if (s.w < 1 || s.h < 1 || s.cw < 1 || s.ch < 1 || s.ch > 2147483607) {
        check.failure = "invalid_config_values";
        return check;
    }
    if (s.sl > s.sr || s.sr - s.sl > 2147483646 || s.st > s.sb || s.sb - s.st > 2147483646) {
        check.failure = "invalid_screen_geometry";
        return check;
    }
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect& g = screens[i].geometry;
        if (g.left() == s.sl && g.top() == s.st && g.right() == s.sr && g.bottom() == s.sb) {
            check.screen = static_cast<int>(i);
            break;
        }
    }
    if (check.screen < 0) {
        check.failure = "screen_not_found";
        return check;
    }
    const int64_t width = std::min(s.w, s.cw);
    const int64_t height = std::min(s.h, s.ch + 40);
    const QRect& a = screens[check.screen].available;
    const bool wellFormed = a.right() >= a.left() && a.bottom() >= a.top();
    if (!wellFormed || s.x < a.left() || s.y < a.top() || s.x + width > int64_t{a.right()} + 1 ||
        s.y + height > int64_t{a.bottom()} + 1) {
        check.failure = "outside_work_area";
        return check;
    }
    check.placement =
        QRect(static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(width), static_cast<int>(height));
    return check;
}

}  // namespace client_ui::video_ui
