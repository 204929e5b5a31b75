#include "client_core/util/input_device_summary.h"

#include <gtest/gtest.h>

namespace client_core::util {
namespace {

platform::InputDeviceInfo device(bool keyboard, bool pointer, bool usb, const char* physical, const char* sys,
                                 bool isVirtual = false) {
    platform::InputDeviceInfo info;
    info.isKeyboard = keyboard;
    info.isPointer = pointer;
    info.isUsb = usb;
    info.isVirtual = isVirtual;
    info.physicalPath = physical;
    info.sysPath = sys;
    return info;
}

// The interfaces of one USB receiver count as one composite device; virtual
// devices and unlisted ones do not count.
TEST(InputDeviceSummaryTest, CountsPhysicalDevicesNotEventNodes) {
    platform::InputDeviceEnumeration listing;
    listing.status = platform::InputDeviceEnumerationStatus::Ok;
    listing.devices = {
        device(true, false, true, "/usb/receiver", "/ev/1"),   // receiver: keyboard interface
        device(false, true, true, "/usb/receiver", "/ev/2"),   // receiver: mouse interface
        device(true, false, false, "/platform/i8042", "/ev/3"),
        device(true, true, false, "", "/ev/4", true),          // virtual: not counted
        device(false, false, true, "/usb/pad", "/ev/5"),       // neither keyboard nor mouse
        device(false, true, false, "", "", false),             // no path at all
    };
    const InputDeviceSummary summary = summarizeInputDevices(listing);
    EXPECT_EQ(summary.keyboardCount, 2u);
    EXPECT_EQ(summary.mouseCount, 1u);
    EXPECT_TRUE(summary.haveCompositeDevice);
    EXPECT_TRUE(summary.multiKeyboard);
    EXPECT_FALSE(summary.multiMouse);

    listing.status = platform::InputDeviceEnumerationStatus::ScanFailed;
    const InputDeviceSummary failed = summarizeInputDevices(listing);
    EXPECT_EQ(failed.keyboardCount + failed.mouseCount, 0u);
    EXPECT_FALSE(failed.haveCompositeDevice);
}

}  // namespace
}  // namespace client_core::util
