/*
 * Brings up the whole environment in SetUp, so a test needs only loadStore to get a working
 * PinManager for a chosen user. The data directory is redirected before the core is built, and the
 * bus must be up before the keyring daemon, which is handed its address. The free helpers let a
 * test read, damage or inspect the files and the keyring item that the store leaves behind. A
 * machine without a usable bus or keyring skips the tests instead of failing them.
 */
#pragma once

// For the client lock's tests: a real gnome-keyring (secrets component)
// with an unlocked default collection on a private session bus, a private
// user data directory and a client core whose account is the PIN store's
// user.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/pin_manager.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "platform/secret_service.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::safe_lock::testing {

using client_core::testing::waitFor;
using orvo_test::DbusDaemon;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

inline std::string readBytes(const std::filesystem::path& path) { return orvo_test::readFile(path); }

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes can be read back
    // as soon as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Permission bits without the file type: 0100600 becomes 0600. A path that cannot be examined
// gives 0, as status starts zeroed.
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Must carry the same attributes as macKeyItem in pin_manager.cpp, or tests would look at a
// different item than the store uses.
inline platform::SecretServiceItem keyItem(const std::string& userId) {
    return platform::SecretServiceItem{
        {{"application", "zrb-windows-client"}, {"purpose", "safe-lock-pin-mac-key"}, {"user-id", userId}}};
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        // The provider reads account_ when it is called, so loadStore can switch users without
        // registering it again.
        core_->configStore()->setUserIdProvider([this] { return account_; });
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        const auto password = dir_.writeFile("password", "pw");
        orvo_test::ProcessOptions options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        options.environment["HOME"] = dir_.path().string();
        options.environment["XDG_RUNTIME_DIR"] = dir_.path().string();
        options.environment["XDG_DATA_HOME"] = (dir_ / "keyring-data").string();
        keyring_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                                         password.string()},
            options);
        if (!bus_.waitForName(kSecrets)) GTEST_SKIP() << "gnome-keyring did not start";
        // The daemon can own its bus name before the default collection exists, so the alias is
        // polled as well.
        const bool ready = waitFor([&] {
            return bus_.call(kSecrets, kServicePath, "org.freedesktop.Secret.Service.ReadAlias", {"default"})
                       .out.find("collection/login") != std::string::npos;
        });
        if (!ready) GTEST_SKIP() << "gnome-keyring has no default collection";
    }
    void TearDown() override {
        // The store and the model go before the core, and the redirected environment outlives all
        // three.
        gui_.run([&] {
            store_.reset();
            model_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }

    std::filesystem::path pinFile(const std::string& user) const { return dir_ / "data" / "Hollin" / "orvo" / "pin" / (user + ".dat"); }

    PinManager& loadStore(const std::string& user) {
        account_ = user;
        // The assignment destroys the previous manager and so frees its file lock; otherwise
        // loading the same user again would be refused.
        store_ = std::make_unique<PinManager>();
        store_->loadForUser(user, true);
        return *store_;
    }

    // Declared first and so destroyed last, after the processes that keep files in it.
    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    DbusDaemon bus_{DbusDaemon::Kind::Session};
    std::unique_ptr<orvo_test::BackgroundProcess> keyring_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::string account_;
    std::unique_ptr<PinManager> store_;
    std::unique_ptr<SafeLockModel> model_;
};

}  // namespace client_core::safe_lock::testing
