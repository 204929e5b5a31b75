#include "server_core/business/file_transfer/server_ft_sender_task.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <random>

#include "server_core/business/file_transfer/file_transfer_test_fixture.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_test_bytes.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"
#include "utils/system/path_utils.h"

namespace file_transfer::testing {
namespace {

constexpr std::int32_t kTask = 11;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937_64 generator(seed);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// The controller's side of a download: answers every ask and block and
// writes what arrives below `into`.
class Download {
public:
    struct File {
        std::string relPath;
        std::vector<std::int32_t> blockIds;
        std::string data;
        std::int32_t completeCode = -100;
    };

    // The confirm for the ask of file `index` (1-based); accept by default.
    std::function<qz_pb::FileTransferConfirm(std::int32_t index)> confirmFor = [](std::int32_t) {
        qz_pb::FileTransferConfirm confirm;
        confirm.set_err(qz_pb::FT_SUCCEEDED);
        return confirm;
    };
    std::function<void(const Download& self, std::int32_t index)> beforeConfirm = [](const Download&, std::int32_t) {};
    // The answer to block `blockId` of file `index`; written when it succeeds.
    std::function<qz_pb::FileTransferError(std::int32_t index, std::int32_t blockId)> blockResult =
        [](std::int32_t, std::int32_t) { return qz_pb::FT_SUCCEEDED; };

    qz_pb::FileTransferSendResponse response;
    bool haveResponse = false;
    std::map<std::int32_t, File> files;
    std::int32_t wholeTaskCode = -100;
    std::vector<std::int32_t> asks;
    std::string received;  // bytes of all files, in order
    bool holdBlockConfirms = false;  // keeps them in `heldConfirms` instead
    bool repeatBlockConfirms = false;  // answers each block twice
    std::vector<qz_pb::FileTransferFtpResponse> heldConfirms;

    void releaseConfirms(FileTransferFTP& ftp) {
        holdBlockConfirms = false;
        for (const auto& answer : std::exchange(heldConfirms, {})) ftp.handleResponse({}, answer);
    }
    std::size_t blockCount() const {
        std::size_t count = 0;
        for (const auto& [index, file] : files) count += file.blockIds.size();
        return count;
    }

    // Handles what the server sent; true once the whole-task complete came.
    bool step(RecordingController& controller, FileTransferFTP& ftp, int ftpLevel) {
        for (const auto& rpc : controller.takeResponses()) {
            if (!rpc.file_transfer_ftp_response().has_send_response()) continue;
            response = rpc.file_transfer_ftp_response().send_response();
            haveResponse = true;
            if (ftpLevel > 1) {
                const qz_pb::FileList list = shared::file_transfer::decompressFileList(
                    std::vector<std::uint8_t>(response.list_data().begin(), response.list_data().end()));
                *response.mutable_files() = list.files();
            }
        }
        for (const auto& rpc : controller.takeRequests()) {
            const auto& message = rpc.file_transfer_ftp_request();
            qz_pb::FileTransferFtpResponse answer;
            if (message.has_file_ask()) {
                const std::int32_t index = message.file_ask().id().file_index();
                asks.push_back(index);
                if (index >= 1 && index <= response.files_size())
                    files[index].relPath = response.files(index - 1).rel_path();
                beforeConfirm(*this, index);
                *answer.mutable_file_confirm() = confirmFor(index);
                *answer.mutable_file_confirm()->mutable_id() = message.file_ask().id();
            } else if (message.has_file_block()) {
                const auto& block = message.file_block();
                File& file = files[block.id().file_index()];
                file.blockIds.push_back(block.block_id());
                const qz_pb::FileTransferError result = blockResult(block.id().file_index(), block.block_id());
                if (result == qz_pb::FT_SUCCEEDED) {
                    received += block.data();
                    file.data += block.data();
                }
                answer.mutable_block_confirm()->set_block_id(block.block_id());
                answer.mutable_block_confirm()->set_err(result);
                *answer.mutable_block_confirm()->mutable_id() = block.id();
                if (holdBlockConfirms) {
                    heldConfirms.push_back(answer);
                    continue;
                }
            } else if (message.has_complete()) {
                const auto& complete = message.complete();
                if (complete.id().file_index() == -1) {
                    wholeTaskCode = complete.error();
                } else {
                    files[complete.id().file_index()].completeCode = complete.error();
                }
                continue;
            } else {
                continue;
            }
            ftp.handleResponse({}, answer);
            if (repeatBlockConfirms && answer.has_block_confirm()) ftp.handleResponse({}, answer);
        }
        return wholeTaskCode != -100;
    }
};

class Sending : public TransferFixture {
protected:
    // The controller's go-ahead for the task's first file, offered or not.
    void confirmFirstFile() {
        qz_pb::FileTransferFtpResponse confirm;
        confirm.mutable_file_confirm()->mutable_id()->set_task_id(kTask);
        confirm.mutable_file_confirm()->mutable_id()->set_file_index(1);
        confirm.mutable_file_confirm()->set_err(qz_pb::FT_SUCCEEDED);
        respond(confirm);
    }

