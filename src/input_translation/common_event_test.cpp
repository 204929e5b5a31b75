#include "input_translation/common_event.h"

#include <gtest/gtest.h>

#include <cmath>

#include "input_translation/label_keycode_converter.h"

namespace {

InputArea areaOf(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

TEST(CommonEventTest, WritesTheWireFormOfEachEvent) {
    struct Case {
        std::string expected;
        std::string json;
    };
    MouseMoveCommonEvent absolute(kDeviceKindWindows, "mouse_move_absolute", 500, 125);
    absolute.normaliseBySize({1000, 500});
    MouseMoveCommonEvent relative(kDeviceKindWindows, "mouse_move_relative", 0, 0);
    relative.normaliseBySize({1, 1});
    MouseMoveCommonEvent truncated(kDeviceKindWindows, "mouse_move_relative", 29, -29);
    truncated.normaliseBySize({10, 10});
    MouseMoveCommonEvent variety(kDeviceKindMac, "mouse_move_variety_relative", 3, 4);
    variety.takeRawPosition();
    const Case cases[] = {
        {R"({"action":"kbd_press","key":65})", KeyboardEvent(0, "kbd_press", 65).toJson()},
        {R"({"action":"kbd_press","key":0})", KeyboardEvent(0, "kbd_press", 0).toJson()},
        {R"({"action":"kbd_release","key":"A"})", KeyboardEvent(0, "kbd_release", std::string("A")).toJson()},
        {"", KeyboardEvent(0, "kbd_press", kKeycodeNotFound).toJson()},
        {R"({"action":"mouse_press","button":1})", MouseButtonCommonEvent(0, "mouse_press", 1).toJson()},
        {R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})", absolute.toJson()},
        {R"({"action":"mouse_move_relative","delta_x":0,"delta_y":0})", relative.toJson()},
        {R"({"action":"mouse_move_relative","delta_x":2,"delta_y":-2})", truncated.toJson()},
        {R"({"action":"mouse_move_variety_relative","rel_x":3.0,"rel_y":4.0})", variety.toJson()},
        {"", MouseMoveCommonEvent(0, "mouse_move_absolute", 1, 1).toJson()},
        {R"({"action":"mouse_scroll","delta_x":0,"delta_y":-120})",
         MouseScrollCommonEvent(0, "mouse_scroll", 0, -120).toJson()},
        {R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":17}]"})",
         CombinationKeysCommonEvent(0, "combination_keys_press", R"([{"input_device":"keyboard","input_code":17}])")
             .toJson()},
        {R"({"action":"kbd_press\"","key":"\\"})", KeyboardEvent(0, "kbd_press\"", std::string("\\")).toJson()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(CommonEventTest, NormalisesInsideTheAreaWithBothEdgesIncluded) {
    struct Case {
        int32_t x, y;
        double ratioX, ratioY;
    };
    const InputArea area = areaOf(100, 50, 900, 650);
    const Case cases[] = {
        {500, 350, 0.5, 0.5},
        {100, 50, 0.0, 0.0},
        {900, 650, 1.0, 1.0},
        {99, 350, kNoEventCoordinate, kNoEventCoordinate},
        {901, 350, kNoEventCoordinate, kNoEventCoordinate},
        {500, 49, kNoEventCoordinate, kNoEventCoordinate},
        {500, 651, kNoEventCoordinate, kNoEventCoordinate},
    };
    for (const Case& c : cases) {
        MouseMoveCommonEvent move(kDeviceKindWindows, "mouse_move_absolute", c.x, c.y);
        move.normaliseInArea({1, 1}, area);
        EXPECT_EQ(move.ratioX(), c.ratioX) << c.x << "," << c.y;
        EXPECT_EQ(move.ratioY(), c.ratioY) << c.x << "," << c.y;
    }
}

TEST(CommonEventTest, AnUnsetCornerFallsBackToTheSize) {
    InputArea area = areaOf(100, 50, 900, 650);
    area.bottomRight.y = kUnsetCoordinate;
    MouseMoveCommonEvent move(kDeviceKindWindows, "mouse_move_absolute", 250, 250);
    move.normaliseInArea({1000, 500}, area);
    EXPECT_EQ(move.ratioX(), 0.25);
    EXPECT_EQ(move.ratioY(), 0.5);
}

// JSON has no NaN or infinity: a geometry without extent sends nothing
// instead of a number the controlled side cannot read.
TEST(CommonEventTest, AreaOrSizeWithoutExtentGivesNoEvent) {
    struct Case {
        const char* name;
        InputSize size;
        InputArea area;
        int32_t x, y;
    };
    const Case cases[] = {
        {"zero-width area, on its edge", {800, 600}, areaOf(10, 10, 10, 50), 10, 20},
        {"zero-height area, on its edge", {800, 600}, areaOf(10, 10, 50, 10), 20, 10},
        {"zero size, origin", {0, 0}, {}, 0, 0},
        {"zero width", {0, 600}, {}, 5, 5},
        {"zero height", {800, 0}, {}, 5, 5},
    };
    for (const Case& c : cases) {
        MouseMoveCommonEvent move(kDeviceKindWindows, "mouse_move_absolute", c.x, c.y);
        move.normaliseInArea(c.size, c.area);
        EXPECT_FALSE(std::isnan(move.ratioX()) || std::isnan(move.ratioY())) << c.name;
        EXPECT_EQ(move.toJson(), "") << c.name;
    }
}

}  // namespace
