#include "input_translation/input_translator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "input_translation/json_document.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kMoveToCentre = R"({"action":"mouse_move_absolute","abs_x":500,"abs_y":300,"mousetype":0})";

TEST(InputTranslatorTest, IdsCountFromZeroAcrossBothMapsAndFailedCreationsTakeNone) {
    InputTranslator translator;
    EXPECT_EQ(translator.createDevice(true, kDeviceKindWindows), 0);
    EXPECT_EQ(translator.createDevice(false, kDeviceKindMac), 1);
    EXPECT_EQ(translator.createDevice(true, 4), kNoTransformer);
    EXPECT_EQ(translator.createDevice(true, -1), kNoTransformer);
    EXPECT_EQ(translator.createDevice(false, kDeviceKindMac), 2);
    EXPECT_EQ(translator.destroyDevice(1), 0);
    EXPECT_EQ(translator.destroyDevice(1), kNotRegistered);
    EXPECT_EQ(translator.createDevice(true, kDeviceKindIOS), 3);
    EXPECT_EQ(translator.setDeviceSize(3, {10, 20}, {30, 40}), 0);
    EXPECT_EQ(translator.deviceSizes(3), (InputDeviceSizes{{10, 20}, {30, 40}}));
    EXPECT_EQ(translator.setDeviceSize(1, {1, 1}, {1, 1}), kNotRegistered);
    EXPECT_EQ(translator.setDeviceArea(1, {}), kNotRegistered);
    EXPECT_EQ(translator.deviceSizes(1), InputDeviceSizes{});
}

// The session's main road: a local Windows view sending to a Windows or Mac
// peer through the flat functions.
TEST(InputTranslatorTest, TranslatesTheSessionsPointerAndKeyEvents) {
    const int32_t local = createInputDevice(true, kDeviceKindWindows);
    const int32_t windowsPeer = createInputDevice(false, kDeviceKindWindows);
    const int32_t macPeer = createInputDevice(false, kDeviceKindMac);
    ASSERT_GE(local, 0);
    EXPECT_EQ(windowsPeer, local + 1);
    EXPECT_EQ(macPeer, local + 2);

    EXPECT_EQ(TransformEvent(local, windowsPeer, kMoveToCentre), "");  // size never set
    EXPECT_EQ(setInputDeviceSize(local, {kUnsetCoordinate, 600}, {1000, 600}), 0);
    EXPECT_EQ(TransformEvent(local, windowsPeer, kMoveToCentre), "") << "no width yet";
    // The second size is the frame's; moves are fractions of the first.
    EXPECT_EQ(setInputDeviceSize(local, {1000, 600}, {640, 480}), 0);
    EXPECT_EQ(getInputDeviceSize(local), (InputDeviceSizes{{1000, 600}, {640, 480}}));
    EXPECT_EQ(TransformEvent(local, windowsPeer, kMoveToCentre),
              R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.5})");
    // The rendered frame is placed inside the widget: positions become
    // fractions of the frame, and positions beside it send nothing.
    EXPECT_EQ(setInputDeviceSize(macPeer, {1000, 600}, {800, 400}), 0);
    EXPECT_EQ(setInputDeviceArea(local, {100, 100}, {900, 100}, {900, 500}, {100, 500}), 0);
    EXPECT_EQ(TransformEvent(local, macPeer, kMoveToCentre),
              R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.5})");
    EXPECT_EQ(TransformEvent(local, macPeer, R"({"action":"mouse_move_absolute","abs_x":50,"abs_y":300})"), "");
    EXPECT_EQ(TransformEvent(local, macPeer, R"({"action":"kbd_press","key":65,"scan_code":30,"text":"a"})"),
              R"({"action":"kbd_press","key":0})");
    EXPECT_EQ(TransformEvent(local, macPeer, R"({"action":"mouse_press","button":2,"mousetype":1})"),
              R"({"action":"mouse_press","button":2})");
    EXPECT_EQ(TransformEvent(local, windowsPeer, R"({"action":"mouse_scroll","delta_x":0,"delta_y":-120})"),
              R"({"action":"mouse_scroll","delta_x":0,"delta_y":-120})");
    EXPECT_EQ(TransformEvent(local, windowsPeer, R"({"action":"mouse_press"})"), "");
    EXPECT_EQ(TransformEvent(local, local + 1000, kMoveToCentre), "");

    // The remote id first: the pre-processor comes from local devices only.
    EXPECT_EQ(setInputDeviceSize(windowsPeer, {1000, 600}, {1000, 600}), 0);
    EXPECT_EQ(TransformEvent(windowsPeer, local, kMoveToCentre), "");
    // A local id in the remote place lends its kind.
    const int32_t otherLocal = createInputDevice(true, kDeviceKindMac);
    EXPECT_EQ(TransformEvent(local, otherLocal, R"({"action":"kbd_press","key":65})"),
              R"({"action":"kbd_press","key":0})");

    for (const int32_t id : {local, windowsPeer, macPeer, otherLocal}) EXPECT_EQ(destroyInputDevice(id), 0);
    EXPECT_EQ(TransformEvent(local, macPeer, kMoveToCentre), "");
}

