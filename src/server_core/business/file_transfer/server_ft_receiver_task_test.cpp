#include "server_core/business/file_transfer/server_ft_receiver_task.h"

#include <malloc.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "server_core/business/file_transfer/file_transfer_test_fixture.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_test_bytes.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log_test_util.h"

namespace file_transfer::testing {
namespace {

constexpr std::int32_t kTask = 21;
constexpr const char* kUniqueId = "5a0c7e2e-3b7a-4c55-9a57-1d8d0b1f0c11";

struct Upload {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> files;  // peer relative path, content
    qz_pb::FileOperationStrategy strategy = qz_pb::FOS_DUPLICATE;
    std::string path = ":/Default";
};

class Receiving : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        destination_ = work_ / "incoming";
        userFolder(destination_);
        receiveDirectory_ = destination_.wstring();
    }

    qz_pb::FileTransferReceiveResponse begin(const Upload& upload) {
        qz_pb::FileTransferFtpRequest message;
        auto* receive = message.mutable_receive_request();
        receive->mutable_id()->set_task_id(kTask);
        receive->set_path(upload.path);
        receive->set_folder_name(upload.folder);
        receive->set_file_op_strategy(upload.strategy);
        receive->set_task_unique_id(kUniqueId);
        for (const auto& [path, content] : upload.files) {
            qz_pb::FileInfo* info = receive->add_files();
            info->set_rel_path(path);
            info->set_size(content.size());
            info->set_modified_time(1700000000);
        }
        request(message, 50);
        // An answer that lists files already there comes from the file runner.
        runUntil([&] { return !controller_.responses().empty(); });
        return lastResponse().receive_response();
    }
    qz_pb::FileTransferConfirm ask(std::int32_t index, const std::string& content,
                                   std::uint64_t modified = 1700000000) {
        qz_pb::FileTransferFtpRequest message;
        message.mutable_file_ask()->mutable_id()->set_task_id(kTask);
        message.mutable_file_ask()->mutable_id()->set_file_index(index);
        message.mutable_file_ask()->set_file_size(content.size());
        message.mutable_file_ask()->set_last_modified(modified);
        request(message, 51);
        return lastResponse().file_confirm();
    }
    qz_pb::FileTransferBlockConfirm block(std::int32_t index, std::int32_t id, const std::string& data) {
        qz_pb::FileTransferFtpRequest message;
        message.mutable_file_block()->mutable_id()->set_task_id(kTask);
        message.mutable_file_block()->mutable_id()->set_file_index(index);
        message.mutable_file_block()->set_block_id(id);
        message.mutable_file_block()->set_data(data);
        request(message, 52);
        return lastResponse().block_confirm();
    }
    qz_pb::FileTransferResult complete(std::int32_t index, qz_pb::FileTransferError code = qz_pb::FT_SUCCEEDED) {
        qz_pb::FileTransferFtpRequest message;
        message.mutable_complete()->mutable_id()->set_task_id(kTask);
        message.mutable_complete()->mutable_id()->set_file_index(index);
        message.mutable_complete()->set_error(code);
        request(message, 53);
        return lastResponse().result();
    }
    // Sends one file whole, calling `confirmed` once its ask is confirmed;
    // returns the confirm of its ask.
    qz_pb::FileTransferConfirm sendFile(std::int32_t index, const std::string& content,
                                        const std::function<void()>& confirmed = {}) {
        const qz_pb::FileTransferConfirm confirm = ask(index, content);
        if (confirm.err() != qz_pb::FT_SUCCEEDED) return confirm;
        if (confirmed) confirmed();
        EXPECT_EQ(block(index, 1, content.substr(confirm.resume_point())).err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(complete(index).file_error(), qz_pb::FT_SUCCEEDED);
        return confirm;
    }
    qz_pb::FileTransferFtpResponse lastResponse() {
        const auto responses = controller_.takeResponses();
        EXPECT_FALSE(responses.empty());
        return responses.empty() ? qz_pb::FileTransferFtpResponse() : responses.back().file_transfer_ftp_response();
    }
    fs::path metadataFile() const {
        return machine_ / "ftp_metadata" / (std::string("svr_") + kUniqueId + ".metadata");
    }
    // The names the saved record holds more than once, once per extra entry.
    std::string namesRecordedAgain() const {
        shared::file_transfer::ServerMetaData saved;
        std::set<std::string> seen;
        std::string again;
        if (!shared::file_transfer::loadServerMetadata(metadataFile(), saved)) return again;
        for (const shared::file_transfer::MetaDataFileEntry& entry : saved.entries) {
            if (!seen.insert(entry.file_name.native()).second) again += entry.file_name.filename().string() + " ";
        }
        return again;
    }
    // An empty destination and no record: where each kill point's run starts.
    void startAfresh() {
        fs::remove_all(destination_);
        userFolder(destination_);
        fs::remove(metadataFile());
    }
    // The next connect's server calls `killHere` right before its `point`th
    // file operation on this thread, counting only while `counting` holds.
    void dieAtFileOperation(int point, const bool& counting, const std::function<void()>& killHere) {
        adjustDeps_ = [point, flag = &counting, killHere,
                       main = std::this_thread::get_id()](FileTransferDependencies& deps) {
            deps.fileAccessExecutor = [point, flag, killHere, main, operations = 0,
                                       inner = deps.fileAccessExecutor](const FileOperation& operation) mutable {
                if (*flag && std::this_thread::get_id() == main && ++operations == point) killHere();
                return inner(operation);
            };
        };
    }
    uid_t ownerOf(const fs::path& path) const {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
    }

    void startFileRunner() {
        fileRunner_ = utils::thread_runtime::createThreadRunner("file thread");
        fileRunner_->start();
    }
    // Runs `killedRun` in a forked server that is killed with SIGKILL where
    // it calls the function it is given; false when it never got there.
    bool runKilledServer(const std::function<void(const std::function<void()>& killHere)>& killedRun) {
        controller_.takeResponses();
        int ready[2];
        if (pipe(ready) != 0) return false;
        const pid_t server = forkServer([&] {
            const char done = 1;
            if (::write(ready[1], &done, 1) != 1) _exit(1);
            for (;;) ::pause();
        }, killedRun);
        ::close(ready[1]);
        char done = 0;
        pollfd readable{ready[0], POLLIN, 0};
        const bool reached =
            server > 0 && ::poll(&readable, 1, 30000) == 1 && ::read(ready[0], &done, 1) == 1;
        ::close(ready[0]);
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
        startFileRunner();
        return reached;
    }
    // Runs `run` as the server in a process of its own (see forkServer);
    // true when every check it made there passed (its failures are printed
    // there).
    bool runServerInItsOwnProcess(const std::function<void()>& run) {
        const pid_t server = forkServer({}, [&](const std::function<void()>&) { run(); });
        int status = 0;
        const bool ended = server > 0 && ::waitpid(server, &status, 0) == server;
        startFileRunner();
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A test that forks servers runs only while its thread is the process's
    // one (see forkServer). Where earlier tests of this process left threads
    // behind, it runs alone in a fresh copy of the test program instead
    // (which makes no copy of its own): true then, with the copy's result
    // checked here.
    bool ranInAFreshProgram() {
        // A joined thread leaves the process's list a moment after the join.
        const std::ptrdiff_t withRunner = threadCount();
        fileRunner_.reset();
        orvo_test::waitFor([&] { return threadCount() < withRunner; }, std::chrono::seconds(10));
        const bool alone = threadCount() == 1;
        startFileRunner();
        if (alone || std::getenv(kFreshCopy) != nullptr) return false;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        orvo_test::ProcessOptions options;
        options.environment[kFreshCopy] = "1";
        options.timeout = std::chrono::minutes(10);
        const orvo_test::ProcessResult copy = orvo_test::runProcess(
            {fs::read_symlink("/proc/self/exe").string(),
             std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
            options);
        EXPECT_EQ(copy.exitCode, 0) << copy.out << copy.err;
        return true;
    }

    fs::path destination_;

private:
    static constexpr const char* kFreshCopy = "ORVO_FT_TEST_FRESH_COPY";
    static std::ptrdiff_t threadCount() {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    }

    // Forks a copy of this process in which `run` plays the server, on a
    // loop and a file runner of its own; the copy ends with status 0 when
    // `run` returned without a failed check. Only this test's one thread may
    // run when it forks: the copy gets no other thread, but keeps every lock
    // another one held at that moment (the timer scheduler's, the thread
    // pool's, which each server takes as it starts), held for ever. A server
    // started here would leave those threads behind: the servers of a test
    // that kills one all run in copies, the resumed ones too.
    pid_t forkServer(const std::function<void()>& killHere,
                     const std::function<void(const std::function<void()>&)>& run) {
        fileRunner_.reset();
        if (!orvo_test::waitFor([] { return threadCount() == 1; }, std::chrono::seconds(10))) {
            ADD_FAILURE() << threadCount() << " threads run where a server is to be forked";
            return -1;
        }
        std::fflush(nullptr);  // what is buffered is printed once, here
        const pid_t server = fork();
        if (server != 0) return server;
        // The child's thread is not the one the loop was bound to.
        loop_.release();
        loop_ = utils::thread_runtime::createLoopRunner();
        loop_->bind();
        startFileRunner();
        run(killHere);
        std::fflush(nullptr);
        _exit(HasFailure() ? 1 : 0);
    }
};

TEST_F(Receiving, UploadsAFolderIntoTheReceiveDirectoryAsTheUser) {
    connect();
    userFile(destination_ / "album" / "old.txt", "existing");
    const Upload upload{"album", {{"a.txt", "alpha"}, {"deep\\b.bin", std::string(300000, 'b')}}};
    const qz_pb::FileTransferReceiveResponse response = begin(upload);
    EXPECT_EQ(response.err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(response.files_size(), 0) << "the existing folder was renamed, nothing there yet";
    const fs::path folder = destination_ / "album (1)";
    EXPECT_TRUE(fs::is_directory(folder));

    const qz_pb::FileTransferConfirm confirm = ask(1, "alpha");
    EXPECT_EQ(confirm.err(), qz_pb::FT_SUCCEEDED);
    EXPECT_FALSE(confirm.skip());
    EXPECT_EQ(confirm.resume_point(), 0u);
    EXPECT_EQ(block(1, 1, "al").block_len(), 2);
    EXPECT_EQ(block(1, 2, "pha").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(folder / "a.txt.downloading"), "alpha");
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_TRUE(fs::exists(metadataFile()));
    EXPECT_EQ(complete(1).file_error(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(folder / "a.txt"), "alpha");  // in place at its complete, before the next ask
    EXPECT_FALSE(fs::exists(folder / "a.txt.downloading"));

    sendFile(2, std::string(300000, 'b'));
    EXPECT_EQ(fs::file_size(folder / "deep" / "b.bin"), 300000u);
    for (const fs::path& made : {folder, folder / "a.txt", folder / "deep", folder / "deep" / "b.bin"}) {
        EXPECT_EQ(ownerOf(made), uid_) << made;
    }
    EXPECT_FALSE(fs::exists(metadataFile())) << "the record goes with the last file";
    const auto finished = ftp_->tasks().findTask(kTask);
    EXPECT_EQ(finished->state(), Completed);
    finished->cancel();
    EXPECT_EQ(finished->state(), Completed) << "a cancel after the end changes nothing";
    EXPECT_FALSE(finished->isCanceled());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_FALSE(reports()[0].is_send);
    EXPECT_TRUE(reports()[0].success);
    EXPECT_EQ(reports()[0].path, destination_.wstring());
    EXPECT_EQ(reports()[0].file_name, L"a.txt");

    // A second upload of the same names lists what exists now.
    controller_.takeResponses();
    const Upload again{"", {{"a.txt", "x"}, {"new.txt", "y"}}, qz_pb::FOS_DUPLICATE, peer(folder)};
    const qz_pb::FileTransferReceiveResponse second = begin(again);
    ASSERT_EQ(second.files_size(), 1);
    EXPECT_EQ(second.files(0).rel_path(), "a.txt");
    EXPECT_EQ(second.files(0).size(), 5u);
}

// Requests of the controller for an upload that has ended are dropped; a
// flood of them is counted in the log, not written line by line.
TEST_F(Receiving, AFloodOfRequestsForAnEndedUploadIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    connect();
    begin({"", {{"one.txt", "first"}}});
    sendFile(1, "first");
    const auto finished = ftp_->tasks().findTask(kTask);
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->state(), Completed);
    qz_pb::FileTransferFtpRequest late;
    late.mutable_file_ask()->mutable_id()->set_task_id(kTask);
    late.mutable_file_ask()->mutable_id()->set_file_index(1);
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) finished->handleRequest(60, late);
    const std::string log = capture.finish();
    const std::string line = "file_receive_request result=dropped reason=task_ended";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), kFlood / 100 + 1);
}

// A controller starts uploads it never ends: 256 of them live (each with
// its saved record), the next is refused whole, and once one ends a new one
// starts again.
TEST_F(Receiving, AtMost256UploadsLiveAtATime) {
    connect();
    const auto startUpload = [&](std::int32_t task) {
        qz_pb::FileTransferFtpRequest message;
        auto* receive = message.mutable_receive_request();
        receive->mutable_id()->set_task_id(task);
        receive->set_path(":/Default");
        receive->set_task_unique_id("upload-" + std::to_string(task));
        request(message, 100 + task);
        const auto responses = controller_.takeResponses();
        return responses.empty() ? qz_pb::FT_UNSPECIFIED
                                 : responses.back().file_transfer_ftp_response().receive_response().err();
    };
    constexpr std::int32_t kLimit = static_cast<std::int32_t>(qz_pb::kFileTransferMaxLiveTasks);
    for (std::int32_t task = 1; task <= kLimit; ++task) ASSERT_EQ(startUpload(task), qz_pb::FT_SUCCEEDED) << task;
    orvo_test::StderrCapture capture;
    for (std::int32_t task = kLimit + 1; task <= kLimit + 300; ++task) {
        ASSERT_EQ(startUpload(task), qz_pb::FT_PROTOCOL_ERROR) << task;
    }
    const std::string log = capture.finish();
    EXPECT_NE(log.find("reason=too_many_live_tasks"), std::string::npos);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 10) << "refusals are counted, not written one by one:\n" << log;
    const auto records = std::distance(fs::directory_iterator(machine_ / "ftp_metadata"), fs::directory_iterator());
    EXPECT_EQ(records, kLimit) << "a refused upload saves no record";

