// The task manager and the one-request remote file operations against a
// scripted peer: ids and keys, duplicates, the limit of five active
// transfers per direction, routing, the cancel job's metadata branch, and
// what each operation sends and publishes.

#include "client_core/file_transfer/model/client_ft_task_manager.h"

#include <malloc.h>

#include <cstring>
#include <fstream>

#include "client_core/file_transfer/model/client_ft_simple_task.h"
#include "client_core/file_transfer/model/file_transfer_test_fixture.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_test_bytes.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log_test_util.h"

namespace file_transfer::testing {
namespace {

using Request = qz_pb::FileTransferFtpRequest;
using Response = qz_pb::FileTransferFtpResponse;

// Plays the user and the peer around one task manager: a test creates a task, takes the request it
// put on wire_, answers it through dispatch under that request's id, and reads the outcome from
// recorder_ or taskState. A task's key and its request id are tied, the id being the key's low 32
// bits, and most routing checks rest on that. Work also runs on the control runner, so a test
// waits for a state or calls flushControl before it claims that nothing happened. The
// ListingEntries tests call the listing reader directly, without a manager or a wire.
class TaskManagerTest : public EngineFixture {};

TEST_F(TaskManagerTest, DuplicateTransfersAreRefusedWhileLiveAndKeysCarryTheirIds) {
    // The clock is read on both sides of the first creation, so the key's upper half is checked
    // against a range. A comparison with one reading would fail whenever the second turned over
    // between the two calls.
    const auto nowSeconds = [] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const std::uint32_t before = nowSeconds();
    const std::uint64_t first = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"a.txt", 0, 0);
    const std::uint32_t after = nowSeconds();
    ASSERT_NE(first, 0u);
    // A key is the second it was made in above the task's id, which is never 0.
    EXPECT_GE(first >> 32, before);
    EXPECT_LE(first >> 32, after);
    EXPECT_NE(first & 0xffffffffu, 0u);
    // The same folders and name while the first download is still live: the answer is 0, which is
    // no key, and nothing is listed for it.
    EXPECT_EQ(manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"a.txt", 0, 0), 0u);
    // The same three strings as an upload are another transfer.
    const std::uint64_t upload = manager_->createSendTask(L"/remote", files_.path().wstring(), L"a.txt", 0, 0);
    EXPECT_NE(upload, 0u);
    // The step of exactly one also shows that the refused duplicate above used up no id: if the
    // first download had id 1, the upload has 2 and not 3.
    EXPECT_EQ(upload & 0xffffffffu, (first & 0xffffffffu) + 1) << "ids come from one counter";
    // A resumed transfer takes the key it continues and a fresh id.
    const std::uint64_t resumed = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"b.txt", 0, 77);
    EXPECT_EQ(resumed, 77u);
    // A resume of a transfer that is still listed would share its record.
    EXPECT_EQ(manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"c.txt", 0, first), 0u);

    // The resume finds no record and fails without a request; once the
    // first download has ended, the same download is accepted again.
    auto send = wire_.nextRequest(Request::kSendRequest);
    ASSERT_TRUE(send);
    EXPECT_EQ(static_cast<std::uint64_t>(send->request.request_header().request_id()), first & 0xffffffffu);
    // The failure is published under the key 77, although the task runs under an id of its own.
    EXPECT_TRUE(recorder_.waitState(77, Failed));
    Response refused;
    refused.mutable_send_response()->set_err(qz_pb::FT_FILE_NOT_FOUND);
    dispatch(refused, send->request.request_header().request_id());
    // The wait has to come before the next creation. While the first download is still listed as
    // live, the same three strings would get 0 again.
    ASSERT_TRUE(recorder_.waitState(first, Failed));
    EXPECT_NE(manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"a.txt", 0, 0), 0u);
}

// The test counts requests on the wire, since a download that has its place asks the peer at once
// and one without a place sends nothing.
TEST_F(TaskManagerTest, NewDownloadsStartAtOnceUpToFiveAndTheSixthStartsWhenOneEnds) {
    // The number in the name keeps the six from being duplicates of one another, which would give
    // 0 instead of a waiting task.
    auto create = [&](int i) {
        return manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"f" + std::to_wstring(i), 0, 0);
    };
    std::vector<std::uint64_t> keys{create(0)};
    std::vector<Sent> started;
    auto first = wire_.nextRequest(Request::kSendRequest);
    ASSERT_TRUE(first);
    started.push_back(*first);
    // The timer's first tick has passed: the next ones start without it.
    for (int i = 1; i < 6; ++i) keys.push_back(create(i));
    // Draining takes what has been sent so far, so the control runner must first finish the starts
    // that the five creations queued. Without the flush the count could be taken too early.
    flushControl();
    for (const Sent& sent : wire_.drain()) {
        if (sent.isRequest && sent.ftpRequest().which_case() == Request::kSendRequest) started.push_back(sent);
    }
    // One request was taken before the loop and four come from the drain, so keys 0 to 4 hold the
    // places and key 5 is the one left over.
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(manager_->taskState(keys[5]), Waiting);
    Response refused;
    refused.mutable_send_response()->set_err(qz_pb::FT_FILE_NOT_FOUND);
    // A refusal ends the first download as failed, and that alone gives its place back. The id of
    // the next request then proves that the waiting sixth took it.
    dispatch(refused, started[0].request.request_header().request_id());
    auto sixth = wire_.nextRequest(Request::kSendRequest, 3s);
    ASSERT_TRUE(sixth);
    EXPECT_EQ(static_cast<std::uint64_t>(sixth->request.request_header().request_id()), keys[5] & 0xffffffffu);
}

