#pragma once

// For tests: a real gnome-keyring (secrets component) with an unlocked
// default collection on a private session bus, exported to this process.

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace client_core::remote_assist::testing {

class KeyringForTests {
public:
    // Empty when the keyring runs; else why it does not.
    std::string start() {
        if (!bus_.ok()) return bus_.error();
        bus_.exportAddress();
        const auto password = dir_.writeFile("password", "pw");
        orvo_test::ProcessOptions options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        options.environment["HOME"] = dir_.path().string();
        options.environment["XDG_RUNTIME_DIR"] = dir_.path().string();
        options.environment["XDG_DATA_HOME"] = (dir_.path() / "keyring-data").string();
        keyring_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                                         password.string()},
            options);
        if (!bus_.waitForName("org.freedesktop.secrets")) return "gnome-keyring did not start";
        // The alias shows before the daemon has unlocked the collection with
        // the password; until then every item reads as locked.
        const bool ready = orvo_test::waitFor([&] {
            return bus_.call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                             "org.freedesktop.Secret.Service.ReadAlias", {"default"})
                           .out.find("collection/login") != std::string::npos &&
                   bus_.call("org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
                             "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.Secret.Collection", "Locked"})
                           .out.find("false") != std::string::npos;
        });
        return ready ? std::string() : "gnome-keyring has no unlocked default collection";
    }

private:
    orvo_test::TempDir dir_;
    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::Session};
    std::unique_ptr<orvo_test::BackgroundProcess> keyring_;
};

}  // namespace client_core::remote_assist::testing