    void startDownload(const fs::path& source, int ftpLevel, int ftp2Level) {
        connect(ftpLevel, ftp2Level);
        qz_pb::FileTransferFtpRequest message;
        message.mutable_send_request()->mutable_id()->set_task_id(kTask);
        message.mutable_send_request()->set_path(peer(source));
        request(message, 99);
    }
    // A resumed download of `folder`: the list names the files to send.
    void requestResumedDownload(const fs::path& folder, const std::string& listData) {
        qz_pb::FileTransferFtpRequest message;
        message.mutable_send_request()->mutable_id()->set_task_id(kTask);
        message.mutable_send_request()->set_path(peer(folder));
        message.mutable_send_request()->set_list_data(listData);
        request(message);
    }
    void requestResumedDownload(const fs::path& folder, const qz_pb::FileList& list) {
        const std::vector<std::uint8_t> compressed = shared::file_transfer::compressFileList(list);
        requestResumedDownload(folder, std::string(compressed.begin(), compressed.end()));
    }
    // Counts into `trips` each file operation issued from a thread other than
    // the user's (those issued there run in place).
    void countTripsToTheUserThread(std::atomic<int>& trips) {
        adjustDeps_ = [&trips](FileTransferDependencies& deps) {
            deps.fileAccessExecutor = [&trips, inner = deps.fileAccessExecutor](const FileOperation& operation) {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                if (std::string_view(name).rfind("ft_user", 0) != 0) ++trips;
                return inner(operation);
            };
        };
    }
    Download run(const fs::path& source, int ftpLevel, int ftp2Level, Download download = {}) {
        startDownload(source, ftpLevel, ftp2Level);
        EXPECT_TRUE(runUntil([&] { return download.step(controller_, *ftp_, ftpLevel); })) << "no whole-task complete";
        return download;
    }
};

struct Mode {
    const char* name;
    int ftpLevel;
    int ftp2Level;
};
const Mode kModes[] = {{"normal", 1, 1}, {"speedy", 2, 2}};

TEST_F(Sending, DownloadsAFolderInEitherMode) {
    const std::string big = randomBytes(3 * kTransferBlockBytes + 17, 1);
    userFile(work_ / "photos" / "empty", "");
    userFile(work_ / "photos" / "exact", std::string(kTransferBlockBytes, 'e'));
    userFile(work_ / "photos" / "nested" / "big.bin", big);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const Download download = run(work_ / "photos", mode.ftpLevel, mode.ftp2Level);
        ASSERT_TRUE(download.haveResponse);
        EXPECT_EQ(download.response.err(), qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(download.response.folder_name(), "photos");
        ASSERT_EQ(download.response.files_size(), 3);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(download.asks, (std::vector<std::int32_t>{1, 2, 3}));
        std::string expected;
        for (const auto& [index, file] : download.files) {
            EXPECT_EQ(file.completeCode, qz_pb::FT_SUCCEEDED) << file.relPath;
            const std::map<std::string, std::vector<std::int32_t>> blocks = {
                {"empty", {}}, {"exact", {1}}, {"nested\\big.bin", {1, 2, 3, 4}}};
            EXPECT_EQ(file.blockIds, blocks.at(file.relPath)) << file.relPath;
            expected += file.relPath == "exact"   ? std::string(kTransferBlockBytes, 'e')
                        : file.relPath == "empty" ? ""
                                                  : big;
        }
        EXPECT_TRUE(download.received == expected);
        ASSERT_FALSE(reports().empty());
        EXPECT_TRUE(reports().back().is_send);
        EXPECT_TRUE(reports().back().success);
        EXPECT_EQ(reports().back().file_name, L"photos");
        ftp_.reset();
    }
}

TEST_F(Sending, LargeFileArrivesIntactInEitherMode) {
    const fs::path source = userFile(work_ / "large.bin", randomBytes(8u << 20, 7));
    const std::string sourceHash = utils::string::sha256Hex(readAll(source));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const Download download = run(source, mode.ftpLevel, mode.ftp2Level);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(utils::string::sha256Hex(download.received), sourceHash);
        ftp_.reset();
    }
}

// A file that grew since it was listed (a log being written) is sent to
// its end in whole blocks, not in blocks of a byte past its listed size.
TEST_F(Sending, AFileThatGrewAfterItsListingGoesOutInWholeBlocks) {
    const std::string listed(1000, 'l');
    const std::string grown = randomBytes(3 * kTransferBlockBytes, 3);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const fs::path source = userFile(work_ / "growing.log", listed);
        Download download;
        download.beforeConfirm = [&](const Download&, std::int32_t) {
            std::ofstream(source, std::ios::binary | std::ios::app) << grown;
        };
        download = run(source, mode.ftpLevel, mode.ftp2Level, download);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
        EXPECT_TRUE(download.received == listed + grown);
        EXPECT_LE(download.blockCount(), 5u);
        ftp_.reset();
    }
}

TEST_F(Sending, SkippedFilesArePassedOverAndTheTransferGoesOn) {
    for (const char* name : {"a", "b", "c"}) userFile(work_ / "set" / name, name);
    for (const qz_pb::FileTransferError code : {qz_pb::FT_CANCELED, qz_pb::FT_SUCCEEDED}) {
        Download download;
        download.confirmFor = [code](std::int32_t index) {
            qz_pb::FileTransferConfirm confirm;
            confirm.set_skip(index == 2);
            confirm.set_err(index == 2 ? code : qz_pb::FT_SUCCEEDED);
            return confirm;
        };
        download = run(work_ / "set", 1, 1, download);
        EXPECT_EQ(download.asks, (std::vector<std::int32_t>{1, 2, 3})) << code;
        EXPECT_TRUE(download.files[2].blockIds.empty());
        EXPECT_EQ(download.files[2].completeCode, -100) << "nothing is said about a skipped file";
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED) << "a skip is no failure";
        ftp_.reset();
    }
}

