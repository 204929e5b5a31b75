#include "input_translation/transformer.h"

#include <gtest/gtest.h>

#include <memory>

#include "input_translation/event_processors.h"

namespace {

std::unique_ptr<StagedEvent> stage(int32_t kind, const std::string& json) {
    switch (kind) {
        case kDeviceKindWindows:
            return WindowsPreProcessor().process(json);
        case kDeviceKindAndroid:
            return AndroidPreProcessor().process(json);
        case kDeviceKindIOS:
            return IOSPreProcessor().process(json);
        default:
            return MacPreProcessor().process(json);
    }
}

const InputSize kSize{200, 100};
const InputArea kArea{{10, 10}, {110, 10}, {110, 60}, {10, 60}};

// The JSON the pair of kinds gives the raw event, or "" for no event.
std::string translate(int32_t from, int32_t to, const std::string& json, const InputArea& area = kArea) {
    const Transformer* transformer = transformerForKinds(from, to);
    if (transformer == nullptr) return "<no transformer>";
    const auto staged = stage(from, json);
    if (!staged) return "<rejected>";
    const auto event = transformer->transform(kSize, {}, staged.get(), area);
    if (!event) return "";
    EXPECT_EQ(event->kind(), to);
    return event->toJson();
}

std::string virtualKeys(const char* action, const char* type, const char* label) {
    return std::string(R"({"action":")") + action + R"(","virtual_keys_config":"{\"type\":\")" + type +
           R"(\",\"label\":\")" + label + R"(\"}"})";
}

constexpr int32_t W = kDeviceKindWindows, A = kDeviceKindAndroid, I = kDeviceKindIOS, M = kDeviceKindMac;

TEST(TransformerTest, TranslatesEventsBetweenKinds) {
    struct Case {
        int32_t from, to;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {W, W, R"({"action":"mouse_press","button":16})", R"({"action":"mouse_press","button":16})"},
        {W, M, R"({"action":"mouse_press","button":16})", R"({"action":"mouse_press","button":4})"},
        {W, M, R"({"action":"mouse_release","button":4})", ""},
        {M, M, R"({"action":"mouse_click","button":77})", R"({"action":"mouse_click","button":77})"},
        // Between devices of one kind a button passes as it is, even one no label has.
        {W, W, R"({"action":"mouse_release","button":-10001})", R"({"action":"mouse_release","button":-10001})"},
        {M, W, R"({"action":"mouse_click","button":8})", R"({"action":"mouse_click","button":32})"},
        {W, M, R"({"action":"kbd_press","key":48})", R"({"action":"kbd_press","key":29})"},
        {W, M, R"({"action":"kbd_press","key":16})", ""},
        {M, W, R"({"action":"kbd_release","key":36})", R"({"action":"kbd_release","key":13})"},
        {W, W, R"({"action":"kbd_click","key":999})", R"({"action":"kbd_click","key":999})"},
        {W, W, R"({"action":"kbd_press","key":-10000})", ""},
        {W, M, R"({"action":"mouse_scroll","delta_y":-120})",
         R"({"action":"mouse_scroll","delta_x":0,"delta_y":-120})"},
        {W, W, R"({"action":"mouse_move_absolute","abs_x":60,"abs_y":35})",
         R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.5})"},
        {W, M, R"({"action":"mouse_move_absolute","abs_x":9,"abs_y":35})", ""},
        {W, W, R"({"action":"mouse_move_relative","delta_x":-3,"delta_y":7})",
         R"({"action":"mouse_move_relative","delta_x":-3,"delta_y":7})"},
        {W, W, R"({"action":"mouse_move_variety_relative","rel_x":50,"rel_y":25})",
         R"({"action":"mouse_move_variety_relative","rel_x":0.4,"rel_y":0.3})"},
        {W, M, R"({"action":"mouse_move_variety_relative","rel_x":50,"rel_y":25})",
         R"({"action":"mouse_move_variety_relative","rel_x":0.25,"rel_y":0.25})"},
        {A, W, R"({"action":"finger_click","button":1})", R"({"action":"mouse_click","button":1})"},
        {I, M, R"({"action":"finger_down","button":4})", R"({"action":"mouse_press","button":4})"},
        {A, W, R"({"action":"finger_up","button":4})", R"({"action":"mouse_release","button":16})"},
        {A, W, R"({"action":"finger_up","button":3})", ""},
        {A, W, R"({"action":"two_fingers_scroll","delta_x":5})",
         R"({"action":"mouse_scroll","delta_x":5,"delta_y":0})"},
        {I, W, R"({"action":"finger_move_absolute","abs_x":110,"abs_y":60})",
         R"({"action":"mouse_move_absolute","abs_x":1.0,"abs_y":1.0})"},
        {A, M, R"({"action":"finger_move_relative","delta_x":4,"delta_y":-4})",
         R"({"action":"mouse_move_relative","delta_x":4,"delta_y":-4})"},
        {I, M, R"({"action":"finger_move_variety_relative","rel_x":50,"rel_y":25})",
         R"({"action":"mouse_move_variety_relative","rel_x":0.25,"rel_y":0.25})"},
        {A, W, R"({"action":"kbd_press","key":29})", R"({"action":"kbd_press","key":65})"},
        {A, W, R"({"action":"kbd_press","key":171})", ""},
        {I, M, R"({"action":"kbd_click","key":40})", R"({"action":"kbd_click","key":36})"},
        {A, M, virtualKeys("virtual_keys_press", "single_key", "MOUSE_PRIMARY"),
         R"({"action":"mouse_press","button":1})"},
        {A, W, virtualKeys("virtual_keys_release", "single_key", "MOUSE_TERTIARY"),
         R"({"action":"mouse_release","button":16})"},
        {I, M, virtualKeys("virtual_keys_press", "single_key", "ENTER"), R"({"action":"kbd_press","key":36})"},
        {I, W, virtualKeys("virtual_keys_release", "single_key", "F13"), R"({"action":"kbd_release","key":124})"},
        {I, M, virtualKeys("virtual_keys_release", "single_key", "F13"), ""},
        {A, W, virtualKeys("virtual_keys_press", "single_key", "MOUSE_MIDDLE"), ""},
        {A, W, virtualKeys("virtual_keys_press", "combination_key", "CTRL_LEFT+C"),
         R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":162},{\"input_device\":\"keyboard\",\"input_code\":67}]"})"},
        {A, M, virtualKeys("virtual_keys_release", "combination_key", "SHIFT_LEFT+NOPE+MOUSE_SECONDARY"),
         R"({"action":"combination_keys_release","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":56},{\"input_device\":\"mouse\",\"input_code\":2}]"})"},
        {A, W, virtualKeys("virtual_keys_press", "combination_key", "MOUSE_MIDDLE+C"),
         R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":67}]"})"},
        {A, M, virtualKeys("virtual_keys_release", "combination_key", "NOPE"), ""},
        {A, M, virtualKeys("virtual_keys_release", "combination_key", "+"), ""},
        {A, M, virtualKeys("virtual_keys_release", "combination_key", ""), ""},
        {A, W, virtualKeys("virtual_keys_press", "other_key", "ENTER"), ""},
        {A, W, R"({"action":"virtual_keys_press","virtual_keys_config":"{\"type\":\"single_key\"}"})", ""},
        {A, W, R"({"action":"virtual_keys_press","virtual_keys_config":"[\"single_key\",\"ENTER\"]"})", ""},
        {A, W, R"({"action":"virtual_keys_press","virtual_keys_config":"{\"type\":\"single_key\",\"label\":13}"})", ""},
        {W, A, R"({"action":"kbd_press","key":65})", "<no transformer>"},
        {M, I, R"({"action":"kbd_press","key":65})", "<no transformer>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.from, c.to, c.input), c.expected) << c.from << "->" << c.to << " " << c.input;
    }
}