TEST(InputTranslatorTest, MobileSourcesReachOnlyDesktopTargets) {
    const int32_t android = createInputDevice(true, kDeviceKindAndroid);
    const int32_t windows = createInputDevice(false, kDeviceKindWindows);
    const int32_t ios = createInputDevice(false, kDeviceKindIOS);
    setInputDeviceSize(android, {100, 100}, {100, 100});
    EXPECT_EQ(TransformEvent(android, windows, R"({"action":"finger_click","button":1})"),
              R"({"action":"mouse_click","button":1})");
    EXPECT_EQ(TransformEvent(android, ios, R"({"action":"finger_click","button":1})"), "");
    EXPECT_EQ(convertInputKeycode(android, windows, 29), 65);
    EXPECT_EQ(convertInputKeycode(android, ios, 29), kNoTransformer);
    EXPECT_EQ(convertInputKeycode(android, ios + 1000, 29), kNotRegistered);
    for (const int32_t id : {android, windows, ios}) destroyInputDevice(id);
}

TEST(InputTranslatorTest, LabelLookupsUseTheDevicesKind) {
    const int32_t windows = createInputDevice(true, kDeviceKindWindows);
    const int32_t mac = createInputDevice(false, kDeviceKindMac);
    const int32_t android = createInputDevice(false, kDeviceKindAndroid);
    const int32_t ios = createInputDevice(false, kDeviceKindIOS);
    EXPECT_EQ(keyLabelToKeycode(windows, "CTRL_LEFT"), 162);
    EXPECT_EQ(keyLabelToKeycode(ios, "ENTER"), 40);
    EXPECT_EQ(keycodeToKeyLabel(ios, 40), "ENTER");
    EXPECT_EQ(keyLabelToKeycode(android, "CTRL_LEFT"), 113);
    EXPECT_EQ(keyLabelToKeycode(mac, "A"), kKeycodeNotFound);  // no Mac converter outside the transformers
    EXPECT_EQ(mouseLabelToButton(mac, "MOUSE_PRIMARY"), kMouseButtonNotFound);
    EXPECT_EQ(keycodeToKeyLabel(mac, 0), "");
    EXPECT_EQ(keycodeToKeyLabel(windows, 0x5B), "WINDOW");
    EXPECT_EQ(buttonToMouseLabel(windows, 16), "MOUSE_TERTIARY");
    EXPECT_EQ(mouseLabelToButton(android, "MOUSE_BACK"), 8);
    destroyInputDevice(android);
    EXPECT_EQ(keyLabelToKeycode(android, "A"), kKeycodeNotFound);
    EXPECT_EQ(mouseLabelToButton(android, "MOUSE_BACK"), kMouseButtonNotFound);
    EXPECT_EQ(buttonToMouseLabel(android, 1), "");
    destroyInputDevice(windows);
    destroyInputDevice(mac);
    destroyInputDevice(ios);
}

TEST(InputTranslatorTest, MapsClipboardFormatsBetweenRegisteredDevices) {
    const int32_t local = createInputDevice(true, kDeviceKindWindows);
    const int32_t mac = createInputDevice(false, kDeviceKindMac);
    EXPECT_EQ(mapClipboardFormats(local, mac, {{"CF_TEXT", 1}}), (ClipboardFormatList{{"public.plain-text", 0}}));
    EXPECT_EQ(mapClipboardFormats(mac, local, {{"public.plain-text", 0}}), (ClipboardFormatList{{"CF_TEXT", 1}}));
    EXPECT_TRUE(mapClipboardFormats(local, mac + 1000, {{"CF_TEXT", 1}}).empty());
    EXPECT_EQ(supportedClipboardFormats(kDeviceKindMac).size(), 6u);
    EXPECT_TRUE(supportedClipboardFormats(kDeviceKindAndroid).empty());
    destroyInputDevice(local);
    destroyInputDevice(mac);
}

