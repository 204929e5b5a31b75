#include "client_ui/shell/features/video_ui/panels/private_screen_result.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"

#include <gtest/gtest.h>

namespace client_ui::video_ui {
namespace {

TEST(PrivateScreenResultTest, ToastsForAnswersAndReports) {
    const ui_text::testing::EnglishUiTexts english;
    struct Case {
        const char* name;
        int error, current, requested;
        uint64_t request;
        bool enhanced;
        int kind;  // -1 no toast
        const char* text;
    };
    const Case cases[] = {
        {"state report, off", 0, 0, 0, 0, true, -1, ""},
        {"answer, off", 0, 0, 0, 7, true, 1, "Host Device Privacy Mode disabled"},
        {"display off fell back to screensaver", 0, 2, 3, 7, true, 1,
         "Failed to turn off remote display, privacy screensaver enabled automatically"},
        {"screensaver on", 0, 2, 2, 7, true, 1, "Black Screen Protection enabled for Host Device Privacy Mode"},
        {"display off", 0, 3, 3, 7, true, 1, "Host device display turned off, using virtual screen only"},
        {"display off, plain peer", 0, 3, 3, 7, false, -1, ""},
        // The real error code, also past what 16 bits hold.
        {"display off failed", 70000, 0, 3, 7, true, 3, "Failed to turn off host device display, error code: 70000"},
        {"screensaver failed", 12, 0, 2, 7, true, 3,
         "Failed to set Black Screen Protection on host device, error code: 12"},
        {"screensaver, old system", 10001, 0, 2, 7, true, 3,
         "Privacy screen not supported on remote device (system version too old)."},
        {"screensaver, old system, plain peer", 10001, 0, 2, 7, false, 3,
         "Privacy screen not supported on remote device (system version too old)."},
        {"plain peer, unsupported", 2, 0, 3, 7, false, 0,
         "The host device OS does not support privacy mode. Please upgrade to Windows 10 or later."},
        {"plain peer, unsupported, the other code", 1, 0, 2, 7, false, 0,
         "The host device OS does not support privacy mode. Please upgrade to Windows 10 or later."},
        {"plain peer, other error", 5, 0, 3, 7, false, -1, ""},
        {"display off, old system", 10001, 0, 3, 7, true, 3,
         "Failed to turn off host device display, error code: 10001"},
        {"display off asked, screensaver on, plain peer", 0, 2, 3, 7, false, 1,
         "Black Screen Protection enabled for Host Device Privacy Mode"},
        {"answer, off from the first state", 0, 1, 0, 7, true, 1, "Host Device Privacy Mode disabled"},
        {"enhanced, other request", 5, 0, 0, 7, true, -1, ""},
        // Any code but 0 is a failure, a negative one too.
        {"display off failed, negative code", -5, 0, 3, 7, true, 3,
         "Failed to turn off host device display, error code: -5"},
        {"answer with a type this client does not know", 0, 4, 4, 7, true, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto toast = privateScreenResultToast(c.error, c.current, c.requested, c.request, c.enhanced);
        if (c.kind < 0) {
            EXPECT_FALSE(toast);
            continue;
        }
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->kind, c.kind);
        EXPECT_EQ(toast->text, QString(c.text));
    }
}

}  // namespace
}  // namespace client_ui::video_ui