// An ask the controller answers with an error and no skip (a full disk, no
// permission, a cancel, a result left unset) is a refusal: nothing of the
// file is sent, and the transfer ends with the controller's code.
TEST_F(Sending, ARefusedFileIsNotSentAndTheTaskEndsWithTheRefusal) {
    const fs::path source = userFile(work_ / "r.bin", "abc");
    for (const qz_pb::FileTransferError code : {qz_pb::FT_OUT_OF_DISK_SPACE, qz_pb::FT_PERMISSION_DENIED,
                                                qz_pb::FT_CANCELED, qz_pb::FT_UNSPECIFIED}) {
        SCOPED_TRACE(code);
        Download download;
        download.confirmFor = [code](std::int32_t) {
            qz_pb::FileTransferConfirm confirm;
            confirm.set_err(code);
            return confirm;
        };
        download = run(source, 1, 1, download);
        EXPECT_EQ(download.asks, std::vector<std::int32_t>{1});
        EXPECT_TRUE(download.files[1].blockIds.empty());
        EXPECT_EQ(download.wholeTaskCode, code);
        ftp_.reset();
    }
}

// The desktop user's gate refusing the file's opening (the user's session
// went away after the listing) ends the task with the gate's reason, also
// when errno no longer tells it.
TEST_F(Sending, AFileWhoseOpeningTheGateRefusesEndsTheTaskWithTheRefusal) {
    const fs::path source = userFile(work_ / "g.bin", "gated");
    const struct {
        std::errc refusal;
        bool errnoCleared;
        qz_pb::FileTransferError code;
    } cases[] = {{std::errc::permission_denied, false, qz_pb::FT_PERMISSION_DENIED},
                 {std::errc::io_error, false, qz_pb::FT_IO_ERROR},
                 {std::errc::permission_denied, true, qz_pb::FT_PERMISSION_DENIED},
                 {std::errc::operation_not_permitted, true, qz_pb::FT_UNEXPECTED_ERROR}};
    for (const auto& [refusal, errnoCleared, code] : cases) {
        SCOPED_TRACE(::testing::Message() << code << (errnoCleared ? " errno cleared" : ""));
        bool refuse = false;
        adjustDeps_ = [&](FileTransferDependencies& deps) {
            FileTransferDependencies refused;
            prepareFileAccessForUser(refused, std::nullopt, std::make_error_code(refusal));
            deps.fileAccessExecutor = [&refuse, cleared = errnoCleared, inner = deps.fileAccessExecutor,
                                       refuser = refused.fileAccessExecutor](const FileOperation& operation) {
                if (!refuse) return inner(operation);
                const std::error_code refusal = refuser(operation);
                if (cleared) errno = 0;
                return refusal;
            };
        };
        Download download;
        download.beforeConfirm = [&](const Download&, std::int32_t) { refuse = true; };
        download = run(source, 1, 1, download);
        EXPECT_EQ(download.asks, std::vector<std::int32_t>{1});
        EXPECT_EQ(download.blockCount(), 0u);
        EXPECT_EQ(download.wholeTaskCode, code);
        ftp_.reset();
    }
}

TEST_F(Sending, AFileThatVanishesIsSkippedAndTheTaskReportsIt) {
    for (const char* name : {"a", "b", "c"}) userFile(work_ / "set" / name, name);
    Download download;
    download.beforeConfirm = [&](const Download& self, std::int32_t index) {
        // Whichever file the walk listed second disappears before it is offered.
        if (index == 1) fs::remove(work_ / "set" / self.response.files(1).rel_path());
    };
    download = run(work_ / "set", 1, 1, download);
    EXPECT_EQ(download.files[2].completeCode, qz_pb::FT_FILE_NOT_FOUND);
    EXPECT_EQ(download.files[3].completeCode, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_UNSPECIFIED);
}

TEST_F(Sending, ResumePointsWithinTheFileAreHonoured) {
    const fs::path source = userFile(work_ / "r.bin", "0123456789");
    const struct {
        std::uint64_t point;
        std::string received;
        std::int32_t wholeTask;
    } cases[] = {
        {4, "456789", qz_pb::FT_SUCCEEDED},
        {10, "", qz_pb::FT_SUCCEEDED},
        {11, "", qz_pb::FT_FILE_NOT_RESUMABLE},
        {std::uint64_t{INT64_MAX}, "", qz_pb::FT_FILE_NOT_RESUMABLE},
        {std::uint64_t{INT64_MAX} + 1, "", qz_pb::FT_FILE_NOT_RESUMABLE},
        {UINT64_MAX, "", qz_pb::FT_FILE_NOT_RESUMABLE},
    };
    for (const auto& c : cases) {
        Download download;
        download.confirmFor = [&](std::int32_t) {
            qz_pb::FileTransferConfirm confirm;
            confirm.set_err(qz_pb::FT_SUCCEEDED);
            confirm.set_resume_point(c.point);
            return confirm;
        };
        download = run(source, 1, 1, download);
        EXPECT_EQ(download.received, c.received) << c.point;
        EXPECT_EQ(download.wholeTaskCode, c.wholeTask) << c.point;
        ftp_.reset();
    }
}

// A file within one block is opened, read to its end and sent from a single
// trip to the user's thread: for a small file the trips cost more than its
// bytes.
TEST_F(Sending, ASmallFileIsReadToItsEndInTheTripThatOpensIt) {
    std::atomic<int> trips{0};
    countTripsToTheUserThread(trips);
    for (const std::string content : {"1", "0123456789"}) {
        const fs::path source = userFile(work_ / ("small-" + std::to_string(content.size())), content);
        Download download;
        download.beforeConfirm = [&](const Download&, std::int32_t) { trips = 0; };
        download = run(source, 1, 1, download);
        EXPECT_EQ(download.received, content);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED) << content;
        EXPECT_EQ(trips.load(), 1) << content;
        ftp_.reset();
    }
}