// Each direction has five places of its own: five running uploads hold
// no download back.
TEST_F(TaskManagerTest, FiveRunningUploadsHoldNoDownloadBack) {
    for (int i = 0; i < 5; ++i) {
        const std::string name = "up" + std::to_string(i);
        std::ofstream(files_.path() / name) << "data";
        // The source folder comes first and the destination second, so an upload names the local
        // folder first and a download the remote one. The name is widened byte by byte, which is
        // right for plain ASCII such as "up0".
        const std::uint64_t key =
            manager_->createSendTask(files_.path().wstring(), L"/remote", std::wstring(name.begin(), name.end()), 0, 0);
        // Each upload must be seen running before the next step. Otherwise the download could
        // start while places were still free and the test would prove nothing about the limit.
        ASSERT_TRUE(recorder_.waitState(key, Running)) << i;
    }
    const std::uint64_t download = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"d", 0, 0);
    auto send = wire_.nextRequest(Request::kSendRequest);
    ASSERT_TRUE(send);
    EXPECT_EQ(static_cast<std::uint64_t>(send->request.request_header().request_id()), download & 0xffffffffu);
}

// The scheduler picks the waiting transfers and then starts them one after
// another: one the user pauses while an earlier one is starting stays paused
// and asks the peer for nothing.
TEST_F(TaskManagerTest, ATransferPausedWhileAnEarlierOneStartsIsNotStarted) {
    // The test body writes these while the sender reads them from whichever thread starts a
    // transfer, so they are atomics. They are kept on the heap and shared with the sender.
    struct Keys {
        std::atomic<std::uint64_t> first{0};
        std::atomic<std::uint64_t> second{0};
        // The timer's tick started the first before the second existed, so
        // no pass picked both.
        std::atomic<bool> firstStartedAlone{false};
    };
    // The tasks keep the sender beyond this test's body.
    auto keys = std::make_shared<Keys>();
    // The manager owns the sender that captures this pointer. A shared pointer in its place would
    // make the manager hold itself and never be destroyed.
    std::weak_ptr<FileTransferTaskManager> weak = manager_;
    // The wrapper acts before it passes the request on to the wire, so its pause lands after the
    // first transfer has begun to start and before the scheduler reaches the second.
    manager_->requestSender = [keys, weak, toWire = wire_.requestSender()](const qz_pb::RpcRequest& request,
                                                                         bool custom) {
        const bool firstsRequest =
            request.file_transfer_ftp_request().which_case() == Request::kSendRequest &&
            static_cast<std::uint64_t>(request.request_header().request_id()) == (keys->first & 0xffffffffu);
        // The second key is still 0 until its creation has returned, so a request of the first
        // seen at that moment means that no second transfer was there to be picked with it.
        if (firstsRequest && keys->second == 0) keys->firstStartedAlone = true;
        // In an attempt where the second key is still 0, this names no listed task and changes
        // nothing.
        if (auto manager = weak.lock(); manager && firstsRequest) manager->pauseTask(keys->second);
        return toWire(request, custom);
    };
    // Both are created while the control runner is held, so its one pass
    // picks both; the tick may still take the first alone, and a fresh pair
    // then tries again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        keys->second = 0;
        keys->firstStartedAlone = false;
        std::promise<void> release;
        // The posted task blocks the control runner until release is set, so the work of both
        // creations queues up behind it. The future is shared because the lambda holding it can
        // then be copied and can wait on it while const.
        control_->postTask([held = release.get_future().share()] { held.wait(); });
        // Every attempt uses new names, so a transfer left from an earlier attempt cannot turn
        // this one into a duplicate.
        const std::wstring name = L"a" + std::to_wstring(attempt);
        keys->first = manager_->createReceiveTask(L"/remote", files_.path().wstring(), name, 0, 0);
        const std::uint64_t second = manager_->createReceiveTask(L"/remote", files_.path().wstring(), name + L"b", 0, 0);
        // The key must be stored before the runner is released, because the sender reads it to
        // know which transfer to pause.
        keys->second = second;
        release.set_value();
        flushControl();
        if (keys->firstStartedAlone) {
            // Both started; the peer refuses them so that they free their places.
            Response refused;
            refused.mutable_send_response()->set_err(qz_pb::FT_FILE_NOT_FOUND);
            for (const Sent& sent : wire_.drain()) {
                if (sent.isRequest && sent.ftpRequest().which_case() == Request::kSendRequest)
                    dispatch(refused, sent.request.request_header().request_id());
            }
            // Both have to end before the next attempt, or they would keep two of the five
            // download places and the next pair would start under other conditions.
            ASSERT_TRUE(recorder_.waitState(keys->first, Failed));
            ASSERT_TRUE(recorder_.waitState(second, Failed));
            continue;
        }
        ASSERT_TRUE(recorder_.waitState(second, Paused));
        // The paused state may be published while the scheduler's pass is still going on. The
        // flush lets that pass end, so a wrong start of the second would already be on the wire
        // when it is drained.
        flushControl();
        int asked = 0;
        for (const Sent& sent : wire_.drain()) {
            if (!sent.isRequest || sent.ftpRequest().which_case() != Request::kSendRequest) continue;
            ++asked;
            EXPECT_EQ(static_cast<std::uint64_t>(sent.request.request_header().request_id()), keys->first & 0xffffffffu);
        }
        // One request, carrying the first key's low half: the first transfer was not disturbed by
        // the pause and the second asked for nothing.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(manager_->taskState(second), Paused);
        return;
    }
    // Reached only when all five attempts took the branch above, so the order under test never
    // came about and the test must not pass.
    FAIL() << "the timer's tick started the first transfer alone every time";
}

TEST_F(TaskManagerTest, MessagesForUnknownTasksAndWithoutContentChangeNothing) {
    const std::uint64_t key = manager_->createReadDirectoryTask(L"/tmp");
    ASSERT_TRUE(wire_.nextRequest(Request::kReadDir));
    qz_pb::RpcResponse empty;
    // The id belongs to the live listing, so the message finds its task and has to be dropped for
    // its missing content, not for an unknown id.
    empty.mutable_response_header()->set_request_id(static_cast<std::int64_t>(key & 0xffffffffu));
    manager_->dispatchResponse(empty);  // no file-transfer content
    Response stray;
    stray.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
    // The opposite case: a well-formed successful listing for an id that no task has. It must not
    // be handed to the one listing that is waiting.
    dispatch(stray, 999999);
    manager_->pauseTask(12345);
    // The flush gives any wrongly queued effect time to show before the two checks that nothing
    // changed.
    flushControl();
    EXPECT_TRUE(recorder_.directories().empty());
    EXPECT_EQ(manager_->taskState(key), Running);
}

