#include "server_core/business/file_transfer/file_transfer_ftp.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "server_core/business/file_transfer/file_transfer_test_fixture.h"
#include "shared/business/file_transfer/ftp_helper.h"

namespace file_transfer::testing {
namespace {

class Browsing : public TransferFixture {
protected:
    qz_pb::FileDirectory readDir(const std::string& path) {
        qz_pb::FileTransferFtpRequest message;
        message.mutable_read_dir()->set_path(path);
        message.mutable_read_dir()->mutable_id()->set_task_id(5);
        request(message);
        const auto responses = controller_.takeResponses();
        EXPECT_EQ(responses.size(), 1u);
        return responses.empty() ? qz_pb::FileDirectory()
                                 : responses.back().file_transfer_ftp_response().file_directory();
    }
    qz_pb::FileOperationResult operation(const qz_pb::FileTransferFtpRequest& message) {
        request(message);
        const auto responses = controller_.takeResponses();
        EXPECT_EQ(responses.size(), 1u);
        return responses.empty() ? qz_pb::FileOperationResult()
                                 : responses.back().file_transfer_ftp_response().operation_result();
    }
    static std::map<std::string, qz_pb::FileEntry> byName(const qz_pb::FileDirectory& listing) {
        std::map<std::string, qz_pb::FileEntry> entries;
        for (const auto& entry : listing.entries()) entries[entry.name()] = entry;
        return entries;
    }
};

TEST_F(Browsing, GateRunsOperationsOnTheUsersThreads) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const FileTransferDependencies deps = makeDeps();
    const auto threadName = [] {
        char name[16] = {};
        prctl(PR_GET_NAME, name);
        return std::string(name);
    };
    uid_t seen = 0;
    std::string thread;
    EXPECT_FALSE(deps.runFileOperation([&] {
        seen = geteuid();
        thread = threadName();
        errno = ENOSPC;
    }));
    EXPECT_EQ(seen, uid_);
    EXPECT_EQ(thread, "ft_user_file");
    EXPECT_EQ(errno, ENOSPC) << "errno travels back";
    EXPECT_EQ(geteuid(), 0u) << "the caller keeps root";

    bool done = false;
    fileRunner_->postTask([&] {
        deps.runFileOperation([&] {
            thread = threadName();
            // Nested operations run inline instead of waiting for themselves.
            deps.runFileOperation([&] { done = true; });
        });
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return done; }));
    EXPECT_EQ(thread, "ft_user_io");

    // No desktop user, or root as the desktop user: nothing runs at all.
    bool ran = false;
    for (const std::optional<uid_t> user : {std::optional<uid_t>(), std::optional<uid_t>(0)}) {
        FileTransferDependencies refused;
        prepareFileAccessForUser(refused, user, {});
        EXPECT_EQ(refused.runFileOperation([&] { ran = true; }), std::errc::permission_denied) << user.has_value();
    }
    EXPECT_EQ(FileTransferDependencies{}.runFileOperation([&] { ran = true; }), std::errc::permission_denied);
    // A desktop user without an account is refused with the lookup's error.
    FileTransferDependencies unknown;
    prepareFileAccessForUser(unknown, 4000000000u, {});
    EXPECT_EQ(unknown.runFileOperation([&] { ran = true; }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(ran);
}

// A file-system call that throws ends its operation with the call's error,
// whether it ran on a user thread or inline inside another operation.
TEST_F(Browsing, AThrownFileSystemErrorComesBackAsTheOperationsError) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const FileTransferDependencies deps = makeDeps();
    const auto failing = [] { throw fs::filesystem_error("stat", std::make_error_code(std::errc::not_a_directory)); };
    errno = 0;
    EXPECT_EQ(deps.runFileOperation(failing), std::errc::not_a_directory);
    EXPECT_EQ(errno, ENOTDIR);
    std::error_code inner;
    int innerErrno = 0;
    bool after = false;
    EXPECT_FALSE(deps.runFileOperation([&] {
        inner = deps.runFileOperation(failing);
        innerErrno = errno;
        after = true;
        errno = 0;
    }));
    EXPECT_EQ(inner, std::errc::not_a_directory);
    EXPECT_EQ(innerErrno, ENOTDIR);
    EXPECT_TRUE(after) << "the outer operation goes on";
}

// A server that already runs as the desktop user runs operations inline;
// one that runs as anyone else but root cannot take another user's identity.
TEST_F(Browsing, AServerWithoutRootRunsOnlyItsOwnUsersOperations) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // Only this thread changes its identity: the fixture's threads stay root.
    ASSERT_EQ(::syscall(SYS_setresuid, -1, uid_, -1), 0);
    FileTransferDependencies own;
    prepareFileAccessForUser(own, uid_, {});
    FileTransferDependencies other;
    prepareFileAccessForUser(other, 65534, {});
    uid_t seen = 0;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    const std::error_code ownResult = own.runFileOperation([&] {
        seen = geteuid();
        ranOn = std::this_thread::get_id();
        errno = EROFS;
    });
    const int ownErrno = errno;
    bool ran = false;
    const std::error_code otherResult = other.runFileOperation([&] { ran = true; });
    const int otherErrno = errno;
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
    EXPECT_FALSE(ownResult);
    EXPECT_EQ(ownErrno, EROFS);
    EXPECT_EQ(seen, uid_);
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(otherResult, std::errc::permission_denied);
    EXPECT_EQ(otherErrno, EACCES);
    EXPECT_FALSE(ran);
}

