// The machine files, the reporting directories and the machine storage
// service on its socket, as root, in temporary folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/local_service.h"
#include "platform/process_self.h"
#include "server_core/foundation/environment/machine_files_linux.h"
#include "server_core/foundation/environment/machine_storage_runtime_linux.h"
#include "tests/support/child_process.h"
#include "tests/support/kept_input.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using shared::service_control::StorageRequest;

// Uses lstat, so a link reports its own mode, not its target's. The mask keeps the sticky bit,
// which lets 01777 be told from 0777. A failed lstat gives 0xffffffff, equal to no real mode;
// callers that mask with 0777 then see 0777, which none of them expects.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xffffffffu;
}

// Skips unless the effective user is root. GTEST_SKIP returns only from this SetUp, so a derived
// SetUp has to look at IsSkipped() before it goes on.
class RootFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
    }
    orvo_test::TempDir root_;
};

using MachineFilesTest = RootFixture;

TEST_F(MachineFilesTest, FilesAndFoldersGetTheirModes) {
    const fs::path data = root_.path() / "lib" / "Hollin" / "orvo";
    root_.writeFile("lib/Hollin/orvo/global_config.ini", "");
    root_.writeFile("lib/Hollin/orvo/user_info.ini", "");
    // Both files start with modes set by hand: global_config.ini has to be widened from 0600 to
    // 0644, while user_info.ini at 0640 has to come out at 0640.
    chmod((data / "global_config.ini").c_str(), 0600);
    chmod((data / "user_info.ini").c_str(), 0640);
    ASSERT_TRUE(prepareMachineFiles(data));
    EXPECT_EQ(modeOf(data.parent_path()), 0755u);
    EXPECT_EQ(modeOf(data), 0755u);
    // Only two of these names exist beforehand, so the call has to create the others as well as
    // set their modes.
    const std::pair<const char*, unsigned> expected[] = {
        {"config.ini", 0600},       {"remote_assist_code.ini", 0600}, {"user_info.ini", 0640},
        {"global_config.ini", 0644}, {"proxy_config.ini", 0600},      {"user_setting.ini", 0644},
        {"file_transfer.ini", 0644}, {"cache", 0700},                 {"ftp_metadata", 01777},
    };
    for (const auto& [name, mode] : expected) EXPECT_EQ(modeOf(data / name), mode) << name;

    fs::remove(data / "config.ini");
    // The link's target is outside the data directory; the name has to be removed first because a
    // link cannot be created over an existing file.
    fs::create_symlink("/etc/hostname", data / "config.ini");
    EXPECT_FALSE(prepareMachineFiles(data)) << "a link in place of a file";
    fs::remove(data / "config.ini");
    root_.writeFile("lib/Hollin/orvo/config.ini", "");
    // The link count of config.ini becomes 2. Once the second name is removed it is 1 again and
    // the same file is accepted, which pins the refusal on the count.
    fs::create_hard_link(data / "config.ini", root_.path() / "second");
    EXPECT_FALSE(prepareMachineFiles(data)) << "two hard links";
    fs::remove(root_.path() / "second");
    ASSERT_TRUE(prepareMachineFiles(data));

    for (const char* folder : {"cache", "ftp_metadata"}) {
        // The real folder is moved and linked to, not replaced by some other one, so the link is
        // the only thing wrong. Removing the link leaves its target alone, and renaming the folder
        // back must make the call succeed again.
        fs::rename(data / folder, root_.path() / "moved");
        fs::create_directory_symlink(root_.path() / "moved", data / folder);
        EXPECT_FALSE(prepareMachineFiles(data)) << "a link in place of " << folder;
        fs::remove(data / folder);
        fs::rename(root_.path() / "moved", data / folder);
        EXPECT_TRUE(prepareMachineFiles(data)) << folder;
    }
}

