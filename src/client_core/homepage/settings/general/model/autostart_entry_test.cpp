/*
 * Tests the parser, the choice of path, and the reading and switching of the entry, mostly on real
 * files in a temporary directory. The fixture redirects both environment variables, so the
 * functions find their own path and end up in that directory. Refusals are judged by the returned
 * value and, in many tests, also by the reason in the captured error output and by the entry's
 * content afterwards. The lstat defined first lets one test change the file in the middle of a
 * read. Tests that need foreign owners or mounts skip themselves without root.
 */
#include "client_core/homepage/settings/general/model/autostart_entry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "tests/support/file_size_limit.h"
#include "tests/support/kept_input.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace {
// While set, the next check of this path is followed at once by a rename of
// `swapSource` over it, as a rival process could do before the entry opens.
std::string swapTarget;
// Must lie on the same file system as `swapTarget`, since a rename moves it there.
std::string swapSource;
}  // namespace

// Stands in for the C library's so that a test can replace the entry between
// its check and its open; otherwise it only passes the call on.
int lstat(const char* path, struct stat* info) noexcept {
    using Real = int (*)(const char*, struct stat*);
    // RTLD_NEXT finds the next definition after this one, which is the C library's. A plain call
    // to lstat here would call itself.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lstat"));
    const int result = real(path, info);
    // The swap comes after the real call, so `info` describes the old file while the path already
    // names the new one.
    if (!swapTarget.empty() && swapTarget == path) {
        ::rename(swapSource.c_str(), swapTarget.c_str());
        // Makes the swap happen once. The test also reads the emptied string as proof that the
        // check took place.
        swapTarget.clear();
    }
    return result;
}

namespace client_core::settings {
namespace {

namespace fs = std::filesystem;
using orvo_test::readFile;

// Written out in full instead of built from the header's constants, so a change to the command,
// the key order or the marker shows up as a failing test.
const std::string kClientEntryEnabled =
    "[Desktop Entry]\nType=Application\nName=Hollin De Ruzira\n"
    "Exec=/usr/lib/orvo/orvo-gui-session-start --auto-run\n"
    "TryExec=/usr/lib/orvo/orvo-gui-session-start\nTerminal=false\nX-ZRB-Autostart=true\nHidden=false\n";

// Points XDG_CONFIG_HOME (and HOME) at a private directory for one test.
class AutoStartTest : public ::testing::Test {
protected:
    // HOME is redirected too, so that a fall back from XDG_CONFIG_HOME could not reach the real
    // user's files.
    void SetUp() override {
        saveEnv("XDG_CONFIG_HOME", savedXdg_);
        saveEnv("HOME", savedHome_);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        restoreEnv("XDG_CONFIG_HOME", savedXdg_);
        restoreEnv("HOME", savedHome_);
    }
    fs::path config() const { return dir_.path() / "config"; }
    fs::path entry() const { return config() / "autostart" / "orvo.desktop"; }
    // Puts any text in place without the client's own checks. The directories get the umask's
    // default mode, not the 0700 that the client would give them.
    void writeEntry(const std::string& text) const {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry(), std::ios::binary) << text;
    }

