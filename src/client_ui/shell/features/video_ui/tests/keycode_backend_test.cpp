// The key-code backend on a real X server: XKB key names to Windows codes,
// and the lock state read back after the server's own Caps Lock toggles.
#include <gtest/gtest.h>

#include <QX11Info>
#include <cstdlib>

#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace client_ui::video_ui::input {
namespace {

class KeycodeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        display_ = QX11Info::display();
        ASSERT_TRUE(display_);
        backend_ = std::make_unique<VideoKeycodeBackend>(display_);
        ASSERT_TRUE(backend_->isUsable());
    }
    int codeOf(KeySym sym) const { return backend_->virtualKeyForKeycode(XKeysymToKeycode(display_, sym)); }

    Display* display_ = nullptr;
    std::unique_ptr<VideoKeycodeBackend> backend_;
};

TEST_F(KeycodeBackendTest, KeysMapByTheirPlaceOnTheKeyboard) {
    struct Case {
        KeySym sym;
        int code;
    };
    for (const Case& c : {Case{XK_a, 65}, Case{XK_z, 90}, Case{XK_1, 49}, Case{XK_Return, 13}, Case{XK_space, 32},
                          Case{XK_Caps_Lock, 20}, Case{XK_Num_Lock, 144}, Case{XK_Escape, 27}, Case{XK_Up, 38},
                          Case{XK_F5, 116}, Case{XK_Shift_L, 160}, Case{XK_Super_L, 91}, Case{XK_KP_0, 96}}) {
        EXPECT_EQ(codeOf(c.sym), c.code) << XKeysymToString(c.sym);
    }
    EXPECT_EQ(backend_->virtualKeyForKeycode(0), 0) << "below the keyboard's first key code";
    EXPECT_EQ(backend_->virtualKeyForKeycode(300), 0) << "above its last";
}

TEST(KeyNames, XkbNamesMatchByTheirOwnLength) {
    EXPECT_STREQ(keyNameForXkbName(2, "UP"), "DPAD_UP");
    EXPECT_STREQ(keyNameForXkbName(4, "KPEN"), "ENTER");
    EXPECT_STREQ(keyNameForXkbName(3, "KP7"), "NUMPAD_7");
    EXPECT_EQ(keyNameForXkbName(1, "U"), nullptr) << "a prefix of a name is no match";
    EXPECT_EQ(keyNameForXkbName(4, "LWIN"), nullptr) << "the Windows keys are not in the table";
    EXPECT_EQ(keyNameForXkbName(4, nullptr), nullptr);
}

TEST_F(KeycodeBackendTest, LockStateFollowsTheServer) {
    const uint16_t before = backend_->lockKeyState(20);
    ASSERT_TRUE(before & 0x100) << "the state is known";
    ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return backend_->lockKeyState(20) != before; }));
    EXPECT_EQ(backend_->lockKeyState(20), before ^ 1);
    ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return backend_->lockKeyState(20) == before; }));
    EXPECT_EQ(backend_->lockKeyState(65), 0) << "not a lock key";
    EXPECT_EQ(backend_->keyDownState(65), 0x100) << "A is on the keyboard and up";
}

// A keymap loaded while the backend runs (setxkbmap, the session window
// holding the focus all along) is the one keys map through from then on.
// The base rules bring xfree86's key codes in place of evdev's: Left moves
// from 113 to 100, and 113 becomes the right Alt.
TEST_F(KeycodeBackendTest, AKeymapLoadedMeanwhileTakesHoldUnasked) {
    ASSERT_EQ(backend_->virtualKeyForKeycode(113), 37);
    ASSERT_EQ(backend_->virtualKeyForKeycode(100), 0) << "evdev's Henkan, not in the table";
    ASSERT_EQ(std::system("setxkbmap -rules base -model pc105 -layout de"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->virtualKeyForKeycode(100) == 37; }));
    EXPECT_EQ(backend_->virtualKeyForKeycode(113), 165);
    ASSERT_EQ(std::system("setxkbmap -rules evdev -model pc105 -layout us"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->virtualKeyForKeycode(113) == 37; }));
    EXPECT_EQ(backend_->virtualKeyForKeycode(100), 0);
}

}  // namespace
}  // namespace client_ui::video_ui::input
