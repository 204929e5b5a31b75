#include "platform/shared_memory/shared_memory_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/test_user.h"

namespace platform {
namespace {

// A source name of this test process alone, so parallel runs never meet.
std::string uniqueSource(const char* what) { return std::string("shm-test-") + what + "-" + std::to_string(getpid()); }

bool nameExists(const std::string& source) {
    return access(("/dev/shm" + SharedMemory::objectName(source)).c_str(), F_OK) == 0;
}

std::size_t openDescriptors() {
    namespace fs = std::filesystem;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Folders that claimName moved out of the way (they held a file).
void removeMovedAsideFolders() {
    std::error_code error;
    const std::string prefix = ".zrb-moved-" + std::to_string(geteuid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(entry.path(), error);
    }
}

TEST(SharedMemoryTest, HandlesShareBytesAndTheLastOneRemovesTheName) {
    const std::string source = uniqueSource("share");
    SharedMemory first;
    ASSERT_TRUE(first.open(source, 72));
    ASSERT_TRUE(first.isOpen());
    EXPECT_EQ(first.size(), 72u);
    const auto* bytes = static_cast<const unsigned char*>(first.data());
    for (int i = 0; i < 72; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memcpy(first.data(), "beat", 4);

    SharedMemory second;
    ASSERT_TRUE(second.open(source, 72));
    EXPECT_EQ(std::memcmp(second.data(), "beat", 4), 0) << "a second attach keeps the contents";
    EXPECT_EQ(first.name(), second.name());
    EXPECT_EQ(first.name().rfind("/zrb-memory-" + std::to_string(geteuid()) + "-", 0), 0u);
    EXPECT_EQ(first.name().size(), std::string("/zrb-memory--").size() + std::to_string(geteuid()).size() + 64);

    for (const int64_t larger : {73, 4096}) {
        EXPECT_FALSE(second.open(source, larger)) << larger << " is larger than the attached object";
        EXPECT_FALSE(second.isOpen());
    }
    first.close();
    EXPECT_FALSE(nameExists(source)) << "the last handle removes the name";

    SharedMemory third;
    ASSERT_TRUE(third.open(source, 72));
    EXPECT_EQ(static_cast<const unsigned char*>(third.data())[0], 0) << "a new object is zero-filled";
}

// A daemon may run with standard input closed: the object then gets
// descriptor 0, is still open, and closing it frees the descriptor and
// removes the name.
TEST(SharedMemoryTest, AnObjectOnDescriptorZeroIsOpenAndCloses) {
    const std::string source = uniqueSource("fd0");
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ::close(0);
    SharedMemory memory;
    const bool opened = memory.open(source, 16);
    const bool open = memory.isOpen();
    memory.close();
    const bool descriptorLeft = ::fcntl(0, F_GETFD) != -1;
    ASSERT_EQ(::dup2(savedInput, 0), 0);
    ::close(savedInput);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(open);
    EXPECT_FALSE(descriptorLeft) << "close releases descriptor 0";
    EXPECT_FALSE(nameExists(source)) << "close removes the name";
    if (nameExists(source)) shm_unlink(SharedMemory::objectName(source).c_str());
}

TEST(SharedMemoryTest, ObjectLeftByADeadProcessIsZeroedOnOpen) {
    const std::string source = uniqueSource("stale");
    const std::string name = SharedMemory::objectName(source);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 16), 0);
    ASSERT_EQ(pwrite(fd, "leftover", 8, 0), 8);
    close(fd);

    SharedMemory handle;
    ASSERT_TRUE(handle.open(source, 72));
    EXPECT_EQ(static_cast<const unsigned char*>(handle.data())[0], 0);
    handle.close();
    EXPECT_FALSE(nameExists(source));
}

TEST(SharedMemoryTest, ForeignOrOpenObjectIsRefusedAndKept) {
    const std::string source = uniqueSource("mode");
    const std::string name = SharedMemory::objectName(source);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0640), 0);
    SharedMemory handle;
    EXPECT_FALSE(handle.open(source, 72));
    EXPECT_TRUE(nameExists(source)) << "a refused opener does not unlink";

    ASSERT_EQ(fchmod(fd, 0600), 0);
    if (geteuid() == 0) {
        const auto user = orvo_test::ensureTestUser();
        if (user) {
            ASSERT_EQ(fchown(fd, *user, 0), 0);
            EXPECT_FALSE(handle.open(source, 72)) << "owned by another user";
            EXPECT_TRUE(nameExists(source));
        }
    }
    close(fd);
    shm_unlink(name.c_str());
}

