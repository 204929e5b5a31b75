// The boss key's hook: a session's press runs the toggle the shell
// installed, each press once, and says so; without one it says it did not.
#include <gtest/gtest.h>

#include "client_ui/shell/features/video_ui/boss_key_hook.h"

namespace client_ui::video_ui {
namespace {

TEST(BossKeyHook, APressRunsTheInstalledToggleOnce) {
    setBossKeyToggle(nullptr);
    EXPECT_FALSE(toggleBossKey()) << "no toggle installed";
    int toggled = 0;
    setBossKeyToggle([&toggled] { ++toggled; });
    EXPECT_TRUE(toggleBossKey());
    EXPECT_TRUE(toggleBossKey());
    EXPECT_EQ(toggled, 2);
    setBossKeyToggle(nullptr);
    EXPECT_FALSE(toggleBossKey());
    EXPECT_EQ(toggled, 2);
}

}  // namespace
}  // namespace client_ui::video_ui