TEST_F(Browsing, ListsTheVirtualRootAndFolders) {
    connect();
    const qz_pb::FileDirectory root = readDir(":/");
    EXPECT_EQ(root.path(), ":/");
    EXPECT_EQ(root.file_error(), qz_pb::FT_SUCCEEDED);
    ASSERT_GE(root.entries_size(), 1);
    EXPECT_EQ(root.entries(0).name(), "/");
    EXPECT_EQ(root.entries(0).entry_type(), qz_pb::FT_DirDrive);
    EXPECT_EQ(root.entries(0).icon_type(), "disk");
    const std::string home = getpwuid(uid_)->pw_dir;
    if (fs::is_directory(home)) {
        ASSERT_EQ(root.entries_size(), 2) << "the user's home";
        EXPECT_EQ(root.entries(1).full_path(), peer(home));
        EXPECT_EQ(root.entries(1).entry_type(), qz_pb::FT_Dir);
    } else {
        EXPECT_EQ(root.entries_size(), 1) << "a home that does not exist is not listed";
    }

    // A tree with the kinds of entries a home holds.
    userFile(work_ / "a.txt", "hello");
    fs::create_directory(work_ / "sub");
    fs::create_directory_symlink(work_ / "sub", work_ / "to-sub");
    fs::create_symlink(work_ / "a.txt", work_ / "to-a");
    fs::create_symlink(work_ / "missing", work_ / "dangling");
    mkfifo((work_ / "pipe").c_str(), 0644);
    std::ofstream(work_ / std::string("bad\xff name"));

    const qz_pb::FileDirectory listing = readDir(peer(work_));
    EXPECT_EQ(listing.path(), peer(work_));
    EXPECT_EQ(listing.file_error(), qz_pb::FT_SUCCEEDED);
    const auto entries = byName(listing);
    EXPECT_EQ((std::set<std::string>{"a.txt", "sub", "to-sub", "to-a"}), [&] {
        std::set<std::string> names;
        for (const auto& [name, entry] : entries) names.insert(name);
        return names;
    }()) << "no dangling link, pipe or non-UTF-8 name";
    EXPECT_EQ(entries.at("a.txt").entry_type(), qz_pb::FT_File);
    EXPECT_EQ(entries.at("a.txt").size(), 5u);
    EXPECT_EQ(entries.at("a.txt").icon_type(), ".txt");
    EXPECT_EQ(entries.at("a.txt").full_path(), peer(work_ / "a.txt"));
    EXPECT_EQ(entries.at("sub").entry_type(), qz_pb::FT_Dir);
    EXPECT_EQ(entries.at("to-sub").entry_type(), qz_pb::FT_DirLink);
    EXPECT_EQ(entries.at("to-a").entry_type(), qz_pb::FT_FileLink);
    EXPECT_EQ(entries.at("to-a").size(), 5u) << "a link tells its target's size";

    // Times from the first second on are told as they are; those before, as 0.
    const struct {
        const char* name;
        std::time_t mtime;
        std::uint64_t told;
    } times[] = {{"t-first", 1, 1}, {"t-epoch", 0, 0}, {"t-before", -5, 0}, {"t-later", 1700000000, 1700000000}};
    for (const auto& t : times) {
        userFile(work_ / t.name, "");
        const timespec stamps[2] = {{t.mtime, 0}, {t.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (work_ / t.name).c_str(), stamps, AT_SYMLINK_NOFOLLOW), 0) << t.name;
    }
    const auto timed = byName(readDir(peer(work_)));
    for (const auto& t : times) EXPECT_EQ(timed.at(t.name).modified_time(), t.told) << t.name;

    const qz_pb::FileDirectory ofFile = readDir(peer(work_ / "a.txt"));
    EXPECT_EQ(ofFile.path(), peer(work_)) << "a file lists its folder";
    EXPECT_EQ(readDir(peer(work_ / "nothing")).file_error(), qz_pb::FT_FILE_NOT_FOUND);
    EXPECT_EQ(readDir(peer(work_ / "a.txt" / "x")).file_error(), qz_pb::FT_IO_ERROR) << "below a file";
    EXPECT_EQ(readDir(std::string("\\tmp\0x", 6)).file_error(), qz_pb::FT_IO_ERROR) << "a NUL byte names nothing";

    // No receive folder set: the default download folder.
    receiveDirectory_.clear();
    const fs::path download = shared::file_transfer::defaultDownloadDirectory();
    const qz_pb::FileDirectory byDefault = readDir(":/Default");
    if (fs::is_directory(download)) {
        EXPECT_EQ(byDefault.path(), peer(download));
    } else {
        EXPECT_EQ(byDefault.file_error(), qz_pb::FT_FILE_NOT_FOUND) << download;
    }
    receiveDirectory_ = work_.wstring();
    EXPECT_EQ(readDir(":/Default").path(), peer(work_));
}

