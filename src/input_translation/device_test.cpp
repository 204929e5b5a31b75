#include "input_translation/device.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

TEST(DeviceTest, NewDevicesHaveUnsetGeometryAndTheirKindsProcessors) {
    struct Case {
        int32_t kind;
        bool postProcessor;
    };
    for (const Case c : {Case{kDeviceKindWindows, true}, Case{kDeviceKindAndroid, false}, Case{kDeviceKindIOS, false},
                         Case{kDeviceKindMac, true}}) {
        const std::unique_ptr<Device> device = makeDevice(c.kind);
        ASSERT_TRUE(device) << c.kind;
        EXPECT_EQ(device->kind(), c.kind);
        EXPECT_EQ(device->hasPostProcessor(), c.postProcessor);
        EXPECT_EQ(device->size(), (InputSize{kUnsetCoordinate, kUnsetCoordinate}));
        EXPECT_EQ(device->secondSize(), InputSize{});
        EXPECT_TRUE(device->area().hasUnsetCoordinate());
        EXPECT_EQ(device->area().bottomLeft.y, kUnsetCoordinate);
        KeyboardEvent event(c.kind, "kbd_press", 1);
        device->postprocess(event);  // without a post-processor: nothing
        EXPECT_EQ(event.toJson(), R"({"action":"kbd_press","key":1})");
    }
    EXPECT_FALSE(makeDevice(4));
    EXPECT_FALSE(makeDevice(-1));
}

TEST(DeviceTest, LoadsDescriptionsAndKeepsTheLastGoodOne) {
    orvo_test::TempDir dir;
    const auto device = makeDevice(kDeviceKindMac);
    EXPECT_EQ(device->loadDescription((dir / "missing.json").string()), "");
    EXPECT_EQ(device->loadDescription(dir.writeFile("null.json", "null").string()), "");
    const std::string good = dir.writeFile("good.json", "{\"a\": [1, 2],\n \"b\": \"\\u00e9\"}\n").string();
    EXPECT_EQ(device->loadDescription(good), R"({"a":[1,2],"b":"é"})");
    EXPECT_EQ(device->loadDescription(dir.writeFile("broken.json", "{\"a\": [1,").string()), R"({"a":[1,2],"b":"é"})");
    // A file longer than the read buffer.
    const std::string longText = "[\"" + std::string(1000, 'x') + "\"]";
    EXPECT_EQ(device->loadDescription(dir.writeFile("long.json", longText).string()), longText);
}

TEST(DeviceTest, SavesDescriptionsWithFourSpaceIndentation) {
    orvo_test::TempDir dir;
    for (const int32_t kind : {kDeviceKindWindows, kDeviceKindAndroid}) {
        const auto device = makeDevice(kind);
        const auto path = dir / ("saved" + std::to_string(kind) + ".json");
        EXPECT_EQ(device->saveDescription(path.string(), R"({"a":1})"), 0);
        EXPECT_EQ(orvo_test::readFile(path), "{\n    \"a\": 1\n}");
        EXPECT_EQ(device->loadDescription(path.string()), R"({"a":1})");
    }
    const auto device = makeDevice(kDeviceKindWindows);
    EXPECT_EQ(device->saveDescription((dir / "no-such-dir" / "d.json").string(), R"({"a":1})"), kFileOpenFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir"));
}

// A text that does not parse must not cost the user the file already there.
TEST(DeviceTest, SavingTextThatDoesNotParseLeavesTheFileAsItWas) {
    orvo_test::TempDir dir;
    const auto path = dir.writeFile("kept.json", "{\n    \"kept\": true\n}");
    const auto fresh = (dir / "fresh.json");
    const auto device = makeDevice(kDeviceKindWindows);
    for (const char* text : {"", "{", "{\"a\":1} trailing", "nul"}) {
        EXPECT_EQ(device->saveDescription(path.string(), text), kInvalidDescription) << text;
        EXPECT_EQ(orvo_test::readFile(path), "{\n    \"kept\": true\n}") << text;
        EXPECT_EQ(device->saveDescription(fresh.string(), text), kInvalidDescription) << text;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << text;
    }
    EXPECT_EQ(device->loadDescription(path.string()), R"({"kept":true})");
}

}  // namespace