// The record is written straight to disk and no task is ever created for it, so the cancel has
// nothing but the key to go by. Direction and peer id must come from the stored record.
TEST_F(TaskManagerTest, CancelOfAnUnlistedUploadClearsItsRecordAndAsksThePeerOnce) {
    shared::file_transfer::ClientMetaData upload;
    upload.direction = shared::file_transfer::kDirectionUpload;
    upload.task_unique_id = L"0a1b2c3d-0000-4000-8000-000000000001";
    upload.list = {L"x"};
    shared::file_transfer::saveClientMetadata(recordPath(41), upload);
    ASSERT_TRUE(std::filesystem::exists(recordPath(41)));

    manager_->cancelTask(41);
    auto clear = wire_.nextRequest(Request::kClearSendTemp);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->ftpRequest().clear_send_temp().task_unique_id(), "0a1b2c3d-0000-4000-8000-000000000001");
    // The request to the peer may be seen before the record is gone, so the control runner is
    // flushed before the file is looked for.
    flushControl();
    EXPECT_FALSE(std::filesystem::exists(recordPath(41)));

    manager_->cancelTask(42);  // nothing stored under this key
    flushControl();
    // The silence covers both cancels: a second request for key 41 would turn up here just as one
    // for the absent key 42 would.
    EXPECT_FALSE(wire_.next(200ms));

    // A download's record, and an upload's without the peer's id, are
    // cleared here alone: the peer has nothing of theirs to clear.
    shared::file_transfer::ClientMetaData download = upload;
    download.direction = shared::file_transfer::kDirectionDownload;
    shared::file_transfer::ClientMetaData unnamed = upload;
    unnamed.task_unique_id.clear();
    for (const auto& [key, record] : {std::pair{43, download}, std::pair{44, unnamed}}) {
        shared::file_transfer::saveClientMetadata(recordPath(key), record);
        ASSERT_TRUE(std::filesystem::exists(recordPath(key))) << key;
        manager_->cancelTask(key);
        flushControl();
        EXPECT_FALSE(std::filesystem::exists(recordPath(key))) << key;
        EXPECT_FALSE(wire_.next(200ms)) << key;
    }
}

// Four stages are set up side by side before the stop: a running download, uploads that hold all
// five places, a download that is starting and an upload that waits. What is published depends on
// the stage.
TEST_F(TaskManagerTest, StopAllStopsRunningTransfersWithAnEventAndWaitingOnesSilently) {
    const std::uint64_t running = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"r", 0, 0);
    auto send = wire_.nextRequest(Request::kSendRequest);
    ASSERT_TRUE(send);
    Response accepted;
    accepted.mutable_send_response()->set_err(qz_pb::FT_SUCCEEDED);
    dispatch(accepted, send->request.request_header().request_id());
    ASSERT_TRUE(recorder_.waitState(running, Running));
    // Five active uploads keep the sixth waiting.
    files_.writeFile("up.txt", "data");
    for (int i = 0; i < FileTransferTaskManager::kMaxActivePerDirection; ++i) {
        // The same file goes to "/remote/0" up to "/remote/4". The different destinations keep the
        // five uploads from being refused as duplicates.
        manager_->createSendTask(files_.path().wstring(), L"/remote/" + std::to_wstring(i), L"up.txt", 0, 0);
        // Seeing the request shows that this upload has left the queue and holds a place.
        ASSERT_TRUE(wire_.nextRequest(Request::kReceiveRequest));
    }
    // A download that has asked for its list and has no answer yet.
    const std::uint64_t starting = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"s", 0, 0);
    ASSERT_TRUE(wire_.nextRequest(Request::kSendRequest));
    // No file of this name is written. That does not matter here, because with the five upload
    // places taken this task is never started and so never looks for it.
    const std::uint64_t waiting = manager_->createSendTask(files_.path().wstring(), L"/remote", L"missing", 0, 0);
    flushControl();
    manager_->stopAllTasks();
    flushControl();
    // The last published state is compared, not the current one: after the stop the manager lists
    // no tasks, and the two quiet ones keep the state they last announced.
    EXPECT_EQ(recorder_.lastState(running), Stopped);
    EXPECT_EQ(recorder_.lastState(waiting), Waiting) << "a waiting task stops without an event";
    EXPECT_EQ(recorder_.lastState(starting), Starting) << "a starting task stops without an event";
    auto complete = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(complete);
    // The peer is told with the paused code, and the file index -1 is no position in a list of
    // files.
    EXPECT_EQ(complete->ftpRequest().complete().error(), qz_pb::FT_PAUSED);
    EXPECT_EQ(complete->ftpRequest().complete().id().file_index(), -1);
    EXPECT_EQ(manager_->taskCount(), 0u);
}

// --- one-request operations ---

