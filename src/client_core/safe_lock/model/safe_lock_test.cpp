/*
 * Exercises the PIN store and the lock model against real files, a keyring on a test bus and a
 * test backend. The PIN tests change the record, its key or its lock file behind the store's back
 * and then check the answer, the logged reason and what is left on disk. The model tests drive
 * sign-in, preferences and triggers in sequence, so many expectations depend on the state left by
 * the lines above them. Users are switched through `account_`, which must agree with the id given
 * to the model.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/keyring_test_fixture.h"
#include "client_core/safe_lock/model/pin_manager.h"
#include "client_core/safe_lock/model/pin_record.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "platform/secret_service.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::safe_lock {
namespace {

using client_core::testing::waitFor;
using orvo_test::DbusDaemon;

using PinStoreTest = testing::KeyringTest;
using testing::keyItem;
using testing::modeOf;
using testing::readBytes;
using testing::writeBytes;
constexpr const char* kSecrets = testing::kSecrets;
constexpr const char* kServicePath = testing::kServicePath;

// How many of this process's descriptors are open on the file.
int descriptorsOn(const std::filesystem::path& file) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == file) ++count;
    }
    return count;
}

TEST_F(PinStoreTest, SavedPinLeavesOnlyAProtectedRecord) {
    PinManager& store = loadStore("u1");
    EXPECT_FALSE(store.hasPin());
    // The capture spans the save, a correct check and a failed one, so none of the three may print
    // the digits.
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(store.savePin("482913"));
    const std::string first = readBytes(pinFile("u1"));
    EXPECT_EQ(first.size(), PinRecord::kSize);
    EXPECT_EQ(first.find("482913"), std::string::npos);
    EXPECT_EQ(modeOf(pinFile("u1")), 0600u);
    EXPECT_EQ(modeOf(pinFile("u1").parent_path()), 0700u);
    EXPECT_TRUE(store.hasPin());
    EXPECT_TRUE(store.verifyPin("482913"));
    EXPECT_FALSE(store.verifyPin("482914"));
    EXPECT_EQ(capture.finish().find("482913"), std::string::npos) << "the PIN is never logged";

    // The same PIN is saved again on purpose: only a new salt can make the two records differ.
    ASSERT_TRUE(store.savePin("482913"));
    EXPECT_NE(readBytes(pinFile("u1")), first) << "a fresh salt at every save";
    EXPECT_TRUE(store.verifyPin("482913"));
    EXPECT_FALSE(std::filesystem::exists(pinFile("u1").string() + ".tmp"));
}

// A record is refused at two levels. A wrong length, magic, version or iteration count means there
// is no PIN at all, so hasPin() is false. A well-formed record with altered contents still counts
// as a PIN, but verifyPin() fails its integrity check.
TEST_F(PinStoreTest, BrokenOrChangedRecordsAreRefused) {
    PinManager& store = loadStore("u1");
    ASSERT_TRUE(store.savePin("1111"));
    const std::string good = readBytes(pinFile("u1"));
    struct Case {
        const char* name;
        std::string bytes;
        bool wellFormed;
        const char* reason;
    };
    std::string changedSalt = good;
    changedSalt[20] ^= 1;
    std::string version1 = good;
    version1[8] = 1;
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    // Each byte of the version and of the iteration count is read.
    auto changed = [&good](size_t offset) {
        std::string bytes = good;
        bytes[offset] ^= 1;
        return bytes;
    };
    // A record has 94 bytes, offsets 0 to 93, so the first two cases miss the length by one on
    // either side and changed(93) touches the final byte.
    const Case cases[] = {
        {"93 bytes", good.substr(0, 93), false, "reason=format_invalid"},
        {"95 bytes", good + "x", false, "reason=format_invalid"},
        {"version 1", version1, false, "reason=format_invalid"},
        {"wrong magic", wrongMagic, false, "reason=format_invalid"},
        {"magic terminator", changed(7), false, "reason=format_invalid"},
        {"version high byte", changed(9), false, "reason=format_invalid"},
        {"iterations low byte", changed(10), false, "reason=format_invalid"},
        {"iterations high byte", changed(13), false, "reason=format_invalid"},
        {"last hash byte", changed(61), true, "reason=integrity_failed"},
        {"last mac byte", changed(93), true, "reason=integrity_failed"},
        {"changed salt", changedSalt, true, "reason=integrity_failed"},
    };
    for (const Case& c : cases) {
        // The file is replaced under a loaded store, without a new loadForUser(), so the answers
        // below must come from reading the file again.
        writeBytes(pinFile("u1"), c.bytes);
        EXPECT_EQ(store.hasPin(), c.wellFormed) << c.name;
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(store.verifyPin("1111")) << c.name;
        EXPECT_NE(capture.finish().find(c.reason), std::string::npos) << c.name;
    }
    // With the good bytes back the same store accepts the PIN, so the refusals above left no
    // lasting state behind.
    writeBytes(pinFile("u1"), good);
    EXPECT_TRUE(store.verifyPin("1111"));
}

// The record alone is not enough to verify a PIN; a key held in the keyring for the same account
// is needed too. u2 has none at first, so u1's copied record fails with not_found, and saving a
// PIN for u2 creates the key.
TEST_F(PinStoreTest, RecordCopiedToAnotherAccountFailsUntilANewPinIsSaved) {
    ASSERT_TRUE(loadStore("u1").savePin("1111"));
    const std::string record = readBytes(pinFile("u1"));
    PinManager& other = loadStore("u2");
    writeBytes(pinFile("u2"), record);
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(other.verifyPin("1111"));
    EXPECT_NE(capture.finish().find("reason=secret_unavailable detail=not_found"), std::string::npos);
    ASSERT_TRUE(other.savePin("2222"));
    EXPECT_TRUE(other.verifyPin("2222"));

    // A key of the wrong length in the keyring, one byte short or over.
    for (const size_t length : {31u, 33u}) {
        SCOPED_TRACE(length);
        // The item replaces the key u2 received from its save above, while the record on disk
        // stays intact.
        ASSERT_EQ(keyItem("u2").store("k", std::string(length, 'k'), true, false),
                  platform::SecretServiceStatus::Success);
        orvo_test::StderrCapture wrongKey;
        EXPECT_FALSE(other.verifyPin("2222"));
        PinSaveFailure failure = PinSaveFailure::kNone;
        // Saving does not replace a key of the wrong length; it fails and blames the keyring, not
        // the file store.
        EXPECT_FALSE(other.savePin("2222", &failure));
        EXPECT_EQ(failure, PinSaveFailure::kKeyringUnavailable);
        const std::string log = wrongKey.finish();
        // The lookup itself worked, hence detail=success, but its value is unusable. The check
        // stops there, so the intact record is not reported as damaged.
        EXPECT_NE(log.find("pin_verify result=failed reason=secret_unavailable detail=success"), std::string::npos);
        EXPECT_EQ(log.find("reason=integrity_failed"), std::string::npos);
    }
}

TEST_F(PinStoreTest, LockedKeyringIsNotUnlockedForVerification) {
    ASSERT_TRUE(loadStore("u1").savePin("1111"));
    // Locks the collection through the service's own D-Bus interface after the PIN was saved, so
    // the key exists but cannot be read without a prompt. Verification has to fail rather than ask
    // for one.
    const auto locked = bus_.call(kSecrets, kServicePath, "org.freedesktop.Secret.Service.Lock",
                                  {"['/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(store_->verifyPin("1111"));
    EXPECT_NE(capture.finish().find("detail=interaction_required"), std::string::npos);
}

// The fixture's store_ holds the lock of u1 while `second` tries to load the same user. The loose
// mode and the leftover temporary file are put in place beforehand and are repaired only once
// `second` gets the lock.
TEST_F(PinStoreTest, OneClientPerUserHoldsTheStore) {
    ASSERT_TRUE(loadStore("u1").savePin("1111"));
    ::chmod(pinFile("u1").c_str(), 0644);
    writeBytes(pinFile("u1").string() + ".tmp", "leftover");
    PinManager second;
    orvo_test::StderrCapture capture;
    second.loadForUser("u1", true);
    EXPECT_NE(capture.finish().find("pin_file_lock result=failed"), std::string::npos);
    EXPECT_FALSE(second.hasPin());
    PinSaveFailure failure = PinSaveFailure::kNone;
    EXPECT_FALSE(second.savePin("2222", &failure));
    EXPECT_EQ(failure, PinSaveFailure::kStoreFailed) << "not the keyring's doing";

    store_->unloadOnLogout();
    // Both clients live in this process, so zero means that the one logged out and the refused one
    // have both closed the lock file.
    EXPECT_EQ(descriptorsOn(pinFile("u1").string() + ".lock"), 0) << "the refused client kept no descriptor";
    // A refused store object can be loaded again later; the refusal does not stick to it.
    second.loadForUser("u1", true);
    EXPECT_TRUE(second.hasPin());
    // A successful load tightens the mode from 0644 back to 0600 and removes the stale temporary
    // file, keeping the record itself.
    EXPECT_EQ(modeOf(pinFile("u1")), 0600u);
    EXPECT_FALSE(std::filesystem::exists(pinFile("u1").string() + ".tmp"));
    EXPECT_TRUE(second.verifyPin("1111"));
}

TEST_F(PinStoreTest, RecordFileThatCannotBeCheckedOrProtectedLeavesTheStoreUnloaded) {
    struct Case {
        const char* name;
        std::filesystem::path target;  // what the record file links to; itself for a loop
        const char* reason;
    };
    // A link to itself cannot be resolved, so reading its status fails. The entry under /proc can
    // be examined, but its mode cannot be changed, so the next step fails.
    const Case cases[] = {
        {"link loop", {}, "pin_file_prepare result=failed reason=file_status_failed"},
        {"mode cannot change", "/proc/self/stat", "pin_file_prepare result=failed reason=file_permission_failed"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(pinFile("u1").parent_path());
        // The previous round ends with a record saved by `second`, and create_symlink() fails on a
        // name that is taken.
        std::filesystem::remove(pinFile("u1"));
        std::filesystem::create_symlink(c.target.empty() ? pinFile("u1") : c.target, pinFile("u1"));
        orvo_test::StderrCapture capture;
        PinManager& store = loadStore("u1");
        EXPECT_NE(capture.finish().find(c.reason), std::string::npos) << c.name;
        EXPECT_FALSE(store.hasPin()) << c.name;
        PinSaveFailure failure = PinSaveFailure::kNone;
        EXPECT_FALSE(store.savePin("1111", &failure)) << c.name;
        EXPECT_EQ(failure, PinSaveFailure::kStoreFailed) << c.name;

        // The lock was let go: another client takes the store.
        std::filesystem::remove(pinFile("u1"));
        // `store` is still alive here, so `second` can load only if the failed load released the
        // lock by itself.
        PinManager second;
        second.loadForUser("u1", true);
        EXPECT_TRUE(second.savePin("2222")) << c.name;
    }
}

// A client started with its standard input closed holds the store's lock
// on descriptor 0, and the store works as with any other descriptor.
TEST_F(PinStoreTest, LockOnDescriptorZeroKeepsTheStoreLoaded) {
    ASSERT_TRUE(loadStore("u1").savePin("482913"));
    // The fixture's store has to release its lock first, or the stores below would be refused for
    // that reason.
    store_.reset();
    // Asking for 3 or higher keeps the copy off the standard descriptors. Once 0 is closed, the
    // next file opened takes the lowest free number, which is how the lock file comes to sit on 0.
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    {
        PinManager store;
        store.loadForUser("u1", true);
        std::error_code error;
        // Proves the setup: without this the test could pass with the lock on some other
        // descriptor.
        EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/0", error), pinFile("u1").string() + ".lock");
        EXPECT_TRUE(store.hasPin());
        EXPECT_TRUE(store.verifyPin("482913"));
        EXPECT_TRUE(store.savePin("1111"));
    }
    {
        // The first store's scope has ended, so its destructor must have closed descriptor 0. Code
        // that took 0 for "no descriptor" would keep the lock and this load would be refused.
        PinManager next;
        next.loadForUser("u1", true);
        EXPECT_TRUE(next.verifyPin("1111")) << "the lock on descriptor 0 was let go";
    }
    // A negative value means there was no standard input to copy, so there is nothing to put back.
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
}

// A second client whose lock file opens on descriptor 0 closes it again
// when the lock is refused.
TEST_F(PinStoreTest, ARefusedLockOnDescriptorZeroIsLetGo) {
    ASSERT_TRUE(loadStore("u1").savePin("1111"));
    PinManager second;
    orvo_test::StderrCapture capture;  // before descriptor 0 is freed, so that it does not take it
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    second.loadForUser("u1", true);
    // F_GETFD fails on a closed descriptor, so -1 means the refused client closed it. This has to
    // be read before dup2() puts the standard input back on 0.
    const bool inputLeftOpen = ::fcntl(0, F_GETFD) != -1;
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_NE(capture.finish().find("pin_file_lock result=failed"), std::string::npos);
    EXPECT_FALSE(second.hasPin());
    EXPECT_FALSE(inputLeftOpen);
    // store_ held the lock until now; after its logout a count of zero shows that neither client
    // kept the file open.
    store_->unloadOnLogout();
    EXPECT_EQ(descriptorsOn(pinFile("u1").string() + ".lock"), 0);
}

// Saving goes through a temporary file that is renamed over the record, and each of the two steps
// is made to fail in turn. A failure at the first leaves the old record byte for byte.
TEST_F(PinStoreTest, RecordThatCannotBeWrittenKeepsTheOldOneAndNoLeftover) {
    PinManager& store = loadStore("u1");
    ASSERT_TRUE(store.savePin("1111"));
    const std::string good = readBytes(pinFile("u1"));

    // The temporary file's name is taken by a directory.
    const std::filesystem::path temporary = pinFile("u1").string() + ".tmp";
    std::filesystem::create_directory(temporary);
    orvo_test::StderrCapture blocked;
    PinSaveFailure failure = PinSaveFailure::kNone;
    EXPECT_FALSE(store.savePin("2222", &failure));
    EXPECT_EQ(failure, PinSaveFailure::kStoreFailed);
    // Opening a directory for writing gives EISDIR, so the log must carry the error of that very
    // step.
    EXPECT_NE(blocked.finish().find("reason=io_failed code=" + std::to_string(EISDIR)), std::string::npos);
    EXPECT_EQ(readBytes(pinFile("u1")), good);
    EXPECT_TRUE(store.verifyPin("1111"));
    std::filesystem::remove(temporary);

    // The record's own name is a directory that cannot be replaced.
    std::filesystem::remove(pinFile("u1"));
    std::filesystem::create_directory(pinFile("u1"));
    // The entry keeps the directory from being empty, so it cannot be removed as an empty one
    // could. The temporary file can be written this time, which moves the failure to the rename.
    writeBytes(pinFile("u1") / "entry", "x");
    orvo_test::StderrCapture replaced;
    EXPECT_FALSE(store.savePin("2222", &failure));
    EXPECT_EQ(failure, PinSaveFailure::kStoreFailed);
    const std::string log = replaced.finish();
    EXPECT_NE(log.find("reason=io_failed code="), std::string::npos);
    EXPECT_EQ(log.find("reason=io_failed code=0"), std::string::npos) << "the rename's error is reported";
    // After a failed rename the temporary file must be cleaned up as well.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // A directory under the record's name does not count as a PIN.
    EXPECT_FALSE(store.hasPin());
}

TEST_F(PinStoreTest, UserIdsThatAreNoPlainFileNameNameNoFile) {
    // The ids are empty, special directory names, or hold a separator or a null byte. The explicit
    // length 3 keeps the text after the null, which a plain literal would cut to "a".
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "../u1", std::string("a\0b", 3)}) {
        PinManager store;
        orvo_test::StderrCapture capture;
        store.loadForUser(id, true);
        EXPECT_NE(capture.finish().find("pin_store_lifecycle result=skipped reason=user_id_unavailable"),
                  std::string::npos);
        EXPECT_FALSE(store.hasPin());
        EXPECT_FALSE(store.savePin("1111"));
    }
    // Not even the directory for PIN files is created, so the id is refused before anything on
    // disk is touched.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "Hollin" / "orvo" / "pin"));
}

TEST_F(PinStoreTest, StartupAndHideLocksNeedAPin) {
    // Set before the preferences are fetched, so that they belong to u1 although the model itself
    // is not signed in yet.
    account_ = "u1";
    model_ = std::make_unique<SafeLockModel>();
    auto prefs = core_->configStore()->userPreferences();
    prefs.setAutoLockOnStartup(true);
    prefs.setAutoLockOnHide(true);
    EXPECT_FALSE(model_->applyStartupLock());
    EXPECT_FALSE(model_->applyHideLock());
    EXPECT_TRUE(prefs.autoLockOnStartup()) << "signed out, no PIN is known yet: the switches stay";
    EXPECT_TRUE(prefs.autoLockOnHide());
    model_->onLoginIdentityChanged("u1", true);
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(model_->applyStartupLock());
    // The first call found no PIN and switched the preference off, so this one returns before the
    // PIN check and adds no second log line.
    EXPECT_FALSE(model_->applyStartupLock());
    const std::string log = capture.finish();
    EXPECT_EQ(log.find("trigger=startup result=skipped reason=pin_not_set"),
              log.rfind("trigger=startup result=skipped reason=pin_not_set"))
        << "the preference switched itself off";
    EXPECT_FALSE(prefs.autoLockOnStartup());
    EXPECT_TRUE(prefs.autoLockOnHide()) << "only the startup switch goes off";
    prefs.setAutoLockOnStartup(true);
    EXPECT_FALSE(model_->applyHideLock());
    EXPECT_FALSE(prefs.autoLockOnHide());
    EXPECT_TRUE(prefs.autoLockOnStartup()) << "only the hide switch goes off";

    ASSERT_TRUE(model_->savePin("1111"));
    // The missing PIN switched this off above; the start-up switch is still on from its last
    // setting.
    prefs.setAutoLockOnHide(true);
    EXPECT_TRUE(model_->applyStartupLock());
    EXPECT_TRUE(model_->isLockActive());
    // The hide switch is on and a PIN exists, so only the hard lock set by the start-up call can
    // refuse this.
    EXPECT_FALSE(model_->applyHideLock()) << "already locked";
    model_->clearLockState();
    EXPECT_FALSE(model_->isLockActive());

    // Hiding while remote assistance holds the soft lock adds the hard lock.
    EXPECT_TRUE(model_->lockForRemoteAssist(true));
    // Hiding looks at the stored hard lock alone, which is off here, so the soft lock does not
    // stop it. The start-up trigger would be refused in this state.
    EXPECT_TRUE(model_->applyHideLock());
    EXPECT_TRUE(prefs.hardLock());
    model_->clearLockState();
    EXPECT_FALSE(prefs.hardLock());
    EXPECT_FALSE(core_->configStore()->remoteAssistLockActive) << "an unlock ends both locks";
}

// With a PIN, each automatic lock still waits for the client lock switch.
TEST_F(PinStoreTest, AutomaticLocksStayOffWhileTheClientLockIsOff) {
    account_ = "u1";
    model_ = std::make_unique<SafeLockModel>();
    model_->onLoginIdentityChanged("u1", true);
    ASSERT_TRUE(model_->savePin("1111"));
    auto prefs = core_->configStore()->userPreferences();
    const struct {
        const char* trigger;
        bool clientLock;
        bool locks;
    } cases[] = {{"startup", true, true}, {"startup", false, false}, {"hide", true, true}, {"hide", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + (c.clientLock ? " with" : " without") + " the client lock");
        // A hard lock left by the round before would make the next call return false as already
        // locked, and the case would not test the switch.
        model_->clearLockState();
        prefs.setClientLock(c.clientLock);
        // Both triggers are enabled in each round, so the client lock switch alone decides the
        // result.
        prefs.setAutoLockOnStartup(true);
        prefs.setAutoLockOnHide(true);
        const bool startup = std::string(c.trigger) == "startup";
        EXPECT_EQ(startup ? model_->applyStartupLock() : model_->applyHideLock(), c.locks);
        EXPECT_EQ(model_->isLockActive(), c.locks);
    }
}

// The lock decisions that need no PIN, with the client core's preferences.
class SafeLockModelTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        // The provider reads `account_` at the time of the call, so a later assignment changes
        // whose preferences the store hands out.
        core_->configStore()->setUserIdProvider([this] { return account_; });
        model_ = std::make_unique<SafeLockModel>();
    }
    void TearDown() override {
        // Destroyed on the GUI thread, where posted callbacks run, so none can be halfway through.
        // The model goes before the core whose store it uses, and the environment is restored
        // after both.
        gui_.run([&] {
            model_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
        // Only a test that started the backend has one to tear down.
        if (backend_) BackendTest::TearDown();
    }
    void signIn(const std::string& user) {
        // Has to come first, so that the config store already answers for the new user while the
        // model handles the change.
        account_ = user;
        model_->onLoginIdentityChanged(user, true);
    }

    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::string account_;
    std::unique_ptr<SafeLockModel> model_;
};

TEST_F(SafeLockModelTest, RemoteAssistanceLock) {
    EXPECT_FALSE(model_->lockForRemoteAssist(true)) << "nobody signed in";
    // Sets the flag directly, as the model refuses to lock while signed out. The model knows no
    // earlier user at this point, so the sign-in below is not a change of user.
    core_->configStore()->remoteAssistLockActive = true;
    signIn("u1");
    EXPECT_TRUE(core_->configStore()->remoteAssistLockActive) << "the first account of the run keeps the lock";
    core_->configStore()->remoteAssistLockActive = false;
    auto prefs = core_->configStore()->userPreferences();
    prefs.setClientLock(true);
    // No PIN has been saved: the client lock switch is enough for remote assistance, whereas the
    // automatic locks also need a PIN.
    EXPECT_TRUE(model_->lockForRemoteAssist(true));
    // Only the soft lock is on here, and it counts as an active lock.
    EXPECT_TRUE(model_->isLockActive());
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(model_->lockForRemoteAssist(true));
    EXPECT_NE(capture.text().find("reason=soft_lock_active"), std::string::npos);
    EXPECT_TRUE(model_->lockForRemoteAssist(false));
    EXPECT_FALSE(model_->lockForRemoteAssist(false));
    EXPECT_NE(capture.text().find("reason=soft_lock_inactive"), std::string::npos);

    // Under a hard lock the window is already shown.
    prefs.setHardLock(true);
    EXPECT_FALSE(model_->lockForRemoteAssist(true));
    EXPECT_NE(capture.finish().find("result=applied display=unchanged reason=hard_lock_active"), std::string::npos);
    // The soft lock was recorded under the hard lock although the call returned false, so the
    // unlock finds it and returns true.
    EXPECT_TRUE(model_->lockForRemoteAssist(false));

    // Another user clears the soft lock before the PIN store loads.
    prefs.setHardLock(false);
    EXPECT_TRUE(model_->lockForRemoteAssist(true));
    signIn("u2");
    EXPECT_FALSE(core_->configStore()->remoteAssistLockActive);

    // Fetched again because the earlier object was obtained for u1 and the account is now u2.
    prefs = core_->configStore()->userPreferences();
    prefs.setAutoLockOnRemoteAssist(false);
    EXPECT_FALSE(model_->lockForRemoteAssist(true));
    prefs.setClientLock(false);
    EXPECT_FALSE(model_->lockForRemoteAssist(true));

    // Both flags are on before the logout. The soft one must be cleared, while the hard one may
    // stay stored as long as it has no effect.
    core_->configStore()->remoteAssistLockActive = true;
    prefs.setHardLock(true);
    model_->clearRemoteAssistLockOnLogout();
    EXPECT_FALSE(model_->loggedIn());
    EXPECT_FALSE(model_->isLockActive()) << "signed out, a stored hard lock locks nothing";
    EXPECT_FALSE(core_->configStore()->remoteAssistLockActive);
}

// Remote assistance locks the client only while both switches are on.
TEST_F(SafeLockModelTest, EachSwitchOffKeepsTheRemoteAssistanceLockOff) {
    signIn("u1");
    auto prefs = core_->configStore()->userPreferences();
    const struct {
        bool clientLock;
        bool autoLock;
        bool locks;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "client lock " << c.clientLock << ", auto lock " << c.autoLock);
        // Clears the soft lock a round may have left, as the first one does; otherwise the next
        // lock call would be refused as already active.
        model_->lockForRemoteAssist(false);
        prefs.setClientLock(c.clientLock);
        prefs.setAutoLockOnRemoteAssist(c.autoLock);
        EXPECT_EQ(model_->lockForRemoteAssist(true), c.locks);
        EXPECT_EQ(core_->configStore()->remoteAssistLockActive, c.locks);
        EXPECT_EQ(model_->isLockActive(), c.locks);
    }
}

// The signal is emitted directly from the setter, so the recorded values can be checked right
// after the call. Without an account the preferences are not open, the value is not kept and the
// list stays empty.
TEST_F(SafeLockModelTest, ClientLockSwitchSignalsOnlyWithAnAccount) {
    struct Counter {
        std::vector<bool> values;
        void on(const bool& v) { values.push_back(v); }
    } counter;
    model_->clientLockChanged.connect(utils::makeSignalSlot<const bool>(&counter, &Counter::on));
    model_->setClientLockEnabled(true);
    EXPECT_TRUE(counter.values.empty()) << "no account store";
    signIn("u1");
    model_->setClientLockEnabled(true);
    EXPECT_EQ(counter.values, std::vector<bool>{true});
    EXPECT_TRUE(model_->clientLockEnabled());
}

// Each round sends both requests and checks the bool delivered by its own signal. In the first,
// only the endpoint behind the code check fails, so the two results must differ, which also shows
// that the signals are not mixed up.
TEST_F(SafeLockModelTest, CodeUnlockRequestsReportTheBackendsAnswer) {
    BackendTest::SetUp();
    // A skip inside the called SetUp() returns only from that function, so the test has to leave
    // by itself.
    if (IsSkipped()) return;
    orvo_test::TempDir cache;
    shared::business_api::NetworkProxyManager::instance().getConfig(true);
    auto& entry = shared::business_api::ZrbBusinessEntry::instance();
    entry.init(false, "system-id", 0, "4.50.0.7156", "", cache.path());
    struct Results {
        std::vector<bool> sms, verify;
        void onSms(const bool& v) { sms.push_back(v); }
        void onVerify(const bool& v) { verify.push_back(v); }
    } results;
    model_->smsCodeRequestResult.connect(utils::makeSignalSlot<const bool>(&results, &Results::onSms));
    model_->verifyCodeResult.connect(utils::makeSignalSlot<const bool>(&results, &Results::onVerify));
    // Both requests under the backend's faults; the results of each so far.
    const auto requestBoth = [&](const std::string& faults, size_t round) {
        backend_->setFaults(faults);
        gui_.run([&] {
            model_->requestSmsCode();
            model_->requestVerifyCode("123456");
            return 0;
        });
        // The signals fill the vectors on the GUI thread, so their sizes are read there too.
        // Results accumulate over the rounds: round 2 waits for two entries in each vector, not
        // one.
        return waitFor([&] {
            return gui_.run([&] { return results.sms.size() == round && results.verify.size() == round; });
        });
    };
    ASSERT_TRUE(requestBoth(R"({"/api/v1/security/client_lock/reset":{"kind":"status","status":503,"count":-1}})", 1));
    EXPECT_TRUE(results.sms[0]);
    EXPECT_FALSE(results.verify[0]);
    // An HTTP 200 that carries a business error is no success either.
    ASSERT_TRUE(requestBoth(R"({"/api/v1/security/client_lock/reset":{"kind":"code","code":1006,"count":-1},)"
                            R"("/api/v1/security/client_lock/send_code":{"kind":"code","code":7,"count":-1}})",
                            2));
    EXPECT_FALSE(results.sms[1]);
    EXPECT_FALSE(results.verify[1]);
    // Stopped while `cache`, whose path was handed to init(), still exists.
    entry.stop();
}

// Without a client core there is no lock and nothing to store: the model
// answers off and keeps nothing, and says no change happened.
TEST(SafeLockModelWithoutCore, EveryLockReadsOffAndNoChangeIsAnnounced) {
    ASSERT_EQ(ClientCore::instance(), nullptr);
    SafeLockModel model;
    // Signing in rules out the signed-out check as the cause of the refusals below; they come from
    // the absent store.
    model.onLoginIdentityChanged("u1", true);
    struct Counter {
        int changes = 0;
        void on(const bool&) { ++changes; }
    } counter;
    model.clientLockChanged.connect(utils::makeSignalSlot<const bool>(&counter, &Counter::on));
    model.setClientLockEnabled(true);
    EXPECT_FALSE(model.clientLockEnabled());
    EXPECT_FALSE(model.isLockActive());
    EXPECT_FALSE(model.applyStartupLock());
    EXPECT_FALSE(model.applyHideLock());
    // Must be harmless with no store: both flag writes have nowhere to go.
    model.clearLockState();
    EXPECT_EQ(counter.changes, 0);
}

}  // namespace
}  // namespace client_core::safe_lock
