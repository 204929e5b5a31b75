/*
 * Drives the clipboard file system through real kernel mounts: tasks are added with small
 * in-memory read functions, and the files are then read back with cp, dd, cat and plain system
 * calls. One group of tests covers the lists accepted, the bytes, modes and listings served, and
 * how failed or aborted reads end. Another covers the life of the mount: its owner file,
 * unmounting, and the recovery of mounts whose process was killed. The tests share process-wide
 * state such as the environment, the locale, descriptor 0 and the unmount program, so a test that
 * changes one of these puts it back before it ends.
 */
#include "client_core/clipboard/model/clipboard_file_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client_core/clipboard/model/clipboard_mount.h"
#include "client_core/clipboard/model/descriptor_entry_fixture.h"
#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;
// The attribute bit that makes an entry a folder; the plain files in these lists carry 0x20, or
// 0x21 when read-only.
constexpr uint32_t kDirectory = 0x10;

// The same seed gives the same bytes on each run, and the varied content makes a block returned
// from the wrong offset show up in a comparison.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = char(random());
    return data;
}

// The names of a folder read through the kernel one entry per call (the
// buffer holds one name of up to 20 bytes), so that every listing after the
// first starts at the offset the one before it ended at.
std::vector<std::string> listOneAtATime(const std::string& path) {
    std::vector<std::string> names;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    // A directory record has 19 bytes before its name and a NUL after it, rounded up to a multiple
    // of 8: a 20-byte name takes 19 + 20 + 1 = 40. Even "." and ".." take 24 each, so two never
    // fit together.
    alignas(8) char buffer[40];
    // A listing that starts over would never end.
    while (names.size() < 10000) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        // Zero is the end of the folder and a negative result an error, for instance a name too
        // long for the buffer. Both end the loop, so a caller sees an error as a list that is too
        // short.
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + at);
            names.push_back(item->d_name);
            at += item->d_reclen;
        }
    }
    ::close(fd);
    return names;
}

// Looks for the path with a blank on either side, so that a mount at /x/ab is not taken for one at
// /x/a, and for the file system type on the same line. The kernel writes blanks inside a path as
// escapes, so a path holding one would not be found.
bool mountedAt(const std::string& path) {
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        if (line.find(" " + path + " ") != std::string::npos && line.find("fuse.orvo-clipboard") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Gives each test a private runtime directory for its mounts and a second directory for copies and
// helper scripts. XDG_RUNTIME_DIR has to point there before a stream adds its first task, since
// that is when the mount is made.
class ClipboardFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the members below stay empty in a skipped test, and
        // the test body does not run.
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs root and /dev/fuse";
        // The child of StaleMountIsRecovered mounts in its parent's directory
        // and leaves nothing of its own behind when it is killed.
        if (std::getenv("ORVO_CLIPBOARD_MOUNT_REPORT")) return;
        runtimeDir_ = std::make_unique<orvo_test::TempDir>("orvo-clip-runtime-");
        outDir_ = std::make_unique<orvo_test::TempDir>("orvo-clip-out-");
        ::chmod(runtime_().path().c_str(), 0700);
        // Set after the directory has been narrowed to mode 0700, because a runtime directory that
        // group or others can reach is refused as a place for mounts.
        runtimeVariable_.emplace("XDG_RUNTIME_DIR", runtime_().path().string());
    }
    // Also runs after a skipped SetUp, where resetting the empty optional does nothing.
    void TearDown() override { runtimeVariable_.reset(); }

    // Not to be called in the child of StaleMountIsRecovered: SetUp returns early there, and this
    // pointer and the one behind out() are null.
    const orvo_test::TempDir& runtime_() const { return *runtimeDir_; }
    std::filesystem::path out(const std::string& name) const { return *outDir_ / name; }

    std::unique_ptr<orvo_test::TempDir> runtimeDir_;
    std::unique_ptr<orvo_test::TempDir> outDir_;
    std::optional<orvo_test::ScopedEnvironment> runtimeVariable_;
};

