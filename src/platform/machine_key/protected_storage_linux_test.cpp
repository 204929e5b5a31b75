/*
 * Exercises the key store on real directory trees: the sealed format, the conditions under which a
 * key is made, and the demands on an existing key file. Each test starts from the tree of a fresh
 * installation and mostly breaks one condition at a time, then checks that prepare refuses and
 * that no key file has appeared. Cases that need a foreign owner or a mount run only as root.
 * Three tests use a child process, because they close standard input, use up descriptors or mount
 * a file system.
 */
#include "platform/machine_key/protected_storage_linux.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

class ProtectedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // prepareDirectory checks each component down to the key's folder, so the temporary root
        // must not be writable by its group or by others either.
        ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
        root_.writeFile("data/install_config.ini", "");
        std::filesystem::create_directories(directory() / "cache");
        std::filesystem::create_directories(directory() / "ftp_metadata");
        ASSERT_EQ(chmod(directory().c_str(), 0755), 0);
        for (const char* name : {"install_config.ini", "cache", "ftp_metadata"}) {
            // Modes are set explicitly because a umask such as 002 would leave 0664 and 0775, and
            // the group's write bit alone makes the tree fail as not fresh.
            chmod((directory() / name).c_str(), std::string(name) == "install_config.ini" ? 0644 : 0755);
        }
    }
    std::filesystem::path directory() const { return root_.path() / "data"; }
    orvo_test::TempDir root_;
};