// Each refusal of a secure directory: a step up or in place, a folder
// another user owns on the way, and the root itself.
TEST_F(MachineFilesTest, SecureDirectoryRefusesDotStepsForeignOwnersAndTheRoot) {
    const fs::path foreign = root_.path() / "foreign";
    fs::create_directory(foreign);
    // Root could create a folder in here whatever its owner, so a refusal can only come from a
    // check of the owner, not from file permissions.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    // Joining paths with "/" does not normalise them, so the ".." and "." steps reach
    // openSecureDirectory as written.
    const std::pair<std::string, fs::path> refused[] = {
        {"step up", root_.path() / "a" / ".." / "b"},
        {"step in place", root_.path() / "." / "c"},
        {"foreign owner", foreign / "inner"},
        {"root", "/"},
    };
    for (const auto& [name, path] : refused) {
        const int fd = openSecureDirectory(path, 0700);
        EXPECT_EQ(fd, -1) << name;
        if (fd >= 0) close(fd);
    }
    // The refusal has to come before anything is created below the foreign folder.
    EXPECT_FALSE(fs::exists(foreign / "inner"));
    // Neither "a" nor "b" exists at this point: the walk creates what is lacking, and the last
    // folder gets the requested 0750.
    const int fd = openSecureDirectory(root_.path() / "a" / "b", 0750);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_EQ(modeOf(root_.path() / "a" / "b"), 0750u);
}