// A confirmation that arrives while the folder is still being walked on the
// file runner must not touch the list the walk is filling, nor end the task.
TEST_F(Sending, ConfirmationsBeforeTheListingAreIgnored) {
    for (const char* name : {"a", "b"}) userFile(work_ / "early" / name, name);
    std::mutex gate;
    std::unique_lock hold(gate);
    fileRunner_->postTask([&] { std::lock_guard wait(gate); });  // holds the listing back

    Download download;
    connect();
    qz_pb::FileTransferFtpRequest message;
    message.mutable_send_request()->mutable_id()->set_task_id(kTask);
    message.mutable_send_request()->set_path(peer(work_ / "early"));
    request(message, 99);
    qz_pb::FileTransferFtpResponse confirm;
    confirm.mutable_file_confirm()->mutable_id()->set_task_id(kTask);
    confirm.mutable_file_confirm()->set_err(qz_pb::FT_SUCCEEDED);
    respond(confirm);
    qz_pb::FileTransferFtpResponse block;
    block.mutable_block_confirm()->mutable_id()->set_task_id(kTask);
    block.mutable_block_confirm()->set_block_id(1);
    block.mutable_block_confirm()->set_err(qz_pb::FT_SUCCEEDED);
    respond(block);
    EXPECT_TRUE(controller_.requests().empty()) << "nothing is sent before the listing";
    EXPECT_EQ(ftp_->tasks().findTask(kTask)->state(), Pending);

    hold.unlock();
    EXPECT_TRUE(runUntil([&] { return download.step(controller_, *ftp_, 1); }));
    EXPECT_EQ(download.asks, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
}

// A task canceled while its listing waits for the file thread is over: the
// listing neither answers the controller nor brings the task back to life.
TEST_F(Sending, ATaskCanceledBeforeItsListingEndsAnswersNothing) {
    userFile(work_ / "gone" / "a", "a");
    std::mutex gate;
    std::unique_lock hold(gate);
    fileRunner_->postTask([&] { std::lock_guard wait(gate); });
    startDownload(work_ / "gone", 1, 1);
    const auto task = ftp_->tasks().findTask(kTask);
    ASSERT_TRUE(task);
    task->cancel();
    ASSERT_EQ(task->state(), Canceled);
    std::atomic<bool> listed{false};
    fileRunner_->postTask([&] { loop_->postTask([&] { listed = true; }); });
    hold.unlock();
    ASSERT_TRUE(runUntil([&] { return listed.load(); }));
    EXPECT_TRUE(controller_.responses().empty());
    EXPECT_TRUE(controller_.requests().empty());
    EXPECT_EQ(task->state(), Canceled);
}

TEST_F(Sending, AMissingSourceIsAnsweredWithoutAnAsk) {
    connect();
    qz_pb::FileTransferFtpRequest message;
    message.mutable_send_request()->mutable_id()->set_task_id(kTask);
    message.mutable_send_request()->set_path(peer(work_ / "nothing"));
    request(message);
    ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
    EXPECT_EQ(controller_.responses()[0].file_transfer_ftp_response().send_response().err(), qz_pb::FT_FILE_NOT_FOUND);
    EXPECT_EQ(controller_.responses()[0].response_header().request_id(), 7);
    EXPECT_TRUE(controller_.requests().empty());

    // A confirmation for a file that was never offered ends the task
    // rather than sending whatever it finds.
    confirmFirstFile();
    const std::vector<qz_pb::RpcRequest> sent = controller_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].file_transfer_ftp_request().complete().id().file_index(), -1);
    EXPECT_EQ(sent[0].file_transfer_ftp_request().complete().error(), qz_pb::FT_UNEXPECTED_ERROR);
}

// A folder whose walk fails part way (a subfolder the user may not read)
// is not offered as if it held only what was seen before the failure.
TEST_F(Sending, AFolderThatCannotBeWalkedWholeIsNotOfferedInPart) {
    userFile(work_ / "folder" / "a", "1");
    userFile(work_ / "folder" / "locked" / "b", "2");
    userFile(work_ / "folder" / "z", "3");
    ASSERT_EQ(chmod((work_ / "folder" / "locked").c_str(), 0), 0);
    startDownload(work_ / "folder", 1, 1);
    ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
    const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
    EXPECT_EQ(response.err(), qz_pb::FT_FILE_NOT_FOUND);
    EXPECT_EQ(response.files_size(), 0);
    const auto requests = controller_.takeRequests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& rpc) {
        return rpc.file_transfer_ftp_request().has_file_ask() || rpc.file_transfer_ftp_request().has_complete();
    }));
    chmod((work_ / "folder" / "locked").c_str(), 0755);

    // What the walk passes over (a dangling link, a pipe) fails nothing.
    fs::remove_all(work_ / "folder" / "locked");
    ASSERT_EQ(symlink("nowhere", (work_ / "folder" / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((work_ / "folder" / "pipe").c_str(), 0666), 0);
    const Download download = run(work_ / "folder", 1, 1);
    EXPECT_EQ(download.response.err(), qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(download.response.files_size(), 2);
    EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
}

// A file of the folder whose size and time cannot be read (the user's
// thread refuses the look) fails the listing, as in a resumed download.
TEST_F(Sending, AFolderWhoseFileCannotBeLookedAtIsNotOfferedInPart) {
    for (const char* name : {"a", "b", "c"}) userFile(work_ / "folder" / name, name);
    static thread_local int depth = 0;
    std::atomic<int> nested{0};
    std::atomic<int> operations{0};
    adjustDeps_ = [&](FileTransferDependencies& deps) {
        deps.fileAccessExecutor = [&, inner = deps.fileAccessExecutor](const FileOperation& operation) {
            ++operations;
            if (depth > 0 && ++nested == 2) return std::make_error_code(std::errc::io_error);
            return inner([&] {
                ++depth;
                operation();
                --depth;
            });
        };
    };
    startDownload(work_ / "folder", 1, 1);
    ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
    EXPECT_EQ(nested.load(), 2) << "the walk stops at the refused look";
    const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
    EXPECT_EQ(response.err(), qz_pb::FT_FILE_NOT_FOUND);
    EXPECT_EQ(response.files_size(), 0);
    const auto requests = controller_.takeRequests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& rpc) { return rpc.file_transfer_ftp_request().has_file_ask(); }));
    // Nor does a confirmation sent anyway open the file the walk saw before
    // the refused look: the task ends.
    const int operationsBefore = operations.load();
    confirmFirstFile();
    ASSERT_TRUE(runUntil([&] { return !controller_.requests().empty(); }));
    EXPECT_EQ(operations.load(), operationsBefore) << "a file of the refused listing was opened";
    const std::vector<qz_pb::RpcRequest> afterConfirm = controller_.takeRequests();
    ASSERT_EQ(afterConfirm.size(), 1u);
    EXPECT_EQ(afterConfirm[0].file_transfer_ftp_request().complete().error(), qz_pb::FT_UNEXPECTED_ERROR);
}

