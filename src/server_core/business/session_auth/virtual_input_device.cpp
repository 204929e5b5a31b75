#include "server_core/business/session_auth/virtual_input_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "utils/log/log.h"

namespace host::business::session_auth {
namespace {

constexpr char kTag[] = "Server.System";
constexpr int32_t kAxisMax = 32767;
constexpr auto kHold = std::chrono::milliseconds(80);

class UinputDevice final : public VirtualInputDevice {
public:
    ~UinputDevice() override { destroy(); }

    bool create() override {
        destroy();
        if (::geteuid() != 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=open reason=invalid_identity";
            return false;
        }
        fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=open code=" << errno;
            return false;
        }
        if (!configure() || !setUp()) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        created_ = true;
        ORVO_LOG_INFO(kTag) << "auto_logon_uinput result=created";
        return true;
    }

    void destroy() override {
        if (fd_ < 0) return;
        if (created_ && ::ioctl(fd_, UI_DEV_DESTROY) != 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=destroy code=" << errno;
        }
        ::close(fd_);
        fd_ = -1;
        created_ = false;
    }

    bool writeEvent(uint16_t type, uint16_t code, int32_t value) override {
        if (!created_) return false;
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        ssize_t written;
        do {
            written = ::write(fd_, &event, sizeof event);
        } while (written < 0 && errno == EINTR);
        if (written == static_cast<ssize_t>(sizeof event)) return true;
        ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=write code=" << (written < 0 ? errno : EIO);
        return false;
    }

private:
    bool request(unsigned long number, unsigned long argument) {
        if (::ioctl(fd_, number, argument) == 0) return true;
        ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=configure request=" << number
                            << " code=" << errno;
        return false;
    }

    bool configure() {
        bool ok = request(UI_SET_EVBIT, EV_KEY) && request(UI_SET_EVBIT, EV_REL) && request(UI_SET_EVBIT, EV_ABS) &&
                  request(UI_SET_KEYBIT, BTN_LEFT) && request(UI_SET_RELBIT, REL_X) && request(UI_SET_RELBIT, REL_Y) &&
                  request(UI_SET_ABSBIT, ABS_X) && request(UI_SET_ABSBIT, ABS_Y);
        for (unsigned long key = 1; ok && key <= 31; ++key) ok = request(UI_SET_KEYBIT, key);
        return ok;
    }

    bool setUp() {
        uinput_setup setup{};
        setup.id.bustype = BUS_USB;
        setup.id.vendor = 0x5A52;
        setup.id.product = 0x4447;
        setup.id.version = 1;
        std::strncpy(setup.name, "ORVO GDM Input", sizeof setup.name - 1);
        if (::ioctl(fd_, UI_DEV_SETUP, &setup) != 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=create code=" << errno;
            return false;
        }
        for (uint16_t axis : {ABS_X, ABS_Y}) {
            uinput_abs_setup abs{};
            abs.code = axis;
            abs.absinfo.minimum = 0;
            abs.absinfo.maximum = kAxisMax;
            abs.absinfo.resolution = 1;
            if (::ioctl(fd_, UI_ABS_SETUP, &abs) != 0) {
                ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=absolute_axis axis=" << axis
                                    << " code=" << errno;
                return false;
            }
        }
        if (::ioctl(fd_, UI_DEV_CREATE) != 0) {
            ORVO_LOG_WARN(kTag) << "auto_logon_uinput result=failed stage=create code=" << errno;
            return false;
        }
        return true;
    }

    int fd_ = -1;
    bool created_ = false;
};

}  // namespace

void VirtualInputDevice::holdPause() { std::this_thread::sleep_for(kHold); }

bool VirtualInputDevice::clickAt(double x, double y) {
    if (!(x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0)) return false;
    const bool pressed = writeEvent(EV_ABS, ABS_X, static_cast<int32_t>(x * kAxisMax)) &&
                         writeEvent(EV_ABS, ABS_Y, static_cast<int32_t>(y * kAxisMax)) &&
                         writeEvent(EV_SYN, SYN_REPORT, 0) && writeEvent(EV_KEY, BTN_LEFT, 1) &&
                         writeEvent(EV_SYN, SYN_REPORT, 0);
    if (!pressed) {
        writeEvent(EV_KEY, BTN_LEFT, 0);
        writeEvent(EV_SYN, SYN_REPORT, 0);
        return false;
    }
    holdPause();
    return writeEvent(EV_KEY, BTN_LEFT, 0) && writeEvent(EV_SYN, SYN_REPORT, 0);
}

bool VirtualInputDevice::pressEnter() {
    const bool pressed = writeEvent(EV_KEY, KEY_ENTER, 1) && writeEvent(EV_SYN, SYN_REPORT, 0);
    if (!pressed) {
        writeEvent(EV_KEY, KEY_ENTER, 0);
        writeEvent(EV_SYN, SYN_REPORT, 0);
        return false;
    }
    holdPause();
    return writeEvent(EV_KEY, KEY_ENTER, 0) && writeEvent(EV_SYN, SYN_REPORT, 0);
}

std::unique_ptr<VirtualInputDevice> makeUinputDevice() { return std::make_unique<UinputDevice>(); }

}  // namespace host::business::session_auth
