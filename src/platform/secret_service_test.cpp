/*
 * Runs the keyring client against a real gnome-keyring, a scripted Secret Service, and buses where
 * no keyring can be reached. Both fixtures export their private bus's address first; each test
 * then calls load() and store() on a SecretServiceItem and checks the status that comes back. The
 * scripted replies cover prompts, a refused session and a malformed property. Where a daemon does
 * not start, the fixture skips its tests instead of failing them.
 */
#include "platform/secret_service.h"

#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <thread>

namespace {

using namespace platform;
using orvo_test::DbusDaemon;
using Status = SecretServiceStatus;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

// A real gnome-keyring (secrets component) with an unlocked "login"
// collection as the default, on a private session bus.
class KeyringTest : public ::testing::Test {
protected:
    // The steps build on each other: the bus must run before its address is handed to the keyring,
    // and the keyring must own its name before the alias can be asked for.
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        auto password = dir_.writeFile("password", "pw");
        orvo_test::ProcessOptions options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        // Home, runtime and data folders all lie in the temporary directory, so the daemon keeps
        // away from the keyring of the user who runs the tests.
        options.environment["HOME"] = dir_.path().string();
        options.environment["XDG_RUNTIME_DIR"] = dir_.path().string();
        options.environment["XDG_DATA_HOME"] = (dir_.path() / "data").string();
        // --unlock reads the password from standard input, hence the shell and its redirect. exec
        // puts the daemon in the shell's place, so keyring_ holds the daemon itself and not its
        // parent.
        keyring_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                                         password.string()},
            options);
        if (!bus_.waitForName(kSecrets)) GTEST_SKIP() << "gnome-keyring did not start";
        // The login collection appears a moment after the name.
        for (int i = 0; i < 200; ++i) {
            // Until the alias is set, a store would find no default collection. 200 rounds with 10
            // ms pauses wait at least 2 s before giving up.
            auto alias = bus_.call(kSecrets, kServicePath, "org.freedesktop.Secret.Service.ReadAlias", {"default"});
            if (alias.out.find("collection/login") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        GTEST_SKIP() << "gnome-keyring has no default collection";
    }

    orvo_test::TempDir dir_;
    DbusDaemon bus_{DbusDaemon::Kind::Session};
    std::unique_ptr<orvo_test::BackgroundProcess> keyring_;
};

TEST_F(KeyringTest, StoresAndLoadsSecrets) {
    SecretServiceItem item{{{"application", "orvo"}, {"purpose", "pin-key"}}};
    // The explicit length keeps the bytes after the NUL: b, i, n, NUL, a, r, y and 0xff make 8.
    // Without it the string would end after 3.
    const std::string secret("bin\0ary\xff", 8);
    ASSERT_EQ(item.store("orvo PIN key", secret, true, false), Status::Success);
    SecretServiceReadResult read = item.load(false);
    EXPECT_EQ(read.status, Status::Success);
    EXPECT_EQ(read.secret, secret);

    // An empty secret is a stored value: its load gives Success with no bytes, where the item
    // never stored gives NotFound. Only the status tells the two apart.
    SecretServiceItem empty{{{"application", "orvo"}, {"purpose", "empty"}}};
    ASSERT_EQ(empty.store("empty", "", true, false), Status::Success);
    read = empty.load(false);
    EXPECT_EQ(read.status, Status::Success);
    EXPECT_TRUE(read.secret.empty());

    SecretServiceItem missing{{{"application", "orvo"}, {"purpose", "missing"}}};
    read = missing.load(true);
    EXPECT_EQ(read.status, Status::NotFound);
    EXPECT_TRUE(read.secret.empty());
}