// A service started with its standard input closed: the walk may start on
// descriptor 0.
TEST_F(MachineFilesTest, SecureDirectoryOpensWithStandardInputClosed) {
    {
        // Puts descriptor 0 back at the end of this block, so the check after the block runs with
        // standard input in place.
        const orvo_test::KeptInput input;
        ASSERT_TRUE(input.ok());
        // An open takes the lowest free number, so the next one gets 0. Code that treats 0 as "no
        // descriptor" would fail or leak here.
        close(0);
        // The folder may come back on descriptor 0 itself: it is closed
        // before descriptor 0 is put back.
        const int fd = openSecureDirectory(root_.path() / "a" / "b", 0750);
        // 0 is a valid result; only a negative number means failure.
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(modeOf(root_.path() / "a" / "b"), 0750u);
}

TEST_F(MachineFilesTest, ReportingFilesMoveToTheirSide) {
    const fs::path install = root_.path() / "opt";
    const fs::path sensor = install / "config" / "sensor";
    // Two names differ from the pattern on purpose: "other.txt" altogether, and the last by one
    // digit, seven where the dated names have eight. Both have to stay where they are.
    for (const char* name : {"sensor_config.ini", "client_reported_20260101.ini", "server_reported_20260101.ini",
                             "other.txt", "client_reported_2026010.ini"}) {
        root_.writeFile(std::string("opt/config/sensor/") + name, name);
    }
    ASSERT_TRUE(prepareReportingFiles(install));
    EXPECT_EQ(modeOf(sensor / "client" / "sensor_config.ini"), 0666u);
    EXPECT_EQ(modeOf(sensor / "client" / "client_reported_20260101.ini"), 0666u);
    EXPECT_EQ(modeOf(sensor / "server" / "server_reported_20260101.ini"), 0600u);
    EXPECT_TRUE(fs::exists(sensor / "other.txt"));
    EXPECT_TRUE(fs::exists(sensor / "client_reported_2026010.ini")) << "seven digits stay";
    EXPECT_FALSE(fs::exists(sensor / "sensor_config.ini"));
    EXPECT_EQ(modeOf(sensor / "client"), 0777u);
    EXPECT_EQ(modeOf(sensor / "server"), 0700u);
    char acl[64];
    // The attribute is a 4-byte header followed by 8 bytes per entry, so 28 = 4 + 3 * 8: the three
    // basic entries for owner, group and others. A default list is what new files in the folder
    // start from. The filesystem of the temporary folder has to support such lists, or the call
    // returns -1.
    EXPECT_EQ(getxattr((sensor / "server").c_str(), "system.posix_acl_default", acl, sizeof acl), 28);

    // The first run left a sensor_config.ini in client/, so moving this one would overwrite it.
    // The call has to report failure instead.
    root_.writeFile("opt/config/sensor/sensor_config.ini", "different");
    EXPECT_FALSE(prepareReportingFiles(install)) << "the client side already has that name";
}

// A reporting name that is a link is never followed: the move fails and
// neither the link nor what it names is touched.
TEST_F(MachineFilesTest, AReportingFileThatIsALinkIsRefused) {
    const fs::path install = root_.path() / "opt";
    const fs::path sensor = install / "config" / "sensor";
    const fs::path elsewhere = root_.writeFile("elsewhere.ini", "not a report");
    fs::create_directories(sensor);
    fs::create_symlink(elsewhere, sensor / "client_reported_20260101.ini");
    EXPECT_FALSE(prepareReportingFiles(install));
    EXPECT_TRUE(fs::is_symlink(sensor / "client_reported_20260101.ini"));
    // fs::exists follows links and elsewhere.ini does exist, so a link moved into client/ would be
    // noticed here.
    EXPECT_FALSE(fs::exists(sensor / "client" / "client_reported_20260101.ini"));
    EXPECT_EQ(orvo_test::readFile(elsewhere), "not a report");
}

// Each kind seals under its own context; a kind the table lacks has none.
TEST(StorageContextTest, EachKnownKindHasItsContextAndOthersNone) {
    using namespace std::string_literals;
    // The s suffix keeps the byte after the embedded NUL: "user_info.ini\0ctx"s is 13 + 1 + 3 = 17
    // characters, where a plain literal would end at 13. Kinds 2 and 3 put a file name and a NUL
    // before the request's name; kind 6 uses the name alone.
    const std::pair<uint8_t, std::optional<std::string>> cases[] = {
        {2, "user_info.ini\0ctx"s}, {3, "remote_assist_code.ini\0ctx"s}, {6, "ctx"s},
        {0, std::nullopt},           {4, std::nullopt},                  {7, std::nullopt},
    };
    for (const auto& [kind, expected] : cases) {
        StorageRequest request;
        request.scope = kind;
        request.name = "ctx";
        EXPECT_EQ(storageContext(request), expected) << int(kind);
    }
}

// Runs the service inside the test process, on temporary paths. The process itself asks through
// requestStorage, while other peers are child processes started by ask(). The runtime is one per
// process, so a test that wants other locations stops it before starting it again.
class StorageServiceTest : public RootFixture {
protected:
    void SetUp() override {
        RootFixture::SetUp();
        // The base class may have skipped the test, but its return does not end this function;
        // without this line the service would be started without root.
        if (IsSkipped()) return;
        for (const char* dir : {"run", "bin"}) fs::create_directories(root_.path() / dir);
        // The desktop user's processes have to pass through these folders to reach the socket and
        // the programs, whatever the umask. "run" must also not be writable by group or others,
        // because the service refuses to start in such a folder.
        chmod(root_.path().c_str(), 0755);
        chmod((root_.path() / "run").c_str(), 0755);
        chmod((root_.path() / "bin").c_str(), 0755);
        locations_.socketPath = root_.path() / "run" / "storage.sock";
        locations_.machineDataDirectory = root_.path() / "lib" / "orvo";
        locations_.installDirectory = root_.path() / "install";
        locations_.executableDirectory = root_.path() / "bin";
        const fs::path standin = platform::executableDirectory() / "orvo_storage_client_standin";
        for (const char* name : {"orvo", "orvo_healthd", "Upgrade"}) {
            fs::copy_file(standin, root_.path() / "bin" / name);
            chmod((root_.path() / "bin" / name).c_str(), 0755);
        }
        const auto uid = orvo_test::ensureTestUser();
        ASSERT_TRUE(uid);
        desktopUid_ = *uid;
        // Captures the uid by value, so the function does not depend on this SetUp's locals when
        // the service calls it later.
        locations_.desktopUser = [uid = *uid] { return std::optional<uid_t>(uid); };
        std::error_code error;
        ASSERT_TRUE(startMachineStorageRuntime(locations_, error)) << error.message();
        // Points requestStorage in this process at the temporary socket instead of the installed
        // one.
        shared::business_state::setMachineStorageSocketPath(locations_.socketPath);
    }
    // Also runs after a skipped or failed SetUp and after tests that stopped the service
    // themselves, so stopping must be harmless when nothing runs.
    void TearDown() override { stopMachineStorageRuntime(); }
    // Starts the service again with a desktop user it finds only once
    // `desktopUserKnown_` is set, as when logind answers late.
    void restartWithTheDesktopUserFoundLater() {
        // A start while the service runs changes nothing, so the new desktopUser would be ignored
        // without this stop.
        stopMachineStorageRuntime();
        MachineStorageLocations late = locations_;
        // The flag is shared with the function, so it lives as long as the service may call it. It
        // is atomic because the worker reads it while the test's thread sets it.
        late.desktopUser = [known = desktopUserKnown_, uid = desktopUid_] {
            return known->load() ? std::optional<uid_t>(uid) : std::optional<uid_t>();
        };
        std::error_code error;
        ASSERT_TRUE(startMachineStorageRuntime(late, error)) << error.message();
    }

    // Operation 4 seals and 5 opens. The kind goes into `scope` and the context into `name`.
    static StorageRequest request(uint8_t operation, uint8_t kind, std::string data, std::string context) {
        StorageRequest result;
        result.operation = operation;
        result.scope = kind;
        result.data = std::move(data);
        result.name = std::move(context);
        return result;
    }
    // Sealed bytes may contain NULs, which an argument cannot carry, so they travel as hex: "pw"
    // becomes "7077". Iterating as unsigned char matters: a negative char would be widened to
    // ffffff80 and cut to "ff" instead of "80".
    static std::string hex(const std::string& bytes) {
        std::string text;
        char digits[3];
        for (unsigned char c : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", c);
            text += digits;
        }
        return text;
    }
    // The stand-in client as `name` in the executable directory (or `path`).
    orvo_test::ProcessResult ask(const fs::path& program, std::optional<uid_t> user, int operation, int kind,
                                 const std::string& data, const std::string& context) {
        std::vector<std::string> argv;
        // With a user, setpriv switches uid and gid and drops root's extra groups before it runs
        // the program, so no group membership of root's helps the client. Without one, the program
        // runs as the test does, as root.
        if (user) argv = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups"};
        for (const std::string& part : {program.string(), locations_.socketPath.string(), std::to_string(operation),
                                        std::to_string(kind), hex(data), context}) {
            argv.push_back(part);
        }
        return orvo_test::runProcess(argv);
    }

    // Sends the bytes, ends the sending direction and reads until closed.
    std::string rawExchange(const std::string& bytes) const {
        // An empty result may mean a failed connect or send as well as a refusal. Tests that
        // expect "" therefore also send a good frame and expect an answer.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array; the zeroed address supplies the end byte.
        std::strncpy(address.sun_path, locations_.socketPath.c_str(), sizeof address.sun_path - 1);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
            // Ends only the sending direction: the service sees the end of the request, and the
            // reply can still be read.
            shutdown(fd, SHUT_WR);
            char buffer[4096];
            ssize_t got;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(got));
        }
        close(fd);
        return reply;
    }

    // The locations of the service SetUp starts. Tests change copies, so that this keeps naming
    // the paths they check.
    MachineStorageLocations locations_;
    uid_t desktopUid_ = 0;
    std::shared_ptr<std::atomic<bool>> desktopUserKnown_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(StorageServiceTest, ServerItselfSealsAndOpensPerKind) {
    const auto sealed = shared::business_state::requestStorage(request(4, 2, "token", "user_id"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(shared::business_state::requestStorage(request(5, 2, *sealed, "user_id")), "token");
    // The kind is part of the context a value is sealed under, so the same bytes asked for as kind
    // 3 do not open.
    EXPECT_FALSE(shared::business_state::requestStorage(request(5, 3, *sealed, "user_id"))) << "another kind";
    EXPECT_FALSE(shared::business_state::requestStorage(request(5, 2, *sealed, "other"))) << "another context";
    EXPECT_EQ(modeOf(locations_.machineDataDirectory / "machine.key"), 0600u);

    // Bytes the client would never send: a kind-6 request with another
    // context, and a frame whose length field disagrees.
    StorageRequest wrong = request(4, 6, "pw", "other");
    auto payload = shared::service_control::encodeStorageRequest(request(4, 6, "pw", "proxy_config.ini/password"));
    ASSERT_TRUE(payload);
    std::string badContext = *payload;
    const auto at = badContext.find("proxy_config.ini/password");
    // The replacement has the same 25 characters, so the payload's lengths still fit and only the
    // context is wrong.
    badContext.replace(at, 25, "proxy_config.ini/passwore");
    // The second frame is valid up to its end and then has one byte more than its length field
    // says.
    for (const std::string& frame : {shared::service_control::encodeStorageFrame(badContext),
                                     shared::service_control::encodeStorageFrame(*payload) + "x"}) {
        EXPECT_EQ(rawExchange(frame), "") << "closed unanswered";
    }
    (void)wrong;
    // The same path answers a well-formed request, so the silence above is a refusal.
    EXPECT_FALSE(rawExchange(shared::service_control::encodeStorageFrame(*payload)).empty());
}

// A request that comes with a descriptor attached is dropped unanswered;
// the same bytes alone are answered.
TEST_F(StorageServiceTest, ARequestCarryingADescriptorIsDropped) {
    const auto payload = shared::service_control::encodeStorageRequest(request(4, 2, "token", "user_id"));
    ASSERT_TRUE(payload);
    const std::string frame = shared::service_control::encodeStorageFrame(*payload);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, locations_.socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // sendmsg only reads from the buffer; the cast is there because iovec has no const form.
    iovec data{const_cast<char*>(frame.data()), frame.size()};
    // The buffer is read through cmsghdr pointers, so it needs that type's alignment. CMSG_SPACE
    // counts the trailing padding, whereas cmsg_len below takes CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // Which descriptor is sent does not matter, but it has to be open, or sendmsg itself fails and
    // the service sees nothing.
    const int passed = STDIN_FILENO;
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    ASSERT_EQ(sendmsg(fd, &message, MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    shutdown(fd, SHUT_WR);
    char buffer[256];
    // 0 is an orderly close without a single reply byte; an error would give -1 and fail the check
    // too.
    EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 0) << "closed unanswered";
    close(fd);
    EXPECT_FALSE(rawExchange(frame).empty());
}

TEST_F(StorageServiceTest, PeersMayAskOnlyWhatTheirTableAllows) {
    const std::optional<uid_t> uid = desktopUid_;
    const fs::path bin = locations_.executableDirectory;
    const auto proxy = shared::business_state::requestStorage(request(4, 6, "pw", "proxy_config.ini/password"));
    ASSERT_TRUE(proxy);

    // The client prints what it opened as hex, hence the comparison with hex("pw").
    EXPECT_EQ(ask(bin / "orvo", *uid, 5, 6, *proxy, "proxy_config.ini/password").out, hex("pw"));
    EXPECT_EQ(ask(bin / "orvo", *uid, 4, 6, "pw", "proxy_config.ini/password").exitCode, 3) << "orvo may not seal";
    const auto userValue = shared::business_state::requestStorage(request(4, 2, "secret", "token"));
    ASSERT_TRUE(userValue);
    EXPECT_EQ(ask(bin / "orvo", *uid, 5, 2, *userValue, "token").exitCode, 3) << "user_info.ini not readable";
    // orvo gets a kind-2 value only while user_info.ini is readable to it. The new mode counts for
    // the very next request, without a restart of the service.
    chmod((locations_.machineDataDirectory / "user_info.ini").c_str(), 0644);
    EXPECT_EQ(ask(bin / "orvo", *uid, 5, 2, *userValue, "token").out, hex("secret"));

    EXPECT_EQ(ask(bin / "orvo_healthd", std::nullopt, 4, 2, "x", "token").exitCode, 0);
    EXPECT_EQ(ask(bin / "orvo_healthd", std::nullopt, 5, 6, *proxy, "proxy_config.ini/password").exitCode, 3);
    // Byte for byte the program that was accepted as orvo_healthd, and also run as root, but
    // outside the service's executable directory. Being root is not enough.
    const fs::path stranger = platform::executableDirectory() / "orvo_storage_client_standin";
    EXPECT_EQ(ask(stranger, std::nullopt, 4, 2, "x", "token").exitCode, 3) << "an unknown binary";
}

// The desktop user is not known at start (logind not answering yet): no
// client of that user can reach the socket, so the service has to look the
// user up again by itself and then open the socket to them.
TEST_F(StorageServiceTest, ADesktopUserFoundLaterGetsTheSocket) {
    // An ASSERT inside the helper returns only from the helper; this macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(restartWithTheDesktopUserFoundLater());
    ASSERT_EQ(modeOf(locations_.socketPath) & 0777, 0600u);
    // Sealed by this process, which as root can use the socket while it is still 0600.
    const auto proxy = shared::business_state::requestStorage(request(4, 6, "pw", "proxy_config.ini/password"));
    ASSERT_TRUE(proxy);

    desktopUserKnown_->store(true);
    // No request is sent while waiting, so the change can only come from the service looking again
    // on its own.
    EXPECT_TRUE(orvo_test::waitFor([&] { return (modeOf(locations_.socketPath) & 0777) == 0660u; },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(ask(locations_.executableDirectory / "orvo", desktopUid_, 5, 6, *proxy, "proxy_config.ini/password").out,
              hex("pw"));
}

// The service may run with its standard input closed: the proxy settings
// file it opens to hand to the desktop user's group then gets descriptor 0,
// which it closes again like any other.
TEST_F(StorageServiceTest, OpeningTheSettingsToTheDesktopUserLeavesNoDescriptorOpen) {
    ASSERT_NO_FATAL_FAILURE(restartWithTheDesktopUserFoundLater());
    const fs::path proxy = locations_.machineDataDirectory / "proxy_config.ini";
    ASSERT_EQ(modeOf(proxy) & 0777, 0600u);

    // Keeps the input on a number of at least 10, so the low numbers stay as they would be in a
    // service started without it.
    const int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 10);
    ::close(0);
    // Set only after descriptor 0 is closed; the other way round, the grant could open the file
    // while 0 was still taken.
    desktopUserKnown_->store(true);
    const bool granted =
        orvo_test::waitFor([&] { return (modeOf(proxy) & 0777) == 0640u; }, std::chrono::seconds(10));
    // Stopping joins the service's thread, which has finished the grant.
    stopMachineStorageRuntime();
    // Has to be read before the input is restored, because afterwards 0 is open in any case. The
    // checks wait until after the restore, so no failure leaves the process without its input.
    const bool inputOpen = fcntl(0, F_GETFD) != -1;
    if (savedInput >= 0) {
        dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_TRUE(granted);
    EXPECT_FALSE(inputOpen);
}

// Another local user runs the installed client itself: its uid is not the
// desktop's, so the program check never comes into play; neither the socket
// nor the settings file holding the sealed password is open to it.
TEST_F(StorageServiceTest, OtherUsersGetNothingWhateverProgramTheyRun) {
    const auto outsider = orvo_test::ensureTestUser("orvooutsider");
    ASSERT_TRUE(outsider);
    const gid_t desktopGroup = getpwuid(desktopUid_)->pw_gid;
    const fs::path bin = locations_.executableDirectory;
    const auto proxy = shared::business_state::requestStorage(request(4, 6, "pw", "proxy_config.ini/password"));
    ASSERT_TRUE(proxy);
    // The same request from the desktop user works, so the refusal that follows is down to the
    // uid.
    EXPECT_EQ(ask(bin / "orvo", desktopUid_, 5, 6, *proxy, "proxy_config.ini/password").out, hex("pw"));
    const auto refused = ask(bin / "orvo", *outsider, 5, 6, *proxy, "proxy_config.ini/password");
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.out, "");

    struct stat info {};
    for (const fs::path& path : {locations_.socketPath, locations_.machineDataDirectory / "proxy_config.ini"}) {
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, desktopGroup) << path;
        EXPECT_EQ(info.st_mode & 07, 0u) << path << " is closed to others";
    }
    // The modes differ because connecting to a socket needs write permission, while the settings
    // file only has to be read by the group.
    EXPECT_EQ(modeOf(locations_.socketPath) & 0777, 0660u);
    EXPECT_EQ(modeOf(locations_.machineDataDirectory / "proxy_config.ini"), 0640u);

    // With the socket opened to all, the uid still turns the outsider away.
    ASSERT_EQ(chmod(locations_.socketPath.c_str(), 0666), 0);
    EXPECT_EQ(ask(bin / "orvo", *outsider, 5, 6, *proxy, "proxy_config.ini/password").out, "");
    EXPECT_EQ(ask(bin / "orvo", desktopUid_, 5, 6, *proxy, "proxy_config.ini/password").out, hex("pw"));
}

TEST_F(StorageServiceTest, ALiveServiceKeepsItsSocket) {
    MachineStorageLocations second = locations_;
    stopMachineStorageRuntime();
    EXPECT_FALSE(fs::exists(locations_.socketPath)) << "stop removes its own socket";
    std::error_code error;
    ASSERT_TRUE(startMachineStorageRuntime(locations_, error));
    // Returns true with the first service still running, so a caller cannot tell from the result
    // whether this call started it.
    EXPECT_TRUE(startMachineStorageRuntime(second, error)) << "a second start changes nothing";
}


// Which program may ask what: each known program, as the user it runs as,
// against sealing and opening each kind of value. A program run as the
// wrong user is no known program.
TEST_F(StorageServiceTest, EachProgramMayAskOnlyItsOwnKinds) {
    // Without this, orvo's kind-2 request would be refused because of the file's mode, and the
    // table below would not show what the program itself may ask.
    chmod((locations_.machineDataDirectory / "user_info.ini").c_str(), 0644);
    const std::optional<uid_t> desktop = desktopUid_, root = 0;
    const fs::path bin = locations_.executableDirectory;
    struct Ask {
        int operation, kind;
        std::string context;
    };
    // The order is fixed: `allowed` in each case below refers to these entries by index.
    const Ask asks[] = {{4, 2, "token"}, {5, 2, "token"}, {5, 3, "code"}, {4, 6, "proxy_config.ini/password"},
                        {5, 6, "proxy_config.ini/password"}};
    // Keyed by kind and context without the operation, so sealing and opening of one kind share an
    // entry; the later value replaces the earlier, and either opens to "v".
    std::map<std::pair<int, std::string>, std::string> sealed;
    for (const Ask& a : asks) {
        const auto value = shared::business_state::requestStorage(request(4, a.kind, "v", a.context));
        ASSERT_TRUE(value);
        sealed[{a.kind, a.context}] = *value;
    }
    struct Case {
        const char* program;
        std::optional<uid_t> user;
        std::array<bool, 5> allowed;  // in the order of `asks`
    };
    // The first three rows are the programs as their proper users; the last three swap the users,
    // and then even requests allowed above are refused.
    const Case cases[] = {
        {"orvo", desktop, {false, true, false, false, true}},
        {"orvo_healthd", root, {true, true, false, false, false}},
        {"Upgrade", desktop, {false, false, false, false, true}},
        {"orvo", root, {false, false, false, false, false}},
        {"orvo_healthd", desktop, {false, false, false, false, false}},
        {"Upgrade", root, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < std::size(asks); ++i) {
            const Ask& a = asks[i];
            SCOPED_TRACE(std::string(c.program) + (c.user == root ? " as root" : " as the desktop user") + " asks " +
                         std::to_string(a.operation) + "/" + std::to_string(a.kind));
            // An opening needs bytes that really were sealed under this kind and context,
            // otherwise it would fail for a reason other than the permission.
            const std::string data = a.operation == 5 ? sealed[{a.kind, a.context}] : "v";
            const auto answer = ask(bin / c.program, c.user, a.operation, a.kind, data, a.context);
            EXPECT_EQ(answer.exitCode, c.allowed[i] ? 0 : 3);
            // Only an opening has a known output; for a sealing the exit code is all that is
            // compared.
            if (c.allowed[i] && a.operation == 5) {
                EXPECT_EQ(answer.out, hex("v"));
            }
        }
    }
}

// Whether a descriptor of this process is a socket bound to `path`.
bool holdsSocketAt(const fs::path& path) {
    // The listing includes the descriptor opened for the listing itself. getsockname fails on it,
    // as on any other descriptor that is no socket, and the loop goes on.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_un address{};
        // getsockname overwrites the length, so it is set anew for each descriptor. A connection
        // accepted on the socket reports the same path and would count too.
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX &&
            path == address.sun_path) {
            return true;
        }
    }
    return false;
}

TEST_F(StorageServiceTest, StopClosesTheListeningSocket) {
    // Shows that the search finds the socket while it is open; otherwise the negative result after
    // the stop would prove nothing.
    ASSERT_TRUE(holdsSocketAt(locations_.socketPath));
    stopMachineStorageRuntime();
    EXPECT_FALSE(holdsSocketAt(locations_.socketPath));
    EXPECT_FALSE(fs::exists(locations_.socketPath));
}

// A start finds the socket's place as a previous run left it: a dead
// socket is replaced, anything else there is not taken over, and a run
// folder others may write to is refused.
TEST_F(StorageServiceTest, StartTakesOnlyADeadSocketsPlace) {
    stopMachineStorageRuntime();
    const std::string path = locations_.socketPath.string();
    std::error_code error;

    const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing does not remove the name, so a socket file stays behind with nobody listening, as
    // after a crash.
    close(dead);
    EXPECT_TRUE(startMachineStorageRuntime(locations_, error)) << error.message();
    EXPECT_TRUE(shared::business_state::requestStorage(request(4, 2, "x", "token"))) << "the new socket answers";
    stopMachineStorageRuntime();

    // Creates an empty regular file at the socket's path. The start must fail with EADDRINUSE and
    // not delete it.
    std::ofstream(locations_.socketPath) << "";
    EXPECT_FALSE(startMachineStorageRuntime(locations_, error));
    EXPECT_EQ(error, std::error_code(EADDRINUSE, std::generic_category()));
    EXPECT_TRUE(fs::is_regular_file(locations_.socketPath)) << "left as it was";
    fs::remove(locations_.socketPath);

    // Each mode adds one bit to the accepted 0755: 0775 lets the group write, 0757 lets others
    // write.
    for (const mode_t mode : {0775, 0757}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod((root_.path() / "run").c_str(), mode), 0);
        EXPECT_FALSE(startMachineStorageRuntime(locations_, error));
        EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
    }
    // The starts below would otherwise fail with EACCES before reaching what they test.
    ASSERT_EQ(chmod((root_.path() / "run").c_str(), 0755), 0);

    // No desktop user known yet: the socket is root's alone.
    MachineStorageLocations noDesktop = locations_;
    noDesktop.desktopUser = [] { return std::optional<uid_t>(); };
    EXPECT_TRUE(startMachineStorageRuntime(noDesktop, error)) << error.message();
    EXPECT_EQ(modeOf(locations_.socketPath) & 0777, 0600u);
    const auto proxy = shared::business_state::requestStorage(request(4, 6, "pw", "proxy_config.ini/password"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(ask(locations_.executableDirectory / "orvo", desktopUid_, 5, 6, *proxy, "proxy_config.ini/password").exitCode,
              3);
    stopMachineStorageRuntime();

    // The socket's path fits a socket address with its end byte, and no longer.
    const fs::path run = root_.path() / "run";
    // Takes off the end byte and the slash. With a 108-byte sun_path and a 20-character folder,
    // 108 - 1 - 20 - 1 = 86, and the path is 20 + 1 + 86 = 107 characters plus its end byte.
    const std::size_t longestName = sizeof(sockaddr_un::sun_path) - 1 - run.string().size() - 1;
    MachineStorageLocations tooLong = locations_;
    tooLong.socketPath = run / std::string(longestName + 1, 's');
    EXPECT_FALSE(startMachineStorageRuntime(tooLong, error));
    EXPECT_EQ(error, std::error_code(ENAMETOOLONG, std::generic_category()));
    // Silently cutting the path to fit would bind exactly this name, one character shorter than
    // the one asked for.
    EXPECT_FALSE(fs::exists(run / std::string(longestName, 's'))) << "nothing is bound under a cut name";
    stopMachineStorageRuntime();
    MachineStorageLocations longest = locations_;
    longest.socketPath = run / std::string(longestName, 's');
    EXPECT_TRUE(startMachineStorageRuntime(longest, error)) << error.message();
    EXPECT_TRUE(fs::exists(longest.socketPath));
}

}  // namespace
}  // namespace server