TEST_F(ProtectedStorageTest, KeyIsMadeOnceInAFreshDirectoryAndSealsRoundTrip) {
    ProtectedStorageLinux first(directory());
    ASSERT_TRUE(first.prepare());
    struct stat info {};
    ASSERT_EQ(stat((directory() / "machine.key").c_str(), &info), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits, so the mode has to be 0600
    // exactly.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    std::string sealedA;
    std::string sealedB;
    ASSERT_TRUE(first.protect("secret", "ctx", sealedA));
    ASSERT_TRUE(first.protect("secret", "ctx", sealedB));
    EXPECT_NE(sealedA, sealedB) << "a fresh nonce each time";
    // Header, nonce and tag make 18 + 12 + 16 = 46 bytes. "secret" adds its own six, as GCM does
    // not pad.
    EXPECT_EQ(sealedA.size(), 46u + 6);
    EXPECT_EQ(sealedA.substr(0, 18), std::string("ZRB-MACHINE-STATE\x01", 18));

    ASSERT_TRUE(first.prepare()) << "a second prepare keeps the key it has";
    std::string value;
    ASSERT_TRUE(first.unprotect(sealedA, "ctx", value));
    EXPECT_EQ(value, "secret");

    // A separate object has no key in memory, so opening the value shows that the key on disk is
    // the one the first object used.
    ProtectedStorageLinux second(directory());  // reads the same key
    ASSERT_TRUE(second.prepare());
    ASSERT_TRUE(second.unprotect(sealedB, "ctx", value));
    EXPECT_EQ(value, "secret");
    // The value still holds "secret" from the call before, so the check after this one shows that
    // a failure clears the output.
    EXPECT_FALSE(second.unprotect(sealedB, "other", value));
    EXPECT_TRUE(value.empty());
    // Steps of 7 through the 52 bytes reach every part: 0, 7 and 14 lie in the header, 21 and 28
    // in the nonce, 35 in the ciphertext, 42 and 49 in the tag.
    for (std::size_t i = 0; i < sealedA.size(); i += 7) {
        std::string altered = sealedA;
        altered[i] ^= 1;
        EXPECT_FALSE(second.unprotect(altered, "ctx", value)) << i;
    }
    std::string empty;
    ASSERT_TRUE(second.protect("", "ctx", empty));
    EXPECT_EQ(empty.size(), 46u);
    EXPECT_TRUE(second.unprotect(empty, "ctx", value));
    // One byte below the smallest size, so the length check refuses it before any decryption.
    EXPECT_FALSE(second.unprotect(empty.substr(0, 45), "ctx", value));
}

// A server started with its standard input closed opens the key's folder
// as descriptor 0, and closes it again like any other.
TEST_F(ProtectedStorageTest, KeyReadWithoutStandardInputLeavesNoDescriptorOpen) {
    // Makes the key beforehand, so the child only has to read it.
    ASSERT_TRUE(ProtectedStorageLinux(directory()).prepare());
    // The child exits with 3 when prepare failed, with 4 when descriptor 0 is still open
    // afterwards, and with 0 otherwise.
    EXPECT_EXIT(
        {
            ::close(0);
            ProtectedStorageLinux storage(directory());
            const bool prepared = storage.prepare();
            std::_Exit(!prepared ? 3 : ::fcntl(0, F_GETFD) != -1 ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProtectedStorageTest, NoKeyIsMadeBesideOtherFilesOrInAnUnsafeTree) {
    // One object serves all the cases: a refused prepare leaves it without a key, so each call
    // goes through the whole check again.
    ProtectedStorageLinux storage(directory());
    const std::filesystem::path elsewhere = root_.writeFile("elsewhere.ini", "");
    // Each case is undone before the next, so a refusal comes from the one thing named in it.
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
    } strangers[] = {
        {"another file", [&] { root_.writeFile("data/config.ini", ""); },
         [&] { std::filesystem::remove(directory() / "config.ini"); }},
        {"a hidden file", [&] { root_.writeFile("data/.state", ""); },
         [&] { std::filesystem::remove(directory() / ".state"); }},
        {"a left-over key", [&] { root_.writeFile("data/machine.key.new", ""); },
         [&] { std::filesystem::remove(directory() / "machine.key.new"); }},
        {"another folder", [&] { std::filesystem::create_directory(directory() / "logs"); },
         [&] { std::filesystem::remove(directory() / "logs"); }},
        {"a file in the cache", [&] { root_.writeFile("data/cache/entry", ""); },
         [&] { std::filesystem::remove(directory() / "cache" / "entry"); }},
        {"a cache writable by its group", [&] { chmod((directory() / "cache").c_str(), 0775); },
         [&] { chmod((directory() / "cache").c_str(), 0755); }},
        {"the install's file as a link",
         [&] {
             // The link points to an empty regular file that would pass by itself, so only its
             // being a link is refused.
             std::filesystem::remove(directory() / "install_config.ini");
             std::filesystem::create_symlink(elsewhere, directory() / "install_config.ini");
         },
         [&] {
             std::filesystem::remove(directory() / "install_config.ini");
             root_.writeFile("data/install_config.ini", "");
             chmod((directory() / "install_config.ini").c_str(), 0644);
         }},
    };
    for (const auto& stranger : strangers) {
        stranger.make();
        EXPECT_FALSE(storage.prepare()) << stranger.what;
        EXPECT_FALSE(std::filesystem::exists(directory() / "machine.key")) << stranger.what;
        stranger.undo();
    }
    if (geteuid() == 0) {
        // The user id 12345 is neither root nor the effective user. The first change hits an entry
        // of the fresh tree, the second a parent of the key's folder, which a different check
        // covers.
        ASSERT_EQ(chown((directory() / "ftp_metadata").c_str(), 12345, 12345), 0);
        EXPECT_FALSE(storage.prepare()) << "a folder of another user";
        ASSERT_EQ(chown((directory() / "ftp_metadata").c_str(), 0, 0), 0);
        ASSERT_EQ(chown(root_.path().c_str(), 12345, 12345), 0);
        EXPECT_FALSE(storage.prepare()) << "a parent of another user";
        ASSERT_EQ(chown(root_.path().c_str(), 0, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(directory() / "machine.key"));
    }
    // A relative path, one with "..", one with "." and the root, which has no component at all.
    // The paths are not normalised, so the dots reach the walk as components and are refused
    // there.
    for (const std::filesystem::path& path : {std::filesystem::path("data"), root_.path() / "data" / ".." / "data",
                                              root_.path() / "." / "data", std::filesystem::path("/")}) {
        ProtectedStorageLinux odd(path);
        EXPECT_FALSE(odd.prepareDirectory()) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(directory() / "machine.key"));
    // The install's file under a second name is no longer the install's own.
    const std::filesystem::path secondName = root_.path() / "install-link";
    // The link lies outside the data folder and adds no entry to it; only the link count of 2
    // gives it away.
    ASSERT_EQ(link((directory() / "install_config.ini").c_str(), secondName.c_str()), 0);
    EXPECT_FALSE(storage.prepare());
    EXPECT_FALSE(std::filesystem::exists(directory() / "machine.key"));
    std::filesystem::remove(secondName);

    // The first path is a parent and the second the key's own folder: group write access is
    // refused for both.
    for (const std::filesystem::path& path : {root_.path(), directory()}) {
        ASSERT_EQ(chmod(path.c_str(), 0775), 0);  // writable by its group
        EXPECT_FALSE(storage.prepare()) << path;
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(directory() / "machine.key"));

    ASSERT_EQ(chmod(root_.path().c_str(), 0777), 0);  // writable by others, not sticky
    EXPECT_FALSE(storage.prepare());
    // A sticky directory passes as a parent only when root owns it. For another user the temporary
    // root has a different owner, so the result is checked for root alone.
    ASSERT_EQ(chmod(root_.path().c_str(), 01777), 0);  // sticky
    if (geteuid() == 0) {
        EXPECT_TRUE(storage.prepare()) << "a sticky root directory passes";
    }
}

TEST_F(ProtectedStorageTest, KeyFileMustBeExactAndPrivate) {
    // One byte short. The existing file also rules out making a new key, so prepare has to fail
    // and must not repair it.
    root_.writeFile("data/machine.key", std::string(31, 'k'));
    ASSERT_EQ(chmod((directory() / "machine.key").c_str(), 0600), 0);
    ProtectedStorageLinux shortKey(directory());
    EXPECT_FALSE(shortKey.prepare());
    EXPECT_EQ(std::filesystem::file_size(directory() / "machine.key"), 31u) << "left unchanged";

    root_.writeFile("data/machine.key", std::string(32, 'k'));
    // The length is right from here on, so the group's read bit is the only thing wrong.
    ASSERT_EQ(chmod((directory() / "machine.key").c_str(), 0640), 0);
    ProtectedStorageLinux readable(directory());
    EXPECT_FALSE(readable.prepare());
    ASSERT_EQ(chmod((directory() / "machine.key").c_str(), 0600), 0);
    // A second name in another folder raises the link count to 2, and whoever holds that name
    // would hold the key.
    ASSERT_EQ(link((directory() / "machine.key").c_str(), (root_.path() / "second-link").c_str()), 0);
    ProtectedStorageLinux linked(directory());
    EXPECT_FALSE(linked.prepare());
    std::filesystem::remove(root_.path() / "second-link");

    ASSERT_EQ(chmod((directory() / "machine.key").c_str(), 0604), 0);
    ProtectedStorageLinux readableByOthers(directory());
    EXPECT_FALSE(readableByOthers.prepare());
    ASSERT_EQ(chmod((directory() / "machine.key").c_str(), 0600), 0);

    // One byte too many is refused as well, rather than cut to the first 32.
    root_.writeFile("data/machine.key", std::string(33, 'k'));
    ProtectedStorageLinux longKey(directory());
    EXPECT_FALSE(longKey.prepare());

    root_.writeFile("data/machine.key", std::string(32, 'k'));
    if (geteuid() == 0) {
        ASSERT_EQ(chown((directory() / "machine.key").c_str(), 12345, 12345), 0);
        ProtectedStorageLinux foreign(directory());
        EXPECT_FALSE(foreign.prepare()) << "a key of another user";
        ASSERT_EQ(chown((directory() / "machine.key").c_str(), 0, 0), 0);
    }
    // The control for the refusals above: the same path passes once length, mode, owner and link
    // count are all right.
    ProtectedStorageLinux exact(directory());
    EXPECT_TRUE(exact.prepare()) << "the same file, exact and private, is taken";
}

TEST_F(ProtectedStorageTest, MissingFoldersAreMadePrivate) {
    // Neither folder exists yet, so both have to be created by the walk. The new, empty folder
    // then counts as fresh although it holds none of the installation's entries.
    const std::filesystem::path fresh = root_.path() / "fresh" / "state";
    ProtectedStorageLinux storage(fresh);
    ASSERT_TRUE(storage.prepare());
    for (const std::filesystem::path& path : {fresh.parent_path(), fresh}) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // Owner-only mode is expected for the intermediate folder too, not just for the one that
        // holds the key.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
    }
    EXPECT_EQ(std::filesystem::file_size(fresh / "machine.key"), 32u);
}

// A folder whose path is longer than the system takes in one name passes the
// walk through its components, but the key cannot be opened beside it: no
// key is loaded, and nothing can be sealed.
TEST_F(ProtectedStorageTest, AFolderTooLongToOpenByItsPathHasNoKey) {
    const std::string component(200, 'd');
    std::filesystem::path deep = root_.path();
    int depth = 0;
    // Each round adds 201 characters, the slash included, until the whole path is longer than
    // PATH_MAX; depth counts the rounds for the removal below.
    while (deep.string().size() <= PATH_MAX) {
        deep /= component;
        ++depth;
    }
    ProtectedStorageLinux storage(deep);
    // The walk passes one name of 200 characters at a time to the system. prepare then opens the
    // whole path at once, and that is what fails.
    EXPECT_TRUE(storage.prepareDirectory()) << "every component on its own is fine";
    EXPECT_FALSE(storage.prepare());
    std::string sealed;
    EXPECT_FALSE(storage.protect("secret", "ctx", sealed));

    // Too long for removal by path as well: taken apart one folder at a time.
    std::vector<int> folders{open(root_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Goes down again through descriptors, one name at a time, and stops at the first folder that
    // does not open.
    for (int i = 0; i < depth && folders.back() >= 0; ++i) {
        folders.push_back(openat(folders.back(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // Remembered now and asserted at the end, so that a failure does not leave the deep tree
    // behind. The key has to be unlinked because a folder must be empty before it can be removed.
    bool keyFound = false;
    if (folders.back() >= 0) keyFound = faccessat(folders.back(), "machine.key", F_OK, 0) == 0;
    if (folders.back() >= 0) unlinkat(folders.back(), "machine.key", 0);
    // The index runs from the deepest folder down to 1 and removes each from its parent. Entry 0
    // is the temporary root, which is only closed.
    for (std::size_t i = folders.size(); i-- > 1;) {
        if (folders[i] >= 0) close(folders[i]);
        unlinkat(folders[i - 1], component.c_str(), AT_REMOVEDIR);
    }
    close(folders.front());
    EXPECT_FALSE(keyFound);
    EXPECT_FALSE(std::filesystem::exists(root_.path() / component));
}

// A subfolder that cannot be looked into is no proof of a fresh install.
// Runs in a child left with `free` descriptors: the folder's listing takes
// one, the subfolder one, and looking into the subfolder a third.
TEST_F(ProtectedStorageTest, ASubfolderThatCannotBeListedIsNotFresh) {
    // Opened before the fork, so the child inherits it and none of its few free descriptors is
    // spent on it.
    const int directoryFd = open(directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directoryFd, 0);
    const struct {
        int free;
        int exitCode;
    } cases[] = {{3, 1}, {2, 0}};
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Lowers the limit so that filling the table takes few calls. It applies to the child
            // alone.
            const rlimit limit{256, 256};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
            std::vector<int> spare;
            // dup returns the lowest free number until the table is full. EMFILE is the expected
            // end; another error would mean that the table is not full and the count below is
            // worth nothing.
            for (int fd; (fd = dup(directoryFd)) >= 0;) spare.push_back(fd);
            if (errno != EMFILE || spare.size() < std::size_t(c.free)) _exit(11);
            for (int i = 0; i < c.free; ++i) {
                close(spare.back());
                spare.pop_back();
            }
            // _exit runs no destructors or exit handlers, so the temporary tree is left to the
            // parent.
            _exit(bootstrapDirectory(directoryFd, ".") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode)
            << c.free << " free descriptors; 1: passes as fresh, 0: refused, 10/11: set-up failed";
    }
    close(directoryFd);
}

// A key whose writing fails (here: the disk is full) must leave no file
// under the key's name; otherwise every later start refuses the short key.
// Runs in a child with a private mount namespace and a one-page tmpfs.
TEST_F(ProtectedStorageTest, AKeyThatCannotBeWrittenLeavesNothingBehind) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
    const std::filesystem::path data = root_.path() / "full";
    std::filesystem::create_directories(data);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new namespace keeps the mount away from the parent. Making the tree private comes
        // first, because on a system with shared mounts the tmpfs would otherwise spread back. The
        // mount goes away with the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0) {
            _exit(10);
        }
        {
            // The filler carries the one file name that counts as fresh, so prepare gets past that
            // check and fails at writing the key. The file's size is not looked at.
            std::ofstream filler(data / "install_config.ini", std::ios::binary);
            const std::string page(8192, 'x');
            filler << page;  // fails once the page is used up; the file stays full
        }
        // Removes a group write bit that the umask may have left, which would make prepare refuse
        // for the wrong reason.
        chmod((data / "install_config.ini").c_str(), 0644);
        ProtectedStorageLinux storage(data);
        if (storage.prepare()) _exit(11);
        if (std::filesystem::exists(data / "machine.key")) _exit(12);
        // Gives the page back. The file stays, and the second object then has to make its key as
        // at a later start.
        std::filesystem::resize_file(data / "install_config.ini", 0);
        ProtectedStorageLinux again(data);
        if (!again.prepare()) _exit(13);
        _exit(std::filesystem::file_size(data / "machine.key") == 32 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: mount failed, 11: a key without space, 12: a short key left behind, "
                                         "13: no key once space is back, 14: wrong key size";
}

}  // namespace
}  // namespace platform