TEST_F(ClipboardFileStreamTest, RejectsMalformedDescriptorLists) {
    auto reader = [](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) { done(false, {}); };
    // Each list is meant to break one rule, so a wrongly accepted one names the missing check. The
    // first entry also relies on the backslash being a separator, like the slash.
    const std::vector<std::pair<const char*, std::vector<qz_pb::ClipboardFileDescriptor>>> rejected = {
        {"child before its folder", {descriptorEntry("a\\b", 0x20), descriptorEntry("a", kDirectory)}},
        {"leading separator", {descriptorEntry("/a", 0x20)}},
        {"trailing separator", {descriptorEntry("a/", 0x20)}},
        {"double separator", {descriptorEntry("a", kDirectory), descriptorEntry("a//b", 0x20)}},
        {"dot dot", {descriptorEntry("a", kDirectory), descriptorEntry("a/../b", 0x20)}},
        {"dot", {descriptorEntry("./b", 0x20)}},
        {"colon", {descriptorEntry("c:x", 0x20)}},
        {"twice", {descriptorEntry("a", 0x20), descriptorEntry("a", 0x20)}},
        {"NUL", {descriptorEntry(std::string("a\0b", 3), 0x20)}},
        {"invalid UTF-8", {descriptorEntry("\xC3", 0x20)}},
        {"mode above 0777", {descriptorEntry("a", 0x20, 0, 01000)}},
        {"empty list", {}},
    };
    // One stream takes the whole series. Id 1 can be tried again and again because a refused list
    // does not occupy it.
    CliprdrStream stream({});
    for (const auto& [what, list] : rejected) EXPECT_FALSE(stream.addTask(1, list, reader)) << what;
    EXPECT_FALSE(stream.addTask(0, {descriptorEntry("a", 0x20)}, reader)) << "task 0";
    EXPECT_FALSE(stream.addTask(1, {descriptorEntry("a", 0x20)}, {})) << "no read function";
    // One more than kMaxDescriptors. The names are made distinct below, since otherwise the list
    // would already be refused as holding the same name twice.
    std::vector<qz_pb::ClipboardFileDescriptor> many(100001, descriptorEntry("x", 0x20));
    for (size_t i = 0; i < many.size(); ++i) many[i].set_file_name("f" + std::to_string(i));
    EXPECT_FALSE(stream.addTask(1, many, reader)) << "100001 entries";
    EXPECT_TRUE(stream.mountPath().empty()) << "nothing was mounted";
    // Exactly 100,000 entries are left, the largest list accepted, and this first accepted task is
    // what creates the mount.
    many.pop_back();
    ASSERT_TRUE(stream.addTask(2, many, reader)) << "100000 entries";
    EXPECT_TRUE(mountedAt(stream.mountPath()));
}

