/*
 * Checks the identity functions against the real user database, real directories and real threads.
 * The lookup tests compare contexts with the password and group files, the runtime directory tests
 * vary one property at a time, and the thread tests record what a worker sees and compare it once
 * the worker has been joined. Tests that change mounts, owners or identities need root and skip
 * without it. Those that replace system files or /run/user do so in private mounts, so the
 * machine's own stay as they are.
 */
#include "platform/user_context.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// Asks the kernel directly, so the answer is the real uid of the calling thread and of no other.
uid_t threadUid() { return static_cast<uid_t>(::syscall(SYS_getuid)); }

// Expects the usual root record: gid 0, home /root. The environment is checked by position, so the
// order HOME, USER, LOGNAME is part of what makeUserProcessContext promises.
TEST(UserProcessContext, DescribesAUserFromTheDatabases) {
    std::error_code error;
    auto root = makeUserProcessContext(0, error);
    ASSERT_TRUE(root) << error.message();
    EXPECT_EQ(root->gid, 0u);
    ASSERT_EQ(root->environment.size(), 3u);
    EXPECT_EQ(root->environment[0], "HOME=/root");
    EXPECT_EQ(root->environment[1], "USER=root");
    EXPECT_EQ(root->environment[2], "LOGNAME=root");
    EXPECT_FALSE(root->groups.empty());
    // Only the groups the user is in: each once, the primary one among them.
    EXPECT_EQ(std::set<gid_t>(root->groups.begin(), root->groups.end()).size(), root->groups.size());
    EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), 0u), root->groups.end());

    // The primary group comes from the user's record, not from the uid.
    ::setpwent();
    for (passwd* entry = ::getpwent(); entry != nullptr; entry = ::getpwent()) {
        // A user whose uid equals the gid could not show which of the two was used, so such
        // entries are passed over and the first one that differs decides. The lookup fills a
        // buffer of its own, which leaves entry usable afterwards.
        if (entry->pw_uid == entry->pw_gid) continue;
        auto context = makeUserProcessContext(entry->pw_uid, error);
        ASSERT_TRUE(context) << entry->pw_name;
        EXPECT_EQ(context->gid, entry->pw_gid) << entry->pw_name;
        break;
    }
    ::endpwent();

    // Fits the 32-bit uid_t, so it reaches the database unchanged, and is expected to have no
    // entry there.
    auto missing = makeUserProcessContext(4000000000u, error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A user in more groups than a first guess holds still gets every one.
TEST(UserProcessContext, AUserInManyGroupsGetsEachOfThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "replacing /etc/group needs a mount namespace (root)";
    orvo_test::TempDir dir;
    std::string groups = "root:x:0:\n";
    // With root's primary group this makes 41 groups, more than the 16 that makeUserProcessContext
    // first makes room for, so its retry has to run.
    constexpr int kExtra = 40;
    for (int i = 0; i < kExtra; ++i) {
        groups += "orvo-many-" + std::to_string(i) + ":x:" + std::to_string(70000 + i) + ":root\n";
    }
    const std::filesystem::path file = dir.writeFile("group", groups);
    const std::string listed = orvo_test::queryInPrivateMounts(
        [&] { return ::mount(file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0; },
        [] {
            std::error_code error;
            const auto root = makeUserProcessContext(0, error);
            if (!root) return std::string("failed");
            // The set gives a fixed order whatever order the groups arrive in. The number printed
            // before the list comes from the vector, so a group listed twice would still show as a
            // count above 41.
            std::set<gid_t> sorted(root->groups.begin(), root->groups.end());
            std::string text = std::to_string(root->groups.size());
            for (const gid_t gid : sorted) text += " " + std::to_string(gid);
            return text;
        });
    ASSERT_NE(listed, "!") << "the mount namespace could not be set up";
    // Reads "41 0 70000 70001" and so on up to 70039.
    std::string expected = std::to_string(kExtra + 1) + " 0";
    for (int i = 0; i < kExtra; ++i) expected += " " + std::to_string(70000 + i);
    EXPECT_EQ(listed, expected);
}

TEST(UserProcessContext, RuntimeDirectoryOwnerNeedsAPrivateUserDirectory) {
    std::error_code error;
    orvo_test::ScopedEnvironments environment;
    // Refused whatever its owner and mode, because its name is not /run/user/<uid>.
    environment.set("XDG_RUNTIME_DIR", "/tmp");
    EXPECT_FALSE(getRuntimeDirectoryOwner(error));
    EXPECT_EQ(error, std::errc::permission_denied);
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_FALSE(getRuntimeDirectoryOwner(error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

// Runs as root, which may ask about any user's directory, so a refusal here comes from the
// directory or its spelling and not from the caller's uid.
TEST(UserProcessContext, RuntimeDirectoryOwnerIsTheUserOfTheirOwnRunUserFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const auto uid = orvo_test::ensureTestUser("orvortdir");
    if (!uid) GTEST_SKIP() << "no test user";
    const std::filesystem::path runtime = orvo_test::ensureUserRuntimeDirectory(*uid);
    ASSERT_EQ(runtime, std::filesystem::path("/run/user") / std::to_string(*uid));
    struct Case {
        std::string directory;
        // Empty where the directory must be refused with EACCES.
        std::optional<uid_t> owner;
    };
    // The user's own private folder elsewhere (in /tmp as deep as theirs in
    // /run/user, so that only the names differ).
    orvo_test::TempDir dir;
    // Owner, type and mode are all made to pass, which leaves the comparison of names as the one
    // check that can refuse this folder.
    const std::filesystem::path elsewhere = dir.path() / "u";
    ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
    ASSERT_EQ(::chown(elsewhere.c_str(), *uid, *uid), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
    // A private folder of theirs inside their runtime folder.
    const std::filesystem::path inner = runtime / "inner";
    // Returns false without an error when the folder is already there, so one left by an earlier
    // run does no harm.
    std::filesystem::create_directory(inner);
    ASSERT_EQ(::chown(inner.c_str(), *uid, *uid), 0);
    ASSERT_EQ(::chmod(inner.c_str(), 0700), 0);
    // The doubled slash is accepted because it yields the same components. The trailing slash adds
    // an empty component, "/." adds a dot, and "inner" adds a name, so these three are one
    // component too long. In "/run/../run/user/<uid>" the third component is ".." where "user" is
    // expected, although both paths lead to the same folder. "/run/user" fails earlier, as it
    // belongs to root, and the empty string fails before any lstat.
    const Case cases[] = {
        {runtime.string(), *uid},
        {elsewhere.string(), std::nullopt},
        {"/run/user//" + std::to_string(*uid), *uid},
        {runtime.string() + "/", std::nullopt},
        {runtime.string() + "/.", std::nullopt},
        {inner.string(), std::nullopt},
        {"/run/../run/user/" + std::to_string(*uid), std::nullopt},
        {"/run/user/0", std::nullopt},
        {"/run/user", std::nullopt},
        {"", std::nullopt},
    };
    orvo_test::ScopedEnvironments environment;
    for (const Case& c : cases) {
        environment.set("XDG_RUNTIME_DIR", c.directory);
        std::error_code error;
        EXPECT_EQ(getRuntimeDirectoryOwner(error), c.owner) << c.directory;
        // Two error_code values are equal only if the categories match as well, so this also holds
        // the function to the generic category. On success the error must have been cleared.
        EXPECT_EQ(error, c.owner ? std::error_code() : std::make_error_code(std::errc::permission_denied))
            << c.directory;
    }
    std::filesystem::remove(inner);

    // A folder others may enter is no private runtime folder.
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    // One mode for each class of outsiders: 0750 leaves group bits (050 under the mask 077), 0701
    // leaves just the search bit for others (01).
    for (const mode_t mode : {0750, 0701}) {
        ASSERT_EQ(::chmod(runtime.c_str(), mode), 0);
        std::error_code error;
        EXPECT_FALSE(getRuntimeDirectoryOwner(error)) << std::oct << mode;
        EXPECT_EQ(error, std::errc::permission_denied);
    }
    // The folder outlives this test, so its private mode is put back for whoever uses it next.
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
}

// /run/user itself must be closed to others' writes: a group or anyone who
// may write there could have swapped the user's folder. Checked in a child
// with a mount namespace of its own, where /run/user is a new tmpfs.
TEST(UserProcessContext, RuntimeDirectoryOwnerNeedsARunUserOnlyRootWrites) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // The child reports through its exit status: 77 when the mounts cannot be made, 78 when the
    // folder cannot be prepared, otherwise a mask of failed cases. It leaves with _exit, so that
    // it runs none of the exit handlers inherited from the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The mounts are made private before the tmpfs goes on; with shared propagation the new
        // /run/user would also appear in the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/run/user", "tmpfs", 0, "mode=0755") != 0)
            ::_exit(77);
        // Needs no password entry, since getRuntimeDirectoryOwner looks at the directory's owner
        // and not at the user database.
        const uid_t uid = 4242;
        const std::string runtime = "/run/user/" + std::to_string(uid);
        if (::mkdir(runtime.c_str(), 0700) != 0 || ::chown(runtime.c_str(), uid, uid) != 0) ::_exit(78);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int failures = 0;
        // The write bits tested are 022: 0775 leaves 020, 0757 leaves 02 and 01777 leaves 022, so
        // the sticky bit does not make up for them.
        const std::pair<mode_t, bool> cases[] = {{0755, true}, {0775, false}, {0757, false}, {01777, false}};
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            ::chmod("/run/user", cases[i].first);
            std::error_code error;
            const auto owner = getRuntimeDirectoryOwner(error);
            // Wrong answers to cases 1 and 3 give 2 + 8 = 10. With the ownership check below as
            // bit 4 the mask reaches 31 at most, which keeps it apart from 77 and 78.
            if (owner.has_value() != cases[i].second || (owner && *owner != uid)) failures |= 1 << i;
        }
        // Nor may anyone but root own it.
        ::chmod("/run/user", 0755);
        std::error_code error;
        // The mode is back to 0755, so the owner is the one thing left to refuse. A failed chown
        // counts as a failure too, as the check would then prove nothing.
        if (::chown("/run/user", uid, uid) != 0 || getRuntimeDirectoryOwner(error)) failures |= 1 << 4;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i set: case i of 0755, 0775, 0757, 01777 and a /run/user of the user's own was answered wrongly";
}

// Needs no root: with an equal uid runUserThread calls the work directly and starts no thread.
TEST(RunUserThread, OwnUidRunsOnTheCallingThread) {
    std::error_code error;
    auto self = makeUserProcessContext(::geteuid(), error);
    ASSERT_TRUE(self);
    std::thread::id ranOn;
    runUserThread(*self, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RunUserThread, WorkerTakesTheUserIdentityAndCallerKeepsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";

    // The worker writes these and this thread reads them after runAsUser has joined it, so they
    // need no lock. The starting values are ones a correct worker must overwrite: 0 is root's id,
    // and -1 is no possible group count.
    uid_t seen = 0;
    std::thread::id ranOn;
    uid_t uids[3] = {0, 0, 0};
    gid_t gids[3] = {0, 0, 0};
    int groups = -1;
    // The caller holds a supplementary group (on this thread alone, which the
    // worker starts from), so that dropping them shows.
    const gid_t extra[] = {4243};
    // The raw call changes this thread alone. The worker inherits the list when it is created, so
    // a count of 0 seen there means assumeUserIdentity dropped it.
    ASSERT_EQ(::syscall(SYS_setgroups, 1, extra), 0);
    runAsUser(*uid, [&] {
        seen = threadUid();
        ranOn = std::this_thread::get_id();
        ::syscall(SYS_getresuid, &uids[0], &uids[1], &uids[2]);
        ::syscall(SYS_getresgid, &gids[0], &gids[1], &gids[2]);
        // A size of 0 asks for the number of groups without storing them.
        groups = static_cast<int>(::syscall(SYS_getgroups, 0, nullptr));
    });
    EXPECT_EQ(::syscall(SYS_getgroups, 0, nullptr), 1) << "the caller keeps its groups";
    // Empties the list again, so that the added group does not reach later tests.
    ASSERT_EQ(::syscall(SYS_setgroups, 0, nullptr), 0);
    EXPECT_EQ(seen, *uid);
    std::error_code error;
    const auto context = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(context) << error.message();
    EXPECT_EQ(std::vector<uid_t>(uids, uids + 3), std::vector<uid_t>(3, *uid)) << "real, effective and saved";
    // Compared with the gid of the password record, since a user's primary group need not have the
    // same number as the uid.
    EXPECT_EQ(std::vector<gid_t>(gids, gids + 3), std::vector<gid_t>(3, context->gid)) << "real, effective and saved";
    EXPECT_EQ(groups, 0) << "no supplementary groups kept";
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(threadUid(), 0u);
    EXPECT_EQ(::geteuid(), 0u);
    // Root's capabilities are intact: it may still read a file of mode 0.
    EXPECT_EQ(::access("/etc/shadow", R_OK), 0);

    // The exception is thrown on the worker and has to arrive here, on the calling thread, with
    // its type kept.
    EXPECT_THROW(runAsUser(*uid, [] { throw std::runtime_error("from worker"); }), std::runtime_error);
}

// Once a worker has given up root it must not get further than its own user. The calls are made on
// the worker, their results are stored, and the checks follow after the join.
TEST(RunUserThread, AUserThreadActsOnlyAsItsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const auto uid = orvo_test::ensureTestUser();
    const auto other = orvo_test::ensureTestUser("orvoother");
    if (!uid || !other) GTEST_SKIP() << "no test user";
    std::error_code error;
    const auto context = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(context) << error.message();
    EXPECT_EQ(context->environment[1], "USER=" + orvo_test::testUserName());
    const auto root = makeUserProcessContext(0, error);
    ASSERT_TRUE(root);
    const std::filesystem::path otherRuntime = orvo_test::ensureUserRuntimeDirectory(*other);
    const std::filesystem::path ownRuntime = orvo_test::ensureUserRuntimeDirectory(*uid);

    std::error_code assumeError, otherDirError, ownDirError;
    // Starts as true, so that only a call that really returned false passes the check below.
    bool assumed = true;
    std::optional<uid_t> otherOwner, ownOwner;
    std::error_code rootThreadError, rootUidError;
    std::thread::id outer, inner;
    // Set by the user's thread while this one waits for it.
    orvo_test::ScopedEnvironments environment;
    runAsUser(*uid, [&] {
        // Even its own identity cannot be taken a second time: the worker's effective uid is no
        // longer 0, and that is the first thing assumeUserIdentity tests.
        assumed = assumeUserIdentity(*context, assumeError);
        environment.set("XDG_RUNTIME_DIR", otherRuntime.string());
        // The other user's folder would satisfy a root caller; here it is refused because its
        // owner is not the worker's effective uid.
        otherOwner = getRuntimeDirectoryOwner(otherDirError);
        environment.set("XDG_RUNTIME_DIR", ownRuntime.string());
        ownOwner = getRuntimeDirectoryOwner(ownDirError);
        try {
            // The context is valid but names uid 0, which is not the worker's, so runUserThread
            // throws before it creates a thread.
            runUserThread(*root, [] {});
        } catch (const std::system_error& e) {
            rootThreadError = e.code();
        }
        try {
            // Refused before the password lookup, so the error is EACCES here as well.
            runAsUser(0, [] {});
        } catch (const std::system_error& e) {
            rootUidError = e.code();
        }
        outer = std::this_thread::get_id();
        // Nesting for the same uid is allowed and stays on the worker, which is why both thread
        // ids must match.
        runAsUser(*uid, [&] { inner = std::this_thread::get_id(); });
    });
    environment.restore();
    EXPECT_FALSE(assumed);
    EXPECT_EQ(assumeError, std::errc::permission_denied);
    EXPECT_EQ(otherOwner, std::nullopt);
    EXPECT_EQ(otherDirError, std::errc::permission_denied);
    EXPECT_EQ(ownOwner, *uid);
    EXPECT_FALSE(ownDirError);
    EXPECT_EQ(rootThreadError, std::errc::permission_denied);
    EXPECT_EQ(rootUidError, std::errc::permission_denied);
    EXPECT_EQ(inner, outer);

    try {
        // The caller is root again, so the call gets as far as the lookup, whose ENOENT comes back
        // as the exception's code; no thread is started.
        runAsUser(4000000000u, [] {});
        ADD_FAILURE() << "no error for a uid without a user";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(RunUserThread, AssumingRootIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    UserProcessContext context;  // uid 0
    std::error_code error;
    // Uses a thread of its own because an accepted call would change the credentials of the thread
    // it runs on for good.
    std::thread([&] { EXPECT_FALSE(assumeUserIdentity(context, error)); }).join();
    EXPECT_EQ(error, std::errc::invalid_argument);
}

}  // namespace
