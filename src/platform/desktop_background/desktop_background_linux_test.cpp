/*
 * Tests the wallpaper lookup from its parts up to the whole. The address parser and
 * openWallpaperFile are called directly; the full lookup then runs against small shell scripts
 * that stand in for the settings tool, and at the end against the real gsettings. The fixture
 * supplies the current user's context, a picture and the script writer. The last two tests need
 * root, because they run the tool as a separate test user, and they are skipped without it.
 */
#include "platform/desktop_background/desktop_background_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace platform {
namespace {

TEST(DesktopBackgroundTest, ToolAnswers) {
    // A null path means that the answer must be refused. The characters '@', '`' and 'G' lie just
    // outside the hexadecimal ranges and so catch a range that is one too wide; "%2F" becomes a
    // real separator, and '+' stays a plus.
    const std::pair<const char*, const char*> cases[] = {
        {"'file:///home/ann/Pictures/sea%20view.jpg'\n", "/home/ann/Pictures/sea view.jpg"},
        {"  ' file:///a%2Fb.png '  ", "/a/b.png"},
        {"file:///x+y.png", "/x+y.png"},
        {"'file://server/share/a.png'", nullptr},
        {"'/home/ann/a.png'", nullptr},
        {"'file:///a%00.png'", nullptr},
        {"'file:///a%09b.png'", "/a\tb.png"},
        {"'file:///caf%C3%A9/na%c3%afve.png'", "/caf\xc3\xa9/na\xc3\xafve.png"},
        {"'file:///a%G1.png'", nullptr},
        {"'file:///a%g1.png'", nullptr},
        {"'file:///a%@1.png'", nullptr},
        {"'file:///a%`1.png'", nullptr},
        {"'file:///a%2'", nullptr},
        {"'file:///a%41'", "/aA"},
        {"'file:///'", "/"},
        {"'file://'", nullptr},
        {"''", nullptr},
        {"'FILE:///a.png'", nullptr},
    };
    for (const auto& [answer, path] : cases) {
        const auto parsed = parseWallpaperUri(answer);
        EXPECT_EQ(parsed.has_value(), path != nullptr) << answer;
        // Both sides are tested, so a case that already failed above does not read an empty
        // optional or a null text.
        if (parsed && path) { EXPECT_EQ(parsed->string(), path) << answer; }
    }
    EXPECT_FALSE(parseWallpaperUri(std::string("'file:///a\0b.png'", 17))) << "a NUL in the answer itself";
}

// Only a regular file opens, without following a link and without waiting
// on a pipe.
TEST(DesktopBackgroundTest, OnlyARegularFileOpens) {
    orvo_test::TempDir dir;
    const std::filesystem::path picture = dir.writeFile("a.png", "png");
    std::filesystem::create_symlink(picture, dir / "link.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const int fd = openWallpaperFile(picture);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // A process without standard input gets the picture as descriptor 0.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    // open returns the lowest free descriptor, which is 0 after the close. This catches code that
    // takes 0 for a failure.
    const int zero = openWallpaperFile(picture);
    // Standard input is put back before the result is checked; dup2 also closes the picture that
    // was open as 0.
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
    EXPECT_EQ(zero, 0);
    // The link fails in open itself, by O_NOFOLLOW, hence ELOOP. The directory and the pipe do
    // open for reading and are turned away by the file type check, hence EACCES.
    const std::pair<std::filesystem::path, int> refused[] = {
        {dir / "link.png", ELOOP}, {dir.path(), EACCES}, {dir / "pipe.png", EACCES}};
    for (const auto& [path, expected] : refused) {
        // Cleared so that the errno of the case before cannot satisfy this one.
        errno = 0;
        EXPECT_EQ(openWallpaperFile(path), -1) << path;
        EXPECT_EQ(errno, expected) << path;
    }
}

// The error is the expected errno value, with 0 for a lookup that must return the picture.
struct ToolCase {
    const char* name;
    std::string script;  // body of a fake settings tool; $3 is the key
    int error;
};

class DesktopBackgroundToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code error;
        auto context = makeUserProcessContext(::getuid(), error);
        ASSERT_TRUE(context.has_value()) << error.message();
        user = *context;
        user.environment.push_back("XDG_CURRENT_DESKTOP=ubuntu:GNOME");
        // The scripts call programs such as head, tr and sleep by their bare names, so the tool's
        // environment needs a search path.
        user.environment.push_back("PATH=/usr/bin:/bin");
        picture = dir.writeFile("pictures/sea view.png", "png");
    }