    qz_pb::FileTransferFtpRequest cancel;
    cancel.mutable_complete()->mutable_id()->set_task_id(1);
    cancel.mutable_complete()->mutable_id()->set_file_index(-1);
    cancel.mutable_complete()->set_error(qz_pb::FT_CANCELED);
    request(cancel, 99);
    controller_.takeResponses();
    EXPECT_EQ(startUpload(kLimit + 301), qz_pb::FT_SUCCEEDED) << "an ended upload makes room";
}

TEST_F(Receiving, AnInterruptedUploadResumesFromThePartialFile) {
    connect();
    const std::string content = "0123456789abcdef";
    const Upload upload{"", {{"r.bin", content}}};
    begin(upload);
    ask(1, content);
    block(1, 1, content.substr(0, 6));
    complete(-1, qz_pb::FT_PAUSED);
    EXPECT_EQ(readAll(destination_ / "r.bin.downloading"), "012345");
    EXPECT_TRUE(fs::exists(metadataFile())) << "paused: the record stays";
    ftp_.reset();  // the controller went away

    connect();
    Upload resumed = upload;
    resumed.strategy = qz_pb::FOS_RESUME;
    EXPECT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
    const qz_pb::FileTransferConfirm confirm = ask(1, content);
    EXPECT_EQ(confirm.err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(confirm.resume_point(), 6u);
    block(1, 1, content.substr(6));
    complete(1);
    EXPECT_EQ(readAll(destination_ / "r.bin"), content);
    EXPECT_FALSE(fs::exists(metadataFile()));

    // Without a record there is nothing to resume.
    controller_.takeResponses();
    EXPECT_EQ(begin(resumed).err(), qz_pb::FT_FILE_NOT_RESUMABLE);
}

// A resumed folder upload answers with what the folder already holds, not
// with a file of the same name beside the folder.
TEST_F(Receiving, AResumedFolderUploadListsTheFilesAlreadyInTheFolder) {
    connect();
    userFile(destination_ / "a.txt", "beside the folder");
    const std::string large(300000, 'l');
    const Upload upload{"album", {{"a.txt", "alpha"}, {"b.bin", large}}};
    begin(upload);
    sendFile(1, "alpha");
    ask(2, large);
    block(2, 1, large.substr(0, 6));
    complete(-1, qz_pb::FT_PAUSED);
    ftp_.reset();

    connect();
    Upload resumed = upload;
    resumed.strategy = qz_pb::FOS_RESUME;
    const qz_pb::FileTransferReceiveResponse response = begin(resumed);
    EXPECT_EQ(response.err(), qz_pb::FT_SUCCEEDED);
    ASSERT_EQ(response.files_size(), 1) << "b.bin is not in place yet";
    EXPECT_EQ(response.files(0).rel_path(), "a.txt");
    EXPECT_EQ(response.files(0).size(), 5u);
    EXPECT_EQ(ask(2, large).resume_point(), 6u);
}

// A finished file's record change is written a moment later (or with the
// next ask's save) when no file made ahead waits: the record on disk does
// not keep naming a file that is already in place, and a pause after it
// resumes the right one. (A large next file is not made ahead.)
TEST_F(Receiving, AFinishedFileLeavesTheSavedRecordOnTheNextTurn) {
    connect();
    const std::string large(300000, 'l');
    begin({"", {{"one.txt", "first"}, {"two.bin", large}}});
    sendFile(1, "first");
    const auto savedEntries = [this] {
        shared::file_transfer::ServerMetaData saved;
        return shared::file_transfer::loadServerMetadata(metadataFile(), saved) ? saved.entries.size() : 99u;
    };
    EXPECT_TRUE(runUntil([&] { return savedEntries() == 0; }, std::chrono::seconds(2)))
        << "the finished file is still in the record on disk";

    ask(2, large);
    block(2, 1, "0123");
    complete(-1, qz_pb::FT_PAUSED);
    shared::file_transfer::ServerMetaData saved;
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    ASSERT_EQ(saved.entries.size(), 1u);
    EXPECT_EQ(saved.entries[0].temp_file_path, destination_ / "two.bin.downloading");
    EXPECT_EQ(readAll(destination_ / "one.txt"), "first");
}

// While files made ahead wait, a finished file's record change waits for
// the next ask; an upload that goes away first still leaves a record on
// disk without the finished file.
TEST_F(Receiving, AFinishedFilesRecordChangeIsSavedWhenTheUploadGoesAway) {
    connect();
    begin({"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}});
    sendFile(1, "one");
    ftp_.reset();
    shared::file_transfer::ServerMetaData saved;
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    std::set<fs::path> named;
    for (const auto& entry : saved.entries) named.insert(entry.file_name);
    EXPECT_EQ(named, (std::set<fs::path>{destination_ / "y2.txt", destination_ / "y3.txt"}));
    EXPECT_EQ(readAll(destination_ / "y1.txt"), "one");
}

// A finished file is renamed into place at its complete; its record change
// waits for the next ask's save. The server killed right after the complete
// or inside the next ask must resume with that file whole and in place,
// whichever way the controller resumes: usually its record has moved on
// with the next ask and it announces only the files from that one on, so
// the finished file is never asked for again; a controller whose record
// still names it asks for it again, and the file is taken at its full size,
// not refused and not received again under a new name.
TEST_F(Receiving, AnUploadKilledAroundAFinishedFilesRenameResumesWithTheFileWhole) {
    if (ranInAFreshProgram()) return;
    const Upload upload{"", {{"one.txt", "first"}, {"two.bin", "0123456789"}}};
    struct KillPoint {
        const char* name;
        bool askNext;  // killed inside the next ask, as its confirm leaves
    };
    struct ResumeStyle {
        const char* name;
        bool asksFinishedAgain;
    };
    for (const KillPoint& point :
         {KillPoint{"right after the complete", false}, KillPoint{"inside the next ask, before its save", true}}) {
        for (const ResumeStyle& style : {ResumeStyle{"resumed from the next file", false},
                                         ResumeStyle{"resumed from the finished file", true}}) {
            SCOPED_TRACE(std::string(point.name) + ", " + style.name);
            startAfresh();
            const bool reached = runKilledServer([&](const std::function<void()>& killedHere) {
                bool armed = false;
                connect().responseSender = [&, recorded = controller_.responseSender()](
                                               const qz_pb::RpcResponse& response) {
                    if (armed && response.file_transfer_ftp_response().has_file_confirm()) killedHere();
                    return recorded(response);
                };
                ftp_->onControlled();
                begin(upload);
                sendFile(1, "first");  // the loop never turns again: the deferred work stays pending
                if (!point.askNext) killedHere();
                armed = true;
                ask(2, "0123456789");
            });
            ASSERT_TRUE(reached) << "the server did not reach the kill point";
            EXPECT_EQ(readAll(destination_ / "one.txt"), "first") << "a completed file must be in place";
            EXPECT_FALSE(fs::exists(destination_ / "one.txt.downloading"));
            shared::file_transfer::ServerMetaData saved;
            ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
            ASSERT_FALSE(saved.entries.empty());
            EXPECT_EQ(saved.entries[0].file_name, destination_ / "one.txt")
                << "the record on disk still names the finished file";

            EXPECT_TRUE(runServerInItsOwnProcess([&] {
                connect();
                Upload resumed = upload;
                resumed.strategy = qz_pb::FOS_RESUME;
                std::int32_t second = 2;
                if (!style.asksFinishedAgain) {
                    resumed.files.erase(resumed.files.begin());
                    second = 1;
                }
                ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
                if (style.asksFinishedAgain) {
                    const qz_pb::FileTransferConfirm confirm = ask(1, "first");
                    EXPECT_EQ(confirm.err(), qz_pb::FT_SUCCEEDED);
                    EXPECT_EQ(confirm.resume_point(), 5u);
                    EXPECT_EQ(complete(1).file_error(), qz_pb::FT_SUCCEEDED);
                }
                sendFile(second, "0123456789");
            })) << "the resumed server failed a check (above)";
            EXPECT_EQ(readAll(destination_ / "one.txt"), "first");
            EXPECT_FALSE(fs::exists(destination_ / "one (1).txt"));
            EXPECT_FALSE(fs::exists(destination_ / "one.txt.downloading"));
            // The second file's temporary file is made only once a record
            // names it, so a kill inside its ask resumes it under its name.
            EXPECT_EQ(readAll(destination_ / "two.bin"), "0123456789");
            EXPECT_FALSE(fs::exists(destination_ / "two (1).bin"));
            EXPECT_FALSE(fs::exists(destination_ / "two.bin.downloading"));
            EXPECT_FALSE(fs::exists(metadataFile()));
        }
    }
}

// Twelve files: the first ten are small and share the first ask's save,
// the eleventh is too large to share one, the twelfth is small again.
std::string listedContent(int index) {
    return index == 11 ? std::string(300000, 'L') : std::string(4000 + index, static_cast<char>('a' + index));
}
std::string listedName(int index) { return (index < 10 ? "f0" : "f") + std::to_string(index) + ".txt"; }
Upload twelveFiles() {
    Upload upload;
    for (int index = 1; index <= 12; ++index) upload.files.emplace_back(listedName(index), listedContent(index));
    return upload;
}

// The server killed anywhere in a run of small files, or in a large one,
// and resumed the way the controller resumes (from the file whose complete
// it had not sent), ends with every file whole at its name and nothing
// else left.
TEST_F(Receiving, AnUploadOfSmallFilesKilledAnywhereResumesWithEveryFileWhole) {
    if (ranInAFreshProgram()) return;
    const Upload upload = twelveFiles();
    const auto recordEntries = [this] {
        shared::file_transfer::ServerMetaData saved;
        return shared::file_transfer::loadServerMetadata(metadataFile(), saved) ? saved.entries.size() : 0u;
    };
    const auto partialOf = [this](int index) { return destination_ / (listedName(index) + ".downloading"); };
    enum class Then { Nothing, Ask, AskAndHalf };
    struct KillPoint {
        const char* name;
        int sentWhole;  // files sent whole first
        Then then;      // what is sent of the next file
        // Kills the server before or after a file operation when it holds;
        // without one it is killed once `then` is done.
        std::function<bool()> killBefore, killAfter;
    };
    const KillPoint points[] = {
        {"after the save naming ten files, before their temporary files", 0, Then::Ask,
         [&] { return recordEntries() > 1; }, nullptr},
        {"after the temporary files, before the confirm", 0, Then::Ask, nullptr,
         [&] { return fs::exists(partialOf(1)); }},
        {"mid-file", 2, Then::AskAndHalf, nullptr, nullptr},
        {"right after a complete", 3, Then::Nothing, nullptr, nullptr},
        {"at the last file of the shared save", 9, Then::Ask, nullptr, nullptr},
        {"a large file's temporary file made, before its confirm", 10, Then::Ask, nullptr,
         [&] { return fs::exists(partialOf(11)); }},
        {"mid-way through the list's last file", 11, Then::AskAndHalf, nullptr, nullptr},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        startAfresh();
        const bool reached = runKilledServer([&](const std::function<void()>& killHere) {
            adjustDeps_ = [&, main = std::this_thread::get_id()](FileTransferDependencies& deps) {
                deps.fileAccessExecutor = [&, main, inner = deps.fileAccessExecutor](const FileOperation& operation) {
                    const bool mainLoop = std::this_thread::get_id() == main;
                    if (mainLoop && point.killBefore && point.killBefore()) killHere();
                    const std::error_code result = inner(operation);
                    if (mainLoop && point.killAfter && point.killAfter()) killHere();
                    return result;
                };
            };
            connect();
            begin(upload);
            for (int index = 1; index <= point.sentWhole; ++index) sendFile(index, listedContent(index));
            const int next = point.sentWhole + 1;
            if (point.then != Then::Nothing) ask(next, listedContent(next));
            if (point.then == Then::AskAndHalf) block(next, 1, listedContent(next).substr(0, 2000));
            if (!point.killBefore && !point.killAfter) killHere();
        });
        if (!reached) {
            ADD_FAILURE() << "the server did not reach the kill point";
            continue;
        }

        EXPECT_TRUE(runServerInItsOwnProcess([&] {
            connect();
            Upload resumed = upload;
            resumed.strategy = qz_pb::FOS_RESUME;
            resumed.files.erase(resumed.files.begin(), resumed.files.begin() + point.sentWhole);
            ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
            for (int index = point.sentWhole + 1; index <= 12; ++index) {
                EXPECT_EQ(sendFile(index - point.sentWhole, listedContent(index)).err(), qz_pb::FT_SUCCEEDED)
                    << index;
            }
        })) << "the resumed server failed a check (above)";
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(destination_)) names.insert(item.path().filename());
        EXPECT_EQ(names.size(), 12u) << "no \"name (1)\" and no temporary file";
        for (int index = 1; index <= 12; ++index) {
            EXPECT_EQ(readAll(destination_ / listedName(index)), listedContent(index)) << index;
        }
        EXPECT_FALSE(fs::exists(metadataFile()));
    }
}

// The server killed before any one of its file operations in a run of
// small and large files, and resumed as the controller resumes (from the
// file after the last one whose complete it sent), records each file once
// and ends with every file whole at its name and nothing else left.
TEST_F(Receiving, AnUploadKilledBeforeAnyFileOperationResumesWithEveryFileWhole) {
    if (ranInAFreshProgram()) return;
    const Upload upload = twelveFiles();
    // What the killed server's controller had counted done, seen from here.
    auto* completesSent = static_cast<int*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(completesSent, MAP_FAILED);
    int point = 1;
    for (;; ++point) {
        SCOPED_TRACE(point);
        startAfresh();
        *completesSent = 0;
        const bool reached = runKilledServer([&](const std::function<void()>& killHere) {
            bool asking = false;
            dieAtFileOperation(point, asking, killHere);
            connect();
            begin(upload);
            asking = true;
            for (int index = 1; index <= 12; ++index) {
                const std::string content = listedContent(index);
                ask(index, content);
                for (std::size_t offset = 0; offset < content.size(); offset += 204800) {
                    block(index, static_cast<std::int32_t>(offset / 204800 + 1), content.substr(offset, 204800));
                }
                *completesSent = index;
                complete(index);
            }
        });
        // With every complete sent, the controller has nothing left to resume.
        if (!reached || *completesSent == 12) break;

        const int done = *completesSent;
        EXPECT_TRUE(runServerInItsOwnProcess([&] {
            connect();
            Upload resumed = upload;
            resumed.strategy = qz_pb::FOS_RESUME;
            resumed.files.erase(resumed.files.begin(), resumed.files.begin() + done);
            ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
            for (int index = done + 1; index <= 12; ++index) {
                // An entry left from before the kill, of a file whose
                // temporary file was never made, gives way to the new one.
                const auto recordedOnce = [&] { EXPECT_EQ(namesRecordedAgain(), "") << index; };
                EXPECT_EQ(sendFile(index - done, listedContent(index), recordedOnce).err(), qz_pb::FT_SUCCEEDED)
                    << index;
            }
        })) << "the resumed server failed a check (above)";
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(destination_)) names.insert(item.path().filename());
        EXPECT_EQ(names.size(), 12u) << "no \"name (1)\" and no temporary file";
        for (int index = 1; index <= 12; ++index) {
            EXPECT_EQ(readAll(destination_ / listedName(index)), listedContent(index)) << index;
        }
        EXPECT_FALSE(fs::exists(metadataFile()));
        if (HasFailure()) break;
    }
    munmap(completesSent, sizeof(int));
    EXPECT_GT(point, 24) << "the upload was killed at too few points";
}

// Entries made ahead are saved once, with the asked file's, and no record
// holds more than it may. A file made ahead is taken from its entry only
// while nothing has changed since; otherwise it goes the ordinary way.
TEST_F(Receiving, SmallFilesShareTheSaveOfTheFileAskedBeforeThem) {
    const auto listedContent = [](int index) { return std::string(4000 + index, static_cast<char>('a' + index)); };
    connect();
    Upload upload;
    for (int index = 1; index <= 14; ++index) upload.files.emplace_back(listedName(index), listedContent(index));
    userFile(destination_ / listedName(12), "here before");
    begin(upload);
    ASSERT_EQ(ask(1, listedContent(1)).err(), qz_pb::FT_SUCCEEDED);
    shared::file_transfer::ServerMetaData saved;
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    ASSERT_EQ(saved.entries.size(), shared::file_transfer::ServerMetaData::kMaxEntries);
    for (int index = 2; index <= 10; ++index) {
        const fs::path partial = destination_ / (listedName(index) + ".downloading");
        EXPECT_EQ(saved.entries[index - 1].temp_file_path, partial);
        EXPECT_TRUE(fs::exists(partial) && fs::file_size(partial) == 0) << index;
        EXPECT_EQ(ownerOf(partial), uid_);
    }
    EXPECT_FALSE(fs::exists(destination_ / (listedName(11) + ".downloading")));
    block(1, 1, listedContent(1));
    complete(1);

    // The final name taken meanwhile: the file goes beside it.
    userFile(destination_ / listedName(2), "taken meanwhile");
    EXPECT_EQ(sendFile(2, listedContent(2)).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(destination_ / listedName(2)), "taken meanwhile");
    EXPECT_EQ(readAll(destination_ / "f02 (1).txt"), listedContent(2));
    EXPECT_FALSE(fs::exists(destination_ / (listedName(2) + ".downloading")));
    // The temporary file written meanwhile: it stays, and the file goes beside it.
    userFile(destination_ / (listedName(3) + ".downloading"), "written meanwhile");
    EXPECT_EQ(sendFile(3, listedContent(3)).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(destination_ / "f03 (1).txt"), listedContent(3));
    EXPECT_EQ(readAll(destination_ / (listedName(3) + ".downloading")), "written meanwhile");
    // A size other than listed: the record on disk names the asked one.
    const std::string changed = listedContent(4) + "more";
    ASSERT_EQ(ask(4, changed).err(), qz_pb::FT_SUCCEEDED);
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    const auto fourth = std::find_if(saved.entries.begin(), saved.entries.end(), [&](const auto& entry) {
        return entry.file_name == destination_ / listedName(4);
    });
    ASSERT_NE(fourth, saved.entries.end());
    EXPECT_EQ(fourth->file_size, static_cast<std::int64_t>(changed.size()));
    block(4, 1, changed);
    complete(4);

    {
        // Taken from its entry: it resumes (from 0) rather than starting afresh.
        orvo_test::StderrCapture capture;
        EXPECT_EQ(sendFile(5, listedContent(5)).err(), qz_pb::FT_SUCCEEDED);
        const std::vector<std::string> lines = capture.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("has_record:1, resumable:1") != std::string::npos;
        }));
    }
    for (int index = 6; index <= 10; ++index) sendFile(index, listedContent(index));
    // The twelfth's name was taken before the upload: the eleventh's save
    // makes nothing ahead, and the twelfth goes beside the existing file.
    ASSERT_EQ(ask(11, listedContent(11)).err(), qz_pb::FT_SUCCEEDED);
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    EXPECT_EQ(saved.entries.size(), 1u);
    EXPECT_FALSE(fs::exists(destination_ / (listedName(12) + ".downloading")));
    block(11, 1, listedContent(11));
    complete(11);
    for (int index = 12; index <= 14; ++index) sendFile(index, listedContent(index));
    EXPECT_EQ(readAll(destination_ / "f12 (1).txt"), listedContent(12));
    EXPECT_EQ(readAll(destination_ / listedName(4)), changed);
    for (int index = 5; index <= 14; ++index) {
        if (index != 12) {
            EXPECT_EQ(readAll(destination_ / listedName(index)), listedContent(index)) << index;
        }
    }
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// Only a file of at most 256 KiB shares its save, and only with files of
// at most that size behind it: the last size that does and the first that
// does not, on either side.
TEST_F(Receiving, OnlyFilesUpTo256KilobytesShareASave) {
    constexpr std::size_t kShared = 256 * 1024;
    const struct {
        std::size_t asked;
        std::size_t next;
        std::size_t entries;  // in the record the ask saved
    } cases[] = {
        {kShared, kShared, 2},
        {kShared + 1, 1, 1},
        {1, kShared + 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " then " + std::to_string(c.next));
        startAfresh();
        connect();
        const std::string asked(c.asked, 'a');
        begin({"", {{"s1.bin", asked}, {"s2.bin", std::string(c.next, 'b')}}});
        ASSERT_EQ(ask(1, asked).err(), qz_pb::FT_SUCCEEDED);
        shared::file_transfer::ServerMetaData saved;
        ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
        EXPECT_EQ(saved.entries.size(), c.entries);
        EXPECT_EQ(fs::exists(destination_ / "s2.bin.downloading"), c.entries == 2);
        ftp_.reset();
    }
}