TEST(TransformerTest, AnUnsetCornerScalesAbsoluteMovesBySize) {
    InputArea area = kArea;
    area.topRight.x = kUnsetCoordinate;
    EXPECT_EQ(translate(W, M, R"({"action":"mouse_move_absolute","abs_x":50,"abs_y":25})", area),
              R"({"action":"mouse_move_absolute","abs_x":0.25,"abs_y":0.25})");
}

TEST(TransformerTest, ConvertsCodesThroughLabelsAndGivesNothingWithoutAnEvent) {
    EXPECT_EQ(transformerForKinds(W, W)->convertKeycode(12345), 12345);
    EXPECT_EQ(transformerForKinds(A, W)->convertKeycode(29), 65);
    EXPECT_EQ(transformerForKinds(A, W)->convertKeycode(171), kKeycodeNotFound);
    EXPECT_EQ(transformerForKinds(M, W)->convertButton(16), 64);
    EXPECT_EQ(transformerForKinds(W, M)->convertButton(4), kMouseButtonNotFound);
    EXPECT_EQ(transformerForKinds(W, W), transformerForKinds(W, W));
    for (const int32_t from : {W, A, I, M}) {
        for (const int32_t to : {W, M}) {
            ASSERT_NE(transformerForKinds(from, to), nullptr);
            EXPECT_EQ(transformerForKinds(from, to)->transform(kSize, kSize, nullptr, kArea), nullptr);
        }
        EXPECT_EQ(transformerForKinds(from, A), nullptr);
        EXPECT_EQ(transformerForKinds(from, I), nullptr);
        EXPECT_EQ(transformerForKinds(from, 4), nullptr);
    }
    for (const int32_t to : {W, M}) {
        for (const int32_t from : {-1, 4}) EXPECT_EQ(transformerForKinds(from, to), nullptr) << from << " to " << to;
    }
    // Each pair reads the source kind's own codes: the A key is 'A' on
    // Windows, AKEYCODE_A on Android, HID usage 4 on iOS and kVK_ANSI_A on a Mac.
    const std::pair<int32_t, int32_t> keyA[] = {{W, 65}, {A, 29}, {I, 4}, {M, 0}};
    for (const auto& [from, fromCode] : keyA) {
        for (const auto& [to, toCode] : keyA) {
            if (to != W && to != M) continue;
            EXPECT_EQ(transformerForKinds(from, to)->convertKeycode(fromCode), toCode) << from << " to " << to;
        }
    }
}

// A key action whose key was never read gives no event, from either kind of source.
TEST(TransformerTest, AKeyActionWithoutAKeyGivesNothing) {
    for (const char* action : {"kbd_press", "kbd_release", "kbd_click"}) {
        WindowsStagedEvent desktop("{}");
        desktop.action = action;
        AndroidStagedEvent mobile("{}");
        mobile.action = action;
        for (const int32_t to : {W, M}) {
            EXPECT_EQ(transformerForKinds(W, to)->transform(kSize, {}, &desktop, kArea), nullptr) << action << to;
            EXPECT_EQ(transformerForKinds(M, to)->transform(kSize, {}, &desktop, kArea), nullptr) << action << to;
            EXPECT_EQ(transformerForKinds(A, to)->transform(kSize, {}, &mobile, kArea), nullptr) << action << to;
        }
    }
}

TEST(SplitStringTest, ReadsPiecesLikeLines) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(splitString("", '+'), Pieces{});
    EXPECT_EQ(splitString("+", '+'), Pieces{""});
    EXPECT_EQ(splitString("A+", '+'), Pieces{"A"});
    EXPECT_EQ(splitString("+A++B", '+'), (Pieces{"", "A", "", "B"}));
}

}  // namespace
