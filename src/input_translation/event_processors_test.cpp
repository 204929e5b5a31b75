#include "input_translation/event_processors.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const WindowsPreProcessor kWindows;
const MacPreProcessor kMac;
const AndroidPreProcessor kAndroid;
const IOSPreProcessor kIOS;

TEST(PreProcessorTest, AcceptsOnlyWellFormedEventsOfItsVocabulary) {
    struct Case {
        const char* json;
        bool desktop;  // accepted by the Windows and Mac pre-processors
        bool mobile;   // accepted by the Android and iOS pre-processors
    };
    const Case cases[] = {
        {R"({"action":"kbd_press","key":65})", true, true},
        {R"({"action":"kbd_press"})", false, false},
        {R"({"action":"kbd_release","key":null})", false, false},
        {R"({"action":"kbd_release","key":13,"extra":[1,{"a":null}],"text":"x"})", true, true},
        {R"({"action":"mouse_press"})", false, false},
        {R"({"action":"mouse_press","button":1})", true, false},
        {R"({"action":"mouse_release","button":null})", false, false},
        {R"({"action":"mouse_move_absolute","abs_x":5,"abs_y":null})", false, false},
        {R"({"action":"mouse_scroll","delta_x":null})", false, false},
        {R"({"action":"finger_down","button":1})", false, true},
        {R"({"action":"mouse_move_absolute","abs_x":5})", false, false},
        {R"({"action":"mouse_move_absolute","abs_y":6})", false, false},
        {R"({"action":"mouse_move_absolute","abs_x":5,"abs_y":6})", true, false},
        {R"({"action":"mouse_scroll"})", false, false},
        {R"({"action":"mouse_scroll","delta_x":3})", true, false},
        {R"({"action":"two_fingers_scroll","delta_y":3})", false, true},
        {R"({"action":"mouse_move_relative","delta_x":1,"delta_y":2})", true, false},
        {R"({"action":"mouse_move_variety_relative","rel_x":1,"rel_y":2})", true, false},
        {R"({"action":"finger_move_variety_relative","rel_x":1,"rel_y":2})", false, true},
        {R"({"action":"virtual_keys_press"})", false, false},
        {R"({"action":"virtual_keys_press","virtual_keys_config":"not json at all"})", false, true},
        {R"({"action":"virtual_keys_press","virtual_keys_config":{"type":"single_key"}})", false, false},
        {R"({"action":"combination_keys_press","virtual_keys_config":"{}"})", false, false},
        {R"({"action":"KBD_PRESS","key":65})", false, false},
        {R"({"action":"kbd_press","key":2147483648})", false, false},
        {R"({"action":"kbd_press","key":-2147483648})", true, true},
        {R"({"action":"kbd_press","key":65.5})", false, false},
        {R"({"action":"kbd_press","key":"65"})", false, false},
        {R"({"action":"mouse_scroll","delta_x":1,"delta_y":"2"})", false, false},
        {R"({"action":"mouse_scroll","delta_x":"1","delta_y":2})", false, false},
        {R"({"action":["kbd_press"],"key":65})", false, false},
        {R"({"key":65})", false, false},
        {R"(["kbd_press",65])", false, false},
        {R"("kbd_press")", false, false},
        {R"({"action":"kbd_press","key":65} {})", false, false},
        {"", false, false},
        {"{", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kWindows.process(c.json) != nullptr, c.desktop) << "Windows " << c.json;
        EXPECT_EQ(kMac.process(c.json) != nullptr, c.desktop) << "Mac " << c.json;
        EXPECT_EQ(kAndroid.process(c.json) != nullptr, c.mobile) << "Android " << c.json;
        EXPECT_EQ(kIOS.process(c.json) != nullptr, c.mobile) << "iOS " << c.json;
    }
}

TEST(PreProcessorTest, FillsOnlyTheFieldsTheActionNames) {
    const auto click = kWindows.process(R"({"action":"mouse_click","button":2,"abs_x":9,"key":4})");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->kind(), kDeviceKindWindows);
    EXPECT_EQ(click->action, "mouse_click");
    EXPECT_EQ(click->button, 2);
    EXPECT_EQ(click->absX, 0);
    EXPECT_FALSE(click->key.has_value());

    const auto scroll = kMac.process(R"({"action":"mouse_scroll","delta_y":-120})");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->kind(), kDeviceKindMac);
    EXPECT_EQ(scroll->deltaX, 0);
    EXPECT_EQ(scroll->deltaY, -120);
    EXPECT_EQ(scroll->button, -1);

    const std::string config = R"({"type":"combination_key","label":"CTRL_LEFT+C"})";
    const auto virtualKeys = kAndroid.process(R"({"action":"virtual_keys_release","virtual_keys_config":)" +
                                              std::string("\"{\\\"type\\\":\\\"combination_key\\\",\\\"label\\\":"
                                                          "\\\"CTRL_LEFT+C\\\"}\"}"));
    ASSERT_TRUE(virtualKeys);
    EXPECT_EQ(virtualKeys->kind(), kDeviceKindAndroid);
    EXPECT_EQ(dynamic_cast<const MobileCommonStagedEvent&>(*virtualKeys).virtualKeysConfig, config);
    EXPECT_EQ(kIOS.process(R"({"action":"kbd_press","key":4})")->kind(), kDeviceKindIOS);
}

}  // namespace