// A folder's walk stops once its list would pass what a list may carry
// (the controller refuses such a list): the download is refused as a list
// past its bounds, instead of the server holding the whole tree's names.
TEST_F(Sending, AFolderWhoseListWouldPassTheListBoundIsRefused) {
    // Names of about 4000 bytes each: 8400 of them pass the bound's bytes.
    fs::path deepest = work_ / "huge";
    for (int level = 0; level < 15; ++level) deepest /= std::string(250, static_cast<char>('a' + level));
    fs::create_directories(deepest);
    for (int n = 0; n < 8400; ++n) {
        std::string name = std::to_string(n);
        name += std::string(250 - name.size(), 'f');
        ::close(::open((deepest / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    ASSERT_TRUE(fs::exists(deepest / ("8399" + std::string(246, 'f'))));
    startDownload(work_ / "huge", 2, 1);
    ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }, std::chrono::seconds(60)));
    const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
    EXPECT_EQ(response.err(), qz_pb::FT_PROTOCOL_ERROR);
    EXPECT_TRUE(response.list_data().empty());
    const auto requests = controller_.takeRequests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& rpc) { return rpc.file_transfer_ftp_request().has_file_ask(); }));
}

// The bound's bytes are the names relative to the folder: a list of exactly
// that many is offered, one byte more is refused.
TEST_F(Sending, AFolderWhoseNamesFillTheListBytesExactlyIsOffered) {
    static_assert(qz_pb::kFileTransferMaxListBytes == 8357 * 4015 + 1077);
    const struct {
        const char* name;
        std::size_t lastNameSize;
        std::int32_t err;
    } cases[] = {{"exactly the bound", 73, qz_pb::FT_SUCCEEDED}, {"one byte past it", 74, qz_pb::FT_PROTOCOL_ERROR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = work_ / c.name;
        // 8357 names of 15 * 251 + 250 = 4015 bytes, one of 4 * 251 + 73.
        fs::path deepest = root;
        fs::path shallow;
        for (int level = 0; level < 15; ++level) {
            deepest /= std::string(250, static_cast<char>('a' + level));
            if (level == 3) shallow = deepest;
        }
        fs::create_directories(deepest);
        for (int n = 0; n < 8357; ++n) {
            std::string name = std::to_string(n);
            name += std::string(250 - name.size(), 'f');
            ::close(::open((deepest / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
        ::close(::open((shallow / std::string(c.lastNameSize, 'z')).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        startDownload(root, 2, 1);
        ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }, std::chrono::seconds(60)));
        const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
        EXPECT_EQ(response.err(), c.err);
        EXPECT_EQ(response.list_data().empty(), c.err != qz_pb::FT_SUCCEEDED);
        controller_.takeRequests();
        fs::remove_all(root);
    }
}

// Only regular files are offered: reading a pipe waits for a writer, and a
// device such as /dev/zero never ends, while the main loop waits on each
// read. A source or a listed name that is neither is answered as missing.
TEST_F(Sending, APipeOrADeviceIsNotOffered) {
    userFile(work_ / "folder" / "a", "1");
    ASSERT_EQ(mkfifo((work_ / "folder" / "pipe").c_str(), 0666), 0);
    giveToUser(work_ / "folder" / "pipe");
    ASSERT_EQ(symlink("/dev/zero", (work_ / "folder" / "zero").c_str()), 0);
    giveToUser(work_ / "folder" / "zero");
    const struct {
        const char* name;
        fs::path source;
        const char* listed;  // inside the source folder, or none
    } cases[] = {
        {"a pipe as the source", work_ / "folder" / "pipe", nullptr},
        {"a link to a device as the source", work_ / "folder" / "zero", nullptr},
        {"a pipe in the folder's list", work_ / "folder", "pipe"},
        {"a link to a device in the folder's list", work_ / "folder", "zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(2);
        controller_.takeResponses();
        controller_.takeRequests();
        if (c.listed == nullptr) {
            startDownload(c.source, 2, 1);
        } else {
            qz_pb::FileList list;
            list.add_files()->set_rel_path("a");
            list.add_files()->set_rel_path(c.listed);
            requestResumedDownload(c.source, list);
        }
        ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
        const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
        EXPECT_EQ(response.err(), qz_pb::FT_FILE_NOT_FOUND);
        EXPECT_TRUE(response.list_data().empty()) << "nothing of the list is offered";
        const auto requests = controller_.takeRequests();
        EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                                 [](const auto& rpc) { return rpc.file_transfer_ftp_request().has_file_ask(); }));
    }
}

// A resumed download's files are looked at in one trip to the user's
// thread, however many the list names (an operation issued there runs in
// place: only those issued elsewhere are trips).
TEST_F(Sending, AResumedDownloadsFilesAreLookedAtInOneTrip) {
    std::atomic<int> trips{0};
    countTripsToTheUserThread(trips);
    userFile(work_ / "folder" / "a", "1");
    auto tripsFor = [&](int names) {
        connect(2);
        controller_.takeResponses();
        qz_pb::FileList list;
        for (int i = 0; i < names; ++i) list.add_files()->set_rel_path("a");
        trips = 0;
        requestResumedDownload(work_ / "folder", list);
        EXPECT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
        const auto responses = controller_.takeResponses();
        EXPECT_EQ(responses.at(0).file_transfer_ftp_response().send_response().err(), qz_pb::FT_SUCCEEDED);
        const int made = trips.load();
        ftp_->onUncontrolled();
        return made;
    };
    const int one = tripsFor(1);
    EXPECT_EQ(tripsFor(300), one);
}

// A resumed download offers the files its list names with their own size
// and time, which the controller checks its partial files against.
TEST_F(Sending, AResumedDownloadOffersEachListedFileWithItsSizeAndTime) {
    userFile(work_ / "folder" / "big.bin", randomBytes(3 * kTransferBlockBytes, 5));
    userFile(work_ / "folder" / "sub" / "small.txt", "small");
    fs::last_write_time(work_ / "folder" / "sub" / "small.txt", fs::file_time_type::clock::now() - std::chrono::hours(5));
    connect(2);
    qz_pb::FileList list;
    list.add_files()->set_rel_path("big.bin");
    list.add_files()->set_rel_path("sub\\small.txt");
    requestResumedDownload(work_ / "folder", list);
    ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
    const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
    ASSERT_EQ(response.err(), qz_pb::FT_SUCCEEDED);
    const qz_pb::FileList offered = shared::file_transfer::decompressFileList(
        std::vector<std::uint8_t>(response.list_data().begin(), response.list_data().end()));
    ASSERT_EQ(offered.files_size(), 2);
    for (const qz_pb::FileInfo& file : offered.files()) {
        std::string relative = file.rel_path();
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const fs::path local = work_ / "folder" / relative;
        EXPECT_EQ(file.size(), fs::file_size(local)) << relative;
        EXPECT_EQ(file.modified_time(), static_cast<std::uint64_t>(utils::fileModificationTime(local))) << relative;
    }
}

// A resumed download names its files itself: a name that is not a plain
// path inside the folder refuses the whole list, before any file is asked.
TEST_F(Sending, AResumedDownloadsNamesStayInsideTheFolder) {
    userFile(work_ / "folder" / "a", "1");
    userFile(work_ / "outside", "secret");
    const struct {
        const char* name;
        std::string listed;
        qz_pb::FileTransferError expected;
    } cases[] = {
        {"a plain name", "a", qz_pb::FT_SUCCEEDED},
        {"empty", "", qz_pb::FT_FILE_NOT_FOUND},
        {"the parent", "..\\outside", qz_pb::FT_FILE_NOT_FOUND},
        {"climbing back out", "a\\..\\..\\outside", qz_pb::FT_FILE_NOT_FOUND},
        {"the folder itself", ".", qz_pb::FT_FILE_NOT_FOUND},
        {"absolute", peer(work_ / "outside"), qz_pb::FT_FILE_NOT_FOUND},
        {"with a NUL", std::string("a\0b", 3), qz_pb::FT_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(2);
        controller_.takeResponses();
        qz_pb::FileList list;
        list.add_files()->set_rel_path("a");
        list.add_files()->set_rel_path(c.listed);
        requestResumedDownload(work_ / "folder", list);
        ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
        const auto response = controller_.takeResponses().at(0).file_transfer_ftp_response().send_response();
        EXPECT_EQ(response.err(), c.expected);
        const auto requests = controller_.takeRequests();
        const bool asked = std::any_of(requests.begin(), requests.end(),
                                       [](const auto& rpc) { return rpc.file_transfer_ftp_request().has_file_ask(); });
        EXPECT_EQ(asked, c.expected == qz_pb::FT_SUCCEEDED);
    }
}

// A resumed download's list that inflates to millions of names (29 KB on
// the wire) is answered with FT_PROTOCOL_ERROR; no task lists anything.
TEST_F(Sending, AResumedDownloadsListPastTheBoundsIsRefused) {
    namespace tb = shared::file_transfer::test_bytes;
    userFile(work_ / "folder" / "a", "1");
    for (const std::string& list : {tb::zlibOfEntries(4'000'000, "a"), tb::zlibOfOneEntryOfSize(33u << 20)}) {
        connect(2);
        controller_.takeResponses();
        requestResumedDownload(work_ / "folder", list);
        // A compressed list is read off the main loop, and answered from there.
        ASSERT_TRUE(runUntil([&] { return !controller_.responses().empty(); }));
        const auto responses = controller_.takeResponses();
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].file_transfer_ftp_response().send_response().err(), qz_pb::FT_PROTOCOL_ERROR);
        EXPECT_EQ(responses[0].file_transfer_ftp_response().send_response().id().task_id(), kTask);
        EXPECT_FALSE(ftp_->tasks().findTask(kTask));
    }
}

TEST_F(Sending, SpeedyModeOffersARefusedBlockAgain) {
    const fs::path source = userFile(work_ / "s.bin", randomBytes(2 * kTransferBlockBytes, 3));
    controller_.refuseFileChannel = 3;
    const Download download = run(source, 1, 2);
    EXPECT_EQ(controller_.refusedBlocks, 3);
    EXPECT_EQ(download.files.at(1).blockIds, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(download.received, readAll(source));
}

// Speedy mode hands blocks on without waiting for their confirmations, up
// to its window; normal mode keeps one block in flight. A block whose
// hand-on was refused is not in flight: the window's last block, refused
// once, is still handed on before any confirmation.
TEST_F(Sending, BlocksInFlightWhileConfirmationsAreHeld) {
    const std::string content = randomBytes((shared::file_transfer::kSpeedyBlocksInFlight + 5) * kTransferBlockBytes + 9, 4);
    const fs::path source = userFile(work_ / "window.bin", content);
    const struct {
        Mode mode;
        int refusedSend;
    } cases[] = {{kModes[0], 0}, {kModes[1], 0}, {kModes[1], shared::file_transfer::kSpeedyBlocksInFlight}};
    for (const auto& [mode, refusedSend] : cases) {
        SCOPED_TRACE(std::string(mode.name) + " refused send " + std::to_string(refusedSend));
        const std::size_t window = mode.ftp2Level > 1 ? shared::file_transfer::kSpeedyBlocksInFlight : 1;
        controller_.fileChannelSends = 0;
        controller_.refuseFileChannelSend = refusedSend;
        controller_.refusedBlocks = 0;
        startDownload(source, mode.ftpLevel, mode.ftp2Level);
        Download download;
        download.holdBlockConfirms = true;
        const auto step = [&] { return download.step(controller_, *ftp_, mode.ftpLevel); };
        EXPECT_TRUE(runUntil([&] { return step() || download.blockCount() >= window; }));
        // The pump comes back every millisecond: a window that does not
        // hold shows within a few rounds.
        runUntil([&] { return step() || download.blockCount() > window; }, std::chrono::milliseconds(30));
        EXPECT_EQ(download.blockCount(), window);
        EXPECT_EQ(controller_.refusedBlocks, refusedSend > 0 ? 1 : 0);
        EXPECT_EQ(download.wholeTaskCode, -100);

        download.releaseConfirms(*ftp_);
        EXPECT_TRUE(runUntil(step));
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
        EXPECT_TRUE(download.received == content) << download.received.size() << " bytes arrived";
    }
}

// A file deleted while its blocks go out is not passed off as sent: the
// task ends in an I/O error and no complete of the file says it arrived.
TEST_F(Sending, AFileDeletedWhileItIsSentEndsTheTaskInAnIoError) {
    const std::string content =
        randomBytes((shared::file_transfer::kSpeedyBlocksInFlight + 5) * kTransferBlockBytes + 3, 11);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const fs::path source = userFile(work_ / "going.bin", content);
        startDownload(source, mode.ftpLevel, mode.ftp2Level);
        Download download;
        download.holdBlockConfirms = true;
        const auto step = [&] { return download.step(controller_, *ftp_, mode.ftpLevel); };
        ASSERT_TRUE(runUntil([&] { return step() || download.blockCount() >= 1; }));
        ASSERT_EQ(download.wholeTaskCode, -100);
        fs::remove(source);
        download.releaseConfirms(*ftp_);
        ASSERT_TRUE(runUntil(step)) << "no whole-task complete";
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_IO_ERROR);
        EXPECT_EQ(download.files.at(1).completeCode, -100);
        // The desktop is told of the failed download, once.
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_TRUE(reports()[0].is_send);
        EXPECT_FALSE(reports()[0].success);
        EXPECT_EQ(reports()[0].file_name, L"going.bin");
        std::lock_guard lock(reportMutex_);
        reports_.clear();
    }
}

// A block confirmed twice counts once: no second block goes out for it,
// and the files after it arrive whole.
TEST_F(Sending, ARepeatedBlockConfirmationCountsOnce) {
    userFile(work_ / "twice" / "a.bin", randomBytes(3 * kTransferBlockBytes + 5, 6));
    userFile(work_ / "twice" / "b.bin", randomBytes(kTransferBlockBytes + 1, 7));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Download repeated;
        repeated.repeatBlockConfirms = true;
        const Download download = run(work_ / "twice", mode.ftpLevel, mode.ftp2Level, repeated);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_SUCCEEDED);
        ASSERT_EQ(download.files.size(), 2u);
        for (const auto& [index, file] : download.files) {
            const std::string expected = readAll(work_ / "twice" / file.relPath);
            EXPECT_TRUE(file.data == expected) << file.relPath;
            EXPECT_EQ(file.blockIds.size(), (expected.size() + kTransferBlockBytes - 1) / kTransferBlockBytes)
                << file.relPath;
            EXPECT_EQ(file.completeCode, qz_pb::FT_SUCCEEDED) << file.relPath;
        }
    }
}