// D-Bus strings are UTF-8 without NUL: an attribute or label that is not
// one cannot be sent as it stands, and must not go out shortened or
// dropped, where it would name another user's item.
TEST_F(KeyringTest, TextThatDBusCannotCarryIsRefused) {
    // Each set below is this item's two attributes plus one that cannot be sent. A client that
    // dropped the third would match this item, so load would give "other secret" and a replacing
    // store would overwrite it.
    SecretServiceItem other{{{"application", "orvo"}, {"purpose", "key"}}};
    ASSERT_EQ(other.store("other", "other secret", true, false), Status::Success);

    // 0xff occurs nowhere in UTF-8, the length 3 keeps the NUL inside the value, and 0xc3 opens a
    // two-byte sequence that is never completed, here in a key instead of a value.
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"application", "orvo"}, {"purpose", "key"}, {"user-id", "bad\xff"}},
        {{"application", "orvo"}, {"purpose", "key"}, {"user-id", std::string("a\0b", 3)}},
        {{"application", "orvo"}, {"purpose", "key"}, {"user\xc3", "1"}},
    };
    for (const auto& attributes : bad) {
        SecretServiceItem item{attributes};
        SecretServiceReadResult read = item.load(false);
        EXPECT_EQ(read.status, Status::InvalidData);
        EXPECT_TRUE(read.secret.empty());
        EXPECT_EQ(item.store("label", "mine", true, false), Status::InvalidData);
    }
    EXPECT_EQ(other.store(std::string("lab\0el", 6), "mine", true, false), Status::InvalidData);
    EXPECT_EQ(other.store("label\xfe", "mine", true, false), Status::InvalidData);
    EXPECT_EQ(other.load(false).secret, "other secret") << "nothing was replaced";
}

