#include "platform/input_device_linux.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/mount_namespace.h"

namespace {

using namespace platform;

TEST(InputDevices, CapabilityBitmaps) {
    const std::string nineWords = "0 0 0 0 70000 0 0 0 0";  // bits 272..274 in the fifth word from the end
    struct Case {
        std::string bitmap;
        unsigned bit;
        bool expected;
    } cases[] = {
        {nineWords, 272, true},
        {nineWords, 274, true},
        {nineWords, 275, false},
        {"3", 0, true},
        {"3", 1, true},
        {"3", 2, false},
        {"ffffffff 0 0 0", 272, false},           // four words never reach bit 272
        {"1 0", 64, true},
        {"0001 0", 64, true},                     // leading zeros
        {"1FFFFFFFFFFFFFFFF 0", 64, false},       // more than 64 bits
        {"8000000000000000", 63, true},           // all 64 bits
        {"00008000000000000000", 63, true},       // all 64 bits behind leading zeros
        {"10000000000000001", 0, false},          // 65 bits, zeros inside counted
        {"xyz", 0, false},
        {"1x", 0, false},                         // a word with a stray character is no bitmap
        {"a", 1, true},
        {"a", 0, false},
        {"C", 3, true},                           // capital digits
        {"100000000", 32, true},
        {"100000000", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasCapabilityBit(c.bitmap, c.bit), c.expected) << c.bitmap << " bit " << c.bit;
}

TEST(InputDevices, FlagsNamesAndIdentities) {
    EXPECT_TRUE(readUdevFlag("1", nullptr, false));
    EXPECT_FALSE(readUdevFlag("0", "1", false)) << "the event node's own value wins";
    EXPECT_TRUE(readUdevFlag(nullptr, "1", false));
    EXPECT_FALSE(readUdevFlag(nullptr, "1", true));
    for (const char* value : {"true", "11", "", " 1"}) EXPECT_FALSE(readUdevFlag(value, nullptr, false)) << value;

    EXPECT_TRUE(isEventNodeName("event0"));
    EXPECT_TRUE(isEventNodeName("event123"));
    for (const char* name : {"event", "event1a", "eventx1", "mouse0", "js0", "input5", "xevent1"})
        EXPECT_FALSE(isEventNodeName(name)) << name;

    std::vector<std::string> identities;
    appendUniqueIdentity(identities, "Logitech");
    appendUniqueIdentity(identities, nullptr);
    appendUniqueIdentity(identities, "");
    appendUniqueIdentity(identities, "usbhid");
    appendUniqueIdentity(identities, "Logitech");
    EXPECT_EQ(identities, (std::vector<std::string>{"Logitech", "usbhid"}));
}

InputDeviceCandidate mouseButtonsAndAxes() {
    InputDeviceCandidate candidate;
    candidate.sysPath = "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C077.0001/input/input5/event5";
    candidate.keyCapabilities = "70000 0 0 0 0";  // BTN_LEFT..BTN_MIDDLE
    candidate.relativeCapabilities = "3";         // REL_X, REL_Y
    return candidate;
}

TEST(InputDevices, PointerClassification) {
    struct Case {
        const char* what;
        int tag;  // -1 for none
        std::string rel;
        bool pointer;
        std::string key = "70000 0 0 0 0";  // BTN_LEFT..BTN_MIDDLE
    } cases[] = {
        {"buttons and axes", -1, "3", true},
        {"joystick tag", kTagJoystick, "3", false},
        {"tablet tag", kTagTablet, "3", false},
        {"tablet pad tag", kTagTabletPad, "3", false},
        {"touchscreen tag", kTagTouchscreen, "3", false},
        {"mouse tag", kTagMouse, "0", true},
        {"touchpad tag", kTagTouchpad, "0", true},
        {"pointing stick tag", kTagPointingStick, "0", true},
        {"no REL_Y", -1, "1", false},
        {"only BTN_LEFT", -1, "3", true, "10000 0 0 0 0"},
        {"only BTN_TASK", -1, "3", true, "800000 0 0 0 0"},
        {"a button below BTN_LEFT", -1, "3", false, "8000 0 0 0 0"},
        {"a button above BTN_TASK", -1, "3", false, "1000000 0 0 0 0"},
        {"axes without buttons", -1, "3", false, "0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        InputDeviceCandidate candidate = mouseButtonsAndAxes();
        candidate.relativeCapabilities = c.rel;
        candidate.keyCapabilities = c.key;
        if (c.tag >= 0) candidate.tags[static_cast<std::size_t>(c.tag)] = true;
        auto info = classifyInputDevice(candidate);
        EXPECT_EQ(info.has_value(), c.pointer) << c.what;
        if (info) {
            EXPECT_TRUE(info->isPointer) << c.what;
        }
    }
}

TEST(InputDevices, PhysicalDeviceAndVirtualNodes) {
    InputDeviceCandidate usb = mouseButtonsAndAxes();
    usb.tags[kTagKeyboard] = true;
    usb.ancestors = {
        {"/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C077.0001/input/input5", "input", "", ""},
        {"/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C077.0001", "hid", "", "hid-generic"},
        {"/sys/devices/pci0000:00/usb1/1-1/1-1:1.0", "usb", "usb_interface", "usbhid"},
        {"", "usb", "usb_device", ""},
        {"/sys/devices/pci0000:00/usb1/1-1", "usb", "usb_device", "usb"},
        {"/sys/devices/pci0000:00/usb1", "usb", "usb_device", "usb"},  // the root hub
    };
    usb.identityStrings = {"USB Optical Mouse", "usbhid"};
    auto info = classifyInputDevice(usb);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->identityStrings, usb.identityStrings);
    EXPECT_TRUE(info->isKeyboard);
    EXPECT_TRUE(info->isPointer);
    EXPECT_TRUE(info->isUsb);
    EXPECT_FALSE(info->isVirtual);
    EXPECT_EQ(info->physicalPath, "/sys/devices/pci0000:00/usb1/1-1");

    InputDeviceCandidate serio;
    serio.sysPath = "/sys/devices/platform/i8042/serio0/input/input1/event1";
    serio.tags[kTagKeyboard] = true;
    serio.ancestors = {{"/sys/devices/platform/i8042/serio0/input/input1", "input", "", ""},
                       {"", "serio", "", ""},
                       {"/sys/devices/platform/i8042/serio0", "serio", "", "atkbd"},
                       {"/sys/devices/platform/i8042", "platform", "", "i8042"}};
    info = classifyInputDevice(serio);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->isUsb);
    EXPECT_EQ(info->physicalPath, "/sys/devices/platform/i8042/serio0") << "the nearest bus device wins";

    InputDeviceCandidate uinput;
    uinput.sysPath = "/sys/devices/virtual/input/input9/event9";
    uinput.tags[kTagMouse] = true;
    info = classifyInputDevice(uinput);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVirtual);
    EXPECT_EQ(info->physicalPath, uinput.sysPath);