// A home whose path cannot be told in UTF-8 (here a folder above it) is left
// out of the virtual root rather than listed without a path.
TEST_F(Browsing, AHomeNotNamedInUtf8IsLeftOutOfTheVirtualRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path home = root_.path() / "bad\xff" / "home";
    fs::create_directories(home);
    chmod(home.parent_path().c_str(), 0755);
    const auto uid = orvo_test::ensureTestUser("orvoftbadhome", home);
    ASSERT_TRUE(uid) << "no user with that home";
    adjustDeps_ = [uid](FileTransferDependencies& deps) { prepareFileAccessForUser(deps, *uid, {}); };
    connect();
    const qz_pb::FileDirectory root = readDir(":/");
    EXPECT_EQ(root.file_error(), qz_pb::FT_SUCCEEDED);
    ASSERT_EQ(root.entries_size(), 1) << root.ShortDebugString();
    EXPECT_EQ(root.entries(0).name(), "/");
}

TEST_F(Browsing, CompressesListingsForPeersThatSupportIt) {
    connect(2);
    userFile(work_ / "a.txt", "x");
    const qz_pb::FileDirectory listing = readDir(peer(work_));
    EXPECT_EQ(listing.entries_size(), 0);
    const qz_pb::DirectoryData data = shared::file_transfer::decompressDirectoryListing(
        std::vector<std::uint8_t>(listing.dir_data().begin(), listing.dir_data().end()));
    ASSERT_EQ(data.entries_size(), 1);
    EXPECT_EQ(data.entries(0).name(), "a.txt");
}

TEST_F(Browsing, AsTheDesktopUserARootOnlyFolderIsDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    connect();
    const fs::path secret = root_.path() / "secret";
    fs::create_directory(secret);
    chmod(secret.c_str(), 0700);
    std::ofstream(secret / "inside");
    EXPECT_EQ(readDir(peer(secret)).file_error(), qz_pb::FT_PERMISSION_DENIED);

    qz_pb::FileTransferFtpRequest remove;
    remove.mutable_remove_file()->set_path(peer(secret / "inside"));
    EXPECT_EQ(operation(remove).file_error(), qz_pb::FT_PERMISSION_DENIED);
    EXPECT_TRUE(fs::exists(secret / "inside"));

    qz_pb::FileTransferFtpRequest create;
    create.mutable_dir_create()->set_path(peer(secret));
    EXPECT_EQ(operation(create).file_error(), qz_pb::FT_PERMISSION_DENIED);
}