TEST_F(KeyringTest, SecretsAreReachedAfterTheSessionBusWasReplaced) {
    // Another part of the program (the power inhibitor does) holds GLib's
    // shared connection to a session bus that then goes away.
    auto first = std::make_unique<DbusDaemon>(DbusDaemon::Kind::Session);
    ASSERT_TRUE(first->ok()) << first->error();
    first->exportAddress();
    // Holding a reference keeps this connection object alive after its bus has gone, right through
    // the store and load below.
    GDBusConnection* held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(held, nullptr);
    // GLib makes shared bus connections end the process when the bus closes them, so this must be
    // switched off before the daemon is stopped.
    g_dbus_connection_set_exit_on_close(held, FALSE);
    first.reset();
    // GLib notices the lost socket on its own worker thread, so the closed state is polled, with
    // pauses adding up to about 5 s.
    for (int i = 0; i < 500 && !g_dbus_connection_is_closed(held); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(g_dbus_connection_is_closed(held));

    bus_.exportAddress();
    SecretServiceItem item{{{"application", "orvo"}, {"purpose", "after-restart"}}};
    EXPECT_EQ(item.store("after restart", "s", true, false), Status::Success);
    EXPECT_EQ(item.load(false).secret, "s");
    g_object_unref(held);
}

TEST_F(KeyringTest, LockedKeyringNeedsInteraction) {
    SecretServiceItem item{{{"application", "orvo"}, {"purpose", "locked"}}};
    ASSERT_EQ(item.store("locked", "x", true, false), Status::Success);
    // Locking the collection locks the item stored in it, so both calls below meet a lock they may
    // not ask the user to open.
    auto locked = bus_.call(kSecrets, kServicePath, "org.freedesktop.Secret.Service.Lock",
                            {"['/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_EQ(item.load(false).status, Status::InteractionRequired);
    EXPECT_EQ(item.store("locked", "y", true, false), Status::InteractionRequired);
}

TEST(SecretService, NoSessionBus) {
    const orvo_test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/bus"));
    SecretServiceItem item{{{"application", "orvo"}}};
    EXPECT_EQ(item.load(true).status, Status::ServiceUnavailable);
    EXPECT_EQ(item.store("x", "y", true, true), Status::ServiceUnavailable);
}

// A session bus with nobody owning the keyring's name: the keyring is
// missing, which the callers tell apart from a keyring that failed.
TEST(SecretService, ABusWithoutAKeyring) {
    DbusDaemon bus(DbusDaemon::Kind::Session);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    bus.exportAddress();
    SecretServiceItem item{{{"application", "orvo"}}};
    EXPECT_EQ(item.load(true).status, Status::ServiceUnavailable);
    EXPECT_EQ(item.store("x", "y", true, true), Status::ServiceUnavailable);
}

// The table follows the enum's numbers, 0 for Success to 7 for ServiceError, so its order matters.
// 8 and -1 lie just outside that range.
TEST(SecretService, StatusNames) {
    const char* expected[] = {"success",   "not_found", "service_unavailable", "interaction_required",
                              "cancelled", "timeout",   "invalid_data",        "service_error"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(secretServiceStatusName(i), expected[i]);
    EXPECT_STREQ(secretServiceStatusName(8), "unknown");
    EXPECT_STREQ(secretServiceStatusName(-1), "unknown");
}

// A private session bus with a mocked Secret Service: paths a real keyring
// only takes with a user at the screen. add() gives the service a method.
class MockedSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        mock_ = bus_.startMock({kSecrets, kServicePath, "org.freedesktop.Secret.Service"}, kSecrets);
        if (!mock_) GTEST_SKIP() << "python3-dbusmock did not start";
    }
    // in and out are D-Bus signatures; code is Python that the mock runs on each call, replying
    // with what it leaves in ret.
    void add(const std::string& name, const std::string& in, const std::string& out, const std::string& code) {
        const auto result = bus_.call(kSecrets, kServicePath, "org.freedesktop.DBus.Mock.AddMethod",
                                      {"org.freedesktop.Secret.Service", name, in, out, code});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // One locked item, unlocked only through a prompt whose Completed signal
    // carries `completed` (its signature and its values).
    testing::AssertionResult lockItemBehindAPromptCompletingWith(const std::string& completed) {
        add("OpenSession", "sv", "vo",
            "ret = (dbus.String('', variant_level=1), '/org/freedesktop/secrets/session/s1')");
        // SearchItems answers with two lists, unlocked items and then locked ones, so i1 counts as
        // locked. Unlock then returns no item opened at once and the path of the prompt to run.
        add("SearchItems", "a{ss}", "aoao", "ret = ([], ['/org/freedesktop/secrets/item/i1'])");
        add("Unlock", "ao", "aoo", "ret = ([], '/org/freedesktop/secrets/prompt/p1')");
        // The prompt emits Completed while the Prompt call is still running, so a client has to
        // subscribe to the signal before it calls. With completed as "'b', [True]" the signal
        // carries a single boolean, True.
        const auto prompt = bus_.call(kSecrets, kServicePath, "org.freedesktop.DBus.Mock.AddObject",
                                      {"/org/freedesktop/secrets/prompt/p1", "org.freedesktop.Secret.Prompt", "{}",
                                       "[('Prompt', 's', '', \"self.EmitSignal('org.freedesktop.Secret.Prompt', "
                                       "'Completed', " + completed + ")\"), ('Dismiss', '', '', '')]"});
        if (prompt.exitCode != 0) return testing::AssertionFailure() << prompt.err;
        return testing::AssertionSuccess();
    }

    DbusDaemon bus_{DbusDaemon::Kind::Session};
    std::unique_ptr<orvo_test::BackgroundProcess> mock_;
};

// A locked item asks through a prompt the user dismisses; a store finds no default collection.
TEST_F(MockedSecretService, PromptAndMissingDefaultCollection) {
    // The path / is the service's way to say that the alias names no collection.
    add("ReadAlias", "s", "o", "ret = '/'");
    ASSERT_TRUE(lockItemBehindAPromptCompletingWith("'bv', [True, dbus.String('', variant_level=1)]"));

    SecretServiceItem item{{{"application", "orvo"}}};
    EXPECT_EQ(item.load(false).status, Status::InteractionRequired);
    EXPECT_EQ(item.load(true).status, Status::Cancelled) << "the user dismissed the prompt";
    EXPECT_EQ(item.store("x", "y", true, true), Status::ServiceError) << "no default collection";
}

// A completion that carries only the dismissed flag still counts as dismissed.
TEST_F(MockedSecretService, APromptCompletedWithTheFlagAloneIsDismissed) {
    ASSERT_TRUE(lockItemBehindAPromptCompletingWith("'b', [True]"));

    SecretServiceItem item{{{"application", "orvo"}}};
    EXPECT_EQ(item.load(true).status, Status::Cancelled);
}

// The user accepts the prompt: the item, unlocked now, is read.
TEST_F(MockedSecretService, PromptTheUserAccepts) {
    const std::string item = "/org/freedesktop/secrets/item/i1";
    add("OpenSession", "sv", "vo", "ret = (dbus.String('', variant_level=1), '/org/freedesktop/secrets/session/s1')");
    // The answer depends on a flag the prompt sets on the service object: before that, i1 is in
    // the locked list, afterwards in the unlocked one. getattr supplies False while the flag does
    // not exist.
    add("SearchItems", "a{ss}", "aoao",
        "ret = (['" + item + "'], []) if getattr(self, 'unlocked', False) else ([], ['" + item + "'])");
    add("Unlock", "ao", "aoo", "ret = ([], '/org/freedesktop/secrets/prompt/p1')");
    add("GetSecrets", "aoo", "a{o(oayays)}",
        "ret = {'" + item + "': ('/org/freedesktop/secrets/session/s1', dbus.ByteArray(b''), dbus.ByteArray(b'pw'), "
        "'text/plain')}");
    // The flag is set before the signal goes out, so a client that searches again on Completed
    // already finds the item unlocked. The False in the signal means not dismissed.
    auto prompt = bus_.call(kSecrets, kServicePath, "org.freedesktop.DBus.Mock.AddObject",
                           {"/org/freedesktop/secrets/prompt/p1", "org.freedesktop.Secret.Prompt", "{}",
                            "[('Prompt', 's', '', \"objects['/org/freedesktop/secrets'].unlocked = True; "
                            "self.EmitSignal('org.freedesktop.Secret.Prompt', 'Completed', "
                            "'bv', [False, dbus.String('', variant_level=1)])\"), ('Dismiss', '', '', '')]"});
    ASSERT_EQ(prompt.exitCode, 0) << prompt.err;

    SecretServiceItem secretItem{{{"application", "orvo"}}};
    const SecretServiceReadResult read = secretItem.load(true);
    EXPECT_EQ(read.status, Status::Success);
    EXPECT_EQ(read.secret, "pw");
    EXPECT_EQ(secretItem.load(false).secret, "pw") << "unlocked, it needs no prompt";
}

// A store reads whether the default collection is locked; a reply it cannot
// read ends the store with that failure.
TEST_F(MockedSecretService, AStoreStopsAtALockStateItCannotRead) {
    const std::string collection = "/org/freedesktop/secrets/collection/login";
    add("OpenSession", "sv", "vo", "ret = (dbus.String('', variant_level=1), '/org/freedesktop/secrets/session/s1')");
    add("ReadAlias", "s", "o", "ret = '" + collection + "'");
    // Locked is a boolean in the Secret Service interface; here it is the string no, which must
    // not be taken for either state.
    const auto added = bus_.call(kSecrets, kServicePath, "org.freedesktop.DBus.Mock.AddObject",
                                 {collection, "org.freedesktop.Secret.Collection", "{'Locked': <'no'>}", "[]"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const SecretServiceItem item{{{"application", "orvo"}}};
    EXPECT_EQ(item.store("x", "y", true, true), Status::InvalidData);
}

// A keyring that refuses a session gives no secret, even though the item
// would be found and read without one.
TEST_F(MockedSecretService, ServiceThatRefusesASession) {
    const std::string item = "/org/freedesktop/secrets/item/i1";
    // Only this method fails. The search reports the item as unlocked and GetSecrets would hand
    // out pw, so a client that went on after the error would end with Success.
    add("OpenSession", "sv", "vo",
        "raise dbus.exceptions.DBusException('no sessions', name='org.freedesktop.DBus.Error.AccessDenied')");
    add("SearchItems", "a{ss}", "aoao", "ret = (['" + item + "'], [])");
    add("GetSecrets", "aoo", "a{o(oayays)}",
        "ret = {'" + item + "': ('/', dbus.ByteArray(b''), dbus.ByteArray(b'pw'), 'text/plain')}");

    const SecretServiceReadResult read = SecretServiceItem{{{"application", "orvo"}}}.load(true);
    EXPECT_EQ(read.status, Status::ServiceError);
    EXPECT_EQ(read.secret, "");
}

}  // namespace
