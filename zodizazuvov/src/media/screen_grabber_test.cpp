// The X11 grabber against a real X server.
#include "media/screen_grabber.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/xvfb_display.h"
#include "zodizazuvov/tests/engine_test_support.h"

namespace zodizazuvov::media {
namespace {

// A grab after the first reads only what changed (and says where); the
// picture it keeps up to date equals a whole read of the screen.
TEST(ScreenGrab, AGrabReadsOnlyWhatChangedAndStillEqualsAWholeRead) {
    orvo_test::XvfbDisplay display("640x480x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::XClient desk(display.name());
    ScreenGrabber::Options options;
    options.displayName = display.name();
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    const Rect whole{0, 0, 640, 480};
    const Rect first = grabber.lastChange(picture);
    EXPECT_TRUE(first.x == 0 && first.y == 0 && first.width == 640 && first.height == 480);
    struct Case {
        const char* name;
        std::vector<Rect> fills;
    };
    const Case cases[] = {{"inside one tile", {{10, 10, 5, 5}}},
                          {"across tile borders", {{60, 60, 80, 70}}},
                          {"at the far corner", {{630, 470, 10, 10}}},
                          {"two apart", {{0, 0, 3, 3}, {600, 400, 7, 9}}}};
    std::uint32_t colour = 0x102030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect expected;
        for (const Rect& r : c.fills) {
            desk.fill(colour += 0x050505, r.x, r.y, r.width, r.height);
            expected = expected.united(r);
        }
        ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        const Rect changed = grabber.lastChange(picture);
        EXPECT_EQ(changed.united(expected).width, changed.width) << "the change lies inside what was read";
        EXPECT_EQ(changed.united(expected).height, changed.height);
        EXPECT_LT(changed.width * changed.height, whole.width * whole.height);
        ScreenGrabber fresh(options);
        Picture reference;
        ASSERT_EQ(fresh.open(), FrameSource::Status::kOk);
        ASSERT_EQ(fresh.grab(reference), FrameSource::Status::kOk);
        EXPECT_TRUE(picture.pixels == reference.pixels);
    }
    // Nothing drawn: nothing read.
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    EXPECT_TRUE(grabber.lastChange(picture).empty());
}

}  // namespace
}  // namespace zodizazuvov::media