    orvo_test::TempDir dir_;

private:
    // Copies the value, because a later setenv may invalidate the pointer from getenv. A variable
    // that was unset leaves the slot empty, and restoreEnv() then unsets it again.
    static void saveEnv(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) slot = value;
    }
    static void restoreEnv(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> savedXdg_;
    std::optional<std::string> savedHome_;
};

TEST(AutoStartEntryText, ParsesOnlyTheDesktopEntryGroup) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<AutoStartEntry> expected;
    };
    // The texts with a NUL need an explicit length, or the string would end at that byte. The 24
    // is 16 for the group line with its line feed, 6 for "Name=a", then the NUL and the "b"; the
    // final line feed is left out. In the second text, 7 covers all of it.
    const std::vector<Case> cases = {
        {"trimmed key and value", "[Desktop Entry]\r\n  Exec \t=  /bin/x --y \r\n",
         AutoStartEntry{{"Exec", "/bin/x --y"}}},
        {"comments, blanks and lines without =", "# c\n\n[Desktop Entry]\n#Exec=no\nplain\nType=Application\n",
         AutoStartEntry{{"Type", "Application"}}},
        {"value split at the first =", "[Desktop Entry]\nExec=a=b\n", AutoStartEntry{{"Exec", "a=b"}}},
        {"other groups ignored", "Type=Before\n[Other]\nType=X\n[Desktop Entry]\nType=Y\n[Desktop Entry ]\nName=Z\n",
         AutoStartEntry{{"Type", "Y"}}},
        {"same key in another group", "[Desktop Entry]\nExec=a\n[Desktop Action x]\nExec=b\n",
         AutoStartEntry{{"Exec", "a"}}},
        {"duplicate key", "[Desktop Entry]\nExec=a\nExec=b\n", std::nullopt},
        {"group reopened repeats a key", "[Desktop Entry]\nExec=a\n[X]\n[Desktop Entry]\nExec=b\n", std::nullopt},
        {"NUL byte", std::string("[Desktop Entry]\nName=a\0b\n", 24), std::nullopt},
        {"NUL in an ignored group", std::string("[X]\na\0\n", 7), std::nullopt},
        {"invalid UTF-8", "[Desktop Entry]\nName=\xff\xfe\n", std::nullopt},
        {"UTF-8 value", "[Desktop Entry]\nName=\xc3\xa9t\xc3\xa9\n", AutoStartEntry{{"Name", "\xc3\xa9t\xc3\xa9"}}},
        {"empty text", "", AutoStartEntry{}},
        {"no trailing line feed", "[Desktop Entry]\nHidden=", AutoStartEntry{{"Hidden", ""}}},
        {"a last byte that is not UTF-8", "[Desktop Entry]\nHidden=true\n\xff", std::nullopt},
    };
    for (const Case& c : cases) {
        // The case name is printed with a mismatch, and EXPECT lets the remaining cases run.
        EXPECT_EQ(parseAutoStartEntryText(c.text), c.expected) << c.name;
    }
}

