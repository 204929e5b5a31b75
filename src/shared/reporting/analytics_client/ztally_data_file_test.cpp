/*
 * Runs the reader and the writer on real files in a temporary directory and compares file
 * contents, permission bits and returned strings. Two tests run through tables of cases. The last
 * one plays the other process itself: it holds the lock file through its own descriptor, starts a
 * write on a thread and asks the kernel's lock list whether that write is waiting.
 */
#include "shared/reporting/analytics_client/ztally_data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace ztally {
namespace {

TEST(ZtallyDataFileTest, WriteKeepsUntouchedLinesAndPlacesEntries) {
    struct Case {
        const char* label;
        std::optional<std::string> before;
        std::string section, key, value, after;
    };
    // Expected texts are exact: a last line without a newline gains one, and a blank separator is
    // added before a new section only when the last line is not already blank.
    const std::vector<Case> cases = {
        {"new file", std::nullopt, "s", "k", "v", "[s]\nk=v\n"},
        {"new section after non-blank", std::string("[a]\nx=1"), "s", "k", "v", "[a]\nx=1\n\n[s]\nk=v\n"},
        {"new section after blank", std::string("[a]\nx=1\n  \n"), "s", "k", "v", "[a]\nx=1\n  \n[s]\nk=v\n"},
        {"replace first match only", std::string("[s]\nk=1\nk=2\n"), "s", "k", "v", "[s]\nk=v\nk=2\n"},
        {"padded key found", std::string("[s]\n  k  =  1\n"), "s", "k", "v", "[s]\nk=v\n"},
        {"insert before next header", std::string("[s]\na=1\n\n; note\n[t]\nb=2\n"), "s", "k", "v",
         "[s]\na=1\n\n; note\nk=v\n[t]\nb=2\n"},
        {"crlf becomes lf, comments kept", std::string("# c\r\n[s]\r\nk=1\r\n"), "s", "k", "2", "# c\n[s]\nk=2\n"},
        {"an empty file", std::string(), "s", "k", "v", "[s]\nk=v\n"},
        {"the key of an earlier section stays", std::string("[t]\nk=1\n[s]\na=1\n"), "s", "k", "v",
         "[t]\nk=1\n[s]\na=1\nk=v\n"},
        {"argument key is not trimmed", std::string("[s]\nk=1\n"), "s", " k", "2", "[s]\nk=1\n k=2\n"},
    };
    orvo_test::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const auto path = dir.path() / ("data" + std::to_string(n++));
        if (c.before) dir.writeFile(path.filename(), *c.before);
        ASSERT_TRUE(WriteIniValue(path, c.section, c.key, c.value)) << c.label;
        EXPECT_EQ(orvo_test::readFile(path), c.after) << c.label;
    }
    EXPECT_FALSE(WriteIniValue((dir.path() / "x").string(), "", "k", "v"));
    EXPECT_FALSE(WriteIniValue((dir.path() / "x").string(), "s", "", "v"));
    // No path: nothing is made, not even a lock beside the working folder.
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    // Path plus suffix would be the relative name ".lock", so the test moves into the temporary
    // directory, where a stray one can be seen.
    std::filesystem::current_path(dir.path());
    EXPECT_FALSE(WriteIniValue("", "s", "k", "v"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".lock"));
    // The working folder belongs to the whole process; the EXPECT checks above do not return
    // early, so it is put back even if they fail.
    std::filesystem::current_path(workingFolder);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    EXPECT_FALSE(WriteIniValue((dir.path() / "missing-dir" / "x").string(), "s", "k", "v"));
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        leftovers += entry.path().filename().string().find(".tmp.") != std::string::npos;
    }
    EXPECT_EQ(leftovers, 0);
}

TEST(ZtallyDataFileTest, ReadFindsTrimmedUnquotedValues) {
    orvo_test::TempDir dir;
    // "[u" has no closing bracket and is therefore an ordinary line, so i still belongs to s. "[]"
    // is a header with an empty name and ends s, which hides j. The lone quote in f and the
    // unequal pair in g stay, while h yields an empty string, not the default.
    const auto path = dir.writeFile("data", "top=0\n[s]\n; k=comment\na = 'q'\nb=\"v\nc =  spaced  \n[t]\na=other\n[s]\nd=again\n"
                                              "#e=hash\nf='\ng=\"x'\nh=\"\"\n=no key\n[u\ni=still s\n[]\nj=no name\n");
    struct Case {
        std::string section, key, expected;
    };
    for (const Case& c : std::vector<Case>{{"s", "a", "q"},
                                          {"s", "b", "\"v"},
                                          {"s", "c", "spaced"},
                                          {"t", "a", "other"},
                                          {"s", "d", "again"},
                                          {"s", "top", "default"},
                                          {"s", "missing", "default"},
                                          {"s", " a", "default"},
                                          {"s", "; k", "default"},
                                          {"s", "#e", "default"},
                                          {"s", "f", "'"},
                                          {"s", "g", "\"x'"},
                                          {"s", "h", ""},
                                          {"s", "i", "still s"},
                                          {"s", "j", "default"},
                                          {"", "j", "default"},
                                          {"s", "", "default"}}) {
        EXPECT_EQ(ReadIniValue(path, c.section, c.key, "default"), c.expected) << c.key;
    }
    EXPECT_EQ(ReadIniValue((dir.path() / "none").string(), "s", "a", "d"), "d");
}

TEST(ZtallyDataFileTest, WriteKeepsPermissionBits) {
    orvo_test::TempDir dir;
    const auto path = dir.writeFile("data", "[s]\nk=1\n");
    // Under a umask of 022 a new file would get 0644, so 0640 then remains only if the writer
    // copies the old mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteIniValue(path, "s", "k", "2"));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The lock file outlives the write: the writer unlocks and closes it but does not delete it.
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".lock"));
}

// Whether /proc/locks lists a flock request waiting on the file `inode`.
bool aFlockWaitsOn(ino_t inode) {
    std::ifstream locks("/proc/locks");
    // The colon and the space bound the number, so inode 12 matches neither 112 nor 123.
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(tail) != std::string::npos) return true;
    }
    return false;
}

// Another process holding the data file's lock holds off a write until it
// lets go: the write never reads the file while the other is changing it.
TEST(ZtallyDataFileTest, AWriteWaitsForTheLockAnotherProcessHolds) {
    orvo_test::TempDir dir;
    const auto path = dir.writeFile("data", "[s]\nk=1\n");
    const std::string lockPath = path.string() + ".lock";
    // A flock belongs to the open file description, so this descriptor conflicts with the one the
    // writer opens even within one process.
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct stat lockFile{};
    ASSERT_EQ(::fstat(held, &lockFile), 0);
    std::atomic<bool> written{false};
    std::thread writer([&] { written = WriteIniValue(path, "s", "k", "2"); });
    // Either outcome meets the condition, so a write that ignores the lock shows up without
    // waiting for a lock entry that will never come.
    const bool waited = orvo_test::waitFor([&] { return written || aFlockWaitsOn(lockFile.st_ino); });
    // EXPECT lets the test go on to unlock and join; returning here would destroy a joinable
    // thread, which ends the program.
    EXPECT_TRUE(waited && !written) << "the write went ahead under another's lock";
    ::flock(held, LOCK_UN);
    ::close(held);
    writer.join();
    EXPECT_TRUE(written);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[s]\nk=2\n");
}

}  // namespace
}  // namespace ztally