    // Each bus that stands for the physical device, when no USB device does.
    for (const char* subsystem : {"hid", "i2c", "serio", "virtio", "platform", "bluetooth"}) {
        InputDeviceCandidate onBus;
        onBus.sysPath = "/sys/devices/bus/input/input2/event2";
        onBus.tags[kTagKeyboard] = true;
        onBus.ancestors = {{"/sys/devices/bus/input/input2", "input", "", ""},
                           {std::string("/sys/devices/bus/") + subsystem, subsystem, "", ""}};
        info = classifyInputDevice(onBus);
        ASSERT_TRUE(info) << subsystem;
        EXPECT_EQ(info->physicalPath, std::string("/sys/devices/bus/") + subsystem);
        EXPECT_FALSE(info->isVirtual) << subsystem;
    }

    // Virtual by an ancestor under the virtual devices or made by uinput.
    for (const InputDeviceAncestor& maker : {InputDeviceAncestor{"/sys/devices/virtual/input/input7", "input", "", ""},
                                             InputDeviceAncestor{"/sys/devices/misc/uinput", "misc", "", "uinput"}}) {
        InputDeviceCandidate made;
        made.sysPath = "/sys/devices/misc/input/input7/event7";
        made.tags[kTagKeyboard] = true;
        made.ancestors = {maker};
        info = classifyInputDevice(made);
        ASSERT_TRUE(info) << maker.sysPath;
        EXPECT_TRUE(info->isVirtual) << maker.sysPath;
    }