TEST_F(ClipboardFileStreamTest, PastedFilesReadBackByteIdentical) {
    // 3 MiB + 17 = 3,145,745 bytes: twelve ranges of 0x40000 bytes and a tail of 17. The copy thus
    // needs many reads and ends on a short one.
    const std::string big = randomBytes(3 * 1024 * 1024 + 17, 1);
    const std::string small = "hello\n";
    // Indexed like the descriptor list below, with empty strings standing in for the two folders,
    // so the reader can use the index it is given unchanged.
    const std::vector<std::string> contents = {"", big, small, ""};
    // Both separators appear on purpose: "dir\\big.bin" and "dir/small.txt" must land in the same
    // folder.
    std::vector<qz_pb::ClipboardFileDescriptor> list = {
        descriptorEntry("dir", kDirectory), descriptorEntry("dir\\big.bin", 0x20, big.size()),
        descriptorEntry("dir/small.txt", 0x21, small.size()), descriptorEntry("empty folder", kDirectory, 0, 0750)};
    std::atomic<int> reads{0};
    std::atomic<uint32_t> largest{0};
    // Answers from another thread, as the peer's answers arrive.
    auto reader = [&](uint32_t index, uint64_t offset, uint32_t length, CliprdrStream::ReadCompletion done) {
        ++reads;
        largest = std::max(largest.load(), length);
        // The thread takes its own copy of the completion, because the reader has returned by the
        // time it is called. The contents are captured by reference and are declared outside the
        // stream's scope.
        std::thread([&contents, index, offset, length, done] {
            done(true, contents[index].substr(offset, length));
        }).detach();
    };
    std::string mountPath;
    {
        // The inner scope ends the stream's life before the last three checks, which look at what
        // its destructor leaves on disk.
        CliprdrStream stream({});
        ASSERT_TRUE(stream.addTask(7, list, reader));
        mountPath = stream.mountPath();
        ASSERT_TRUE(mountedAt(mountPath));
        struct stat info {};
        ASSERT_EQ(::stat((mountPath + ".owner").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(mountPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0500u) << "the mount's own folder";
        // The list names the task's top-level entries, not the files within dir. Each line ends in
        // CR LF, and the blank in "empty folder" becomes %20.
        EXPECT_EQ(stream.taskUriList(7), "file://" + mountPath + "/7/dir\r\nfile://" + mountPath +
                                             "/7/empty%20folder\r\n");

        const std::string task = mountPath + "/7";
        EXPECT_EQ(orvo_test::runProcess({"cp", "-r", task + "/dir", outDir_->path().string()}).exitCode, 0);
        EXPECT_TRUE(orvo_test::readFile(out("dir/big.bin")) == big);
        EXPECT_EQ(orvo_test::readFile(out("dir/small.txt")), small);
        // dd asks for 1 MiB at a time, four times kMaxReadBytes, so this copy shows that a large
        // buffer does not lead to a larger range being requested from the reader.
        const auto dd = orvo_test::runProcess(
            {"dd", "if=" + task + "/dir/big.bin", "of=" + out("dd.bin").string(), "bs=1M"});
        EXPECT_EQ(dd.exitCode, 0) << dd.err;
        EXPECT_TRUE(orvo_test::readFile(out("dd.bin")) == big);
        EXPECT_LE(largest.load(), CliprdrStream::kMaxReadBytes);
        // sha256sum prints a 64-digit hash at the start of each line, so the second hash begins
        // right after the first newline.
        const auto sums = orvo_test::runProcess({"sha256sum", task + "/dir/big.bin", out("dd.bin").string()});
        EXPECT_EQ(sums.out.substr(0, 64), sums.out.substr(sums.out.find('\n') + 1, 64));

        struct stat small_info {};
        ASSERT_EQ(::stat((task + "/dir/small.txt").c_str(), &small_info), 0);
        EXPECT_EQ(small_info.st_mode & 07777, 0444u) << "read-only attribute";
        struct stat big_info {};
        ASSERT_EQ(::stat((task + "/dir/big.bin").c_str(), &big_info), 0);
        EXPECT_EQ(big_info.st_mode & 07777, 0644u) << "an archive attribute alone";
        EXPECT_EQ(small_info.st_mtim.tv_sec, 1700000000);
        EXPECT_NE(orvo_test::runProcess({"sh", "-c", "echo x >> '" + task + "/dir/small.txt'"}).exitCode, 0);
        errno = 0;
        // O_APPEND is refused even together with O_RDONLY, with the error of a read-only file
        // system.
        EXPECT_LT(::open((task + "/dir/small.txt").c_str(), O_RDONLY | O_APPEND | O_CLOEXEC), 0) << "opened to append";
        EXPECT_EQ(errno, EROFS);
        // The names are compared as a sequence, so an entry skipped, repeated or moved when a
        // listing resumes at an offset fails the check.
        EXPECT_EQ(listOneAtATime(task), (std::vector<std::string>{".", "..", "dir", "empty folder"}));
        EXPECT_EQ(listOneAtATime(task + "/dir"), (std::vector<std::string>{".", "..", "big.bin", "small.txt"}));

        stream.abortReads(7);
        // Hidden once the kernel's one-second entry cache has expired.
        EXPECT_TRUE(orvo_test::waitFor([&] { return ::access((task + "/dir").c_str(), F_OK) != 0; }, 5s));
    }
    EXPECT_FALSE(mountedAt(mountPath));
    EXPECT_NE(::access(mountPath.c_str(), F_OK), 0);
    EXPECT_NE(::access((mountPath + ".owner").c_str(), F_OK), 0);
}

// Unmounting closes the stream's own descriptors and nothing else of the
// process, even the standard ones at the bottom of the table.
TEST_F(ClipboardFileStreamTest, UnmountingLeavesTheProcesssOtherDescriptorsOpen) {
    // open returns the lowest free descriptor, which is 0 when standard input is closed. Without
    // this there would be nothing at 0 to compare afterwards.
    if (::fcntl(0, F_GETFD) < 0) {
        ASSERT_EQ(::open("/dev/null", O_RDONLY), 0) << "an input to watch";
    }
    // Device and inode tell which file a descriptor refers to, so one that was closed and then
    // reused for another file is noticed too. A closed descriptor gives the pair (0, 0).
    auto identity = [](int fd) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? std::make_pair(info.st_dev, info.st_ino) : std::make_pair(dev_t(0), ino_t(0));
    };
    const auto input = identity(0);
    const auto output = identity(1);
    const auto errors = identity(2);
    auto reader = [](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) { done(true, "x"); };
    std::string mountPath;
    {
        CliprdrStream stream({});
        ASSERT_TRUE(stream.addTask(1, {descriptorEntry("f", 0x20, 1)}, reader));
        mountPath = stream.mountPath();
        EXPECT_EQ(orvo_test::readFile(mountPath + "/1/f"), "x");
    }
    EXPECT_FALSE(mountedAt(mountPath));
    EXPECT_EQ(identity(0), input) << "standard input";
    EXPECT_EQ(identity(1), output) << "standard output";
    EXPECT_EQ(identity(2), errors) << "standard error";
}

// A client started with its standard input closed gets descriptor 0 for the
// mount's owner file, which is a descriptor like any other.
TEST_F(ClipboardFileStreamTest, MountsWithStandardInputClosed) {
    // Keeps the real input on a descriptor of 10 or above. The call fails with -1 if input was
    // already closed, and then nothing is restored below.
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    ::close(0);
    std::string mountPath;
    std::string owner;
    {
        CliprdrStream stream({});
        // The result is kept rather than asserted here: a failed ASSERT would return at once and
        // leave standard input closed for the tests that follow.
        const bool added = stream.addTask(
            1, {descriptorEntry("f", 0x20, 1)},
            [](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) { done(true, "x"); });
        mountPath = stream.mountPath();
        if (added) {
            owner = orvo_test::readFile(mountPath + ".owner");
            EXPECT_EQ(orvo_test::readFile(mountPath + "/1/f"), "x");
        }
        EXPECT_TRUE(added);
    }
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    // rfind with position 0 can match at the start alone, so this checks that the owner file
    // begins with this process's id and a blank.
    EXPECT_EQ(owner.rfind(std::to_string(::getpid()) + " ", 0), 0u) << owner;
    EXPECT_FALSE(mountedAt(mountPath));
}

// On a controlled machine the peer's answers reach this client through its
// server, which relays each whole answer as Base64 in one IPC message: the
// largest range a read asks for must come back in one of them, also for a
// reader with a buffer of a megabyte.
TEST_F(ClipboardFileStreamTest, EveryRangeAskedForFitsTheServersRelay) {
    // The odd five bytes leave a short last range after four full ranges of 0x40000 bytes.
    const std::string file = randomBytes(1024 * 1024 + 5, 2);
    std::atomic<uint32_t> largest{0};
    auto reader = [&](uint32_t, uint64_t offset, uint32_t length, CliprdrStream::ReadCompletion done) {
        largest = std::max(largest.load(), length);
        std::thread([&file, offset, length, done] { done(true, file.substr(offset, length)); }).detach();
    };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(3, {descriptorEntry("big.bin", 0x20, file.size())}, reader));
    const std::string path = stream.mountPath() + "/3/big.bin";
    const auto dd = orvo_test::runProcess({"dd", "if=" + path, "of=" + out("big.bin").string(), "bs=1M"});
    ASSERT_EQ(dd.exitCode, 0) << dd.err;
    EXPECT_TRUE(orvo_test::readFile(out("big.bin")) == file);

    // Builds the largest message such an answer can become: the ids, index and offset take their
    // maximum values, whose encodings are the longest, around a payload of the largest length
    // seen.
    qz_pb::Message answer;
    answer.mutable_rpc_response()->mutable_response_header()->set_request_id(UINT32_MAX);
    auto* contents = answer.mutable_rpc_response()->mutable_clip_response()->mutable_file_contents_response();
    contents->set_task_id(UINT32_MAX);
    contents->set_list_index(UINT32_MAX);
    contents->set_pos_offset(UINT64_MAX);
    contents->set_data(std::string(largest.load(), 'x'));
    // INT32_MIN is the longest 32-bit number in decimal, at 11 characters. Base64 turns 3 bytes
    // into 4 characters, so a payload of 262,144 bytes alone becomes about 349,500 characters
    // before the JSON around it is added.
    const nlohmann::json relayed{
        {"cmd", 20}, {"handle", INT32_MIN}, {"data", utils::string::base64Encode(answer.SerializeAsString(), false)}};
    EXPECT_LE(relayed.dump().size(), shared::ipc::kIpcMaxPayloadSize) << "largest range: " << largest.load();
}