    // Each call overwrites the same tool.sh, so a returned path stands for the latest body only.
    // The cases therefore write a script and run it before they write the next.
    std::filesystem::path tool(const std::string& body) {
        const std::filesystem::path path = dir.writeFile("tool.sh", "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    orvo_test::TempDir dir;
    UserProcessContext user;
    std::filesystem::path picture;
};

TEST_F(DesktopBackgroundToolTest, FailuresOfTheToolAndThePicture) {
    // The space is written as %20 here, while `picture` holds the real name, so a success also
    // proves the decoding.
    const std::string uri = "file://" + (dir / "pictures/sea%20view.png").string();
    std::filesystem::create_directory_symlink(dir / "pictures", dir / "link");
    std::filesystem::create_symlink(picture, dir / "pictures/link.png");
    // Scripts that test $3 give one answer for picture-uri and a valid address for the dark key.
    // In the lone quote cases a wrong fallback to the dark key would therefore succeed and miss
    // the expected EINVAL. At the limit, printf pads to 4095 characters and adds a newline, which
    // makes 4096 bytes; one more is too many. The padding is trimmed before parsing. "never ends"
    // uses exec so that the kill hits sleep itself and not a shell around it; this case takes the
    // full time budget.
    const ToolCase cases[] = {
        {"picture-uri answers", "echo \"'" + uri + "'\"", 0},
        {"dark key after an empty answer", "[ \"$3\" = picture-uri ] && echo \"' '\" || echo \"'" + uri + "'\"", 0},
        {"dark key after ''", "[ \"$3\" = picture-uri ] && echo \"''\" || echo \"'" + uri + "'\"", 0},
        {"dark key after no answer", "[ \"$3\" = picture-uri ] && true || echo \"'" + uri + "'\"", 0},
        {"a lone quote is an answer, not an empty one",
         "[ \"$3\" = picture-uri ] && echo \"'\" || echo \"'" + uri + "'\"", EINVAL},
        {"a quote at the end only", "[ \"$3\" = picture-uri ] && echo \"x'\" || echo \"'" + uri + "'\"", EINVAL},
        {"a quote at the start only", "[ \"$3\" = picture-uri ] && echo \"'x\" || echo \"'" + uri + "'\"", EINVAL},
        {"output at the limit", "printf '%-4095s\\n' \"'" + uri + "'\"", 0},
        {"output past the limit", "printf '%-4096s\\n' \"'" + uri + "'\"", EOVERFLOW},
        {"both empty", "echo \"''\"", EINVAL},
        {"schema missing", "exit 1", EIO},
        {"killed", "kill -9 $$", EIO},
        {"too much output", "head -c 5000 /dev/zero | tr '\\0' x", EOVERFLOW},
        {"never ends", "exec sleep 10", ETIMEDOUT},
        {"no such file", "echo \"'file:///nonexistent/a.png'\"", ENOENT},
        {"symbolic link", "echo \"'file://" + (dir / "pictures/link.png").string() + "'\"", EACCES},
        {"directory", "echo \"'file://" + dir.path().string() + "'\"", EACCES},
    };
    for (const ToolCase& c : cases) {
        std::error_code error;
        const auto path = readLinuxWallpaperPathWithTool(tool(c.script), user, error);
        EXPECT_EQ(error.value(), c.error) << c.name << ": " << error.message();
        EXPECT_EQ(path.has_value(), c.error == 0) << c.name;
        if (path) { EXPECT_EQ(*path, picture) << c.name; }
    }
}

TEST_F(DesktopBackgroundToolTest, OnlyGnomeFamilyDesktops) {
    struct Case {
        std::vector<std::string> environment;
        int error;
    };
    // The answer is valid in every case, so the outcome hangs on the desktop variables alone. The
    // raw space in the path is accepted, since the parser treats only '%' specially.
    const std::string answer = "echo \"'file://" + picture.string() + "'\"";
    const Case cases[] = {
        {{"XDG_CURRENT_DESKTOP=KDE", "DESKTOP_SESSION=gnome"}, 0},
        {{"GDMSESSION=mutter-x11"}, 0},
        {{"XDG_CURRENT_DESKTOP=GNOME", "XDG_CURRENT_DESKTOP=KDE"}, 0},  // the first of a name counts
        {{"XDG_CURRENT_DESKTOP=KDE"}, EOPNOTSUPP},
        // Only a variable of that very name counts, not one that ends in it.
        {{"XDG_CURRENT_DESKTOP=KDE", "OLD_DESKTOP_SESSION=gnome"}, EOPNOTSUPP},
        {{}, EOPNOTSUPP},
    };
    for (const Case& c : cases) {
        UserProcessContext plain = user;
        // The fixture's own GNOME entry stands earlier in the list and the first one counts, so it
        // has to go before the case adds its variables.
        std::erase_if(plain.environment, [](const std::string& e) { return e.rfind("XDG_CURRENT_DESKTOP=", 0) == 0; });
        for (const std::string& e : c.environment) plain.environment.push_back(e);
        std::error_code error;
        readLinuxWallpaperPathWithTool(tool(answer), plain, error);
        EXPECT_EQ(error.value(), c.error) << (c.environment.empty() ? "none" : c.environment[0]);
    }
}

// The picture is opened as the desktop user: one only root may read is refused.
TEST(DesktopBackgroundUserTest, APictureTheUserCannotReadIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as a test user";
    const std::optional<uid_t> uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid.has_value());
    std::error_code error;
    auto user = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(user.has_value()) << error.message();
    user->environment.insert(user->environment.end(), {"XDG_CURRENT_DESKTOP=GNOME", "PATH=/usr/bin:/bin"});
    orvo_test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The directory was opened to others just above, so the test user can reach the picture and
    // run the script.
    const std::filesystem::path picture = dir.writeFile("a.png", "png");
    const std::filesystem::path tool = dir.writeFile("tool.sh", "#!/bin/sh\necho \"'file://" + picture.string() + "'\"\n");
    ::chmod(tool.c_str(), 0755);
    // The file belongs to root, so 0644 lets the test user read it and 0600 does not. lstat
    // succeeds both times; the refusal comes from the open made through runUserThread.
    for (const auto& [mode, expected] : {std::pair{0644, 0}, std::pair{0600, EACCES}}) {
        ::chmod(picture.c_str(), static_cast<mode_t>(mode));
        const auto path = readLinuxWallpaperPathWithTool(tool, *user, error);
        EXPECT_EQ(error.value(), expected) << std::oct << mode << ": " << error.message();
        EXPECT_EQ(path.has_value(), expected == 0) << std::oct << mode;
    }
}

// The real settings tool, run as a test user whose settings live in a key file.
TEST(DesktopBackgroundGsettingsTest, ReadsTheUsersBackgroundThroughGsettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as a test user";
    if (::access("/usr/bin/gsettings", X_OK) != 0) GTEST_SKIP() << "no gsettings";
    const std::optional<uid_t> uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid.has_value());
    std::error_code error;
    auto user = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(user.has_value()) << error.message();
    orvo_test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::filesystem::path config = dir / "config";
    std::filesystem::create_directories(config);
    // gsettings writes its key file here as the test user, so that user must own the directory. A
    // group of -1 leaves the group as it is.
    ASSERT_EQ(::chown(config.c_str(), *uid, static_cast<gid_t>(-1)), 0);
    const std::filesystem::path picture = dir.writeFile("sea view.jpg", "jpeg");
    // The backend and the configuration directory must match those given to the "set" run below,
    // or the lookup would read other settings than the ones written.
    user->environment.insert(user->environment.end(), {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                                       "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"});
    // setpriv drops to the test user first, so that the settings are stored by the same user who
    // later reads them.
    std::vector<std::string> setArgs = {"setpriv",
                                        "--reuid",
                                        std::to_string(*uid),
                                        "--regid",
                                        std::to_string(user->gid),
                                        "--clear-groups",
                                        "/usr/bin/gsettings",
                                        "set",
                                        "org.gnome.desktop.background",
                                        "picture-uri",
                                        "file://" + dir.path().string() + "/sea%20view.jpg"};
    orvo_test::ProcessOptions options;
    options.environment = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config.string()}};
    const orvo_test::ProcessResult set = orvo_test::runProcess(setArgs, options);
    ASSERT_EQ(set.exitCode, 0) << set.err;

    // This goes through the built-in tool path, which the script tests replace.
    const auto path = readLinuxWallpaperPath(*user, error);
    ASSERT_TRUE(path.has_value()) << error.message();
    EXPECT_EQ(*path, picture);
}

}  // namespace
}  // namespace platform
