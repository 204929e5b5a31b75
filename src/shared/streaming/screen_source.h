#pragma once

// One screen as the controlled machine offers it to a controller; the
// controller program keeps the screens it receives in the same record.
// Plain values, copied freely.

#include <cstdint>
#include <string>
#include <vector>

namespace shared::streaming {

struct ScreenIdentity {
    std::wstring name;         // connector name (HDMI-1): the key every display operation uses
    std::wstring displayName;  // human-readable monitor name; `name` when nothing better is known
    std::int32_t currentDpi = 100;  // scale in percent
    std::int32_t recommendedDpi = 100;
    std::vector<std::int32_t> dpis;  // scales that may be chosen; empty when unknown

    bool operator==(const ScreenIdentity&) const = default;
};

struct ScreenSource {
    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;   // device pixels of the mode, after rotation
        std::int32_t height = 0;
        std::int32_t pixelWidth = 0;  // size covered in the desktop's logical space
        std::int32_t pixelHeight = 0;

        bool operator==(const Rect&) const = default;
    };

    std::int32_t id = 0;
    bool isPrimary = false;
    std::vector<Rect> resolutions;
    Rect current;
    std::int32_t fps = 0;
    bool isVirtual = false;
    bool isSuperScreen = false;
    Rect initial;
    ScreenIdentity identity;
    std::int32_t resolutionType = 3;  // qz_pb::ChooseResolutionType numbering
    std::int32_t videoTrackIndex = -1;
    bool isBuiltin = true;
    bool isMirrored = false;
    bool isEnabled = true;

    bool operator==(const ScreenSource&) const = default;
};

}  // namespace shared::streaming