TEST_F(TaskManagerTest, OperationsSendPeerPathsAndPublishTheAnswersCodes) {
    const std::uint64_t rename = manager_->createRenameTask(L"/home/u/a b", L"/home/u/c");
    auto sent = wire_.nextRequest(Request::kRename);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->ftpRequest().rename().path(), "\\home\\u\\a b");
    EXPECT_EQ(sent->ftpRequest().rename().new_name(), "\\home\\u\\c");
    // An answer of another case is not the rename's: nothing happens.
    Response wrong;
    // This fills result, whereas the remove and create answers below fill operation_result. A
    // success code in the wrong case must not end a task.
    wrong.mutable_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    dispatch(wrong, sent->request.request_header().request_id());
    EXPECT_EQ(manager_->taskState(rename), Running);

    const std::uint64_t remove = manager_->createRemoveFileTask(L"/home/u/locked");
    auto removeSent = wire_.nextRequest(Request::kRemoveFile);
    ASSERT_TRUE(removeSent);
    Response denied;
    denied.mutable_operation_result()->set_file_error(qz_pb::FT_PERMISSION_DENIED);
    // The peer's path is set to something different on purpose, to show that a removal publishes
    // the path it was created with.
    denied.mutable_operation_result()->set_path("ignored");
    dispatch(denied, removeSent->request.request_header().request_id());

    const std::uint64_t folder = manager_->createCreateDirectoryTask(L"/home/u/New Folder");
    auto create = wire_.nextRequest(Request::kDirCreate);
    ASSERT_TRUE(create);
    dispatch(wrong, create->request.request_header().request_id());
    EXPECT_EQ(manager_->taskState(folder), Running) << "another case's answer ended the new folder";
    Response created;
    created.mutable_operation_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    // A new folder is published under the peer's path because the peer may settle on another name:
    // "New Folder" was asked for and "New Folder (1)" came back. It is passed on with the peer's
    // backslashes.
    created.mutable_operation_result()->set_path("\\home\\u\\New Folder (1)");
    dispatch(created, create->request.request_header().request_id());

    const std::uint64_t tree = manager_->createRemoveDirectoryTask(L"/home/u/tree");
    auto removeDir = wire_.nextRequest(Request::kRemoveDir);
    ASSERT_TRUE(removeDir);
    EXPECT_TRUE(removeDir->ftpRequest().remove_dir().recursive());
    EXPECT_EQ(removeDir->ftpRequest().remove_dir().id().file_index(), -1);

    // Four operations were sent and two were answered in their own case, so two events are
    // expected, in the order of those answers. The rename and the tree removal stay silent.
    ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.operations().size() == 2; }));
    const auto operations = recorder_.operations();
    EXPECT_EQ(operations[0].first, "remove_file");
    EXPECT_EQ(operations[0].second.key, remove);
    EXPECT_EQ(operations[0].second.errorCode, qz_pb::FT_PERMISSION_DENIED);
    EXPECT_EQ(operations[0].second.path, L"/home/u/locked") << "the task's own path";
    EXPECT_EQ(operations[1].first, "create_directory");
    EXPECT_EQ(operations[1].second.path, L"\\home\\u\\New Folder (1)") << "the path the peer reported";
    EXPECT_EQ(manager_->taskState(tree), Running);
}

// A peer that keeps sending what an operation waiting for its answer cannot
// take (answers of another case, requests) costs counted log lines, and the
// operation still waits for its answer.
TEST_F(TaskManagerTest, RepeatedMessagesAWaitingOperationCannotTakeAreCountedInTheLog) {
    constexpr int kFlood = 10000;
    const std::uint64_t rename = manager_->createRenameTask(L"/home/u/a", L"/home/u/b");
    auto sent = wire_.nextRequest(Request::kRename);
    ASSERT_TRUE(sent);
    const std::int64_t id = sent->request.request_header().request_id();
    Response wrong;
    wrong.mutable_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    Request ask;
    // This is a request from the peer instead of an answer, sent under the rename's id, so it
    // reaches a task that has no use for it.
    ask.mutable_file_ask()->mutable_id()->set_task_id(static_cast<int>(id));
    // The capture begins after the rename has been sent, so the lines counted below come from the
    // flood alone.
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) {
        dispatch(wrong, id);
        dispatch(ask, id);
    }
    const std::string log = capture.finish();
    EXPECT_NE(log.find("No operation result"), std::string::npos);
    EXPECT_NE(log.find("unimplemented: file_transfer_rpc operation=request"), std::string::npos);
    // Both kinds of message may log at most once per hundred and once more: 10000 / 100 + 1 = 101,
    // so 202 lines at the most for 20000 messages.
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2 * (kFlood / 100 + 1));
    EXPECT_EQ(manager_->taskState(rename), Running);
}

// An existence answer holds one result a name asked; a longer one is not
// the answer to this ask, and an ask answered once is not answered again.
TEST_F(TaskManagerTest, ExistenceAnswersHoldAtMostOneResultANameAndComeOnce) {
    // The listener is called from another thread than the one that checks the answers, so both
    // sides take this lock.
    std::mutex mutex;
    std::vector<FileExistInfo> answers;
    struct Listener {
        std::mutex* mutex;
        std::vector<FileExistInfo>* answers;
        void onAnswer(const FileExistInfo& info) {
            std::lock_guard lock(*mutex);
            answers->push_back(info);
        }
    } listener{&mutex, &answers};
    manager_->fileExistsSignal.connect(utils::makeSignalSlot<const FileExistInfo>(&listener, &Listener::onAnswer));
    auto answerWith = [&](const Sent& sent, int results) {
        Response response;
        auto* exist = response.mutable_file_exist_response();
        for (int i = 0; i < results; ++i) {
            auto* result = exist->add_results();
            result->set_name("name-" + std::to_string(i));
            // The first result sets one flag and the second sets the other. Flags or entries that
            // were mixed up on the way would show in the checks below.
            result->set_has_same(i == 0);
            result->set_has_transfering(i == 1);
        }
        dispatch(response, sent.request.request_header().request_id());
    };
    // Gives back a copy made under the lock, so a check works on a fixed set while further answers
    // may still arrive.
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return answers;
    };

    const std::uint64_t two = manager_->createFileExistsTask(L"/srv", {L"name-0", L"name-1"});
    auto sentTwo = wire_.nextRequest(Request::kFileExist);
    ASSERT_TRUE(sentTwo);
    // An answer of another case is not the existence answer.
    Response wrong;
    wrong.mutable_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    dispatch(wrong, sentTwo->request.request_header().request_id());
    EXPECT_EQ(manager_->taskState(two), Running);
    answerWith(*sentTwo, 2);
    ASSERT_TRUE(orvo_test::waitFor([&] { return answered().size() == 1; }));
    // The same answer again, after the task ended: nothing more.
    answerWith(*sentTwo, 2);
    // The second question also serves as a fence: an answer wrongly published for the repeated
    // message would be among those counted after this one's answer has come.
    const std::uint64_t three = manager_->createFileExistsTask(L"/srv", {L"name-0", L"name-1"});
    auto sentThree = wire_.nextRequest(Request::kFileExist);
    ASSERT_TRUE(sentThree);
    answerWith(*sentThree, 3);
    // The wait accepts more than two, so a surplus answer ends it too and is then reported by the
    // exact count below. Waiting for exactly two could miss it and just time out.
    ASSERT_TRUE(orvo_test::waitFor([&] { return answered().size() >= 2; }));
    const auto seen = answered();
    ASSERT_EQ(seen.size(), 2u) << "the repeated answer was taken again";
    EXPECT_EQ(seen[0].key, two);
    ASSERT_EQ(seen[0].items.size(), 2u);
    EXPECT_EQ(seen[0].items[0].name, L"name-0");
    EXPECT_TRUE(seen[0].items[0].hasSame);
    EXPECT_FALSE(seen[0].items[0].hasTransferring);
    EXPECT_FALSE(seen[0].items[1].hasSame);
    EXPECT_TRUE(seen[0].items[1].hasTransferring);
    EXPECT_EQ(seen[1].key, three);
    // A refused answer is still published, with no items, so the one who asked is not left
    // waiting.
    EXPECT_TRUE(seen[1].items.empty()) << "three results for two names are refused";
    // The listener and its vector live in this test's body, so the slot has to go before they do.
    // A later signal would otherwise call into a dead object.
    manager_->fileExistsSignal.disconnect(utils::makeSignalSlot<const FileExistInfo>(&listener, &Listener::onAnswer));
}