// A file abandoned for a failed block leaves nothing behind that fails the
// next one: not its pump (which could run before the next ask is answered)
// nor the answers to its other blocks in flight, which the controller
// refuses once the file is closed.
TEST_F(Sending, TheFileAfterAFailedBlockArrivesWhole) {
    const std::size_t size = (shared::file_transfer::kSpeedyBlocksInFlight + 4) * kTransferBlockBytes;
    const std::map<std::string, std::string> contents = {{"a", randomBytes(size, 8)}, {"b", randomBytes(size, 9)}};
    for (const auto& [name, content] : contents) userFile(work_ / "pair" / name, content);
    Download download;
    download.blockResult = [](std::int32_t index, std::int32_t blockId) {
        if (index != 1) return qz_pb::FT_SUCCEEDED;
        return blockId == 1 ? qz_pb::FT_IO_ERROR : qz_pb::FT_UNEXPECTED_ERROR;
    };
    download = run(work_ / "pair", 2, 2, download);
    EXPECT_EQ(download.files.at(1).completeCode, qz_pb::FT_IO_ERROR);
    const Download::File& next = download.files.at(2);
    EXPECT_EQ(next.completeCode, qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(next.data == contents.at(next.relPath)) << next.data.size() << " bytes arrived";
}

// While the listing is still to be answered, each tick tells the
// controller the bytes found so far; a folder of empty files has nothing
// to tell, and neither has a task past its listing.
TEST_F(Sending, TicksTellTheFolderSizeOnlyWhileTheListingIsPending) {
    userFile(work_ / "sized" / "a", "12345");
    userFile(work_ / "sized" / "b", "678");
    userFile(work_ / "empty" / "e", "");
    const struct {
        const char* folder;
        std::int64_t told;  // -1: nothing
    } cases[] = {{"sized", 8}, {"empty", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto task = std::make_shared<FileSenderTask>((work_ / c.folder).wstring(), std::wstring(),
                                                     std::vector<std::string>{}, kTask, makeDeps());
        task->setSenders(controller_.requestSender(), controller_.responseSender());
        task->start(7);
        // The listing is made on the file runner; its answer waits for the main loop.
        std::promise<void> listed;
        fileRunner_->postTask([&] { listed.set_value(); });
        listed.get_future().wait();
        ASSERT_EQ(task->state(), Pending);
        controller_.takeRequests();
        task->onTick();
        const auto told = controller_.takeRequests();
        if (c.told < 0) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].file_transfer_ftp_request().dir_size_read().size(), static_cast<std::uint64_t>(c.told));
            EXPECT_EQ(told[0].file_transfer_ftp_request().dir_size_read().id().task_id(), kTask);
        }
        ASSERT_TRUE(runUntil([&] { return task->state() != Pending; }));
        controller_.takeRequests();
        task->onTick();
        const auto later = controller_.takeRequests();
        EXPECT_FALSE(std::any_of(later.begin(), later.end(),
                                 [](const auto& rpc) { return rpc.file_transfer_ftp_request().has_dir_size_read(); }));
        task->cancel();
        controller_.takeRequests();
        controller_.takeResponses();
    }
}

