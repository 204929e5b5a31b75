#pragma once

// Test-only: a private system bus with python3-dbusmock's logind, extended
// with the power methods (Reboot, PowerOff, ScheduleShutdown,
// SetRebootToFirmwareSetup and the RebootToFirmwareSetup property) and
// able to fail any of them. Every call reaches only this mock: the bus
// address is exported for this process.

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/dbus_daemon.h"

namespace host::business::testing {

class LogindPowerMock {
public:
    static constexpr const char* kManager = "org.freedesktop.login1.Manager";
    static constexpr const char* kPath = "/org/freedesktop/login1";

    struct Call {
        std::string method;
        std::string arguments;  // gdbus text, e.g. "<'reboot'>, <uint64 5>"
    };

    // Empty when it came up; else why not.
    std::string start() {
        if (!bus_.ok()) return bus_.error();
        bus_.exportAddress();
        mock_ = bus_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        if (!mock_) return "python3-dbusmock logind did not start";
        addMethod("Reboot", "b", "");
        addMethod("PowerOff", "b", "");
        addMethod("ScheduleShutdown", "st", "");
        addMethod("SetRebootToFirmwareSetup", "b",
                  "self.Set('" + std::string(kManager) + "', 'RebootToFirmwareSetup', args[0])");
        mock("AddProperty", {kManager, "RebootToFirmwareSetup", "<false>"});
        return {};
    }

    // From now on `method` answers with a D-Bus error.
    void fail(const std::string& method, const std::string& signature) {
        addMethod(method, signature,
                  "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')");
    }
    void setFirmwareFlag(bool value) {
        bus_.call("org.freedesktop.login1", kPath, "org.freedesktop.DBus.Properties.Set",
                  {kManager, "RebootToFirmwareSetup", value ? "<true>" : "<false>"});
    }
    bool firmwareFlag() const {
        return bus_.call("org.freedesktop.login1", kPath, "org.freedesktop.DBus.Properties.Get",
                         {kManager, "RebootToFirmwareSetup"})
                   .out.find("true") != std::string::npos;
    }

    // The power calls of the manager object so far, oldest first.
    std::vector<Call> calls() const {
        const std::string text = bus_.call("org.freedesktop.login1", kPath, "org.freedesktop.DBus.Mock.GetCalls").out;
        static const std::regex entry(R"('(\w+)', \[([^\]]*)\]\))");
        std::vector<Call> result;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
            const std::string method = (*it)[1].str();
            if (method == "Reboot" || method == "PowerOff" || method == "ScheduleShutdown" ||
                method == "SetRebootToFirmwareSetup") {
                result.push_back({method, (*it)[2].str()});
            }
        }
        return result;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const Call& call : calls()) names.push_back(call.method);
        return names;
    }

    orvo_test::DbusDaemon& bus() { return bus_; }

private:
    void addMethod(const std::string& name, const std::string& signature, const std::string& code) {
        mock("AddMethod", {kManager, name, signature, "", code});
    }
    void mock(const std::string& method, const std::vector<std::string>& arguments) {
        bus_.call("org.freedesktop.login1", kPath, "org.freedesktop.DBus.Mock." + method, arguments);
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> mock_;
};

}  // namespace host::business::testing