TEST(InputTranslatorTest, DescriptionsOfRegisteredDevicesOnly) {
    orvo_test::TempDir dir;
    const std::string path = (dir / "device.json").string();
    const int32_t id = createInputDevice(true, kDeviceKindWindows);
    EXPECT_EQ(saveDeviceDescription(id, path, R"({"name":"pad"})"), 0);
    EXPECT_EQ(saveDeviceDescription(id, path, "{not json"), kInvalidDescription);
    EXPECT_EQ(loadDeviceDescription(id, path), R"({"name":"pad"})");
    destroyInputDevice(id);
    EXPECT_EQ(saveDeviceDescription(id, path, R"({"name":"other"})"), kNotRegistered);
    EXPECT_EQ(loadDeviceDescription(id, path), "");
}

// Every JSON the facade reads may nest without bound; a deep text is refused
// like any malformed one instead of exhausting the stack, while ordinary
// nesting still reads.
TEST(InputTranslatorTest, DeeplyNestedJsonIsRefusedWithoutCrashing) {
    orvo_test::TempDir dir;
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deep = nested(1000000);
    const int32_t android = createInputDevice(true, kDeviceKindAndroid);
    const int32_t windows = createInputDevice(false, kDeviceKindWindows);
    setInputDeviceSize(android, {100, 100}, {100, 100});

    const auto keyWithExtra = [](const std::string& extra) {
        return R"({"action":"kbd_press","key":29,"extra":)" + extra + "}";
    };
    EXPECT_EQ(TransformEvent(android, windows, std::string(1000000, '[')), "");
    EXPECT_EQ(TransformEvent(android, windows, keyWithExtra(deep)), "");
    EXPECT_EQ(TransformEvent(android, windows, keyWithExtra(nested(100))), R"({"action":"kbd_press","key":65})");
    // The event's object is one level: its member may nest 511 more, not 512.
    EXPECT_EQ(TransformEvent(android, windows, keyWithExtra(nested(kMaxJsonDepth - 1))),
              R"({"action":"kbd_press","key":65})");
    EXPECT_EQ(TransformEvent(android, windows, keyWithExtra(nested(kMaxJsonDepth))), "");
    for (const auto& [depth, parsed] : {std::pair{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}}) {
        rapidjson::Document document;
        EXPECT_EQ(parseJson(document, nested(depth)), parsed) << depth;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(file);
        const std::string text = nested(depth);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.get()), text.size());
        std::rewind(file.get());
        EXPECT_EQ(parseJsonFile(document, file.get()), parsed) << depth;
    }
    const auto virtualKey = [](const std::string& extra) {
        return R"({"action":"virtual_keys_press","virtual_keys_config":"{\"type\":\"single_key\",\"label\":\"ENTER\",\"x\":)" +
               extra + R"(}"})";
    };
    EXPECT_EQ(TransformEvent(android, windows, virtualKey(deep)), "");
    EXPECT_EQ(TransformEvent(android, windows, virtualKey(nested(100))), R"({"action":"kbd_press","key":13})");

    const std::string path = (dir / "device.json").string();
    EXPECT_EQ(saveDeviceDescription(android, path, deep), kInvalidDescription);
    EXPECT_EQ(saveDeviceDescription(android, path, nested(100)), 0);
    EXPECT_EQ(loadDeviceDescription(android, dir.writeFile("deep.json", deep).string()), nested(100));
    destroyInputDevice(android);
    destroyInputDevice(windows);
}

// The GUI thread translates while the clipboard creates and drops its own
// device pairs: every call must see the registry whole.
TEST(InputTranslatorTest, ConcurrentCallersSeeAConsistentRegistry) {
    const int32_t local = createInputDevice(true, kDeviceKindWindows);
    const int32_t remote = createInputDevice(false, kDeviceKindMac);
    setInputDeviceSize(local, {1000, 600}, {1000, 600});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                if (TransformEvent(local, remote, kMoveToCentre) !=
                    R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.5})") {
                    ++wrong;
                }
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                const int32_t a = createInputDevice(true, kDeviceKindWindows);
                const int32_t b = createInputDevice(false, kDeviceKindMac);
                setInputDeviceSize(a, {10, 10}, {10, 10});
                if (mapClipboardFormats(a, b, {{"CF_DIB", 8}}).size() != 1) ++wrong;
                if (destroyInputDevice(b) != 0 || destroyInputDevice(a) != 0) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    destroyInputDevice(local);
    destroyInputDevice(remote);
}

}  // namespace
