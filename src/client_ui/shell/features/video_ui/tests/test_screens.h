#pragma once

// For tests: a remote 1920x1080 screen named "Screen <id>".

#include <cstdint>
#include <string>

#include "shared/streaming/screen_source.h"

namespace client_ui::video_ui::test_screens {

inline shared::streaming::ScreenSource screen(int32_t id) {
    shared::streaming::ScreenSource s;
    s.id = id;
    s.current.width = 1920;
    s.current.height = 1080;
    s.identity.displayName = L"Screen " + std::to_wstring(id);
    return s;
}

}  // namespace client_ui::video_ui::test_screens
