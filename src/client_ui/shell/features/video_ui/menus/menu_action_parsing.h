#pragma once

// The parameters of the session menu's items, read as the actions need them.
// Item parameters come from the compiled-in menu and from the peer's screen
// lists (a resolution entry carries the peer's numbers), so every reader
// takes any text and answers "invalid" rather than guessing.

#include <QString>

#include <cstdint>
#include <optional>

namespace client_ui::video_ui {

// "W x H" or "W x H x PW x PH" (split at each lower-case 'x', parts
// trimmed; a part that is no number reads as 0). Two parts repeat the pair.
struct ResolutionRequest {
    int width = 0;
    int height = 0;
    int secondWidth = 0;
    int secondHeight = 0;

    bool operator==(const ResolutionRequest&) const = default;
};
std::optional<ResolutionRequest> parseResolutionText(const QString& text);

// An image-quality item: stream quality code, bit rate in bit/s and the
// preference name; nothing for an unknown name.
struct QualityChoice {
    int code = 0;
    uint32_t bitrate = 0;
    const char* preferenceName = "";
};
std::optional<QualityChoice> qualityChoice(const QString& name, int customMbps);

// The frame rate asked for by an item (the "unlimited" item's maximum int
// stands for 144) limited by the fastest local display (0 or less: no
// known limit).
int requestedFrameRate(int itemValue);
int effectiveFrameRate(int requested, int localMaximum);

// (value + 1) mod 2 with the sign of the dividend: the switch items pass their
// current state and the action wants the opposite.
int toggledState(int current);

}  // namespace client_ui::video_ui