// A writer claiming its name: objects that are not its own go, its own
// (created or attached by the same user) stay with their contents.
TEST(SharedMemoryTest, ClaimingANameReplacesOnlyForeignObjects) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for another user's object";
    const auto user = orvo_test::ensureTestUser();
    ASSERT_TRUE(user);
    enum Kind { File, Folder, FolderWithFile };
    struct Case {
        const char* what;
        Kind kind;
        uid_t owner;
        mode_t mode;
        off_t size;
        bool replaced;
    };
    const Case cases[] = {
        {"another user's", File, *user, 0600, 72, true},
        {"group-readable", File, 0, 0640, 72, true},
        {"another size", File, 0, 0600, 4096, true},
        {"being created (empty)", File, 0, 0600, 0, false},
        {"an empty folder", Folder, *user, 0700, 0, true},
        {"a folder with a file", FolderWithFile, *user, 0700, 0, true},
        {"a folder of this user", FolderWithFile, 0, 0700, 0, true},
    };
    for (const Case& c : cases) {
        const std::string source = uniqueSource("claim");
        const std::string name = SharedMemory::objectName(source);
        const std::string path = "/dev/shm" + name;
        if (c.kind == File) {
            const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0) << c.what;
            ASSERT_EQ(ftruncate(fd, c.size), 0);
            ASSERT_EQ(fchmod(fd, c.mode), 0);
            ASSERT_EQ(fchown(fd, c.owner, 0), 0);
            close(fd);
        } else {
            ASSERT_EQ(mkdir(path.c_str(), c.mode), 0) << c.what;
            if (c.kind == FolderWithFile) {
                const int fd = open((path + "/inside").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                ASSERT_GE(fd, 0) << c.what;
                ASSERT_EQ(fchown(fd, c.owner, 0), 0);
                close(fd);
            }
            ASSERT_EQ(chown(path.c_str(), c.owner, 0), 0);
        }
        bool replaced = false;
        EXPECT_TRUE(SharedMemory::claimName(source, 72, replaced)) << c.what;
        EXPECT_EQ(replaced, c.replaced) << c.what;
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << c.what;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what << ": the name holds this user's object";
        SharedMemory handle;
        EXPECT_TRUE(handle.open(source, 72)) << c.what << ": the claimed name opens";
    }
    removeMovedAsideFolders();
}

// The writer's own object, already attached, stays with its contents; the
// look at it leaves no descriptor open.
TEST(SharedMemoryTest, ClaimingItsOwnObjectKeepsItAndClosesWhatItOpened) {
    const std::string source = uniqueSource("claim-own");
    SharedMemory writer;
    ASSERT_TRUE(writer.open(source, 72));
    std::memcpy(writer.data(), "beat", 4);
    const std::size_t descriptorsBefore = openDescriptors();
    bool replaced = true;
    EXPECT_TRUE(SharedMemory::claimName(source, 72, replaced));
    EXPECT_FALSE(replaced) << "an attached object of this user stays";
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the object looked at is closed again";
    // Without standard input the object is looked at through descriptor 0.
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ::close(0);
    replaced = true;
    const bool claimedOnZero = SharedMemory::claimName(source, 72, replaced);
    const bool zeroLeftOpen = ::fcntl(0, F_GETFD) != -1;
    ASSERT_EQ(::dup2(savedInput, 0), 0);
    ::close(savedInput);
    EXPECT_TRUE(claimedOnZero);
    EXPECT_FALSE(replaced) << "looked at through descriptor 0, it stays too";
    EXPECT_FALSE(zeroLeftOpen) << "descriptor 0 is closed again";
    SharedMemory reader;
    ASSERT_TRUE(reader.open(source, 72));
    EXPECT_EQ(std::memcmp(reader.data(), "beat", 4), 0);
}

TEST(SharedMemoryTest, InvalidArgumentsCreateNothing) {
    struct Case {
        std::string source;
        int64_t size;
    };
    const Case cases[] = {
        {"", 72},
        {std::string("a\0b", 3), 72},
        {"\xff\xfe", 72},
        {uniqueSource("zero"), 0},
        {uniqueSource("negative"), -1},
        // Sized, but larger than the process's address space: the map fails.
        {uniqueSource("unmappable"), int64_t{1} << 48},
    };
    for (const Case& c : cases) {
        SharedMemory handle;
        EXPECT_FALSE(handle.open(c.source, c.size)) << c.size;
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(handle.data(), nullptr);
        if (!c.source.empty()) {
            EXPECT_FALSE(nameExists(c.source));
        }
    }
}

TEST(SharedMemoryTest, ReopenAndMoveDetachOnce) {
    const std::string first = uniqueSource("reopen-a");
    const std::string second = uniqueSource("reopen-b");
    SharedMemory handle;
    ASSERT_TRUE(handle.open(first, 8));
    ASSERT_TRUE(handle.open(second, 8));
    EXPECT_FALSE(nameExists(first)) << "open detaches from the old object first";

    SharedMemory moved(std::move(handle));
    EXPECT_TRUE(moved.isOpen());
    EXPECT_NE(moved.data(), nullptr);
    EXPECT_EQ(moved.size(), 8u);
    EXPECT_EQ(moved.name(), SharedMemory::objectName(second));
    // A moved-from handle holds nothing.
    EXPECT_FALSE(handle.isOpen());
    EXPECT_EQ(handle.data(), nullptr);
    EXPECT_EQ(handle.size(), 0u);
    EXPECT_EQ(handle.name(), "");
    handle.close();  // moved-from: nothing happens
    EXPECT_TRUE(nameExists(second));
    SharedMemory& same = moved;
    moved = std::move(same);  // assigned to itself: still open
    EXPECT_TRUE(moved.isOpen());

    SharedMemory target;
    ASSERT_TRUE(target.open(first, 8));
    target = std::move(moved);
    EXPECT_FALSE(nameExists(first)) << "an assignment detaches from the object held before";
    EXPECT_TRUE(target.isOpen());
    EXPECT_FALSE(moved.isOpen());
    EXPECT_TRUE(nameExists(second));
    target.close();
    EXPECT_FALSE(nameExists(second));
}

}  // namespace
}  // namespace platform
