// The PIN store against a locked keyring that asks the user through a
// prompt: the test's own Secret Service answers the prompt, dismisses it or
// never answers.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/pin_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::safe_lock {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";

// SetUp prepares only the bus and a core for user "u1". The keyring starts in startKeyring,
// because each test picks its own prompt behaviour.
class PinStorePromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
    }
    void TearDown() override {
        // The store releases its lock while the data directory is still redirected, and the core
        // is destroyed on the GUI thread that built it.
        store_.reset();
        service_.reset();
        gui_.run([&] {
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }
    // Starts the fake keyring with a locked collection and the given prompt behaviour.
    bool startKeyring(const std::string& prompt, bool locked = true) {
        orvo_test::ProcessOptions options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        std::vector<std::string> argv{"/usr/bin/python3", std::string(ORVO_TEST_SUPPORT_DIR) + "/fake_secret_service.py",
                                      "--prompt", prompt};
        if (locked) argv.push_back("--locked");
        service_ = std::make_unique<orvo_test::BackgroundProcess>(argv, options);
        // The service must own its name before a test saves a PIN, or the first keyring call could
        // find nobody there.
        if (!bus_.waitForName(kSecrets)) return false;
        store_ = std::make_unique<PinManager>();
        store_->loadForUser("u1", true);
        return true;
    }

    // Outlives the other members, as the store's files lie below it.
    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::Session};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<orvo_test::BackgroundProcess> service_;
    std::unique_ptr<PinManager> store_;
};

TEST_F(PinStorePromptTest, AnAnsweredPromptUnlocksTheKeyringForTheNewPin) {
    if (!startKeyring("complete")) GTEST_SKIP() << "the fake Secret Service did not start";
    EXPECT_TRUE(store_->savePin("2468"));
    EXPECT_TRUE(store_->verifyPin("2468"));
    // The key is readable at this point, so this refusal comes from the PIN's hash and not from
    // the keyring.
    EXPECT_FALSE(store_->verifyPin("1357"));

    // Locked again, the check never opens a prompt by itself: it fails.
    auto lock = bus_.call(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                          {"['/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(lock.exitCode, 0) << lock.err;
    // Started after the successful checks, so the text searched below comes from the locked
    // attempt.
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(store_->verifyPin("2468"));
    EXPECT_NE(capture.finish().find("pin_verify result=failed reason=secret_unavailable"), std::string::npos);
    // hasPin reads just the record file, so locking the keyring does not change its answer.
    EXPECT_TRUE(store_->hasPin()) << "the record stays";
}

// The service is told never to answer, so a save that depended on a prompt would time out. Success
// shows that none was needed.
TEST_F(PinStorePromptTest, AnUnlockedKeyringTakesTheNewPinWithoutAPrompt) {
    if (!startKeyring("never", false)) GTEST_SKIP() << "the fake Secret Service did not start";
    orvo_test::StderrCapture capture;
    // The captured log is streamed only if the expectation fails, and then explains why.
    EXPECT_TRUE(store_->savePin("2468")) << capture.finish();
    EXPECT_TRUE(store_->verifyPin("2468"));
}

// Covers the first save, when no key exists yet and storing one needs the keyring unlocked.
TEST_F(PinStorePromptTest, ADismissedPromptStoresNoPin) {
    if (!startKeyring("dismiss")) GTEST_SKIP() << "the fake Secret Service did not start";
    orvo_test::StderrCapture capture;
    PinSaveFailure failure = PinSaveFailure::kNone;
    EXPECT_FALSE(store_->savePin("2468", &failure));
    EXPECT_EQ(failure, PinSaveFailure::kKeyringUnavailable) << "the user can unlock the keyring and try again";
    // The pin_secret_create prefix places the failure at storing the new key; a failed lookup
    // would log pin_secret_load instead.
    EXPECT_NE(capture.finish().find("pin_secret_create result=failed reason=cancelled"), std::string::npos);
    // savePin gives up before it writes the record, so no file is left that could not be checked
    // later.
    EXPECT_FALSE(store_->hasPin());
}

// Waits out the keyring's prompt limit (15 s).
TEST_F(PinStorePromptTest, APromptNobodyAnswersTimesOut) {
    if (!startKeyring("never")) GTEST_SKIP() << "the fake Secret Service did not start";
    orvo_test::StderrCapture capture;
    // The save runs on the test's own thread and blocks it until the limit passes. The reason
    // logged is timeout, which tells this case from a dismissed prompt.
    EXPECT_FALSE(store_->savePin("2468"));
    EXPECT_NE(capture.finish().find("pin_secret_create result=failed reason=timeout"), std::string::npos);
    EXPECT_FALSE(store_->hasPin());
}

}  // namespace
}  // namespace client_core::safe_lock