TEST_F(ClipboardFileStreamTest, PendingReadFailsWhenItsTaskIsAborted) {
    std::atomic<bool> asked{false};
    // Holds the completion back instead of calling it, which leaves the read pending for as long
    // as the test wants. The mutex covers it because the reader does not run on the test's thread.
    CliprdrStream::ReadCompletion held;
    std::mutex heldMutex;
    auto reader = [&](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) {
        std::lock_guard lock(heldMutex);
        held = std::move(done);
        asked = true;
    };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(3, {descriptorEntry("f", 0x20, 10)}, reader));
    // cat blocks until its read is answered, so it runs on a thread of its own while this one
    // aborts the task.
    auto cat = std::async(std::launch::async, [&] {
        return orvo_test::runProcess({"cat", stream.mountPath() + "/3/f"}, {.timeout = 10s});
    });
    // Waits until the read has reached the reader. An abort before that would merely hide the
    // file, and the failing of a pending read would go untested.
    ASSERT_TRUE(orvo_test::waitFor([&] { return asked.load(); }));
    stream.abortReads(3);
    const auto result = cat.get();
    EXPECT_NE(result.exitCode, 0);
    // Tells a read that was failed by the abort from a cat that hung and was killed after ten
    // seconds; the exit code alone would not.
    EXPECT_FALSE(result.timedOut);
    std::lock_guard lock(heldMutex);
    held(true, "late");  // ignored: the read was already failed
}

TEST_F(ClipboardFileStreamTest, EmptyAnswerBeforeTheEndIsAnErrorNotTheEnd) {
    // The peer answers the first range and then nothing, successfully.
    auto reader = [](uint32_t, uint64_t offset, uint32_t length, CliprdrStream::ReadCompletion done) {
        // The file is declared as 10 bytes long, but the reader gives "aaaa" for offset 0 and an
        // empty success for offset 4. Passed on as it is, that empty answer would look like the
        // end of the file, and cat would finish with 4 bytes and no error.
        done(true, offset == 0 ? std::string(std::min<uint32_t>(length, 4), 'a') : std::string());
    };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(4, {descriptorEntry("f", 0x20, 10)}, reader));
    const auto cat = orvo_test::runProcess({"cat", stream.mountPath() + "/4/f"}, {.timeout = 10s});
    EXPECT_NE(cat.exitCode, 0) << "a silently truncated copy: " << cat.out;
    EXPECT_NE(cat.err.find("Input/output error"), std::string::npos) << cat.err;
}