// Listings are not held to the rule for transfers: the same path may be asked for twice at once,
// and each task is answered under its own key.
TEST_F(TaskManagerTest, ListingsUnpackEntriesAndEveryKeyGetsItsOwnAnswer) {
    const std::uint64_t first = manager_->createReadDirectoryTask(L"/srv");
    const std::uint64_t second = manager_->createReadDirectoryTask(L"/srv");
    auto a = wire_.nextRequest(Request::kReadDir);
    auto b = wire_.nextRequest(Request::kReadDir);
    ASSERT_TRUE(a && b) << "a second listing of the same path is sent too";
    EXPECT_EQ(a->ftpRequest().read_dir().path(), "\\srv");

    qz_pb::DirectoryData data;
    // Kinds 0 and 4 are a directory and a file. 1 and 9 are kinds the reader does not know, and
    // both are listed as files.
    for (int type : {0, 1, 4, 9}) {
        auto* entry = data.add_entries();
        entry->set_entry_type(static_cast<qz_pb::FileType>(type));
        entry->set_name("e" + std::to_string(type));
        entry->set_full_path("\\srv\\e" + std::to_string(type));
        entry->set_size(5);
    }
    const auto packed = shared::file_transfer::compressDirectoryListing(data);
    Response listing;
    listing.mutable_file_directory()->set_path("\\srv");
    listing.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
    listing.mutable_file_directory()->set_dir_data(packed.data(), packed.size());
    orvo_test::StderrCapture capture;
    dispatch(listing, a->request.request_header().request_id());
    ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == 1; }));
    const std::vector<std::string> lines = capture.lines();
    // The two entries of unknown kinds share one line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("file_transfer_entry_type_convert result=fallback") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The shared line names the first unknown code it met and the number of such entries: 1
        // and 9 give code=1 and count=2.
        return line.find("code=1 fallback=file count=2") != std::string::npos;
    }));
    Response empty;
    empty.mutable_file_directory()->set_path("\\srv");
    empty.mutable_file_directory()->set_file_error(qz_pb::FT_PERMISSION_DENIED);
    // The second listing gets a failure after the first got its entries, so a result carried over
    // from one task to the other would show as a wrong code or as entries.
    dispatch(empty, b->request.request_header().request_id());

    ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == 2; }));
    const auto found = recorder_.directories();
    EXPECT_EQ(found[0].key, first);
    ASSERT_EQ(found[0].entries.size(), 4u);
    // Directory, an unknown kind (1) and another (9) as files, a file.
    EXPECT_EQ(found[0].entries[0].type, 0);
    EXPECT_EQ(found[0].entries[1].type, 3);
    EXPECT_EQ(found[0].entries[2].type, 3);
    EXPECT_EQ(found[0].entries[3].type, 3);
    EXPECT_EQ(found[0].entries[0].fullPath, L"\\srv\\e0");
    EXPECT_EQ(found[1].key, second);
    EXPECT_EQ(found[1].errorCode, qz_pb::FT_PERMISSION_DENIED);
    EXPECT_TRUE(found[1].entries.empty());

    // A single entry of an unknown kind is logged too, with its own code.
    const std::uint64_t third = manager_->createReadDirectoryTask(L"/srv");
    auto c = wire_.nextRequest(Request::kReadDir);
    ASSERT_TRUE(c);
    qz_pb::DirectoryData one;
    qz_pb::FileEntry* odd = one.add_entries();
    odd->set_entry_type(static_cast<qz_pb::FileType>(9));
    odd->set_name("e9");
    odd->set_full_path("\\srv\\e9");
    const auto onePacked = shared::file_transfer::compressDirectoryListing(one);
    Response single;
    single.mutable_file_directory()->set_path("\\srv");
    single.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
    single.mutable_file_directory()->set_dir_data(onePacked.data(), onePacked.size());
    // A new capture, so the line about code 9 cannot be one left over from the listing before.
    orvo_test::StderrCapture singleCapture;
    dispatch(single, c->request.request_header().request_id());
    ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == 3; }));
    EXPECT_EQ(recorder_.directories()[2].key, third);
    const std::vector<std::string> singleLines = singleCapture.lines();
    EXPECT_TRUE(std::any_of(singleLines.begin(), singleLines.end(), [](const std::string& line) {
        return line.find("file_transfer_entry_type_convert result=fallback code=9 fallback=file count=1") !=
               std::string::npos;
    }));

    // An empty folder lists as a success that counts no entries.
    const std::uint64_t fourth = manager_->createReadDirectoryTask(L"/srv");
    auto d = wire_.nextRequest(Request::kReadDir);
    ASSERT_TRUE(d);
    // No packed data is set at all. Together with a success code that means a folder with nothing
    // in it, and not data that failed to unpack.
    Response none;
    none.mutable_file_directory()->set_path("\\srv");
    none.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
    orvo_test::StderrCapture noneCapture;
    dispatch(none, d->request.request_header().request_id());
    ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == 4; }));
    EXPECT_EQ(recorder_.directories()[3].key, fourth);
    EXPECT_EQ(recorder_.directories()[3].errorCode, qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(recorder_.directories()[3].entries.empty());
    EXPECT_NE(noneCapture.finish().find("operation=read_directory result=success item_count=0 "), std::string::npos);
}

