#include "client_core/util/input_device_summary.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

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

    // Two of a kind are already several; one is not.
    platform::InputDeviceEnumeration two;
    two.status = platform::InputDeviceEnumerationStatus::Ok;
    two.devices = {device(false, true, true, "/usb/mouse", "/ev/1"), device(false, true, false, "/platform/pad", "/ev/2"),
                   device(true, false, false, "/platform/i8042", "/ev/3")};
    const InputDeviceSummary mice = summarizeInputDevices(two);
    EXPECT_EQ(mice.mouseCount, 2u);
    EXPECT_TRUE(mice.multiMouse);
    EXPECT_EQ(mice.keyboardCount, 1u);
    EXPECT_FALSE(mice.multiKeyboard);
    EXPECT_FALSE(mice.haveCompositeDevice);

    // A node without a path is skipped, not the end of the listing; USB and
    // non-USB nodes on one path are two devices, and only a USB device that
    // is both keyboard and mouse is composite.
    platform::InputDeviceEnumeration mixed;
    mixed.status = platform::InputDeviceEnumerationStatus::Ok;
    mixed.devices = {device(false, true, false, "", ""), device(true, true, false, "/platform/combo", "/ev/1"),
                     device(true, false, true, "/platform/combo", "/ev/2"), device(false, true, false, "", "/ev/9"),
                     device(false, true, true, "", "/ev/9")};
    const InputDeviceSummary split = summarizeInputDevices(mixed);
    EXPECT_EQ(split.keyboardCount, 2u);
    EXPECT_EQ(split.mouseCount, 3u);
    EXPECT_FALSE(split.haveCompositeDevice);

    // Whatever made the listing fail, the devices it holds count for nothing.
    using Status = platform::InputDeviceEnumerationStatus;
    for (const Status status : {Status::UdevUnavailable, Status::ScanFailed, Status::UnexpectedError}) {
        SCOPED_TRACE(static_cast<int>(status));
        listing.status = status;
        orvo_test::StderrCapture log;
        const InputDeviceSummary failed = summarizeInputDevices(listing);
        EXPECT_EQ(failed.keyboardCount + failed.mouseCount, 0u);
        EXPECT_FALSE(failed.haveCompositeDevice || failed.multiKeyboard);
        EXPECT_NE(log.finish().find("[input_device_inspector] enumeration result=failed"), std::string::npos);
    }
}

// A listing that throws gives an all-zero summary and one error line naming
// the kind of failure, instead of ending the connection report.
TEST(InputDeviceSummaryTest, AThrowingListingCountsNothing) {
    const auto counted = [] {
        platform::InputDeviceEnumeration listing;
        listing.status = platform::InputDeviceEnumerationStatus::Ok;
        listing.devices = {device(true, true, true, "/usb/receiver", "/ev/1")};
        return listing;
    };
    ASSERT_EQ(inspectInputDevices(counted).keyboardCount, 1u);

    struct Case {
        const char* what;
        std::function<platform::InputDeviceEnumeration()> list;
        const char* line;
    };
    const Case cases[] = {
        {"standard", []() -> platform::InputDeviceEnumeration { throw std::runtime_error("udev"); },
         "[input_device_inspector] collectInputDeviceStats standard exception"},
        {"other", []() -> platform::InputDeviceEnumeration { throw 7; },
         "[input_device_inspector] collectInputDeviceStats unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvo_test::StderrCapture log;
        const InputDeviceSummary summary = inspectInputDevices(c.list);
        EXPECT_EQ(summary.keyboardCount + summary.mouseCount, 0u);
        EXPECT_FALSE(summary.haveCompositeDevice || summary.multiKeyboard || summary.multiMouse);
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
    }
}

// Real udev: this machine lists no input devices, so the report counts
// none; a sysfs that cannot be read is a failed scan and counts none too.
TEST(InputDeviceSummaryTest, RealUdevEmptyAndUnreadable) {
    const platform::InputDeviceEnumeration listing = platform::enumerateInputDevices();
    EXPECT_EQ(listing.status, platform::InputDeviceEnumerationStatus::Ok);
    const InputDeviceSummary summary = inspectInputDevices();
    if (listing.devices.empty()) {
        EXPECT_EQ(summary.keyboardCount + summary.mouseCount, 0u);
        EXPECT_FALSE(summary.multiKeyboard || summary.multiMouse || summary.haveCompositeDevice);
    }

    if (::geteuid() != 0) GTEST_SKIP() << "an unreadable sysfs needs a mount namespace (root)";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A private mount of an empty sysfs that only root could read, then
        // the listing as another user.
        int status = -1;
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("none", "/sys", "tmpfs", 0, "mode=000") == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const platform::InputDeviceEnumeration failed = platform::enumerateInputDevices();
            const InputDeviceSummary none = summarizeInputDevices(failed);
            status = static_cast<int>(failed.status) * 10 + static_cast<int>(none.keyboardCount + none.mouseCount);
        }
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = -1;
    ASSERT_EQ(::read(pipeFds[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(status, -1) << "the namespace could not be set up";
    EXPECT_EQ(status, static_cast<int>(platform::InputDeviceEnumerationStatus::ScanFailed) * 10);
}

}  // namespace
}  // namespace client_core::util