// Reads are asked for what is left of the file and answered by the peer's
// reply; a reply longer than asked, or a failed one, is an error.
TEST_F(ClipboardFileStreamTest, ReadsAskForTheRestAndCheckTheAnswer) {
    struct Asked {
        uint64_t offset;
        uint32_t length;
    };
    std::mutex mutex;
    std::vector<Asked> asked;
    std::string answer = "0123456789";
    bool ok = true;
    auto reader = [&](uint32_t, uint64_t offset, uint32_t length, CliprdrStream::ReadCompletion done) {
        std::lock_guard lock(mutex);
        asked.push_back({offset, length});
        // Returns the whole rest of the text and ignores the length, so lengthening the text by
        // one byte is enough to give an answer that is too long. The min keeps substr from
        // throwing for an offset past the end. The completion is called from inside the reader
        // here, not from a later thread.
        done(ok, answer.substr(std::min<size_t>(offset, answer.size())));
    };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(5, {descriptorEntry("f", 0x20, 10)}, reader));
    const std::string file = stream.mountPath() + "/5/f";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char buffer[64] = {};
    // 64 bytes are wanted at offset 6 of a 10-byte file, so the reader is asked for 10 - 6 = 4.
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 6), 4) << "the last four bytes";
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 10), 0) << "at the end";
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 9), 1) << "the last byte";
    {
        std::lock_guard lock(mutex);
        // The three reads above lead to two requests, (6, 4) and (9, 1). Byte 9 is requested a
        // second time although the first read had already fetched it, so it was not served from a
        // cache.
        ASSERT_EQ(asked.size(), 2u) << "nothing is asked at the end";
        EXPECT_EQ(asked[0].offset, 6u);
        EXPECT_EQ(asked[0].length, 4u);
        EXPECT_EQ(asked[1].length, 1u);
        answer = "0123456789+";  // one byte more than asked
    }
    errno = 0;
    // The read at offset 0 asks for 10 bytes and gets 11. It fails as a whole instead of being cut
    // to the length asked for.
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, EIO);
    {
        std::lock_guard lock(mutex);
        answer = "0123456789";
        ok = false;
    }
    errno = 0;
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), -1) << "a failed answer";
    EXPECT_EQ(errno, EIO);
    ::close(fd);
}