// An answer to a listing that carries no directory is not a listing: the
// task waits on, and the directory that follows is the one published.
TEST_F(TaskManagerTest, AListingAnswerWithoutItsDirectoryIsNotTakenAsAnEmptyOne) {
    const std::uint64_t key = manager_->createReadDirectoryTask(L"/srv");
    auto request = wire_.nextRequest(Request::kReadDir);
    ASSERT_TRUE(request);
    const auto id = request->request.request_header().request_id();
    Response other;
    other.mutable_operation_result()->set_file_error(qz_pb::FT_SUCCEEDED);
    orvo_test::StderrCapture capture;
    dispatch(other, id);
    Response listing;
    listing.mutable_file_directory()->set_path("\\srv");
    listing.mutable_file_directory()->set_file_error(qz_pb::FT_PERMISSION_DENIED);
    dispatch(listing, id);
    ASSERT_TRUE(orvo_test::waitFor([&] { return !recorder_.directories().empty(); }));
    const auto found = recorder_.directories();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, key);
    EXPECT_EQ(found[0].errorCode, qz_pb::FT_PERMISSION_DENIED);
    EXPECT_NE(capture.finish().find("No file directory"), std::string::npos);
}

// A controlled side's listing or download list that inflates to millions
// of entries (a few kilobytes on the wire), or past the inflated bound, is
// refused whole: no entry reaches the window, and the download fails.
TEST_F(TaskManagerTest, PeerListsPastTheReadersBoundsAreRefusedWhole) {
    namespace tb = shared::file_transfer::test_bytes;
    // A listing and a download list hold different messages, so each case carries its bytes twice,
    // with the name under the field number that its reader expects.
    const struct {
        const char* name;
        std::string listing;
        std::string downloadList;
    } cases[] = {
        {"16 M empty entries", tb::zlibOfEntries(16'000'000, {}, tb::kFileEntryNameField), tb::zlibOfEntries(16'000'000)},
        {"one entry past the bound", tb::zlibOfEntries(qz_pb::kFileTransferMaxListEntries + 1, "n", tb::kFileEntryNameField),
         tb::zlibOfEntries(qz_pb::kFileTransferMaxListEntries + 1, "n")},
        {"a name past the inflated bound", tb::zlibOfOneEntryOfSize(qz_pb::kFileTransferMaxListBytes + 1, tb::kFileEntryNameField),
         tb::zlibOfOneEntryOfSize(qz_pb::kFileTransferMaxListBytes + 1)},
    };
    for (const auto& c : cases) {
        // The recorder keeps the directories of earlier cases, so every case waits for one more
        // than there were before it.
        const std::size_t before = recorder_.directories().size();
        manager_->createReadDirectoryTask(L"/srv");
        auto read = wire_.nextRequest(Request::kReadDir);
        ASSERT_TRUE(read) << c.name;
        Response listing;
        listing.mutable_file_directory()->set_path("\\srv");
        listing.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
        listing.mutable_file_directory()->set_dir_data(c.listing);
        dispatch(listing, read->request.request_header().request_id());
        ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == before + 1; })) << c.name;
        // The peer said success. The published code is the reader's own verdict on the data, and
        // it replaces the peer's.
        EXPECT_EQ(recorder_.directories().back().errorCode, qz_pb::FT_PROTOCOL_ERROR) << c.name;
        EXPECT_TRUE(recorder_.directories().back().entries.empty()) << c.name;

        // The name "r" is used again in every case. That is accepted because the download of the
        // case before has already failed and is no longer live.
        const std::uint64_t download = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"r", 0, 0);
        auto send = wire_.nextRequest(Request::kSendRequest);
        ASSERT_TRUE(send) << c.name;
        Response offered;
        offered.mutable_send_response()->set_err(qz_pb::FT_SUCCEEDED);
        offered.mutable_send_response()->set_folder_name("r");
        offered.mutable_send_response()->set_list_data(c.downloadList);
        dispatch(offered, send->request.request_header().request_id());
        EXPECT_TRUE(recorder_.waitState(download, Failed)) << c.name;
        auto complete = wire_.nextRequest(Request::kComplete);
        ASSERT_TRUE(complete) << c.name;
        EXPECT_EQ(complete->ftpRequest().complete().error(), qz_pb::FT_PROTOCOL_ERROR) << c.name;
        // The list is refused before anything is made on disk, so not even the offered folder
        // appears.
        EXPECT_FALSE(std::filesystem::exists(files_.path() / "r")) << c.name;
    }
}

// A peer before compressed lists sends its download list plain; that list
// is held to the same count, one entry past it failing the download whole.
TEST_F(TaskManagerTest, PlainDownloadListsOfOlderPeersAreHeldToTheSameCount) {
    Response offered;
    offered.mutable_send_response()->set_err(qz_pb::FT_SUCCEEDED);
    offered.mutable_send_response()->set_folder_name("r");
    // The loop runs up to and including the bound, which makes one entry more than is allowed.
    for (std::size_t i = 0; i <= qz_pb::kFileTransferMaxListEntries; ++i) {
        offered.mutable_send_response()->add_files()->set_rel_path("n");
    }
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        setPeerLevels(level, 1);
        const std::uint64_t download = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"r", 0, 0);
        auto send = wire_.nextRequest(Request::kSendRequest);
        ASSERT_TRUE(send);
        // The same plain list is offered at both levels, so the refusal cannot depend on which of
        // the two the peer has.
        dispatch(offered, send->request.request_header().request_id());
        EXPECT_TRUE(recorder_.waitState(download, Failed));
        auto complete = wire_.nextRequest(Request::kComplete);
        ASSERT_TRUE(complete);
        EXPECT_EQ(complete->ftpRequest().complete().error(), qz_pb::FT_PROTOCOL_ERROR);
        EXPECT_FALSE(std::filesystem::exists(files_.path() / "r"));
    }
}

