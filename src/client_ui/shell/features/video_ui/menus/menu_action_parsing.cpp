/*
 * Turns the raw text and integers of menu items into typed requests through pure functions that
 * hold no state, so they can be called in any order. Input that has no valid meaning as a request
 * gives an empty optional; the integer helpers always return a number.
 */
#include "client_ui/shell/features/video_ui/menus/menu_action_parsing.h"

#include <QStringList>

#include <climits>

namespace client_ui::video_ui {

std::optional<ResolutionRequest> parseResolutionText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2 && parts.size() != 4) return std::nullopt;
    // An out-of-range number fails in toInt just as letters do, so "99999999999" gives 0 instead
    // of a wrapped value.
    auto number = [&](int i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok, 10);
        return ok ? value : 0;
    };
    ResolutionRequest out{number(0), number(1), 0, 0};
    if (parts.size() == 4) {
        out.secondWidth = number(2);
        out.secondHeight = number(3);
    } else {
        out.secondWidth = out.width;
        out.secondHeight = out.height;
    }
    return out;
}

std::optional<QualityChoice> qualityChoice(const QString& name, int customMbps) {
    if (name == QLatin1String("auto")) return QualityChoice{4, 0, "auto"};
    if (name == QLatin1String("bluray")) return QualityChoice{3, 0, "bluray"};
    if (name == QLatin1String("hd")) return QualityChoice{2, 0, "high"};
    if (name == QLatin1String("generally")) return QualityChoice{0, 0, "general"};
    if (name == QLatin1String("extremely_fast")) return QualityChoice{5, 1000000, "fast"};
    if (name == QLatin1String("custom")) {
        // The slider's range ends at a few hundred Mbit/s; a value past what
        // 32 bits of bit/s hold is no bit rate.
        if (customMbps < 0 || customMbps > 4000) return std::nullopt;
        // The product is formed in unsigned 32 bits: the largest accepted value, 4000, gives
        // 4,000,000,000, which still fits below 4,294,967,295.
        return QualityChoice{5, static_cast<uint32_t>(customMbps) * 1000000u, "custom"};
    }
    return std::nullopt;
}

int requestedFrameRate(int itemValue) { return itemValue == INT_MAX ? 144 : itemValue; }

int effectiveFrameRate(int requested, int localMaximum) {
    return localMaximum > 0 && localMaximum < requested ? localMaximum : requested;
}

// Widening to 64 bits before adding keeps INT_MAX + 1 from overflowing: 2147483648 % 2 is 0.
int toggledState(int current) { return static_cast<int>((static_cast<int64_t>(current) + 1) % 2); }

}  // namespace client_ui::video_ui