    InputDeviceCandidate pathless;
    pathless.tags[kTagKeyboard] = true;
    EXPECT_FALSE(classifyInputDevice(pathless)) << "a device without a path";

    InputDeviceCandidate nothing;
    nothing.sysPath = "/sys/devices/x/event3";
    EXPECT_FALSE(classifyInputDevice(nothing)) << "neither keyboard nor pointer";
}

TEST(InputDevices, EnumeratesThisMachine) {
    InputDeviceEnumeration result = enumerateInputDevices();
    if (result.status == InputDeviceEnumerationStatus::UdevUnavailable) GTEST_SKIP() << "no udev here";
    EXPECT_EQ(result.status, InputDeviceEnumerationStatus::Ok);
    for (const auto& device : result.devices) {
        EXPECT_FALSE(device.physicalPath.empty());
        EXPECT_TRUE(device.isKeyboard || device.isPointer);
        // Only event nodes, never the input device above them.
        EXPECT_TRUE(isEventNodeName(std::filesystem::path(device.sysPath).filename().c_str())) << device.sysPath;
    }
}

// Each udev tag is read from the device: in a made-up sysfs, a joystick and
// a tablet pad with a mouse's buttons and axes are no pointers, and a
// keyboard with them is a pointer too. Needs root for the mount namespace.
TEST(InputDevices, EnumerationReadsEachTagOfTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "a made-up sysfs needs a mount namespace (root)";
    namespace fs = std::filesystem;
    const auto writeText = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    const auto mountOver = [] {
        return ::mount("none", "/sys", "tmpfs", 0, nullptr) == 0 &&
               (!fs::exists("/run/udev") || ::mount("none", "/run/udev", "tmpfs", 0, nullptr) == 0);
    };
    const auto query = [&]() -> std::string {
        // libudev takes a device folder only from a real sysfs unless told otherwise.
        ::setenv("SYSTEMD_DEVICE_VERIFY_SYSFS", "0", 1);
        int number = 0;
        for (const char* tag : {"ID_INPUT_JOYSTICK", "ID_INPUT_TABLET_PAD", "ID_INPUT_KEYBOARD"}) {
            const fs::path input = fs::path("/sys/devices/bus") / ("input" + std::to_string(number));
            writeText(input / "uevent", "NAME=\"made up\"\n");
            writeText(input / "capabilities/ev", "7\n");
            writeText(input / "capabilities/key", "10000 0 0 0 0\n");  // BTN_LEFT
            writeText(input / "capabilities/rel", "3\n");              // REL_X and REL_Y
            const std::string name = "event" + std::to_string(number);
            writeText(input / name / "uevent", "MAJOR=13\nMINOR=" + std::to_string(64 + number) +
                                                   "\nDEVNAME=input/" + name + "\nID_INPUT=1\n" + tag + "=1\n");
            fs::create_directories("/sys/class/input");
            fs::create_directory_symlink("/sys/class/input", input / "subsystem");
            fs::create_directory_symlink("/sys/class/input", input / name / "subsystem");
            fs::create_directory_symlink(input / name, fs::path("/sys/class/input") / name);
            ++number;
        }
        const InputDeviceEnumeration result = enumerateInputDevices();
        std::string out = result.status == InputDeviceEnumerationStatus::Ok ? "" : "status ";
        for (const auto& device : result.devices) {
            out += fs::path(device.sysPath).filename().string() + (device.isPointer ? " pointer\n" : "\n");
        }
        return out;
    };
    const std::string out = orvo_test::queryInPrivateMounts(mountOver, query);
    ASSERT_NE(out, "!") << "the mount namespace could not be set up";
    EXPECT_EQ(out, "event2 pointer\n");
}

}  // namespace