TEST(AutoStartEntryPath, FollowsTheXdgRules) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::optional<fs::path> expected;
    };
    // The "/x/\xff" case has a usable HOME and still expects no path: broken encoding is an error,
    // not a reason to fall back. The relative and empty roots expect the path below HOME.
    const std::vector<Case> cases = {
        {"/x/cfg", "/home/u", fs::path("/x/cfg/autostart/orvo.desktop")},
        {"relative/cfg", "/home/u", fs::path("/home/u/.config/autostart/orvo.desktop")},
        {"", "/home/u", fs::path("/home/u/.config/autostart/orvo.desktop")},
        {nullptr, "/home/u", fs::path("/home/u/.config/autostart/orvo.desktop")},
        {"/x/\xff", "/home/u", std::nullopt},
        {nullptr, "relative", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    // This test runs without the fixture, so it saves the variables itself. After the copies are
    // made, the two pointers only tell whether a variable was set and are not read through again.
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string xdgBackup = savedXdg ? savedXdg : "";
    const std::string homeBackup = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(autoStartEntryPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdgBackup.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", homeBackup.c_str(), 1) : ::unsetenv("HOME");
}

TEST_F(AutoStartTest, MissingEntryIsWrittenEnabledAndSwitchesAtomically) {
    // Asking for the state alone must not create anything. Only isAutoStartEnabled() below writes
    // the missing entry.
    EXPECT_EQ(readAutoStartState(), false);
    EXPECT_FALSE(fs::exists(entry()));

    EXPECT_TRUE(isAutoStartEnabled());
    EXPECT_EQ(readFile(entry()), kClientEntryEnabled);
    struct stat info {};
    ASSERT_EQ(::stat(entry().c_str(), &info), 0);
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be 0600 and nothing
    // more.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(entry().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    EXPECT_TRUE(setAutoStartEnabled(false));
    // The line feeds on both sides make this match a whole line.
    EXPECT_NE(readFile(entry()).find("\nHidden=true\n"), std::string::npos);
    // The entry now exists, so the query must report it as off and not write it enabled again.
    EXPECT_FALSE(isAutoStartEnabled());
    EXPECT_TRUE(setAutoStartEnabled(true));
    EXPECT_TRUE(isAutoStartEnabled());
    // Only the entry is left: no temporary names beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
}

// A client started with its standard input closed gets descriptor 0 for
// the temporary entry, and the switch still goes through.
TEST_F(AutoStartTest, EntryIsSwitchedWithStandardInputClosed) {
    // The results are kept in variables and checked after the inner scope, so no check runs while
    // descriptor 0 is closed.
    bool written = false;
    bool switched = false;
    {
        const orvo_test::KeptInput input;
        ASSERT_TRUE(input.ok());
        ::close(0);
        // The system hands out the lowest free descriptor, so the temporary file gets 0. Code that
        // took 0 for a failed open would fail here.
        written = setAutoStartEnabled(true);
        switched = setAutoStartEnabled(false);
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(switched);
    EXPECT_NE(readFile(entry()).find("\nHidden=true\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
}

// `text` with a comment line that makes it `size` bytes long.
std::string padded(std::string text, std::size_t size) {
    text += '#';
    // The 1 leaves room for the final line feed. From 10 bytes to 20: the "#" makes 11, 8 x's make
    // 19 and the line feed 20. `size` must be at least 2 more than the original length, or the
    // unsigned subtraction wraps round.
    text.append(size - text.size() - 1, 'x');
    return text + '\n';
}

TEST_F(AutoStartTest, StateFollowsTheEntryKeys) {
    // The spaces around Exec and its value are deliberate: the state must be derived from the
    // trimmed text.
    const std::string head = "[Desktop Entry]\nType=Application\n  Exec =  /usr/lib/orvo/orvo-gui-session-start --auto-run \n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<bool> expected;
    };
    // The two padded cases sit on either side of the limit: 65536 bytes are read, 65537 are
    // refused. In the last case the comment fills 3 * 8192 bytes, so Hidden=true starts in the
    // fourth buffer of the read loop, and a reader that stopped earlier would report the entry as
    // enabled.
    const std::vector<Case> cases = {
        {"empty Hidden", head + "Hidden=\n", true},
        {"neither Hidden nor the GNOME switch", head, true},
        {"empty GNOME switch", head + "X-GNOME-Autostart-enabled=\n", true},
        {"Hidden not spelt false", head + "Hidden=False\n", false},
        {"GNOME switch off", head + "X-GNOME-Autostart-enabled=false\n", false},
        {"GNOME switch on", head + "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        {"hidden", head + "Hidden=true\n", false},
        {"other command", "[Desktop Entry]\nType=Application\nExec=/usr/bin/orvo\n", false},
        {"not an application", "[Desktop Entry]\nType=Link\nExec=/usr/lib/orvo/orvo-gui-session-start --auto-run\n",
         false},
        {"duplicate key", head + "Hidden=false\nHidden=true\n", std::nullopt},
        {"64 KiB exactly", padded(head + "Hidden=false\n", 65536), true},
        {"one byte over 64 KiB", padded(head + "Hidden=false\n", 65537), std::nullopt},
        {"Hidden after 24 KiB of comment", padded(head, 3 * 8192) + "Hidden=true\n", false},
    };
    for (const Case& c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(readAutoStartState(), c.expected) << c.name;
    }
}

// An EINTR an earlier call left in errno is no interrupted read.
TEST_F(AutoStartTest, AStaleInterruptionInErrnoDoesNotTouchTheRead) {
    writeEntry("[Desktop Entry]\nType=Application\nHidden=true\n");
    // At the end of the file read returns 0 and leaves errno alone. A loop that looked at errno
    // without first testing for a negative result would go on forever.
    errno = EINTR;
    EXPECT_EQ(readAutoStartEntry(entry()), (AutoStartEntry{{"Hidden", "true"}, {"Type", "Application"}}));
}

TEST_F(AutoStartTest, ForeignEntryIsNeverReplaced) {
    const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/opt/other/orvo --hidden\n";
    writeEntry(foreign);
    orvo_test::StderrCapture log;
    EXPECT_FALSE(setAutoStartEnabled(true));
    // An existing foreign entry also stops the query from writing its enabled default. It reads as
    // off because its command is not the client's.
    EXPECT_FALSE(isAutoStartEnabled());
    EXPECT_NE(log.finish().find("auto_start_setting result=failed reason=unmanaged_entry code=0"), std::string::npos);
    EXPECT_EQ(readFile(entry()), foreign);

    // The marker alone makes an entry the client's own.
    writeEntry("[Desktop Entry]\nExec=/opt/old\nX-ZRB-Autostart=true\n");
    // The whole file is replaced, not only the Hidden line, so the old command is gone and the
    // state can be read as a plain false.
    EXPECT_TRUE(setAutoStartEnabled(false));
    EXPECT_EQ(readAutoStartState(), false);
    // So does the client's command alone; a marker other than "true" does not.
    writeEntry("[Desktop Entry]\nExec=/usr/lib/orvo/orvo-gui-session-start --auto-run\nHidden=true\n");
    EXPECT_TRUE(setAutoStartEnabled(true));
    // "yes" is not the exact marker value and the command is a different one, so neither sign of
    // ownership holds.
    const std::string marked = "[Desktop Entry]\nExec=/opt/old\nX-ZRB-Autostart=yes\n";
    writeEntry(marked);
    EXPECT_FALSE(setAutoStartEnabled(true));
    EXPECT_EQ(readFile(entry()), marked);
}

// A plain file where a directory of the path belongs: reading says so with
// its error code instead of taking the entry as missing, and writing
// refuses the walk there.
TEST_F(AutoStartTest, AFileInPlaceOfADirectoryFailsWithItsErrorCode) {
    fs::create_directories(config());
    std::ofstream(config() / "autostart") << "not a directory";
    orvo_test::StderrCapture readLog;
    EXPECT_EQ(readAutoStartState(), std::nullopt);
    // 20 is ENOTDIR on Linux, which lstat reports because "autostart" is not a directory. Had it
    // been treated like ENOENT, the state would be false instead of no value.
    EXPECT_NE(readLog.finish().find("reason=invalid_entry_type code=20"), std::string::npos);

    ::setenv("XDG_CONFIG_HOME", (config() / "autostart" / "below").c_str(), 1);
    // The root now lies below the plain file, so the walk meets it midway: mkdir reports EEXIST,
    // and the check that follows finds no directory.
    orvo_test::StderrCapture writeLog;
    EXPECT_FALSE(writeAutoStartEntry(true));
    EXPECT_NE(writeLog.finish().find("reason=unsafe_directory"), std::string::npos);
    EXPECT_EQ(readFile(config() / "autostart"), "not a directory");
}

// A read error makes the entry unusable, never an empty or partial entry.
// The process's own memory file stands in for a failing disk: it passes
// every check on the file, and a read at offset 0 fails with EIO because
// the first page is never mapped.
TEST(AutoStartEntryFile, AReadErrorMakesTheEntryUnusable) {
    // The link /proc/self is no obstacle, because lstat and O_NOFOLLOW concern only the last
    // component of a path.
    const fs::path memory = "/proc/self/mem";
    struct stat info {};
    // The owner check in readAutoStartEntry() would refuse a file owned by someone else before any
    // read, and the test would then see the wrong reason.
    if (::lstat(memory.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
        GTEST_SKIP() << "no memory file of our own";
    }
    orvo_test::StderrCapture log;
    EXPECT_EQ(readAutoStartEntry(memory), std::nullopt);
    EXPECT_NE(log.finish().find("auto_start_config result=failed reason=entry_read_failed"), std::string::npos);
}

// An entry replaced after its checks is refused, and the descriptor it was
// opened on is closed even when it is descriptor 0 (stdin closed).
TEST_F(AutoStartTest, AnEntryReplacedAfterItsChecksIsRefusedAndClosed) {
    writeEntry(kClientEntryEnabled);
    const fs::path replacement = entry().parent_path() / "replacement";
    // The replacement has the same content and owner, so only its device and inode numbers can
    // give it away.
    std::ofstream(replacement) << kClientEntryEnabled;
    orvo_test::StderrCapture log;
    // The copy is placed at 3 or above, so it cannot land in the slot that is about to be freed.
    // The result is -1 if standard input was already closed, and then nothing is restored below.
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    swapSource = replacement.string();
    // Setting the target arms the swap, so it comes last, when the source is known.
    swapTarget = entry().string();
    const std::optional<AutoStartEntry> read = readAutoStartEntry(entry());
    // Sampled right after the read, before anything else can open a file and take slot 0. If the
    // slot is in use here, the read left its descriptor open.
    const bool stdinSlotOpen = ::fcntl(0, F_GETFD) != -1;
    if (stdinSlotOpen) ::close(0);
    if (savedStdin >= 0) {
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
    }
    // These two checks prove that the swap really happened. Without them, a read refused for
    // another reason could pass the test.
    EXPECT_TRUE(swapTarget.empty()) << "the entry was never checked";
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_EQ(read, std::nullopt);
    EXPECT_NE(log.finish().find("auto_start_config result=failed reason=entry_read_failed"), std::string::npos);
    EXPECT_FALSE(stdinSlotOpen) << "the descriptor of the replaced entry was left open";
}

TEST_F(AutoStartTest, HostileEntriesMakeReadAndWriteFailAndStayUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to stage foreign owners";
    const fs::path target = dir_.path() / "target.desktop";
    std::ofstream(target) << kClientEntryEnabled;
    // `stage` puts one kind of bad entry in place, and `reason` is the text that the log must then
    // contain.
    struct Case {
        const char* name;
        std::function<void()> stage;
        const char* reason;
    };
    // Each case breaks one rule of readAutoStartEntry(). The hard link raises the link count to 2
    // although the owner is right, and the oversized file has 65536 x's on top of a valid entry.
    const std::vector<Case> cases = {
        {"symbolic link", [&] { fs::create_symlink(target, entry()); }, "invalid_entry_type"},
        {"hard link", [&] { fs::create_hard_link(target, entry()); }, "invalid_entry_owner"},
        {"foreign owner",
         [&] {
             std::ofstream(entry()) << kClientEntryEnabled;
             // Inside the lambda a failed ASSERT leaves only the lambda. The failure is recorded
             // and the loop goes on.
             ASSERT_EQ(::chown(entry().c_str(), 4242, 4242), 0);
         },
         "invalid_entry_owner"},
        {"above 64 KiB",
         [&] { std::ofstream(entry()) << kClientEntryEnabled << "#" << std::string(kMaxAutoStartEntryBytes, 'x'); },
         "invalid_entry_size"},
        {"directory", [&] { fs::create_directory(entry()); }, "invalid_entry_type"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty tree, and its autostart directory gets mode 0700, so that
        // the entry and not its directory causes the refusal.
        fs::remove_all(config());
        fs::create_directories(entry().parent_path());
        ::chmod(entry().parent_path().c_str(), 0700);
        c.stage();
        // The status is taken without following links, so a link that was replaced by a regular
        // file would show as a changed type.
        const auto before = fs::symlink_status(entry()).type();
        const std::string content = fs::is_regular_file(fs::symlink_status(entry())) ? readFile(entry()) : "";
        orvo_test::StderrCapture log;
        EXPECT_EQ(readAutoStartState(), std::nullopt) << c.name;
        // The write reads the old entry first and gives up when that read fails, so it reports the
        // same reason as the read.
        EXPECT_FALSE(setAutoStartEnabled(false)) << c.name;
        EXPECT_FALSE(isAutoStartEnabled()) << c.name;
        EXPECT_NE(log.finish().find(std::string("reason=") + c.reason), std::string::npos) << c.name;
        EXPECT_EQ(fs::symlink_status(entry()).type(), before) << c.name;
        if (before == fs::file_type::regular) {
            EXPECT_EQ(readFile(entry()), content) << c.name;
        }
    }
    // The link cases point at this file, so it would have changed if a write had gone through a
    // link.
    EXPECT_EQ(readFile(target), kClientEntryEnabled);
}

TEST_F(AutoStartTest, DirectoryWalkRefusesWritableOrForeignDirectories) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to stage foreign owners";
    const fs::path autostart = entry().parent_path();
    struct Case {
        const char* name;
        mode_t baseMode;  // the temporary directory above the configuration root
        mode_t configMode;
        mode_t autostartMode;
        uid_t autostartOwner;
        bool accepted;
        // Comes last with a default of root, so that only the case with a foreign ancestor has to
        // name it.
        uid_t configOwner = 0;
    };
    // The first two rows differ only in the configuration directory. With 0755 it is not private,
    // so a 0777 directory below it is refused; with 0700 nobody else can get through it, and the
    // same 0777 is accepted. The sticky row shows that 01777 passes where the 0775 above it does
    // not. A foreign owner is refused even below a private directory.
    const std::vector<Case> cases = {
        {"writable, no private ancestor", 0755, 0755, 0777, 0, false},
        {"writable below a private ancestor", 0755, 0700, 0777, 0, true},
        {"group-writable ancestor", 0775, 0755, 0700, 0, false},
        {"root sticky ancestor", 01777, 0755, 0700, 0, true},
        {"autostart owned by someone else", 0755, 0700, 0700, 4242, false},
        {"an ancestor owned by someone else", 0755, 0755, 0700, 0, false, 4242},
    };
    for (const Case& c : cases) {
        fs::remove_all(config());
        fs::create_directories(autostart);
        // The modes are set by chmod after creation, because the umask would trim those given when
        // a directory is made.
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.baseMode), 0);
        ASSERT_EQ(::chmod(config().c_str(), c.configMode), 0);
        ASSERT_EQ(::chmod(autostart.c_str(), c.autostartMode), 0);
        ASSERT_EQ(::chown(autostart.c_str(), c.autostartOwner, 0), 0);
        ASSERT_EQ(::chown(config().c_str(), c.configOwner, 0), 0);
        orvo_test::StderrCapture log;
        EXPECT_EQ(writeAutoStartEntry(true), c.accepted) << c.name;
        // A refused walk must leave no entry behind, and an accepted one must really have written
        // it.
        EXPECT_EQ(fs::exists(entry()), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_NE(log.finish().find("reason=unsafe_directory"), std::string::npos) << c.name;
        }
    }
    ::chmod(dir_.path().c_str(), 0700);

    // A symbolic link on the walk is refused, not followed.
    fs::remove_all(config());
    // The temporary directory is back at 0700, so the link itself is the only thing left to
    // refuse. mkdir reports EEXIST for the link, and lstat then shows that it is no directory.
    fs::create_directories(dir_.path() / "elsewhere");
    fs::create_directory_symlink(dir_.path() / "elsewhere", config());
    EXPECT_FALSE(writeAutoStartEntry(true));
    EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
}

TEST_F(AutoStartTest, DotComponentsFailWithoutALogLine) {
    ::setenv("XDG_CONFIG_HOME", (dir_.path().string() + "/a/../config").c_str(), 1);
    // The path keeps its ".." because it is not normalised on the way. The walk creates "a", meets
    // ".." and returns without a message, so "config" is never reached.
    orvo_test::StderrCapture log;
    EXPECT_FALSE(writeAutoStartEntry(true));
    EXPECT_EQ(log.finish().find("auto_start"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.path() / "config"));
}

// A full file system: the write fails and the old entry stays whole, with
// no temporary file left beside it.
// A folder that cannot be made (its name is too long) and an entry the disk
// takes only in part (past a file size limit) fail the switch with their
// error and keep the old entry, with no temporary file left beside it.
TEST_F(AutoStartTest, AFolderOrEntryTheSystemRefusesFailsTheSwitch) {
    ::setenv("XDG_CONFIG_HOME", (config() / std::string(300, 'n')).c_str(), 1);
    orvo_test::StderrCapture folderLog;
    EXPECT_FALSE(writeAutoStartEntry(true));
    // Linux file systems commonly limit a name to 255 bytes, so mkdir refuses the 300 letters. The
    // code in the log must be the errno of that very call.
    EXPECT_NE(folderLog.finish().find("reason=directory_create_failed code=" + std::to_string(ENAMETOOLONG)),
              std::string::npos);
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);

    writeEntry(kClientEntryEnabled);
    bool switched = true;
    {
        // 16 bytes are far fewer than the entry needs, so the temporary file cannot be completed
        // and the rename is never reached.
        const orvo_test::ScopedFileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        // The result is checked after the scope, when the limit is no longer meant to apply.
        switched = setAutoStartEnabled(false);
    }
    EXPECT_FALSE(switched);
    EXPECT_EQ(readFile(entry()), kClientEntryEnabled);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AutoStartTest, FullFileSystemKeepsTheOldEntry) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
    writeEntry(kClientEntryEnabled);
    // The mount is made in a child process, so the parent's view of the file system does not
    // change.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A private mount tree keeps the new mount from spreading back to the parent. The child
        // leaves through _exit with a number for each step, since a failed EXPECT in the child
        // would not reach the parent's test result.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
        const std::string autostart = entry().parent_path().string();
        // Read before the mount, which hides the directory's old content. The entry is then
        // written again on the new file system.
        const std::string saved = readFile(entry());
        if (::mount("tmpfs", autostart.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) _exit(11);
        std::ofstream(entry(), std::ios::binary) << saved;
        ::chmod(entry().c_str(), 0600);
        {
            std::ofstream filler(autostart + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // The loop offers 64 * 4096 bytes, 256 KiB, to a file system of 16 KiB. Flushing each
            // block makes the stream fail as soon as the space is used up, and that ends the loop.
            for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
        }
        if (setAutoStartEnabled(false)) _exit(12);
        if (readFile(entry()) != saved) _exit(13);
        int names = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(autostart)) ++names;
        // The two names are the entry and the filler. A third would be a temporary file left
        // behind.
        _exit(names == 2 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A value from 10 to 14 names the step that failed in the child.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace client_core::settings