TEST_F(Browsing, ChangesFilesAsTheUser) {
    connect();
    qz_pb::FileTransferFtpRequest create;
    create.mutable_dir_create()->set_path(peer(work_));
    const qz_pb::FileOperationResult first = operation(create);
    const qz_pb::FileOperationResult second = operation(create);
    EXPECT_EQ(first.file_error(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(first.path(), peer(work_ / "新建文件夹"));
    EXPECT_EQ(second.path(), peer(work_ / "新建文件夹 (1)"));
    struct stat status {};
    ASSERT_EQ(stat((work_ / "新建文件夹").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, uid_);

    userFile(work_ / "a", "a");
    userFile(work_ / "b", "b");
    const struct {
        std::string from;
        std::string to;
        qz_pb::FileTransferError result;
    } renames[] = {
        {peer(work_ / "a"), peer(work_ / "b"), qz_pb::FT_IO_ERROR},
        {peer(work_ / "none"), peer(work_ / "c"), qz_pb::FT_UNEXPECTED_ERROR},
        {peer(work_ / "a"), peer(work_ / "c"), qz_pb::FT_SUCCEEDED},
    };
    for (const auto& r : renames) {
        qz_pb::FileTransferFtpRequest rename;
        rename.mutable_rename()->set_path(r.from);
        rename.mutable_rename()->set_new_name(r.to);
        EXPECT_EQ(operation(rename).file_error(), r.result) << r.from << " -> " << r.to;
    }
    EXPECT_EQ(readAll(work_ / "b"), "b");
    EXPECT_EQ(readAll(work_ / "c"), "a");

    const struct {
        fs::path path;
        qz_pb::FileTransferError result;
    } removals[] = {
        {work_ / "新建文件夹", qz_pb::FT_IO_ERROR},
        {work_ / "gone", qz_pb::FT_FILE_NOT_FOUND},
        {work_ / "c", qz_pb::FT_SUCCEEDED},
    };
    for (const auto& r : removals) {
        qz_pb::FileTransferFtpRequest remove;
        remove.mutable_remove_file()->set_path(peer(r.path));
        EXPECT_EQ(operation(remove).file_error(), r.result) << r.path;
    }
    EXPECT_TRUE(fs::is_directory(work_ / "新建文件夹"));

    userFile(work_ / "tree" / "x" / "y", "deep");
    qz_pb::FileTransferFtpRequest removeTree;
    removeTree.mutable_remove_dir()->set_path(peer(work_ / "tree"));
    removeTree.mutable_remove_dir()->mutable_id()->set_task_id(3);
    request(removeTree);
    const auto responses = controller_.takeResponses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].response_header().request_id(), 7);
    EXPECT_EQ(responses[0].file_transfer_ftp_response().result().file_error(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(responses[0].file_transfer_ftp_response().result().id().task_id(), 3);
    EXPECT_FALSE(fs::exists(work_ / "tree"));

    // A peer path with a NUL or bytes that are no UTF-8 names nothing: each
    // operation on it is refused, and what its readable part names stays.
    userFile(work_ / "keep", "keep");
    for (const std::string& bad : {peer(work_ / "keep") + std::string(1, '\0') + "x", peer(work_ / "keep") + "\xff"}) {
        qz_pb::FileTransferFtpRequest create;
        create.mutable_dir_create()->set_path(bad);
        EXPECT_EQ(operation(create).file_error(), qz_pb::FT_FILE_NOT_FOUND);
        qz_pb::FileTransferFtpRequest remove;
        remove.mutable_remove_file()->set_path(bad);
        EXPECT_EQ(operation(remove).file_error(), qz_pb::FT_FILE_NOT_FOUND);
        qz_pb::FileTransferFtpRequest rename;
        rename.mutable_rename()->set_path(bad);
        rename.mutable_rename()->set_new_name(peer(work_ / "d"));
        EXPECT_EQ(operation(rename).file_error(), qz_pb::FT_UNEXPECTED_ERROR);
        rename.mutable_rename()->set_path(peer(work_ / "keep"));
        rename.mutable_rename()->set_new_name(bad);
        EXPECT_EQ(operation(rename).file_error(), qz_pb::FT_IO_ERROR);
        qz_pb::FileTransferFtpRequest tree;
        tree.mutable_remove_dir()->set_path(bad);
        request(tree);
        const auto answers = controller_.takeResponses();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].file_transfer_ftp_response().result().file_error(), qz_pb::FT_FILE_NOT_FOUND);
    }
    EXPECT_EQ(readAll(work_ / "keep"), "keep");
    EXPECT_FALSE(fs::exists(work_ / "d"));
}

// The check waits on the main loop: a request may name kMaxExistNames names,
// one more is answered with none. A dangling link is something at its name.
TEST_F(Browsing, ExistenceChecksAreBoundedInNames) {
    connect();
    userFile(work_ / "n0", "x");
    ASSERT_EQ(symlink("/nonexistent-target", (work_ / "n1").c_str()), 0);
    for (const std::size_t names : {kMaxExistNames, kMaxExistNames + 1}) {
        qz_pb::FileTransferFtpRequest exist;
        exist.mutable_file_exist()->set_path(peer(work_));
        for (std::size_t i = 0; i < names; ++i) exist.mutable_file_exist()->add_names("n" + std::to_string(i));
        request(exist);
        const auto responses = controller_.takeResponses();
        ASSERT_EQ(responses.size(), 1u);
        const auto& answer = responses[0].file_transfer_ftp_response().file_exist_response();
        EXPECT_EQ(answer.path(), peer(work_));
        if (names > kMaxExistNames) {
            EXPECT_EQ(answer.results_size(), 0);
            continue;
        }
        ASSERT_EQ(answer.results_size(), static_cast<int>(names));
        EXPECT_TRUE(answer.results(0).has_same());
        EXPECT_TRUE(answer.results(1).has_same());
        EXPECT_FALSE(answer.results(2).has_same());
        EXPECT_EQ(answer.results(static_cast<int>(names) - 1).name(), "n" + std::to_string(names - 1));
    }
}

TEST_F(Browsing, ChecksNamesAndClearsSendTemporaries) {
    connect();
    userFile(work_ / "a", "a");
    userFile(work_ / "b.downloading", "b");
    qz_pb::FileTransferFtpRequest exist;
    exist.mutable_file_exist()->set_path(peer(work_));
    for (const char* name : {"a", "b", "c"}) exist.mutable_file_exist()->add_names(name);
    request(exist);
    auto responses = controller_.takeResponses();
    ASSERT_EQ(responses.size(), 1u);
    const auto& answer = responses[0].file_transfer_ftp_response().file_exist_response();
    EXPECT_EQ(answer.path(), peer(work_));
    ASSERT_EQ(answer.results_size(), 3);
    const bool expected[3][2] = {{true, false}, {false, true}, {false, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answer.results(i).has_same(), expected[i][0]) << i;
        EXPECT_EQ(answer.results(i).has_transfering(), expected[i][1]) << i;
    }

    // A folder or a name that names nothing has nothing at it, not even the
    // folder itself or the server's working directory.
    const struct {
        std::string path;
        std::string name;
    } unusable[] = {{peer(work_), std::string("a\0b", 3)}, {peer(work_) + std::string(1, '\0'), "."}};
    for (const auto& u : unusable) {
        qz_pb::FileTransferFtpRequest check;
        check.mutable_file_exist()->set_path(u.path);
        check.mutable_file_exist()->add_names(u.name);
        request(check);
        const auto answers = controller_.takeResponses();
        ASSERT_EQ(answers.size(), 1u);
        const auto& result = answers[0].file_transfer_ftp_response().file_exist_response();
        ASSERT_EQ(result.results_size(), 1);
        EXPECT_EQ(result.results(0).name(), u.name);
        EXPECT_FALSE(result.results(0).has_same()) << u.name;
        EXPECT_FALSE(result.results(0).has_transfering()) << u.name;
    }

    qz_pb::FileTransferFtpRequest clear;
    clear.mutable_clear_send_temp()->set_task_unique_id("");
    request(clear);
    responses = controller_.takeResponses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].file_transfer_ftp_response().operation_result().file_error(), qz_pb::FT_FILE_NOT_FOUND);

    // A record of partial files goes with its files.
    const fs::path partial = userFile(work_ / "x.downloading", "part");
    fs::path record;
    ASSERT_TRUE(shared::file_transfer::getServerMetaDataPath(L"abc", record));
    shared::file_transfer::saveServerMetadata(record, {L"", {{work_ / "x", 9, 9, partial}}});
    clear.mutable_clear_send_temp()->set_task_unique_id("abc");
    request(clear);
    responses = controller_.takeResponses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].file_transfer_ftp_response().operation_result().file_error(), qz_pb::FT_SUCCEEDED);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(record));
}