// A whole-task complete from the controller ends the task with its code,
// which the log names; the GUI hears of every end but a pause.
TEST_F(Sending, TheControllersWholeTaskCompleteEndsTheTask) {
    const fs::path source = userFile(work_ / "w.bin", "abc");
    const struct {
        qz_pb::FileTransferError code;
        std::int32_t state;
        bool reported;
    } cases[] = {
        {qz_pb::FT_CANCELED, Failed, true},
        {qz_pb::FT_PAUSED, Failed, false},
        {qz_pb::FT_SUCCEEDED, Completed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        controller_.takeRequests();
        controller_.takeResponses();
        Download download;
        download.confirmFor = [](std::int32_t) {
            qz_pb::FileTransferConfirm confirm;  // a refusal that is no Skip: the server waits
            confirm.set_skip(true);
            confirm.set_err(qz_pb::FT_IO_ERROR);
            return confirm;
        };
        download = run(source, 1, 1, download);
        EXPECT_EQ(download.wholeTaskCode, qz_pb::FT_IO_ERROR);
        const auto task = ftp_->tasks().findTask(kTask);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->state(), Running);

        const std::size_t reportsBefore = reports().size();
        qz_pb::FileTransferFtpRequest complete;
        complete.mutable_complete()->mutable_id()->set_task_id(kTask);
        complete.mutable_complete()->mutable_id()->set_file_index(1);
        request(complete, 31);
        EXPECT_EQ(task->state(), Running) << "a complete for one file is ignored";
        complete.mutable_complete()->mutable_id()->set_file_index(-1);
        complete.mutable_complete()->set_error(c.code);
        orvo_test::StderrCapture capture;
        request(complete, 32);
        const std::string log = capture.finish();
        const std::string result = c.code == qz_pb::FT_SUCCEEDED
                                       ? "file_send_result result=success"
                                       : "file_send_result result=failed code=" + std::to_string(c.code);
        EXPECT_NE(log.find(result), std::string::npos) << log;
        EXPECT_EQ(task->state(), c.state);
        if (c.state == Completed) {
            task->cancel();
            EXPECT_EQ(task->state(), Completed) << "a cancel after the end changes nothing";
            EXPECT_FALSE(task->isCanceled());
        }
        const auto responses = controller_.takeResponses();
        ASSERT_FALSE(responses.empty());
        EXPECT_EQ(responses.back().response_header().request_id(), 32);
        EXPECT_EQ(responses.back().file_transfer_ftp_response().result().file_error(), c.code);
        const auto told = reports();
        ASSERT_EQ(told.size(), reportsBefore + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_TRUE(told.back().is_send);
            EXPECT_EQ(told.back().success, c.code == qz_pb::FT_SUCCEEDED);
            EXPECT_EQ(told.back().file_name, L"w.bin");
        }
        EXPECT_TRUE(runUntil([&] { return ftp_->tasks().taskCount() == 0; })) << "the sweep drops ended tasks";
    }
}

}  // namespace
}  // namespace file_transfer::testing
