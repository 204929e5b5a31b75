#pragma once

// The X display the kit's tests run on: one Xvfb with openbox per test
// program, started by the test main before the application exists. Null when
// no X server could be started (tests that need one skip).

namespace orvo_test {
class XvfbDisplay;
}

namespace kit_test {

orvo_test::XvfbDisplay* display();

}  // namespace kit_test