// A gate that ran the operation and then reports a failure makes the call
// fail with the gate's error, whatever the operation found.
TEST(FileAccessGate, AFailureReportedAfterTheOperationRanIsAFailure) {
    FileTransferDependencies deps;
    deps.fileAccessExecutor = [](const FileOperation& operation) {
        operation();
        return std::make_error_code(std::errc::io_error);
    };
    orvo_test::TempDir dir;
    const fs::path folder = dir.path() / "made";
    const struct {
        const char* name;
        std::function<bool(std::error_code&)> call;
    } calls[] = {
        {"exists", [&](std::error_code& e) { return file_access::exists(dir.path(), e, deps); }},
        {"isDirectory", [&](std::error_code& e) { return file_access::isDirectory(dir.path(), e, deps); }},
        {"createDirectories", [&](std::error_code& e) { return file_access::createDirectories(folder, e, deps); }},
        {"remove", [&](std::error_code& e) { return file_access::remove(folder, e, deps); }},
    };
    for (const auto& c : calls) {
        std::error_code error;
        EXPECT_FALSE(c.call(error)) << c.name;
        EXPECT_EQ(error, std::errc::io_error) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder)) << "the operations did run";
}

// A gate that refuses every operation: each request is answered with the
// refusal, and an existence check names every name with nothing found.
TEST_F(Browsing, ARefusedGateAnswersEveryRequestWithTheRefusal) {
    adjustDeps_ = [](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [](const FileOperation&) { return std::make_error_code(std::errc::permission_denied); };
    };
    connect();
    userFile(work_ / "a", "a");
    EXPECT_EQ(readDir(peer(work_)).file_error(), qz_pb::FT_PERMISSION_DENIED);
    qz_pb::FileTransferFtpRequest remove;
    remove.mutable_remove_file()->set_path(peer(work_ / "a"));
    EXPECT_EQ(operation(remove).file_error(), qz_pb::FT_PERMISSION_DENIED);
    EXPECT_TRUE(fs::exists(work_ / "a"));

    qz_pb::FileTransferFtpRequest exist;
    exist.mutable_file_exist()->set_path(peer(work_));
    exist.mutable_file_exist()->add_names("a");
    exist.mutable_file_exist()->add_names("b");
    request(exist);
    const auto responses = controller_.takeResponses();
    ASSERT_EQ(responses.size(), 1u);
    const auto& answer = responses[0].file_transfer_ftp_response().file_exist_response();
    EXPECT_EQ(answer.path(), peer(work_));
    ASSERT_EQ(answer.results_size(), 2);
    EXPECT_EQ(answer.results(0).name(), "a");
    EXPECT_EQ(answer.results(1).name(), "b");
    EXPECT_FALSE(answer.results(0).has_same()) << "nothing was looked at";
}