// Something put at a temporary name between the save that names the files
// made ahead and the making of their temporary files is left as it is, even
// a link, and the file goes the ordinary way.
TEST_F(Receiving, AFileMadeAheadIsNeverMadeOverWhatAppearedAtItsName) {
    const fs::path second = destination_ / "y2.txt.downloading";
    const fs::path third = destination_ / "y3.txt.downloading";
    const fs::path victim = userFile(work_ / "victim.txt", "victim");
    bool appeared = false;
    adjustDeps_ = [&, main = std::this_thread::get_id()](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, main, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            shared::file_transfer::ServerMetaData saved;
            if (!appeared && std::this_thread::get_id() == main &&
                shared::file_transfer::loadServerMetadata(metadataFile(), saved) && saved.entries.size() > 1) {
                appeared = true;
                fs::create_symlink(victim, second);
                giveToUser(second);
                userFile(third, "not ours");
            }
            return inner(operation);
        };
    };
    connect();
    begin({"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}});
    ASSERT_EQ(ask(1, "one").err(), qz_pb::FT_SUCCEEDED);
    ASSERT_TRUE(appeared);
    shared::file_transfer::ServerMetaData saved;
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    EXPECT_EQ(saved.entries.size(), 1u) << "the record still names what is not ours";
    block(1, 1, "one");
    complete(1);
    EXPECT_EQ(sendFile(2, "two").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(sendFile(3, "three").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(victim), "victim");
    EXPECT_TRUE(fs::is_symlink(second));
    EXPECT_EQ(readAll(third), "not ours");
    EXPECT_EQ(readAll(destination_ / "y2 (1).txt"), "two");
    EXPECT_EQ(readAll(destination_ / "y3 (1).txt"), "three");
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// The server killed anywhere in a cancel's clean-up leaves no temporary
// file that its record on disk does not name (a later clear removes those
// it names).
TEST_F(Receiving, ACancelKilledAnywhereLeavesNoTemporaryFileTheRecordDoesNotName) {
    if (ranInAFreshProgram()) return;
    const Upload upload{"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}};
    int point = 1;
    for (; point < 20; ++point) {
        SCOPED_TRACE(point);
        startAfresh();
        const bool reached = runKilledServer([&](const std::function<void()>& killHere) {
            bool cancelling = false;
            dieAtFileOperation(point, cancelling, killHere);
            connect();
            begin(upload);
            ask(1, "one");
            block(1, 1, "o");
            cancelling = true;
            complete(-1, qz_pb::FT_CANCELED);
        });
        if (!reached) break;
        std::set<fs::path> named;
        shared::file_transfer::ServerMetaData saved;
        if (shared::file_transfer::loadServerMetadata(metadataFile(), saved)) {
            for (const auto& entry : saved.entries) named.insert(entry.temp_file_path);
        }
        for (const auto& item : fs::directory_iterator(destination_)) {
            if (item.path().extension() == ".downloading") { EXPECT_TRUE(named.count(item.path())) << item.path(); }
        }
    }
    EXPECT_GT(point, 3) << "the clean-up was killed at too few points";
}

// A pause keeps the files made ahead for a resume; any other end lets go of
// their entries and removes their temporary files that are still empty.
TEST_F(Receiving, AnEndOtherThanAPauseLetsGoOfTheFilesMadeAhead) {
    const Upload upload{"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}};
    const fs::path second = destination_ / "y2.txt.downloading";
    const fs::path third = destination_ / "y3.txt.downloading";
    for (const qz_pb::FileTransferError code : {qz_pb::FT_PAUSED, qz_pb::FT_CANCELED}) {
        SCOPED_TRACE(code);
        fs::remove_all(destination_);
        userFolder(destination_);
        connect();
        begin(upload);
        ask(1, "one");
        userFile(third, "not ours");
        complete(-1, code);
        shared::file_transfer::ServerMetaData saved;
        if (code == qz_pb::FT_PAUSED) {
            ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
            EXPECT_EQ(saved.entries.size(), 3u);
        } else {
            EXPECT_FALSE(fs::exists(metadataFile())) << "a record without entries stays behind";
        }
        EXPECT_EQ(fs::exists(second), code == qz_pb::FT_PAUSED);
        EXPECT_EQ(readAll(third), "not ours") << "only empty temporary files are removed";
        ftp_.reset();
    }
    // The paused upload resumed: the files made ahead continue from 0.
    fs::remove(third);
    ftp_.reset();
    connect();
    begin(upload);
    ask(1, "one");
    complete(-1, qz_pb::FT_PAUSED);
    ftp_.reset();
    connect();
    Upload resumed = upload;
    resumed.strategy = qz_pb::FOS_RESUME;
    ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
    sendFile(1, "one");
    const qz_pb::FileTransferConfirm confirm = sendFile(2, "two");
    EXPECT_EQ(confirm.err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(confirm.resume_point(), 0u);
    sendFile(3, "three");
    EXPECT_EQ(readAll(destination_ / "y1.txt"), "one");
    EXPECT_EQ(readAll(destination_ / "y2.txt"), "two");
    EXPECT_EQ(readAll(destination_ / "y3.txt"), "three");
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// Files made ahead of a paused upload had nothing received yet. A resume by
// a new server treats each like a file not begun when something changed in
// the pause: a changed source starts afresh, and a final name taken
// meanwhile is left alone and the file goes beside it.
TEST_F(Receiving, AResumedUploadsFilesMadeAheadMeetChangesLikeFilesNotBegun) {
    connect();
    begin({"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}});
    ask(1, "one");
    complete(-1, qz_pb::FT_PAUSED);
    ASSERT_TRUE(fs::exists(destination_ / "y2.txt.downloading"));
    ASSERT_TRUE(fs::exists(destination_ / "y3.txt.downloading"));
    ftp_.reset();

    userFile(destination_ / "y3.txt", "mine");
    connect();
    const Upload resumed{"", {{"y1.txt", "one"}, {"y2.txt", "two, changed"}, {"y3.txt", "three"}}, qz_pb::FOS_RESUME};
    ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(sendFile(1, "one").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(sendFile(2, "two, changed").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(sendFile(3, "three").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(destination_ / "y2.txt"), "two, changed");
    EXPECT_EQ(readAll(destination_ / "y3.txt"), "mine") << "the user's file was replaced";
    EXPECT_EQ(readAll(destination_ / "y3 (1).txt"), "three");
    EXPECT_FALSE(fs::exists(destination_ / "y2.txt.downloading"));
    EXPECT_FALSE(fs::exists(destination_ / "y3.txt.downloading"));
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// A resumed controller under the Skip action passes over a file whose name
// the receive response reports taken, so a file made ahead before the pause
// is never asked: the upload's end removes its empty temporary file and the
// record with it.
TEST_F(Receiving, AFileMadeAheadThatTheResumeSkipsLeavesNothingBehind) {
    connect();
    begin({"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}, qz_pb::FOS_SKIP});
    ask(1, "one");
    complete(-1, qz_pb::FT_PAUSED);
    ASSERT_TRUE(fs::exists(destination_ / "y3.txt.downloading"));
    ftp_.reset();

    userFile(destination_ / "y3.txt", "mine");
    connect();
    const qz_pb::FileTransferReceiveResponse response =
        begin({"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}, qz_pb::FOS_RESUME});
    ASSERT_EQ(response.files_size(), 1);
    EXPECT_EQ(response.files(0).rel_path(), "y3.txt");
    sendFile(1, "one");
    sendFile(2, "two");
    complete(-1, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(destination_ / "y3.txt"), "mine");
    EXPECT_FALSE(fs::exists(destination_ / "y3.txt.downloading"));
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// A file made ahead whose source vanished before its turn: the controller
// reports it not found and asks the next one. A pause and a resume that
// announces only the remaining file must not bring it in empty.
TEST_F(Receiving, AFileMadeAheadThatTheControllerPassesOverIsNotBroughtInByAResume) {
    const std::string a(10 * 1024, 'a');
    const std::string c(10 * 1024, 'c');
    connect();
    begin({"box", {{"a.txt", a}, {"b.lock", ""}, {"c.txt", c}}});
    sendFile(1, a);
    ASSERT_TRUE(fs::exists(destination_ / "box" / "b.lock.downloading"));
    ASSERT_EQ(ask(3, c).err(), qz_pb::FT_SUCCEEDED);
    ASSERT_EQ(block(3, 1, c.substr(0, 4096)).err(), qz_pb::FT_SUCCEEDED);
    complete(-1, qz_pb::FT_PAUSED);
    ftp_.reset();
    EXPECT_FALSE(fs::exists(destination_ / "box" / "b.lock.downloading"));

    connect();
    ASSERT_EQ(begin({"box", {{"c.txt", c}}, qz_pb::FOS_RESUME}).err(), qz_pb::FT_SUCCEEDED);
    const qz_pb::FileTransferConfirm resumed = sendFile(1, c);
    EXPECT_EQ(resumed.resume_point(), 4096u);
    EXPECT_FALSE(fs::exists(destination_ / "box" / "b.lock"));
    EXPECT_FALSE(fs::exists(destination_ / "box" / "b.lock.downloading"));
    EXPECT_EQ(readAll(destination_ / "box" / "c.txt"), c);
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// The controller that finds every file after the one it sent gone asks one
// past the last: the files made ahead for them are let go before that ask
// is refused. An ask further out names no file passed over and touches none.
TEST_F(Receiving, AnAskJustPastTheLastFileLetsGoOfTheFilesMadeAheadForTheRest) {
    const struct {
        std::int32_t asked;
        bool letGo;
    } cases[] = {{4, true}, {5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        startAfresh();
        connect();
        begin({"box", {{"a.txt", "a"}, {"b.lock", ""}, {"c.lock", ""}}});
        sendFile(1, "a");
        ASSERT_TRUE(fs::exists(destination_ / "box" / "b.lock.downloading"));
        ASSERT_TRUE(fs::exists(destination_ / "box" / "c.lock.downloading"));
        EXPECT_EQ(ask(c.asked, "").err(), qz_pb::FT_UNEXPECTED_ERROR);
        EXPECT_NE(fs::exists(destination_ / "box" / "b.lock.downloading"), c.letGo);
        EXPECT_NE(fs::exists(destination_ / "box" / "c.lock.downloading"), c.letGo);
        complete(-1, qz_pb::FT_PAUSED);
        ftp_.reset();
    }
}

// An ask of file 0 names no file and is refused; the files made ahead stay
// until a later ask passes over them, counted from the start of the list.
TEST_F(Receiving, AnAskOfNoFileLeavesTheFilesMadeAheadForTheNextAskToLetGo) {
    connect();
    begin({"box", {{"a.txt", "a"}, {"b.lock", ""}, {"c.lock", ""}}});
    sendFile(1, "a");
    ASSERT_TRUE(fs::exists(destination_ / "box" / "b.lock.downloading"));
    EXPECT_EQ(ask(0, "").err(), qz_pb::FT_UNEXPECTED_ERROR);
    EXPECT_TRUE(fs::exists(destination_ / "box" / "b.lock.downloading"));
    EXPECT_EQ(ask(4, "").err(), qz_pb::FT_UNEXPECTED_ERROR);
    EXPECT_FALSE(fs::exists(destination_ / "box" / "b.lock.downloading"));
    EXPECT_FALSE(fs::exists(destination_ / "box" / "c.lock.downloading"));
    complete(-1, qz_pb::FT_PAUSED);
}

// The controller counts a file done once it has sent its complete, and
// resumes from the file after it. The server killed while it handles that
// complete, before the rename, still ends with the file whole at its name.
TEST_F(Receiving, AFileWhoseCompleteWasSentEndsInPlaceWhenTheServerDiesOnIt) {
    if (ranInAFreshProgram()) return;
    const Upload upload{"", {{"y1.txt", "one"}, {"y2.txt", "two"}, {"y3.txt", "three"}}};
    ASSERT_TRUE(runKilledServer([&](const std::function<void()>& killHere) {
        bool completing = false;
        adjustDeps_ = [&](FileTransferDependencies& deps) {
            deps.fileAccessExecutor = [&, inner = deps.fileAccessExecutor](const FileOperation& operation) {
                if (completing) killHere();
                return inner(operation);
            };
        };
        connect();
        begin(upload);
        sendFile(1, "one");
        ask(2, "two");
        block(2, 1, "two");
        completing = true;
        complete(2);
    }));
    ASSERT_TRUE(fs::exists(destination_ / "y2.txt.downloading"));

    connect();
    ASSERT_EQ(begin({"", {{"y3.txt", "three"}}, qz_pb::FOS_RESUME}).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(sendFile(1, "three").err(), qz_pb::FT_SUCCEEDED);
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(destination_)) names.insert(item.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"y1.txt", "y2.txt", "y3.txt"}));
    EXPECT_EQ(readAll(destination_ / "y2.txt"), "two");
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// Killed right after the last file made ahead is finished, the record on
// disk still names ten finished files. The resumed run keeps its record
// loadable, so a second interruption resumes too.
TEST_F(Receiving, ARecordFullOfFinishedFilesStaysLoadableForTheNextFile) {
    if (ranInAFreshProgram()) return;
    const Upload upload = twelveFiles();
    ASSERT_TRUE(runKilledServer([&](const std::function<void()>& killHere) {
        connect();
        begin(upload);
        for (int index = 1; index <= 10; ++index) sendFile(index, listedContent(index));
        killHere();
    }));
    shared::file_transfer::ServerMetaData saved;
    ASSERT_TRUE(shared::file_transfer::loadServerMetadata(metadataFile(), saved));
    ASSERT_EQ(saved.entries.size(), shared::file_transfer::ServerMetaData::kMaxEntries);

    Upload resumed = upload;
    resumed.strategy = qz_pb::FOS_RESUME;
    resumed.files.erase(resumed.files.begin(), resumed.files.begin() + 10);
    const std::string large = listedContent(11);
    connect();
    ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
    ASSERT_EQ(ask(1, large).err(), qz_pb::FT_SUCCEEDED);
    block(1, 1, large.substr(0, 1000));
    complete(-1, qz_pb::FT_PAUSED);
    ftp_.reset();

    connect();
    ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED) << "the record no longer loads";
    const qz_pb::FileTransferConfirm confirm = sendFile(1, large);
    EXPECT_EQ(confirm.resume_point(), 1000u);
    sendFile(2, listedContent(12));
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(destination_)) names.insert(item.path().filename());
    EXPECT_EQ(names.size(), 12u) << "no \"name (1)\" and no temporary file";
    for (int index = 1; index <= 12; ++index) {
        EXPECT_EQ(readAll(destination_ / listedName(index)), listedContent(index)) << index;
    }
    EXPECT_FALSE(fs::exists(metadataFile()));
}

// A finished file stays in place, not dropped, whatever ends the upload
// before the next ask.
TEST_F(Receiving, AFinishedFileStaysInPlaceWhenTheUploadStopsBeforeTheNextAsk) {
    for (const qz_pb::FileTransferError code : {qz_pb::FT_PAUSED, qz_pb::FT_CANCELED}) {
        SCOPED_TRACE(code);
        fs::remove_all(destination_);
        userFolder(destination_);
        connect();
        begin({"", {{"one.txt", "first"}, {"two.bin", "0123456789"}}});
        sendFile(1, "first");
        complete(-1, code);
        EXPECT_EQ(readAll(destination_ / "one.txt"), "first");
        EXPECT_FALSE(fs::exists(destination_ / "one.txt.downloading"));
        ftp_.reset();
    }
    // The controller gone right after the complete.
    fs::remove_all(destination_);
    userFolder(destination_);
    connect();
    begin({"", {{"one.txt", "first"}, {"two.bin", "0123456789"}}});
    sendFile(1, "first");
    ftp_.reset();
    EXPECT_EQ(readAll(destination_ / "one.txt"), "first");
    EXPECT_FALSE(fs::exists(destination_ / "one.txt.downloading"));
}

// A finished file's record change is written a little later; a cancelled
// upload's record, cleared at the controller's ask right behind its
// complete, must stay gone.
TEST_F(Receiving, ACancelledUploadsRecordStaysClearedAfterAFinishedFile) {
    connect();
    begin({"", {{"one.txt", "first"}, {"two.bin", "0123456789"}}});
    sendFile(1, "first");
    complete(-1, qz_pb::FT_CANCELED);
    qz_pb::FileTransferFtpRequest clear;
    clear.mutable_clear_send_temp()->set_task_unique_id(kUniqueId);
    request(clear, 54);
    ASSERT_EQ(lastResponse().operation_result().file_error(), qz_pb::FT_SUCCEEDED);
    bool laterTurn = false;
    loop_->postDelayedTask([&] { laterTurn = true; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(runUntil([&] { return laterTurn; }));
    EXPECT_FALSE(fs::exists(metadataFile())) << "the cancelled upload's record came back";
    EXPECT_EQ(readAll(destination_ / "one.txt"), "first");
}

TEST_F(Receiving, AChangedSourceIsNotResumed) {
    connect();
    begin({"", {{"r.bin", "0123456789"}}});
    ask(1, "0123456789");
    block(1, 1, "0123");
    complete(-1, qz_pb::FT_PAUSED);
    ftp_.reset();
    connect();
    begin({"", {{"r.bin", "0123456789"}}, qz_pb::FOS_RESUME});
    const qz_pb::FileTransferConfirm confirm = ask(1, "a different size");
    EXPECT_EQ(confirm.err(), qz_pb::FT_FILE_NOT_RESUMABLE);
    EXPECT_FALSE(fs::exists(destination_ / "r.bin.downloading")) << "the stale partial file goes";
}

// What decides that a paused file resumes from its partial file: the source
// as announced (size and time) and the partial file itself. Each row changes
// one of them between the pause and the resume. A file resumed, or started
// again, pauses once more and resumes to end whole with the new content; one
// that cannot be resumed leaves neither its stale part nor a file at its name.
TEST_F(Receiving, EachConditionOfAResumeDecidesAlone) {
    const std::string before = "0123456789";
    constexpr std::uint64_t kTime = 1700000000;
    const fs::path partial = destination_ / "r.bin.downloading";
    const struct {
        const char* name;
        std::string content;  // the source as the resume announces it
        std::uint64_t modified;
        bool emptyPartial;  // the partial file lost its bytes meanwhile
        qz_pb::FileTransferError confirm;
        std::uint64_t resumePoint;
    } cases[] = {
        {"nothing changed", before, kTime, false, qz_pb::FT_SUCCEEDED, 4},
        {"the size changed", "0123456789A", kTime, false, qz_pb::FT_FILE_NOT_RESUMABLE, 0},
        {"the time changed", "abcdefghij", kTime + 1, false, qz_pb::FT_FILE_NOT_RESUMABLE, 0},
        {"the partial file is empty", before, kTime, true, qz_pb::FT_SUCCEEDED, 0},
        {"empty, and the time changed", "abcdefghij", kTime + 1, true, qz_pb::FT_SUCCEEDED, 0},
        {"empty, and the size changed", "0123456789A", kTime, true, qz_pb::FT_SUCCEEDED, 0},
    };
    const auto pauseAndResume = [&](const std::string& content) {
        complete(-1, qz_pb::FT_PAUSED);
        ftp_.reset();
        connect();
        begin({"", {{"r.bin", content}}, qz_pb::FOS_RESUME});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        connect();
        begin({"", {{"r.bin", before}}});
        ASSERT_EQ(ask(1, before, kTime).err(), qz_pb::FT_SUCCEEDED);
        ASSERT_EQ(block(1, 1, before.substr(0, 4)).err(), qz_pb::FT_SUCCEEDED);
        if (c.emptyPartial) fs::resize_file(partial, 0);
        pauseAndResume(c.content);

        const qz_pb::FileTransferConfirm confirm = ask(1, c.content, c.modified);
        EXPECT_EQ(confirm.err(), c.confirm);
        if (confirm.err() != qz_pb::FT_SUCCEEDED) {
            EXPECT_FALSE(fs::exists(partial)) << "the stale part stays";
            EXPECT_FALSE(fs::exists(destination_ / "r.bin"));
            ftp_.reset();
            continue;
        }
        EXPECT_EQ(confirm.resume_point(), c.resumePoint);
        // The record now names the source as announced: a second pause
        // resumes from what arrived since.
        ASSERT_EQ(block(1, 1, c.content.substr(c.resumePoint, 6 - c.resumePoint)).err(), qz_pb::FT_SUCCEEDED);
        pauseAndResume(c.content);
        const qz_pb::FileTransferConfirm again = ask(1, c.content, c.modified);
        ASSERT_EQ(again.err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(again.resume_point(), 6u);
        ASSERT_EQ(block(1, 1, c.content.substr(6)).err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(complete(1).file_error(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(readAll(destination_ / "r.bin"), c.content);
        EXPECT_FALSE(fs::exists(partial));
        ftp_.reset();
    }
}

TEST_F(Receiving, EachStrategySettlesAnExistingTarget) {
    const struct {
        qz_pb::FileOperationStrategy strategy;
        qz_pb::FileTransferError confirm;
        bool skip;
        const char* written;  // where the new content lands
    } cases[] = {
        {qz_pb::FOS_OVERRIDE, qz_pb::FT_SUCCEEDED, false, "a.txt"},
        {qz_pb::FOS_DUPLICATE, qz_pb::FT_SUCCEEDED, false, "a (1).txt"},
        {qz_pb::FOS_RESUME, qz_pb::FT_SUCCEEDED, false, "a (1).txt"},
        {qz_pb::FOS_SKIP, qz_pb::FT_CANCELED, true, nullptr},
        // An unknown strategy writes over the target, starting from an empty file.
        {static_cast<qz_pb::FileOperationStrategy>(5), qz_pb::FT_SUCCEEDED, false, "a.txt"},
        {static_cast<qz_pb::FileOperationStrategy>(7), qz_pb::FT_SUCCEEDED, false, "a.txt"},
        {static_cast<qz_pb::FileOperationStrategy>(-1), qz_pb::FT_SUCCEEDED, false, "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strategy);
        fs::remove_all(destination_);
        userFolder(destination_);
        userFile(destination_ / "a.txt", "old");
        userFile(destination_ / "a.txt.downloading", "stale partial");  // left by an earlier upload
        connect();
        // Two files: a skipped one must not stop the next.
        Upload upload{"", {{"a.txt", "new"}, {"b.txt", "bee"}}, c.strategy};
        if (c.strategy == qz_pb::FOS_RESUME) {
            // A resumed task without a record for this file names it like a duplicate.
            shared::file_transfer::saveServerMetadata(metadataFile(), {L"", {}});
        }
        EXPECT_EQ(begin(upload).err(), qz_pb::FT_SUCCEEDED) << "one taken name does not end a two-file upload";
        const qz_pb::FileTransferConfirm confirm = sendFile(1, "new");
        EXPECT_EQ(confirm.err(), c.confirm);
        EXPECT_EQ(confirm.skip(), c.skip);
        EXPECT_EQ(sendFile(2, "bee").err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(readAll(destination_ / "b.txt"), "bee");
        if (c.written != nullptr) {
            EXPECT_EQ(readAll(destination_ / c.written), "new");
        }
        if (c.written == nullptr || std::string(c.written) != "a.txt") {
            EXPECT_EQ(readAll(destination_ / "a.txt"), "old");
        }
        ftp_.reset();
    }
}

TEST_F(Receiving, ExistingFolderWithSkipIsCanceledAndOverrideReplacesIt) {
    connect();
    userFile(destination_ / "box" / "keep", "k");
    EXPECT_EQ(begin({"box", {{"f", "1"}}, qz_pb::FOS_SKIP}).err(), qz_pb::FT_CANCELED);
    EXPECT_TRUE(fs::exists(destination_ / "box" / "keep"));
    controller_.takeResponses();
    EXPECT_EQ(begin({"box", {{"f", "1"}}, qz_pb::FOS_OVERRIDE}).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_FALSE(fs::exists(destination_ / "box" / "keep"));
    EXPECT_TRUE(fs::is_directory(destination_ / "box"));
    controller_.takeResponses();
    EXPECT_EQ(begin({"empty folder", {}}).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(fs::is_directory(destination_ / "empty folder"));
    controller_.takeResponses();
    EXPECT_EQ(begin({"empty folder", {}, qz_pb::FOS_OVERRIDE}).err(), qz_pb::FT_SUCCEEDED)
        << "an empty folder over one already there";
    EXPECT_TRUE(fs::is_directory(destination_ / "empty folder"));
    controller_.takeResponses();
    EXPECT_EQ(begin({"", {}}).err(), qz_pb::FT_SUCCEEDED) << "nothing at all to receive";
}

// An empty folder whose name a file (or a dangling link) holds cannot be
// made: the upload fails instead of passing for a folder that is not there.
TEST_F(Receiving, AnEmptyFolderWhoseNameAFileHoldsFailsTheUpload) {
    connect();
    userFile(destination_ / "notes", "a file");
    ASSERT_EQ(symlink("nowhere", (destination_ / "dangling").c_str()), 0);
    giveToUser(destination_ / "dangling");
    for (const auto& [name, strategy] :
         std::vector<std::pair<std::string, qz_pb::FileOperationStrategy>>{{"notes", qz_pb::FOS_DUPLICATE},
                                                                           {"notes", qz_pb::FOS_OVERRIDE},
                                                                           {"notes", qz_pb::FOS_UNSPECIFIED},
                                                                           {"dangling", qz_pb::FOS_DUPLICATE}}) {
        controller_.takeResponses();
        EXPECT_NE(begin({name, {}, strategy}).err(), qz_pb::FT_SUCCEEDED) << name << " strategy " << strategy;
    }
    EXPECT_EQ(readAll(destination_ / "notes"), "a file");
    EXPECT_TRUE(fs::is_symlink(destination_ / "dangling"));
}

// A look at an existing folder that the desktop user's gate refuses does
// not pass for "no folder there": the upload is refused with the gate's
// reason instead of going into the folder the strategy would have settled.
TEST_F(Receiving, AFolderLookTheGateRefusesRefusesTheUpload) {
    bool refuseNext = false;
    adjustDeps_ = [&](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (!std::exchange(refuseNext, false)) return inner(operation);
            errno = 0;
            return std::make_error_code(std::errc::permission_denied);
        };
    };
    connect();
    userFile(destination_ / "box" / "keep", "k");
    for (const auto strategy : {qz_pb::FOS_DUPLICATE, qz_pb::FOS_OVERRIDE}) {
        SCOPED_TRACE(strategy);
        controller_.takeResponses();
        refuseNext = true;
        EXPECT_EQ(begin({"box", {{"f", "1"}}, strategy}).err(), qz_pb::FT_PERMISSION_DENIED);
        EXPECT_EQ(readAll(destination_ / "box" / "keep"), "k");
        EXPECT_FALSE(fs::exists(destination_ / "box (1)"));
    }
}

// The log tells an accepted upload from a refused one, with the code sent.
TEST_F(Receiving, TheAnswerToAnUploadIsLoggedWithItsResult) {
    connect();
    const struct {
        const char* folder;
        qz_pb::FileTransferError code;
    } cases[] = {
        {"", qz_pb::FT_SUCCEEDED},
        {"..", qz_pb::FT_PROTOCOL_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        controller_.takeResponses();
        orvo_test::StderrCapture capture;
        EXPECT_EQ(begin({c.folder, {{"f", "1"}}}).err(), c.code);
        const std::string log = capture.finish();
        const std::string line = c.code == qz_pb::FT_SUCCEEDED
                                     ? "file_receive_response result=success"
                                     : "file_receive_response result=failed code=" + std::to_string(c.code);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

TEST_F(Receiving, UnsafeNamesAreRefusedBeforeAnythingIsTouched) {
    connect();
    const fs::path outside = work_ / "outside";
    const std::string names[] = {"..\\outside",  "../outside", "a/../../outside",      peer(outside),
                                 "/etc/outside", "",           std::string("a\0b", 3), "bad\xff",
                                 "./inside",     "a/./inside"};
    for (const std::string& name : names) {
        controller_.takeResponses();
        begin({"", {{name, "x"}}});
        const qz_pb::FileTransferConfirm confirm = ask(1, "x");
        EXPECT_EQ(confirm.err(), qz_pb::FT_PROTOCOL_ERROR) << name;
        EXPECT_EQ(block(1, 1, "x").err(), qz_pb::FT_UNEXPECTED_ERROR) << "no file is open";
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(work_ / "a"));
    EXPECT_EQ(std::distance(fs::directory_iterator(destination_), fs::directory_iterator()), 0);

    for (const std::string& folder :
         std::vector<std::string>{"..", "a/b", "x\\..\\..", ".", "bad\xff", std::string("a\0b", 3)}) {
        controller_.takeResponses();
        const qz_pb::FileTransferReceiveResponse response = begin({folder, {{"f", "1"}}});
        EXPECT_EQ(response.err(), qz_pb::FT_PROTOCOL_ERROR) << folder;
        EXPECT_EQ(ask(1, "1").err(), qz_pb::FT_PROTOCOL_ERROR) << folder;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(destination_), fs::directory_iterator()), 0);

    controller_.takeResponses();
    begin({"", {{"a", "1"}}});
    EXPECT_EQ(ask(0, "1").err(), qz_pb::FT_UNEXPECTED_ERROR);
    EXPECT_EQ(ask(2, "1").err(), qz_pb::FT_UNEXPECTED_ERROR);
}

// A NUL in the destination cuts every file-system call short at it: the
// checks saw "incoming/a.txt<NUL>/f" while the calls wrote "incoming/a.txt",
// and a numbered name never came out free, so the search for one never ended.
TEST_F(Receiving, ADestinationWithANulIsRefused) {
    connect();
    userFile(destination_ / "a.txt", "keep");
    userFolder(destination_ / "box");
    const struct {
        const char* folder;
        qz_pb::FileOperationStrategy strategy;
    } cases[] = {{"", qz_pb::FOS_OVERRIDE}, {"box", qz_pb::FOS_DUPLICATE}};
    for (const auto& c : cases) {
        controller_.takeResponses();
        Upload upload{c.folder, {{"f", "x"}}, c.strategy};
        upload.path = peer(destination_ / "a.txt") + std::string(1, '\0');
        EXPECT_EQ(begin(upload).err(), qz_pb::FT_FILE_NOT_FOUND) << c.folder;
        EXPECT_EQ(ask(1, "x").err(), qz_pb::FT_FILE_NOT_FOUND) << c.folder;
    }
    EXPECT_EQ(readAll(destination_ / "a.txt"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(destination_), fs::directory_iterator()), 2);
}

// A destination that is not an absolute path names no folder of the user's:
// no ask of such an upload writes anything, wherever the server runs, not
// even a resumed one, whose start does not look at the destination.
TEST_F(Receiving, ARelativeDestinationIsRefused) {
    const fs::path startedIn = fs::current_path();
    fs::current_path(work_);
    connect();
    shared::file_transfer::saveServerMetadata(metadataFile(), {L"", {}});
    for (const qz_pb::FileOperationStrategy strategy : {qz_pb::FOS_DUPLICATE, qz_pb::FOS_RESUME}) {
        SCOPED_TRACE(strategy);
        controller_.takeResponses();
        Upload upload{"", {{"f", "x"}}, strategy};
        upload.path = "relative";
        begin(upload);
        EXPECT_EQ(ask(1, "x").err(), qz_pb::FT_FILE_NOT_FOUND);
        EXPECT_EQ(block(1, 1, "x").err(), qz_pb::FT_UNEXPECTED_ERROR) << "no file is open";
    }
    ftp_.reset();
    fs::current_path(startedIn);
    EXPECT_FALSE(fs::exists(work_ / "relative"));
    EXPECT_FALSE(fs::exists(work_ / "f"));
}

TEST_F(Receiving, ALinkToARootOnlyFolderLeadsNowhere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    connect();
    const fs::path secret = root_.path() / "secret";
    fs::create_directory(secret);
    chmod(secret.c_str(), 0700);
    fs::create_directory_symlink(secret, destination_ / "link");
    lchown((destination_ / "link").c_str(), uid_, gid_);
    begin({"", {{"link\\x.txt", "x"}, {"link\\sub\\y.txt", "y"}}});
    EXPECT_EQ(ask(1, "x").err(), qz_pb::FT_PERMISSION_DENIED);
    EXPECT_EQ(ask(2, "y").err(), qz_pb::FT_PERMISSION_DENIED);
    EXPECT_TRUE(fs::is_empty(secret));
}

TEST_F(Receiving, AFullDiskFailsTheBlockAndDropsThePartialFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // A private mount namespace for this test process only; the user's
    // threads are made afterwards and share it.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const fs::path small = work_ / "small";
    userFolder(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0777"), 0);
    connect();
    begin({"", {{"big.bin", std::string(1 << 20, 'z')}}, qz_pb::FOS_DUPLICATE, peer(small)});
    ASSERT_EQ(ask(1, std::string(1 << 20, 'z')).err(), qz_pb::FT_SUCCEEDED);
    qz_pb::FileTransferBlockConfirm confirm;
    for (int id = 1; id <= 8 && confirm.err() != qz_pb::FT_OUT_OF_DISK_SPACE; ++id) {
        confirm = block(1, id, std::string(32768, 'z'));
    }
    EXPECT_EQ(confirm.err(), qz_pb::FT_OUT_OF_DISK_SPACE);
    EXPECT_FALSE(fs::exists(small / "big.bin.downloading"));
    EXPECT_FALSE(fs::exists(metadataFile())) << "the last file failed: nothing is left to resume";
    umount(small.c_str());
}

// A pipelined controller abandons a file whose block failed and asks the
// next one while that file's later blocks are still on their way (they
// travel on another channel than the ask): those blocks belong to the file
// they name, never to the one open now.
TEST_F(Receiving, ABlockOfAnotherFileIsNotWrittenIntoTheFileInProgress) {
    connect();
    begin({"", {{"first.bin", "1111"}, {"second.bin", "2222"}}});
    ASSERT_EQ(ask(1, "1111").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(complete(1, qz_pb::FT_OUT_OF_DISK_SPACE).file_error(), qz_pb::FT_OUT_OF_DISK_SPACE);
    ASSERT_EQ(ask(2, "2222").err(), qz_pb::FT_SUCCEEDED);

    for (const std::int32_t stray : {1, -1, 3}) {
        qz_pb::FileTransferFtpRequest late;
        late.mutable_file_block()->mutable_id()->set_task_id(kTask);
        late.mutable_file_block()->mutable_id()->set_file_index(stray);
        late.mutable_file_block()->set_block_id(1);
        late.mutable_file_block()->set_data("xx");
        request(late, 52);
        EXPECT_TRUE(controller_.takeResponses().empty()) << "a block of file " << stray << " is not answered";
    }
    EXPECT_EQ(readAll(destination_ / "second.bin.downloading"), "");

    EXPECT_EQ(block(2, 1, "2222").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(complete(2).file_error(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(destination_ / "second.bin"), "2222");
    EXPECT_FALSE(fs::exists(destination_ / "first.bin"));
}

// An answer that could not be sent is followed by a plain I/O error, so
// the controller never waits on one that did not leave.
TEST_F(Receiving, AnAnswerThatWasNotSentIsFollowedByAnIoError) {
    connect();
    userFile(destination_ / "a.txt", "there");
    controller_.refuseResponses = 1;
    const qz_pb::FileTransferReceiveResponse last = begin({"", {{"a.txt", "x"}}});
    EXPECT_EQ(last.err(), qz_pb::FT_IO_ERROR);
    EXPECT_EQ(last.files_size(), 0) << "the files found went with the answer that failed";
}

// A write that the desktop user's gate refuses leaves errno as it was: the
// block still fails, as an I/O error, and so does the task the controller
// then ends.
TEST_F(Receiving, ABlockTheGateRefusesFailsAsAnIoError) {
    bool refuse = false;
    adjustDeps_ = [&](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&refuse, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (!refuse) return inner(operation);
            errno = 0;
            return std::make_error_code(std::errc::operation_not_permitted);
        };
    };
    connect();
    begin({"", {{"g.bin", "gate"}}});
    ASSERT_EQ(ask(1, "gate").err(), qz_pb::FT_SUCCEEDED);
    refuse = true;
    EXPECT_EQ(block(1, 1, "gate").err(), qz_pb::FT_IO_ERROR);
    refuse = false;
    EXPECT_EQ(complete(-1, qz_pb::FT_IO_ERROR).file_error(), qz_pb::FT_IO_ERROR);
    EXPECT_EQ(ftp_->tasks().findTask(kTask)->state(), Failed);
    EXPECT_FALSE(fs::exists(destination_ / "g.bin"));
}

// A received file that cannot be put in place at its complete (its name
// was taken by a folder meanwhile, or the desktop user's gate refused with
// errno cleared) is answered and reported as failed, and the upload fails.
// A failed rename drops the temporary file, which no record names any more;
// a refused one keeps the file and its record for a resume.
TEST_F(Receiving, AFileThatCannotBePutInPlaceFailsTheUpload) {
    bool refuse = false;
    adjustDeps_ = [&](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (!refuse) return inner(operation);
            errno = 0;
            return std::make_error_code(std::errc::permission_denied);
        };
    };
    const struct {
        const char* name;
        bool nameTaken;
        qz_pb::FileTransferError code;
        bool tempKept;
    } cases[] = {{"name taken by a folder", true, qz_pb::FT_UNEXPECTED_ERROR, false},
                 {"gate refused", false, qz_pb::FT_PERMISSION_DENIED, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        {
            std::lock_guard lock(reportMutex_);
            reports_.clear();
        }
        connect();
        begin({"", {{"r.txt", "ok"}}});
        ASSERT_EQ(ask(1, "ok").err(), qz_pb::FT_SUCCEEDED);
        ASSERT_EQ(block(1, 1, "ok").err(), qz_pb::FT_SUCCEEDED);
        if (c.nameTaken) userFolder(destination_ / "r.txt" / "inside");
        refuse = !c.nameTaken;
        orvo_test::StderrCapture capture;
        EXPECT_EQ(complete(1).file_error(), c.code);
        const std::string log = capture.finish();
        refuse = false;
        EXPECT_EQ(ftp_->tasks().findTask(kTask)->state(), Failed);
        // The task's end names the failure and its code.
        EXPECT_NE(log.find("ft_task_failed:  task:21:1, error_code: " + std::to_string(c.code)), std::string::npos)
            << log;
        EXPECT_EQ(log.find("invalid state change"), std::string::npos) << log;
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_FALSE(reports()[0].success);
        EXPECT_FALSE(fs::is_regular_file(destination_ / "r.txt"));
        EXPECT_EQ(fs::exists(destination_ / "r.txt.downloading"), c.tempKept);
        EXPECT_EQ(fs::exists(metadataFile()), c.tempKept);
    }
}

// From whichever of a file's opening steps on the desktop user's gate
// refuses (its session went away; errno left cleared, as a later call may
// leave it), the controller is never told the file was taken unless it then
// arrives whole. Each run refuses from one operation of the ask later,
// until an ask needs fewer.
TEST_F(Receiving, AnAskWhoseStepTheGateRefusesIsNeverTakenForAFileThatDoesNotArrive) {
    bool asking = false;
    int refuseAt = 0;
    int operations = 0;
    adjustDeps_ = [&, main = std::this_thread::get_id()](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, main, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (!asking || std::this_thread::get_id() != main || ++operations < refuseAt) return inner(operation);
            errno = 0;
            return std::make_error_code(std::errc::permission_denied);
        };
    };
    int refusedFailures = 0;
    for (refuseAt = 1; refuseAt < 20; ++refuseAt) {
        SCOPED_TRACE(refuseAt);
        startAfresh();
        operations = 0;
        connect();
        begin({"", {{"g.bin", "gate"}}});
        asking = true;
        const qz_pb::FileTransferConfirm confirm = ask(1, "gate");
        asking = false;
        if (operations < refuseAt) break;
        if (confirm.err() != qz_pb::FT_SUCCEEDED) {
            ++refusedFailures;
            EXPECT_EQ(confirm.err(), qz_pb::FT_PERMISSION_DENIED) << "the gate's reason";
            complete(-1, confirm.err());
            EXPECT_EQ(ftp_->tasks().findTask(kTask)->state(), Failed);
            continue;
        }
        EXPECT_EQ(block(1, 1, "gate").err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(complete(1).file_error(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(readAll(destination_ / "g.bin"), "gate");
    }
    EXPECT_LT(refuseAt, 20) << "an ask takes a few file operations";
    EXPECT_GT(refusedFailures, 0) << "the file's opening is one of them";
}

// Each request of a few kilobytes that inflates to millions of entries, and
// a plain list of one entry more than a list may hold, is answered with
// FT_PROTOCOL_ERROR before a task or a record of its files exists.
TEST_F(Receiving, ListsPastTheReadersBoundsAreRefusedWithoutATask) {
    namespace tb = shared::file_transfer::test_bytes;
    const struct {
        const char* name;
        std::int32_t ftpLevel;
        std::string listData;
        std::size_t plainEntries;
    } cases[] = {
        {"4 M empty entries", 2, tb::zlibOfEntries(4'000'000), 0},
        {"4 M names of one letter", 2, tb::zlibOfEntries(4'000'000, "a"), 0},
        {"16 M empty entries", 2, tb::zlibOfEntries(16'000'000), 0},
        {"a plain list one entry past the bound", 1, "", qz_pb::kFileTransferMaxListEntries + 1},
    };
    for (const auto& c : cases) {
        connect(c.ftpLevel);
        controller_.takeResponses();
        qz_pb::FileTransferFtpRequest message;
        auto* receive = message.mutable_receive_request();
        receive->mutable_id()->set_task_id(kTask);
        receive->set_path(":/Default");
        receive->set_task_unique_id(kUniqueId);
        receive->set_list_data(c.listData);
        for (std::size_t i = 0; i < c.plainEntries; ++i) receive->add_files();
        request(message, 50);
        // A compressed list is read off the main loop, and answered from there.
        ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); })) << c.name;
        EXPECT_EQ(lastResponse().receive_response().err(), qz_pb::FT_PROTOCOL_ERROR) << c.name;
        EXPECT_FALSE(ftp_->tasks().findTask(kTask)) << c.name;
        EXPECT_FALSE(fs::exists(metadataFile())) << c.name;
    }
}

// The upload and download requests of `count` entries named `name`, each of
// its own task.
qz_pb::FileTransferFtpRequest uploadOfList(std::int32_t task, std::size_t count, std::string_view name) {
    qz_pb::FileTransferFtpRequest message;
    auto* receive = message.mutable_receive_request();
    receive->mutable_id()->set_task_id(task);
    receive->set_path(":/Default");
    receive->set_task_unique_id(kUniqueId + std::to_string(task));
    receive->set_list_data(shared::file_transfer::test_bytes::zlibOfEntries(count, name));
    return message;
}

qz_pb::FileTransferFtpRequest downloadOfList(std::int32_t task, const std::string& folder, std::size_t count,
                                             std::string_view name) {
    qz_pb::FileTransferFtpRequest message;
    auto* send = message.mutable_send_request();
    send->mutable_id()->set_task_id(task);
    send->set_path(folder);
    send->set_list_data(shared::file_transfer::test_bytes::zlibOfEntries(count, name));
    return message;
}

// Resident memory in KiB: now, and at its peak since the last reset.
long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

// A list within both of the reader's bounds whose names are of many short
// components: what the task keeps of it costs about the bytes it carries
// (a path object a component would cost hundreds of megabytes here).
TEST_F(Receiving, ListsOfNamesOfManyComponentsCostWhatTheyCarry) {
    std::string deep = "a";
    for (int i = 1; i < 60; ++i) deep += "\\a";
    constexpr std::size_t kEntries = 100'000;  // 12 MB inflated
    connect(2);
    for (const bool upload : {true, false}) {
        controller_.takeResponses();
        malloc_trim(0);  // what the case before freed is not counted as this one's
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKib("VmRSS:");
        request(upload ? uploadOfList(kTask, kEntries, deep) : downloadOfList(kTask, peer(work_), kEntries, deep));
        ASSERT_TRUE(runUntil([&] { return ftp_->tasks().findTask(kTask) != nullptr; })) << upload;
        const double peakMb = double(statusKib("VmHWM:") - before) / 1024;
        const std::weak_ptr<FileTransferTask> task = ftp_->tasks().findTask(kTask);
        EXPECT_LT(peakMb, 40) << (upload ? "upload" : "download");
        ftp_->tasks().clearAll();
        runUntil([&] { return task.expired(); });
    }
}

// The lists of the live tasks together name at most as many entries as one
// list may: one past what the others leave is refused like a list past the
// bound, while a list in place of a task's own, or within what is left,
// is taken.
TEST_F(Receiving, TheLiveTasksListsTogetherStayWithinOneListsBound) {
    constexpr std::size_t kBound = qz_pb::kFileTransferMaxListEntries;
    const struct {
        const char* name;
        std::int32_t secondTask;
        std::size_t second;
        bool taken;
    } cases[] = {
        {"past what the first leaves", kTask + 1, kBound - 299'999, false},
        {"within what the first leaves", kTask + 1, kBound - 300'000, true},
        {"in place of the first", kTask, kBound, true},
    };
    // The answer to each list, which names its task.
    auto answer = [&](const qz_pb::FileTransferFtpRequest& message) {
        controller_.takeResponses();
        request(message);
        EXPECT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
        return lastResponse().receive_response();
    };
    for (const auto& c : cases) {
        connect(2);
        ASSERT_EQ(answer(uploadOfList(kTask, 300'000, "n")).err(), qz_pb::FT_SUCCEEDED) << c.name;
        const qz_pb::FileTransferReceiveResponse second = answer(uploadOfList(c.secondTask, c.second, "n"));
        EXPECT_EQ(second.id().task_id(), c.secondTask) << c.name;
        EXPECT_EQ(second.err(), c.taken ? qz_pb::FT_SUCCEEDED : qz_pb::FT_PROTOCOL_ERROR) << c.name;
        EXPECT_EQ(bool(ftp_->tasks().findTask(c.secondTask)), c.taken) << c.name;
        EXPECT_TRUE(ftp_->tasks().findTask(kTask)) << c.name;
    }

    // Two lists read at the same time, each within the bound alone: the one
    // read second finds the room taken once its task would be made.
    connect(2);
    controller_.takeResponses();
    request(uploadOfList(kTask, 300'000, "n"));
    request(uploadOfList(kTask + 1, kBound - 299'999, "n"));
    EXPECT_TRUE(runUntil([&] { return controller_.responses().size() == 2; }));
    std::map<std::int32_t, std::int32_t> answered;  // task -> code, in whatever order they came
    for (const auto& rpc : controller_.takeResponses()) {
        const auto& receive = rpc.file_transfer_ftp_response().receive_response();
        answered[receive.id().task_id()] = receive.err();
    }
    EXPECT_EQ(answered, (std::map<std::int32_t, std::int32_t>{{kTask, qz_pb::FT_SUCCEEDED},
                                                             {kTask + 1, qz_pb::FT_PROTOCOL_ERROR}}));
    EXPECT_FALSE(ftp_->tasks().findTask(kTask + 1));
}

// A compressed list is read on the file runner: while that is held, the
// main loop has made no task and answered nothing; afterwards the task is
// made, unless the controller went meanwhile.
TEST_F(Receiving, ACompressedListIsReadOffTheMainLoop) {
    for (const bool controllerLeaves : {false, true}) {
        connect(2);
        controller_.takeResponses();
        std::mutex gate;
        std::unique_lock hold(gate);
        fileRunner_->postTask([&] { std::lock_guard wait(gate); });
        request(uploadOfList(kTask, 1000, "n"));
        EXPECT_FALSE(ftp_->tasks().findTask(kTask)) << controllerLeaves;
        EXPECT_TRUE(controller_.responses().empty()) << controllerLeaves;
        if (controllerLeaves) ftp_->tasks().clearAll();
        hold.unlock();
        if (controllerLeaves) {
            // Whatever the read handed back to the main loop has run once a
            // later task of the file runner has reached it too.
            std::atomic<bool> drained{false};
            fileRunner_->postTask([&] { loop_->postTask([&] { drained = true; }); });
            ASSERT_TRUE(runUntil([&] { return drained.load(); }));
            EXPECT_FALSE(ftp_->tasks().findTask(kTask));
            EXPECT_TRUE(controller_.responses().empty());
        } else {
            ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
            EXPECT_EQ(lastResponse().receive_response().err(), qz_pb::FT_SUCCEEDED);
            EXPECT_TRUE(ftp_->tasks().findTask(kTask));
        }
    }
}

// The answer looks the listed files up in one trip to the file thread,
// however long the list, and names the unsafe ones in one line with their
// count.
TEST_F(Receiving, TheAnswerLooksUpTheWholeListInOneTripAndCountsUnsafeNames) {
    std::atomic<int> trips{0};
    std::atomic<bool> counting{false};
    adjustDeps_ = [&](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (counting) ++trips;
            return inner(operation);
        };
    };
    connect();
    userFile(destination_ / "a", "12");
    userFile(destination_ / "sub" / "b", "345");
    auto tripsOfUpload = [&](std::size_t unsafe, std::size_t missing) {
        Upload upload;
        upload.files = {{"a", "x"}, {"sub\\b", "y"}};
        for (std::size_t i = 0; i < unsafe; ++i) upload.files.push_back({"..\\out" + std::to_string(i), "z"});
        for (std::size_t i = 0; i < missing; ++i) upload.files.push_back({"new" + std::to_string(i), "z"});
        controller_.takeResponses();
        trips = 0;
        counting = true;
        const qz_pb::FileTransferReceiveResponse response = begin(upload);
        counting = false;
        EXPECT_EQ(response.err(), qz_pb::FT_SUCCEEDED);
        std::set<std::string> found;
        for (const qz_pb::FileInfo& file : response.files()) found.insert(file.rel_path());
        EXPECT_EQ(found, (std::set<std::string>{"a", "sub\\b"}));
        return trips.load();
    };
    const int small = tripsOfUpload(0, 0);
    {
        orvo_test::StderrCapture capture;
        tripsOfUpload(1, 0);
        const std::vector<std::string> lines = capture.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("reason=unsafe_response_path count=1") != std::string::npos;
        })) << "a single unsafe name goes unreported";
    }
    orvo_test::StderrCapture capture;
    const int large = tripsOfUpload(3000, 3000);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(large, small) << "one trip for the list, not one a name";
    const auto rejected = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("file_receive_security result=rejected") != std::string::npos;
    });
    EXPECT_EQ(rejected, 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("reason=unsafe_response_path count=3000") != std::string::npos;
    }));
}

// The lookup of the files already there runs off the main loop: while it
// is held, the main loop answers other requests, and the upload's answer
// follows once it is done.
TEST_F(Receiving, TheMainLoopGoesOnWhileTheAnswersLookupRuns) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    adjustDeps_ = [&, main = std::this_thread::get_id()](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, main, released, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            if (holding && std::this_thread::get_id() != main) released.wait();
            return inner(operation);
        };
    };
    connect();
    userFile(destination_ / "a", "1");
    holding = true;
    qz_pb::FileTransferFtpRequest upload;
    upload.mutable_receive_request()->mutable_id()->set_task_id(kTask);
    upload.mutable_receive_request()->set_path(":/Default");
    upload.mutable_receive_request()->add_files()->set_rel_path("a");
    request(upload, 50);
    EXPECT_TRUE(controller_.responses().empty());
    qz_pb::FileTransferFtpRequest exist;
    exist.mutable_file_exist()->set_path(peer(destination_));
    exist.mutable_file_exist()->add_names("a");
    request(exist, 60);
    ASSERT_EQ(controller_.responses().size(), 1u);
    EXPECT_TRUE(controller_.responses()[0].file_transfer_ftp_response().has_file_exist_response());
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return controller_.responses().size() == 2; }));
    const qz_pb::RpcResponse answer = controller_.responses()[1];
    EXPECT_EQ(answer.response_header().request_id(), 50);
    ASSERT_EQ(answer.file_transfer_ftp_response().receive_response().files_size(), 1);
    EXPECT_EQ(answer.file_transfer_ftp_response().receive_response().files(0).rel_path(), "a");
}

// A resume puts in place the whole partial files of its record that the
// list no longer announces (their completes were sent), and leaves those it
// still announces to their asks.
TEST_F(Receiving, AResumePutsInPlaceOnlyTheRecordedFilesTheListNoLongerNames) {
    connect();
    const fs::path announced = userFile(destination_ / "sub" / "a.downloading", "aaaa");
    const fs::path done = userFile(destination_ / "sub" / "b.downloading", "bb");
    const fs::path shorter = userFile(destination_ / "sub" / "d.downloading", "d");
    const fs::path longer = userFile(destination_ / "sub" / "e.downloading", "eeee");
    shared::file_transfer::saveServerMetadata(
        metadataFile(), {L"", {{destination_ / "sub" / "a", 4, 1700000000, announced},
                               {destination_ / "sub" / "b", 2, 1700000000, done},
                               {destination_ / "sub" / "d", 2, 1700000000, shorter},
                               {destination_ / "sub" / "e", 2, 1700000000, longer}}});
    Upload resumed;
    resumed.strategy = qz_pb::FOS_RESUME;
    resumed.files = {{"sub\\a", "aaaa"}, {"sub\\c", "c"}};
    ASSERT_EQ(begin(resumed).err(), qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(fs::exists(announced)) << "left to its ask";
    EXPECT_FALSE(fs::exists(destination_ / "sub" / "a"));
    EXPECT_EQ(readAll(destination_ / "sub" / "b"), "bb") << "put in place";
    EXPECT_FALSE(fs::exists(done));
    // Only a partial file of the recorded size is the whole file.
    for (const fs::path& partial : {shorter, longer}) {
        EXPECT_TRUE(fs::exists(partial)) << partial;
        EXPECT_FALSE(fs::exists(partial.parent_path() / partial.stem())) << partial;
    }
}

TEST_F(Receiving, ControllerLeavingCancelsEveryTask) {
    connect();
    begin({"", {{"a", "1"}}});
    const auto task = ftp_->tasks().findTask(kTask);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->state(), Running);
    ftp_->onUncontrolled();
    EXPECT_EQ(task->state(), Canceled);
    EXPECT_TRUE(task->isCanceled());
    EXPECT_EQ(ftp_->tasks().taskCount(), 0u);
    controller_.takeResponses();
    qz_pb::FileTransferFtpRequest late;
    late.mutable_file_ask()->mutable_id()->set_task_id(kTask);
    late.mutable_file_ask()->mutable_id()->set_file_index(1);
    request(late);
    EXPECT_TRUE(controller_.responses().empty()) << "no task, no answer";
}

}  // namespace
}  // namespace file_transfer::testing