// Each task is a folder of its own: ending or aborting one leaves the other.
TEST_F(ClipboardFileStreamTest, TasksAreFoldersOfTheirOwn) {
    std::mutex mutex;
    std::vector<uint32_t> indexes;
    auto reader = [&](uint32_t index, uint64_t, uint32_t length, CliprdrStream::ReadCompletion done) {
        {
            std::lock_guard lock(mutex);
            indexes.push_back(index);
        }
        // The letter shows which index was asked for: 0 gives 'a', 1 gives 'b'. File x is entry 0
        // of task 6, so its two bytes read back as "aa".
        done(true, std::string(length, char('a' + index)));
    };
    // A folder long enough to take several listing replies.
    std::vector<qz_pb::ClipboardFileDescriptor> many = {descriptorEntry("d", kDirectory)};
    std::set<std::string> expected = {".", ".."};
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "entry-with-a-rather-long-name-" + std::to_string(i);
        many.push_back(descriptorEntry("d\\" + name, 0x20, 1));
        expected.insert(name);
    }
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(5, many, reader));
    // Refused although the list itself is valid, and the task already there must keep its own
    // files, as the listing below shows.
    EXPECT_FALSE(stream.addTask(5, {descriptorEntry("g", 0x20, 1)}, reader)) << "a task id in use";
    ASSERT_TRUE(
        stream.addTask(6, {descriptorEntry("x", 0x20, 2), descriptorEntry("a b%\xc3\xa9~+", 0x20, 1)}, reader));
    const std::string root = stream.mountPath();
    // The lines come sorted by name although x was added first, while the folder listing further
    // down keeps the order of the descriptors. The tilde stays as it is; the blank, the percent
    // sign, the plus and both bytes of the accented letter are encoded.
    EXPECT_EQ(stream.taskUriList(6), "file://" + root + "/6/a%20b%25%C3%A9~%2B\r\nfile://" + root + "/6/x\r\n");
    EXPECT_EQ(stream.taskUriList(9), "") << "no such task";

    // A multiset, so that an entry returned twice where two replies meet raises the count above
    // 1502, the 1500 files and the two dot entries. The comparison as a set then finds a name that
    // is missing.
    std::multiset<std::string> listed;
    DIR* directory = ::opendir((root + "/5/d").c_str());
    ASSERT_TRUE(directory);
    while (const dirent* item = ::readdir(directory)) listed.insert(item->d_name);
    ::closedir(directory);
    EXPECT_EQ(listed.size(), expected.size()) << "every entry once";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), std::set<std::string>(listed.begin(), listed.end()).begin()));
    std::set<std::string> top;
    for (const auto& item : std::filesystem::directory_iterator(root)) top.insert(item.path().filename());
    // directory_iterator leaves out "." and "..", so the task folders are what remains.
    EXPECT_EQ(top, (std::set<std::string>{"5", "6"}));
    struct stat info {};
    errno = 0;
    EXPECT_NE(::stat((root + "/5/d/missing").c_str(), &info), 0);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(::stat((root + "/6/x").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 2);
    ASSERT_EQ(::stat((root + "/5/d/entry-with-a-rather-long-name-1499").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the last entry of a task is its own, not the next task's folder";

    stream.abortReads(5);
    EXPECT_EQ(stream.taskUriList(5), "") << "an aborted task is hidden";
    // The URI list forgets an aborted task at once, but the kernel may go on answering a path it
    // looked up before until its cached entry expires, hence the wait.
    EXPECT_TRUE(orvo_test::waitFor([&] { return ::access((root + "/5/d").c_str(), F_OK) != 0; }, 5s));
    EXPECT_EQ(orvo_test::readFile(root + "/6/x"), "aa") << "the other task reads on";
    stream.removeTask(5);
    EXPECT_EQ(orvo_test::readFile(root + "/6/x"), "aa") << "and still after the first is removed";
    EXPECT_EQ(listOneAtATime(root + "/6"), (std::vector<std::string>{".", "..", "x", "a b%\xc3\xa9~+"}));
    stream.removeTask(6);
    // Checked without waiting, unlike the abort above: removeTask has to make the kernel drop its
    // cached entry before it returns.
    EXPECT_NE(::access((root + "/6").c_str(), F_OK), 0) << "a removed task's folder is gone at once";
    EXPECT_EQ(stream.taskUriList(6), "");
    // The id comes back with other contents, and the read below must reach the new task's file,
    // not anything remembered of the old one.
    ASSERT_TRUE(stream.addTask(6, {descriptorEntry("y", 0x20, 3)}, reader)) << "the id is free again";
    EXPECT_EQ(orvo_test::readFile(root + "/6/y"), "aaa");
}

// The client runs in the user's locale (the GUI toolkit sets it), and in a
// single-byte one the bytes of a UTF-8 name may count as letters there; the
// uri list encodes them all the same.
TEST_F(ClipboardFileStreamTest, UriListEncodesEveryByteBeyondAsciiInAnyLocale) {
    const orvo_test::TempDir locales("orvo-clip-locale-");
    const std::string name = "de_DE.ISO-8859-1";
    const auto built =
        orvo_test::runProcess({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", (locales / name).string()});
    if (built.exitCode != 0) GTEST_SKIP() << "no localedef for a single-byte locale";
    // Has to be set before setlocale, which looks in this directory for the locale just built.
    const orvo_test::ScopedEnvironment path("LOCPATH", locales.path().string());
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_TRUE(std::setlocale(LC_CTYPE, name.c_str()));
    // 0xE9 is an accented e in ISO-8859-1. If the C library did not count it as a letter in this
    // locale, the test would pass without having tried the case it is about.
    const bool latin = std::isalnum(0xE9) != 0;
    auto reader = [](uint32_t, uint64_t, uint32_t length, CliprdrStream::ReadCompletion done) {
        done(true, std::string(length, 'x'));
    };
    CliprdrStream stream({});
    const bool added = stream.addTask(3, {descriptorEntry("\xc3\xa9t\xc3\xa9", 0x20, 1)}, reader);
    const std::string uris = stream.taskUriList(3);
    // The locale is put back before the assertions, since a failed one returns and would leave the
    // later tests running in this locale.
    std::setlocale(LC_CTYPE, previous.c_str());
    ASSERT_TRUE(latin) << "the locale takes the byte for a letter";
    ASSERT_TRUE(added);
    EXPECT_EQ(uris, "file://" + stream.mountPath() + "/3/%C3%A9t%C3%A9\r\n");
}

// Run as a child process by StaleMountIsRecovered: mounts, reports the
// mount path on a file, then waits to be killed.
TEST_F(ClipboardFileStreamTest, ChildMountsAndWaits) {
    const char* report = std::getenv("ORVO_CLIPBOARD_MOUNT_REPORT");
    if (!report) GTEST_SKIP() << "only as the child of StaleMountIsRecovered";
    auto reader = [](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) { done(true, "x"); };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(1, {descriptorEntry("f", 0x20, 1)}, reader));
    // Written after addTask has succeeded, so a report with text in it means that the mount
    // exists. The temporary stream is closed at the end of the statement, which puts the path on
    // disk before the wait begins.
    std::ofstream(report) << stream.mountPath();
    // The condition never holds, so this is a plain wait of up to 60 seconds. It bounds the
    // child's life should the parent fail before killing it.
    orvo_test::waitFor([] { return false; }, 60s);
}

TEST_F(ClipboardFileStreamTest, StaleMountIsRecovered) {
    const auto report = out("mount-path");
    orvo_test::ProcessOptions options;
    options.environment["ORVO_CLIPBOARD_MOUNT_REPORT"] = report.string();
    // The child mounts below the parent's runtime directory, which is where the parent's recovery
    // will look.
    options.environment["XDG_RUNTIME_DIR"] = runtime_().path().string();
    // The test program starts itself again, filtered down to the one test that mounts and waits.
    orvo_test::BackgroundProcess child(
        {"/proc/self/exe", "--gtest_filter=ClipboardFileStreamTest.ChildMountsAndWaits"}, options);
    std::string mountPath;
    ASSERT_TRUE(orvo_test::waitFor([&] {
        mountPath = orvo_test::readFile(report);
        return !mountPath.empty();
    }, 20s));
    ASSERT_TRUE(orvo_test::waitFor([&] { return mountedAt(mountPath); }));
    // SIGKILL gives the child no chance to run its destructors, so both the mount and its owner
    // file stay behind.
    child.stop(SIGKILL);
    EXPECT_TRUE(mountedAt(mountPath)) << "a killed owner leaves its mount behind";

    // The unmount takes a moment, and signals keep interrupting the wait
    // for it: the recovery waits on and reports nothing as failed.
    const auto slowUnmount = out("slow-unmount");
    // Stands in for the unmount program: it sleeps for 0.2 seconds, then becomes the real
    // fusermount3 with the same arguments.
    std::ofstream(slowUnmount) << "#!/bin/sh\nsleep 0.2\nexec /usr/bin/fusermount3 \"$@\"\n";
    ::chmod(slowUnmount.c_str(), 0755);
    struct sigaction interrupting {}, previous{};
    interrupting.sa_handler = [](int) {};
    ::sigemptyset(&interrupting.sa_mask);
    // Must be in place before the thread below starts, because the default action of SIGUSR1 would
    // end the process. Without SA_RESTART, a blocking wait returns with EINTR instead of carrying
    // on unseen.
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);  // no SA_RESTART
    std::atomic<bool> recovering{true};
    // The signals go to this very thread, the one that runs the recovery. Sent to the process as a
    // whole, they could be handled on another thread and interrupt nothing.
    const pthread_t self = ::pthread_self();
    std::thread interrupter([&] {
        while (recovering) {
            ::pthread_kill(self, SIGUSR1);
            // One signal every 5 ms makes about 40 during the 0.2 seconds that the unmount sleeps.
            std::this_thread::sleep_for(5ms);
        }
    });
    orvo_test::StderrCapture log;
    setUnmountProgram(slowUnmount.string());
    recoverStaleMounts();
    setUnmountProgram(kDefaultUnmountProgram);
    recovering = false;
    // Joined before the old handler comes back; a signal sent after that would meet the default
    // action.
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(log.finish().find("clipboard_file_recovery result=failed"), std::string::npos);
    EXPECT_FALSE(mountedAt(mountPath));
    EXPECT_NE(::access(mountPath.c_str(), F_OK), 0);
    EXPECT_NE(::access((mountPath + ".owner").c_str(), F_OK), 0);
}

// The start time is the 22nd field of /proc/<pid>/stat, counted after the
// command name, which may itself hold spaces and parentheses.
TEST(ClipboardMountTest, ProcessStartTimeIsTheStartFieldOfTheStatLine) {
    // A second, independent way to the same value: it splits what follows the last ')' and puts
    // two placeholders in front for the id and the name, so that fields[21] is the 22nd field.
    const auto startField = [](const std::string& statPath) {
        const std::string line = orvo_test::readFile(statPath);
        std::istringstream words(line.substr(line.rfind(')') + 1));
        std::vector<std::string> fields{"pid", "comm"};
        for (std::string word; words >> word;) fields.push_back(word);
        return fields.size() > 21 ? fields[21] : std::string();
    };
    const std::string own = processStartTime(::getpid());
    EXPECT_EQ(own, startField("/proc/self/stat"));
    // The agreement above would also hold if both sides had picked a field that happens to be
    // zero, so that is ruled out here.
    EXPECT_NE(own, "0");

    std::promise<long> tid;
    std::promise<void> done;
    std::thread named([&] {
        ::pthread_setname_np(::pthread_self(), "a) b c d e");
        // Sent after the thread has been renamed, so the stat line read below already shows the
        // awkward name. Parsing from the first ')' would count "b", "c", "d" and "e)" as four
        // extra fields.
        tid.set_value(::syscall(SYS_gettid));
        // Keeps the thread alive while its entry in /proc is read; the entry is gone once the
        // thread ends.
        done.get_future().wait();
    });
    const long threadId = tid.get_future().get();
    EXPECT_EQ(processStartTime(threadId), startField("/proc/" + std::to_string(threadId) + "/stat"));
    EXPECT_NE(processStartTime(threadId), "0");
    done.set_value();
    named.join();
    // 0x3fffffff is above the highest process id Linux hands out, so no such process can exist,
    // and the answer is an empty string.
    EXPECT_EQ(processStartTime(0x3fffffff), "");
}

TEST_F(ClipboardFileStreamTest, LiveOwnersAndForeignFilesAreLeftAlone) {
    auto reader = [](uint32_t, uint64_t, uint32_t, CliprdrStream::ReadCompletion done) { done(true, "x"); };
    CliprdrStream stream({});
    ASSERT_TRUE(stream.addTask(1, {descriptorEntry("f", 0x20, 1)}, reader));
    const std::string base = runtime_().path().string();
    // From an earlier boot, with no mount: removed quietly.
    const std::string oldDir = base + "/orvo-clipboard-AAAAAA";
    ::mkdir(oldDir.c_str(), 0700);
    const std::string oldOwner = oldDir + ".owner";
    // An owner file holds four words: process id, start time, boot and the mount's fsname, which
    // is made from the id, the start time and the directory. A boot other than the present one
    // marks the owner as gone, whatever process has id 123 now.
    std::ofstream(oldOwner) << "123 456 other-boot " << mountFsname(123, "456", oldDir) << "\n";
    ::chmod(oldOwner.c_str(), 0600);
    // Same, but with a fifth word: left alone.
    const std::string oddOwner = base + "/orvo-clipboard-BBBBBB.owner";
    std::ofstream(oddOwner) << "123 456 other-boot " << mountFsname(123, "456", base + "/orvo-clipboard-BBBBBB")
                            << " extra\n";
    ::chmod(oddOwner.c_str(), 0600);
    // Same, but naming no process: left alone.
    const std::string noProcessOwner = base + "/orvo-clipboard-EEEEEE.owner";
    // The id 0 appears in the fsname as well, so the words agree with one another and the id
    // itself is what keeps the file from being taken.
    std::ofstream(noProcessOwner) << "0 456 other-boot " << mountFsname(0, "456", base + "/orvo-clipboard-EEEEEE")
                                  << "\n";
    ::chmod(noProcessOwner.c_str(), 0600);
    // Nothing is mounted where the old owner was: nothing is unmounted.
    const auto unmounted = out("unmounted");
    const auto unmount = out("unmount");
    std::ofstream(unmount) << "#!/bin/sh\ntouch '" << unmounted.string() << "'\n";
    ::chmod(unmount.c_str(), 0755);
    setUnmountProgram(unmount.string());
    recoverStaleMounts();
    setUnmountProgram(kDefaultUnmountProgram);
    EXPECT_NE(::access(oldOwner.c_str(), F_OK), 0);
    EXPECT_NE(::access(oldDir.c_str(), F_OK), 0);
    EXPECT_FALSE(std::filesystem::exists(unmounted));
    EXPECT_EQ(::access(oddOwner.c_str(), F_OK), 0);
    EXPECT_EQ(::access(noProcessOwner.c_str(), F_OK), 0);
    // The recovery walked the same directory in which this stream's mount lives, and had to pass
    // over it because its owner is running.
    EXPECT_TRUE(mountedAt(stream.mountPath())) << "this process's own mount is alive";

    // Any access for the group or for others makes the directory unsafe.
    for (const mode_t mode : {0755, 0750, 0710, 0705, 0701}) {
        ::chmod(runtime_().path().c_str(), mode);
        EXPECT_EQ(mountBaseDirectory(), "") << "a runtime directory of mode " << std::oct << mode;
    }
    ::chmod(runtime_().path().c_str(), 0700);
    EXPECT_EQ(mountBaseDirectory(), base);
    const orvo_test::ScopedEnvironment emptyRuntime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(mountBaseDirectory(), "/tmp");
}

// With standard input closed, an owner file opens on descriptor 0.
TEST_F(ClipboardFileStreamTest, OwnerFileOnDescriptorZeroIsRecovered) {
    // The directory and its owner file are made by hand, with no mount, as an owner from an
    // earlier boot would leave them.
    const std::string dir = runtime_().path().string() + "/orvo-clipboard-FFFFFF";
    ::mkdir(dir.c_str(), 0700);
    const std::string owner = dir + ".owner";
    std::ofstream(owner) << "123 456 other-boot " << mountFsname(123, "456", dir) << "\n";
    ::chmod(owner.c_str(), 0600);
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    // With 0 free, the first file the recovery opens gets that number. Code that took 0 to mean
    // "nothing open" would fail to read the owner file, or to close it.
    recoverStaleMounts();
    // Looked up before standard input is put back, after which descriptor 0 would be open in
    // either case.
    const bool inputLeftOpen = ::fcntl(0, F_GETFD) != -1;
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_FALSE(inputLeftOpen);
    EXPECT_NE(::access(owner.c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.c_str(), F_OK), 0);
}

// An owner file is read up to 1024 bytes, its last byte too; a larger one is not taken.
TEST_F(ClipboardFileStreamTest, OwnerFilesOfUpTo1024BytesAreRecovered) {
    const std::string base = runtime_().path().string();
    // The two sizes lie on either side of the limit. Apart from the directory's name, the padding
    // is the sole difference between the files.
    for (const auto& [size, recovered] : std::vector<std::pair<size_t, bool>>{{1024, true}, {1025, false}}) {
        SCOPED_TRACE(size);
        const std::string dir = base + "/orvo-clipboard-" + (recovered ? "CCCCCC" : "DDDDDD");
        ::mkdir(dir.c_str(), 0700);
        const std::string owner = dir + ".owner";
        // Blanks between the words, so the last one ends at the last byte.
        const std::string fsname = mountFsname(123, "456", dir);
        std::string text = "123 456 other-boot";
        // The padding makes the total come out exactly: the text grows to size minus the length of
        // the fsname, and the fsname fills the rest. No newline follows, so a reader that dropped
        // the last byte would see a wrong fsname and leave the file alone.
        text.resize(size - fsname.size(), ' ');
        text += fsname;
        std::ofstream(owner) << text;
        ::chmod(owner.c_str(), 0600);
        recoverStaleMounts();
        // The owner file and its directory share one fate: both are removed at 1024 bytes, and
        // both stay at 1025.
        EXPECT_EQ(::access(owner.c_str(), F_OK) != 0, recovered);
        EXPECT_EQ(::access(dir.c_str(), F_OK) != 0, recovered);
    }
}

}  // namespace
}  // namespace client_core::clipboard