// A listing that cannot be sent is followed by a small answer that says so.
TEST_F(Browsing, AListingThatFailsToGoOutIsFollowedByAnIoError) {
    connect();
    userFile(work_ / "a", "a");
    std::vector<qz_pb::RpcResponse> sent;
    ftp_->responseSender = [&](const qz_pb::RpcResponse& response) {
        sent.push_back(response);
        return sent.size() > 1;
    };
    qz_pb::FileTransferFtpRequest message;
    message.mutable_read_dir()->set_path(peer(work_));
    message.mutable_read_dir()->mutable_id()->set_task_id(5);
    request(message);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].file_transfer_ftp_response().file_directory().entries_size(), 1);
    const qz_pb::FileDirectory& second = sent[1].file_transfer_ftp_response().file_directory();
    EXPECT_EQ(second.file_error(), qz_pb::FT_IO_ERROR);
    EXPECT_EQ(second.entries_size(), 0);
    EXPECT_EQ(second.id().task_id(), 5);
    EXPECT_EQ(sent[1].response_header().request_id(), 7);
}

TEST_F(Browsing, AnswersNothingWithoutAResponseSender) {
    connect();
    ftp_->responseSender = nullptr;
    qz_pb::FileTransferFtpRequest message;
    message.mutable_read_dir()->set_path(peer(work_));
    request(message);
    EXPECT_TRUE(controller_.responses().empty());
}

}  // namespace
}  // namespace file_transfer::testing