// A peer before compressed listings sends its entries plain; a newer one
// packs them. Each level's listing is read in its own form only.
TEST_F(TaskManagerTest, EachPeerLevelsListingIsReadInItsOwnForm) {
    qz_pb::DirectoryData packedEntries;
    for (const char* name : {"z1", "z2"}) {
        auto* entry = packedEntries.add_entries();
        entry->set_entry_type(qz_pb::FT_File);
        entry->set_name(name);
    }
    const auto packed = shared::file_transfer::compressDirectoryListing(packedEntries);
    // One answer carries both forms at once, with different names. The names that come out show
    // which form was read, and that the other was neither added nor used in its place.
    Response listing;
    listing.mutable_file_directory()->set_path("\\srv");
    listing.mutable_file_directory()->set_file_error(qz_pb::FT_SUCCEEDED);
    listing.mutable_file_directory()->add_entries()->set_name("plain");
    listing.mutable_file_directory()->set_dir_data(packed.data(), packed.size());
    // The change comes at level 2: levels 0 and 1 give the one plain entry, level 2 the two packed
    // ones.
    const struct {
        int level;
        std::vector<std::wstring> names;
    } cases[] = {{0, {L"plain"}}, {1, {L"plain"}}, {2, {L"z1", L"z2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        setPeerLevels(c.level, 1);
        const std::size_t before = recorder_.directories().size();
        manager_->createReadDirectoryTask(L"/srv");
        auto read = wire_.nextRequest(Request::kReadDir);
        ASSERT_TRUE(read);
        dispatch(listing, read->request.request_header().request_id());
        ASSERT_TRUE(orvo_test::waitFor([&] { return recorder_.directories().size() == before + 1; }));
        const auto found = recorder_.directories();
        std::vector<std::wstring> names;
        for (const auto& entry : found.back().entries) names.push_back(entry.name);
        EXPECT_EQ(names, c.names);
    }
}

// Each kind of entry the peer names keeps its own kind in the window's
// records; a kind it does not know is a file, and counted.
TEST(ListingEntries, EachEntryKindAndFieldIsKept) {
    // The peer's kind is kept as a plain number so that values outside the enum, here 1 and 6, can
    // be cast and tried. The known kinds are renumbered 0 to 4 without a gap.
    const struct {
        int peerKind;
        std::int32_t kept;
        bool unknown;
    } cases[] = {
        {qz_pb::FT_Dir, 0, false},      {qz_pb::FT_DirLink, 1, false}, {qz_pb::FT_DirDrive, 2, false},
        {qz_pb::FT_File, 3, false},     {qz_pb::FT_FileLink, 4, false}, {1, 3, true},
        {6, 3, true},
    };
    for (const auto& c : cases) {
        qz_pb::FileEntry entry;
        entry.set_entry_type(static_cast<qz_pb::FileType>(c.peerKind));
        // The accented letter takes two bytes in UTF-8 and one wide character, so a text widened
        // byte by byte would come out a character too long.
        entry.set_name("név");
        entry.set_full_path("\\srv\\név");
        entry.set_icon_type(".txt");
        entry.set_size(12345);
        entry.set_modified_time(1700000001);
        // A new counter for every case, so the expected count is 1 or 0 and does not add up over
        // the table.
        UnknownEntryKinds unknown;
        const DirInfoEntry kept = toDirInfoEntry(entry, &unknown);
        EXPECT_EQ(kept.type, c.kept) << c.peerKind;
        EXPECT_EQ(unknown.count, c.unknown ? 1 : 0) << c.peerKind;
        EXPECT_EQ(kept.name, L"név");
        EXPECT_EQ(kept.fullPath, L"\\srv\\név");
        EXPECT_EQ(kept.iconType, L".txt");
        EXPECT_EQ(kept.size, 12345u);
        EXPECT_EQ(kept.modifiedTime, 1700000001u);
    }
}

// Resident memory in KiB, now or at its peak since the last reset.
long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The field is passed with its colon and must open the line. std::stol skips the blanks
        // after it and stops at the unit, so "VmRSS:    1234 kB" gives 1234. A field that is not
        // found gives 0.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

// The window's records keep a listing's text wide, four bytes a character:
// a listing within the reader's bounds whose records would keep more than
// their bound is refused whole before it takes that much, while a large
// listing within it is kept.
TEST(ListingEntries, AListingIsKeptOnlyWithinItsBoundInWideText) {
    namespace tb = shared::file_transfer::test_bytes;
    const std::string text(56, 'a');
    // Each helper call returns a whole list entry, and substr(2) takes off its tag and length
    // byte. What is left of the two is joined, so that one entry holds both a name and a path.
    const std::string inner =
        tb::serialisedEntry(text, tb::kFileEntryNameField).substr(2) + tb::serialisedEntry(text, 5).substr(2);
    // The entry gets a new tag and a one-byte length. That works only while the inner part is
    // shorter than 128 bytes, which two texts of 56 letters are; longer texts would need a longer
    // length.
    const std::string entry = std::string("\x0a") + char(inner.size()) + inner;
    // In wide text an entry keeps 2 * 56 * 4 = 448 bytes beside its record. 80000 entries come to
    // about 34 MiB of text and 280000 to about 120 MiB.
    const struct {
        const char* name;
        std::size_t entries;
        bool kept;
    } cases[] = {
        {"80000 entries named and pathed in 56 letters", 80'000, true},
        {"280000 of them, 32 MiB inflated", 280'000, false},
    };
    for (const auto& c : cases) {
        qz_pb::FileDirectory answer;
        // The packed answer is built before the measurement starts, so the memory it takes is not
        // charged to the reader.
        answer.set_dir_data(tb::zlibOfRepeated(entry, c.entries));
        std::vector<DirInfoEntry> entries;
        // Freed heap from the case before is handed back to the system first. Pages still held
        // would count as resident already, and the reader could fill them without any growth to be
        // seen.
        malloc_trim(0);
        // On Linux, writing 5 here sets the peak resident size back to the current one. The stream
        // is a temporary that closes at the end of the statement, so the reset is done before the
        // next line reads the status.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKib("VmRSS:");
        EXPECT_EQ(readListingEntries(answer, true, entries), c.kept) << c.name;
        // The peak is compared, not the size afterwards: a reader that kept too much and then let
        // it go would still be caught. This holds for the refused listing as well.
        EXPECT_LT(double(statusKib("VmHWM:") - before) / 1024, 64) << c.name;
        // A refusal leaves the vector empty, not filled up to the point where the bound was
        // passed.
        EXPECT_EQ(entries.size(), c.kept ? c.entries : 0) << c.name;
    }
}

// What the records keep may fill their bound to the byte; a character more
// refuses the listing.
TEST(ListingEntries, KeptTextMayFillItsBoundToTheByte) {
    constexpr std::size_t kBound = std::size_t{48} << 20;
    constexpr std::size_t kEntries = 12'000;
    const std::string name(1000, 'n');
    // What one entry is charged: its record and its name at the width of wchar_t. The path and
    // icon are left empty, so they add nothing.
    const std::size_t each = sizeof(DirInfoEntry) + sizeof(wchar_t) * name.size();
    // The last name takes up the rest. Of the 50331648 bytes, the 12000 names use 48000000 at four
    // bytes a letter, which leaves 2331648 for the 12001 records and this one name.
    const std::size_t lastName = (kBound - kEntries * each - sizeof(DirInfoEntry)) / sizeof(wchar_t);
    // The division above rounds down. This makes sure that nothing was lost by it, since one
    // letter more would otherwise not be the first step past the bound.
    ASSERT_EQ(kEntries * each + sizeof(DirInfoEntry) + lastName * sizeof(wchar_t), kBound);
    for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        qz_pb::FileDirectory answer;
        // The entries are added plain and read with false for the packed form, so no inflating
        // takes part and the bound on kept text decides alone.
        for (std::size_t i = 0; i < kEntries; ++i) answer.add_entries()->set_name(name);
        answer.add_entries()->set_name(std::string(lastName + extra, 'l'));
        std::vector<DirInfoEntry> entries;
        EXPECT_EQ(readListingEntries(answer, false, entries), extra == 0);
        // With no extra letter all 12001 entries are kept; with one more, not even the 12000 that
        // would have fitted.
        EXPECT_EQ(entries.size(), extra == 0 ? kEntries + 1 : 0u);
    }
}

// With the wire refusing, no answer can ever come, so every task has to report its own end. The
// one-request tasks do so before their creation returns, which is why their results are read
// without waiting.
TEST_F(TaskManagerTest, RefusedSendsEndListingsAndTransfersWithAnError) {
    struct Listener {
        std::vector<FileExistInfo> answers;
        void onAnswer(const FileExistInfo& info) { answers.push_back(info); }
    } exists;
    const auto slot = utils::makeSignalSlot<const FileExistInfo>(&exists, &Listener::onAnswer);
    manager_->fileExistsSignal.connect(slot);
    wire_.refuse(true);
    const std::uint64_t listing = manager_->createReadDirectoryTask(L"/srv");
    const std::uint64_t rename = manager_->createRenameTask(L"/a", L"/b");
    const std::uint64_t folder = manager_->createCreateDirectoryTask(L"/srv/New Folder");
    const std::uint64_t exist = manager_->createFileExistsTask(L"/srv", {L"a.txt"});
    // The answer must have come during the creation just above. Taking the slot out here also
    // means that the plain vector is no longer written to while it is read.
    manager_->fileExistsSignal.disconnect(slot);
    ASSERT_EQ(exists.answers.size(), 1u) << "the asker of an existence check waits for ever";
    EXPECT_EQ(exists.answers[0].key, exist);
    EXPECT_EQ(exists.answers[0].path, L"/srv");
    EXPECT_TRUE(exists.answers[0].items.empty());
    const std::uint64_t download = manager_->createReceiveTask(L"/remote", files_.path().wstring(), L"x", 0, 0);
    files_.writeFile("up.txt", "data");
    const std::uint64_t upload = manager_->createSendTask(files_.path().wstring(), L"/remote", L"up.txt", 0, 0);
    ASSERT_EQ(recorder_.directories().size(), 1u);
    EXPECT_EQ(recorder_.directories()[0].key, listing);
    EXPECT_EQ(recorder_.directories()[0].errorCode, qz_pb::FT_UNEXPECTED_ERROR);
    const auto operations = recorder_.operations();
    // The rename and the new folder, in the order they were created. The listing and the existence
    // check report through channels of their own and are not counted here.
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].second.key, rename);
    EXPECT_EQ(operations[1].first, "create_directory");
    EXPECT_EQ(operations[1].second.key, folder);
    // Without an answer there is no path from the peer, so the task's own is published, with its
    // forward slashes unchanged.
    EXPECT_EQ(operations[1].second.path, L"/srv/New Folder");
    EXPECT_EQ(operations[1].second.errorCode, qz_pb::FT_UNEXPECTED_ERROR);
    // The two transfers are waited for, because a transfer is started by the scheduler and may
    // fail after its creation has returned.
    EXPECT_TRUE(recorder_.waitState(download, Failed));
    EXPECT_TRUE(recorder_.waitState(upload, Failed));
}

}  // namespace
}  // namespace file_transfer::testing
