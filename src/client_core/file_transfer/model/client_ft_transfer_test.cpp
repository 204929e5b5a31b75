// Downloads and uploads against a scripted controlled side: name conflicts,
// peer paths that try to leave the chosen folder, pause and resume, cancel,
// failures of single files, and the block rules of the sender.


#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "client_core/file_transfer/model/client_ft_sender_task.h"
#include "client_core/file_transfer/model/transfer_test_driver.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/descriptor_limit.h"
#include "utils/log/log_test_util.h"

namespace file_transfer::testing {
namespace {

// --- downloads ---

TEST_F(TransferTest, DownloadSettlesAnExistingNameByItsAction) {
    struct Case {
        FileTransferOverwriteAction action;
        const char* landsAt;
        const char* originalAfter;
    };
    const Case cases[] = {
        {FileTransferOverwriteAction::KeepBoth, "report (2).txt", "old"},
        {FileTransferOverwriteAction::Overwrite, "report.txt", "new"},
        {FileTransferOverwriteAction::Skip, nullptr, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        fs::remove_all(target());
        fs::create_directories(target());
        std::ofstream(target() / "report.txt") << "old";
        // A partial file alone takes its name too.
        std::ofstream(target() / "report (1).txt.downloading") << "p";
        const Download d = startDownload(L"report.txt", c.action, {info("report.txt", 3)}, "");
        const auto confirm = ask(d.rid, 1, 3);
        if (c.landsAt == nullptr) {
            EXPECT_TRUE(confirm.skip());
            EXPECT_EQ(confirm.err(), qz_pb::FT_CANCELED);
            complete(d.rid, -1);  // the peer passes to its end
            EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
        } else {
            ASSERT_FALSE(confirm.skip());
            EXPECT_TRUE(fs::exists(target() / (std::string(c.landsAt) + ".downloading")));
            block(d.rid, 1, 1, "new");
            complete(d.rid, 1);
            EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
            EXPECT_EQ(readAll(target() / c.landsAt), "new");
            EXPECT_FALSE(fs::exists(recordPath(d.key))) << "the record goes with the last file";
        }
        EXPECT_EQ(readAll(target() / "report.txt"), c.originalAfter);
    }
}

TEST_F(TransferTest, SkipOfAnExistingFolderPassesOverItsExistingFilesOnly) {
    fs::create_directories(target() / "docs");
    std::ofstream(target() / "docs" / "a.txt") << "old";
    const Download d = startDownload(L"docs", FileTransferOverwriteAction::Skip,
                                     {info("a.txt", 3), info("sub\\b.txt", 3)}, "docs");
    const auto skipped = ask(d.rid, 1, 3);
    EXPECT_TRUE(skipped.skip());
    EXPECT_EQ(skipped.err(), qz_pb::FT_CANCELED);
    deliver(d.rid, 2, "new");
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded)) << "a skipped file is no failure";
    EXPECT_EQ(recorder_.states(d.key).back().extension, "folder");
    EXPECT_EQ(readAll(target() / "docs" / "a.txt"), "old");
    EXPECT_EQ(readAll(target() / "docs" / "sub" / "b.txt"), "new");
}

// An empty folder arrives as a folder with no files: it is made at once,
// under the first free name when Keep both finds the name taken.
TEST_F(TransferTest, AnEmptyFolderIsMadeUnderItsSettledName) {
    fs::create_directories(target() / "empty");
    const Download d = startDownload(L"empty", FileTransferOverwriteAction::KeepBoth, {}, "empty");
    complete(d.rid, -1);
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_TRUE(fs::is_directory(target() / "empty (1)"));
    EXPECT_TRUE(fs::is_empty(target() / "empty"));
}

// A file, not a folder, in the empty folder's place: the folder cannot be
// made, and the download fails with the step's error.
TEST_F(TransferTest, AnEmptyFolderThatCannotBeMadeFailsTheDownload) {
    fs::create_directories(target());
    std::ofstream(target() / "empty") << "a file";
    const Download d = startDownload(L"empty", FileTransferOverwriteAction::KeepBoth, {}, "empty");
    ASSERT_TRUE(recorder_.waitState(d.key, Failed));
    EXPECT_NE(recorder_.states(d.key).back().errorCode, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(readAll(target() / "empty"), "a file");
}

// A file in the place of a file's parent folder: that file is refused with
// the step's error, the others still arrive, and the download fails.
TEST_F(TransferTest, AParentFolderThatCannotBeMadeRefusesItsFile) {
    const Download d = startDownload(L"two", FileTransferOverwriteAction::KeepBoth,
                                     {info("sub/a", 1), info("b", 1)}, "two");
    fs::create_directories(target() / "two");
    std::ofstream(target() / "two" / "sub") << "in the way";
    const auto refused = ask(d.rid, 1, 1);
    EXPECT_TRUE(refused.skip());
    EXPECT_NE(refused.err(), qz_pb::FT_SUCCEEDED);
    complete(d.rid, 1, static_cast<qz_pb::FileTransferError>(refused.err()));
    deliver(d.rid, 2, "b");
    EXPECT_EQ(readAll(target() / "two" / "b"), "b");
    EXPECT_EQ(readAll(target() / "two" / "sub"), "in the way");
    ASSERT_TRUE(recorder_.waitState(d.key, Failed));
    EXPECT_EQ(recorder_.states(d.key).back().errorCode, refused.err());
}

// Keep both receives a folder whose name is taken into the first free
// "name (n)"; any entry, a file too, takes a name.
TEST_F(TransferTest, KeepBothOfAnExistingFolderReceivesIntoTheFirstFreeNumberedName) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        const char* landsIn;
    };
    const Case cases[] = {
        {{"docs"}, {}, "docs (1)"},
        {{"docs", "docs (1)"}, {}, "docs (2)"},
        {{"docs"}, {"docs (1)"}, "docs (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.landsIn);
        fs::remove_all(target());
        for (const std::string& name : c.folders) {
            fs::create_directories(target() / name);
            std::ofstream(target() / name / "a.txt") << "old";
        }
        for (const std::string& name : c.files) std::ofstream(target() / name) << "mine";
        const Download d = startDownload(L"docs", FileTransferOverwriteAction::KeepBoth, {info("a.txt", 3)}, "docs");
        deliver(d.rid, 1, "new");
        EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
        EXPECT_EQ(readAll(target() / c.landsIn / "a.txt"), "new");
        for (const std::string& name : c.folders) EXPECT_EQ(readAll(target() / name / "a.txt"), "old") << name;
        for (const std::string& name : c.files) EXPECT_EQ(readAll(target() / name), "mine") << name;
    }
}

TEST_F(TransferTest, PeerPathsNeverLeaveTheChosenFolder) {
    // "." and "sub\.." name the chosen folder itself, not a file in it.
    const std::vector<std::string> bad = {"..\\evil", "\\abs", "sub\\..\\..\\up", std::string("nul\0x", 5), "",
                                          ".", "sub\\.."};
    std::vector<qz_pb::FileInfo> files;
    for (const auto& path : bad) files.push_back(info(path, 1));
    files.push_back(info("ok.txt", 2));
    const Download d = startDownload(L"docs", FileTransferOverwriteAction::KeepBoth, files, "docs");
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        const auto confirm = ask(d.rid, static_cast<int>(i + 1), 1);
        EXPECT_TRUE(confirm.skip());
        EXPECT_EQ(confirm.err(), qz_pb::FT_UNEXPECTED_ERROR);
    }
    // Asks for no file of the list: before the first and past the last.
    for (const int index : {0, static_cast<int>(bad.size() + 2)}) {
        const auto confirm = ask(d.rid, index, 1);
        EXPECT_TRUE(confirm.skip()) << index;
        EXPECT_EQ(confirm.err(), qz_pb::FT_UNEXPECTED_ERROR) << index;
    }
    deliver(d.rid, static_cast<int>(bad.size() + 1), "ok");
    EXPECT_EQ(readAll(target() / "docs" / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(target() / "evil"));
    EXPECT_FALSE(fs::exists(files_.path() / "evil"));
    EXPECT_FALSE(fs::exists(target() / "up"));
    EXPECT_FALSE(fs::exists("/abs"));

    // A top folder that is no single safe name fails the download before any ask.
    for (const char* folder : {"..", "a/b", "x\\y"}) {
        SCOPED_TRACE(folder);
        const Download unsafe = startDownload(L"evil", FileTransferOverwriteAction::KeepBoth, {info("f", 1)}, folder);
        EXPECT_TRUE(recorder_.waitState(unsafe.key, Failed));
        auto end = wire_.nextRequest(Request::kComplete);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    }
}

// The peer's answer to the download's request counts once: a repeated one
// neither names the folder anew nor starts the count again.
TEST_F(TransferTest, ARepeatedSendAnswerChangesNothing) {
    const Download d = startDownload(L"r", FileTransferOverwriteAction::KeepBoth,
                                     {info("a.txt", 1), info("b.txt", 1)}, "r");
    deliver(d.rid, 1, "a");
    answerSend(d, {info("a.txt", 1), info("b.txt", 1)}, "r");
    deliver(d.rid, 2, "b");
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_EQ(readAll(target() / "r" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(target() / "r (1)"));
}

// Requests and answers of the peer for a download that has ended are
// dropped; a flood of them is counted in the log, not written line by line:
// by the ended task while it is listed, and by the manager once the tick
// has let the task go (within a second of its end, so a flood may meet both).
TEST_F(TransferTest, AFloodOfMessagesForAnEndedDownloadIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    const Download d = startDownload(L"r", FileTransferOverwriteAction::KeepBoth, {info("a.txt", 1)}, "r");
    deliver(d.rid, 1, "a");
    ASSERT_TRUE(recorder_.waitState(d.key, Succeeded));
    Request ask;
    ask.mutable_file_ask()->mutable_id()->set_task_id(static_cast<int>(d.rid));
    ask.mutable_file_ask()->mutable_id()->set_file_index(1);
    Response answer;
    answer.mutable_send_response()->set_err(qz_pb::FT_SUCCEEDED);
    const auto flood = [&] {
        orvo_test::StderrCapture capture;
        for (int i = 0; i < kFlood; ++i) {
            dispatch(ask, d.rid);
            dispatch(answer, d.rid);
        }
        return capture.finish();
    };
    const auto lines = [](const std::string& log) { return std::count(log.begin(), log.end(), '\n'); };
    const std::string managerLine = "task not found, task:" + std::to_string(d.rid);

    const std::string atTheEnd = flood();
    const bool letGoMeanwhile = manager_->taskState(d.key) == -1;
    for (const char* line : {"file_receive_request result=dropped reason=task_ended",
                             "file_receive_response result=dropped reason=task_ended"}) {
        const bool counted = atTheEnd.find(line) != std::string::npos ||
                             (letGoMeanwhile && atTheEnd.find(managerLine) != std::string::npos);
        EXPECT_TRUE(counted) << line;
    }
    // Split between the task and the manager, a kind of message may cost
    // one line more.
    EXPECT_LE(lines(atTheEnd), 2 * (kFlood / 100 + (letGoMeanwhile ? 2 : 1)));

    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(d.key) == -1; }, 10s));
    const std::string afterLettingGo = flood();
    EXPECT_NE(afterLettingGo.find(managerLine), std::string::npos);
    EXPECT_LE(lines(afterLettingGo), 2 * (kFlood / 100 + 1));
}

// A whole-task complete before the peer answered the request ends the
// download as a failure, with a failure's code even when the peer says
// it succeeded.
TEST_F(TransferTest, AWholeTaskCompleteBeforeTheAnswerFailsTheDownload) {
    for (const auto code : {qz_pb::FT_SUCCEEDED, qz_pb::FT_IO_ERROR}) {
        SCOPED_TRACE(code);
        const Download d = startDownload(L"early.txt", FileTransferOverwriteAction::KeepBoth, {}, "", 0, false);
        complete(d.rid, -1, code);
        ASSERT_TRUE(recorder_.waitState(d.key, Failed));
        EXPECT_EQ(recorder_.states(d.key).back().errorCode,
                  code == qz_pb::FT_SUCCEEDED ? qz_pb::FT_UNEXPECTED_ERROR : code);
    }
}

// Until the list arrives, the progress counts against the folder size the
// peer has read so far.
TEST_F(TransferTest, ProgressBeforeTheListCountsAgainstThePeersFolderSize) {
    const Download d = startDownload(L"big", FileTransferOverwriteAction::KeepBoth, {}, "", 0, false);
    Request read;
    read.mutable_dir_size_read()->set_size(123456789);
    dispatch(read, d.rid);
    EXPECT_TRUE(orvo_test::waitFor([&] { return recorder_.lastTotal(d.key) == 123456789; }, 5s))
        << recorder_.lastTotal(d.key);
}

// A large file arriving at a crawl needs more seconds than the report can
// hold: it says the most it can rather than a wrapped or negative time.
TEST_F(TransferTest, ARemainingTimeBeyondTheFieldsRangeIsReportedAsItsLargest) {
    constexpr std::uint64_t kHuge = 3'000'000'000'000ull;  // a byte a second: 95,000 years
    const Download d = startDownload(L"huge.bin", FileTransferOverwriteAction::KeepBoth, {info("huge.bin", kHuge)}, "");
    const auto confirm = ask(d.rid, 1, kHuge);
    ASSERT_FALSE(confirm.skip()) << confirm.err();
    EXPECT_EQ(block(d.rid, 1, 1, "x").err(), qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(orvo_test::waitFor([&] { return recorder_.lastRemainingSeconds(d.key) != 0; }, 10s));
    EXPECT_EQ(recorder_.lastRemainingSeconds(d.key), std::numeric_limits<std::int32_t>::max());
    // The first report, at the start with no time passed, gives no speed.
    const auto speeds = recorder_.speeds(d.key);
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds.front(), 0.0);
    for (const double speed : speeds) EXPECT_TRUE(std::isfinite(speed)) << speed;
}

// A download the peer refuses fails with the peer's code, also one no
// error of ours names, and tells the peer it ended.
TEST_F(TransferTest, ARefusedDownloadFailsWithThePeersCode) {
    for (const int code : {int(qz_pb::FT_FILE_NOT_FOUND), -1}) {
        SCOPED_TRACE(code);
        const auto begun = std::chrono::steady_clock::now();
        const Download d = startDownload(L"gone.txt", FileTransferOverwriteAction::KeepBoth, {}, "", 0, false);
        // A started second counts whole: the task runs for some time first.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(orvo_test::waitFor([&] { return std::chrono::steady_clock::now() - started >= 2ms; }));
        Response refusal;
        refusal.mutable_send_response()->set_err(static_cast<qz_pb::FileTransferError>(code));
        dispatch(refusal, d.rid);
        ASSERT_TRUE(recorder_.waitState(d.key, Failed));
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        EXPECT_EQ(recorder_.states(d.key).back().errorCode, code);
        EXPECT_EQ(recorder_.states(d.key).back().extension, "txt") << "a file's extension without its dot";
        EXPECT_GE(recorder_.states(d.key).back().elapsedSeconds, 1) << "a part of a second is shown as one";
        EXPECT_LE(recorder_.states(d.key).back().elapsedSeconds, ran.count() / 1000 + 1);
        const auto end = wire_.nextRequest(Request::kComplete);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->ftpRequest().complete().error(), code);
    }
}

// A resume the peer cannot serve fails as not resumable, whatever the
// peer's reason; a peer without resumable downloads gets a fresh one.
TEST_F(TransferTest, AResumeFailsAsNotResumableOrStartsAfreshWithoutThePeersSupport) {
    const auto pausedDownload = [&](const std::wstring& name) {
        const Download first = startDownload(name, FileTransferOverwriteAction::KeepBoth, {info("x.bin", 10)}, "");
        ask(first.rid, 1, 10);
        block(first.rid, 1, 1, "01234");
        manager_->pauseTask(first.key);
        EXPECT_TRUE(wire_.nextRequest(Request::kComplete));
        EXPECT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));
        return first.key;
    };
    const std::uint64_t refusedKey = pausedDownload(L"x.bin");
    const Download refused = startDownload(L"x.bin", FileTransferOverwriteAction::KeepBoth, {}, "", refusedKey, false);
    Response gone;
    gone.mutable_send_response()->set_err(qz_pb::FT_FILE_NOT_FOUND);
    dispatch(gone, refused.rid);
    ASSERT_TRUE(recorder_.waitState(refused.key, Failed));
    EXPECT_EQ(recorder_.states(refused.key).back().errorCode, qz_pb::FT_FILE_NOT_RESUMABLE);

    fs::remove_all(target());
    const std::uint64_t key = pausedDownload(L"x.bin");
    setPeerLevels(2, 0);
    const Download fresh = startDownload(L"x.bin", FileTransferOverwriteAction::KeepBoth, {}, "", key, false);
    EXPECT_EQ(fresh.key, key);
    EXPECT_TRUE(fresh.request.list_data().empty()) << "only a resume names the files left";
}

TEST_F(TransferTest, PausedDownloadResumesFromThePartialFile) {
    const std::string content = std::string(300, 'a') + std::string(300, 'b') + std::string(300, 'c');
    const Download first = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth,
                                         {info("big.bin", content.size())}, "");
    ask(first.rid, 1, content.size());
    EXPECT_EQ(block(first.rid, 1, 1, content.substr(0, 300)).block_len(), 300);
    const auto second = block(first.rid, 1, 2, content.substr(300, 300));
    EXPECT_EQ(second.block_id(), 2);
    EXPECT_EQ(second.block_len(), 300);
    manager_->pauseTask(first.key);
    auto paused = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->ftpRequest().complete().error(), qz_pb::FT_PAUSED);
    EXPECT_EQ(recorder_.lastState(first.key), Paused);
    EXPECT_EQ(fs::file_size(target() / "big.bin.downloading"), 600u);
    ASSERT_TRUE(fs::exists(recordPath(first.key)));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));

    const Download resumed = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
    EXPECT_EQ(resumed.key, first.key);
    EXPECT_EQ(listOf(resumed.request.list_data()), std::vector<std::string>{"big.bin"});
    answerSend(resumed, {info("big.bin", content.size())}, "");
    const auto confirm = ask(resumed.rid, 1, content.size());
    ASSERT_FALSE(confirm.skip());
    EXPECT_EQ(confirm.resume_point(), 600u);
    block(resumed.rid, 1, 1, content.substr(600));
    complete(resumed.rid, 1);
    EXPECT_TRUE(recorder_.waitState(resumed.key, Succeeded));
    EXPECT_EQ(readAll(target() / "big.bin"), content);
    EXPECT_FALSE(fs::exists(recordPath(first.key)));
}

// A resumed file whose partial file cannot be read back (a folder took its
// place) is refused as not resumable; the download fails once the peer
// completes that file.
TEST_F(TransferTest, AResumedPartialFileThatCannotBeReadBackRefusesTheFile) {
    const Download first = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth, {info("big.bin", 900)}, "");
    ask(first.rid, 1, 900);
    EXPECT_EQ(block(first.rid, 1, 1, std::string(300, 'a')).block_len(), 300);
    manager_->pauseTask(first.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));
    const fs::path partial = target() / "big.bin.downloading";
    fs::remove(partial);
    fs::create_directories(partial / "inside");
    const Download resumed = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
    answerSend(resumed, {info("big.bin", 900)}, "");
    const auto refused = ask(resumed.rid, 1, 900);
    EXPECT_TRUE(refused.skip());
    EXPECT_EQ(refused.err(), qz_pb::FT_FILE_NOT_RESUMABLE);
    EXPECT_TRUE(fs::is_directory(partial / "inside"));
    complete(resumed.rid, 1, static_cast<qz_pb::FileTransferError>(refused.err()));
    ASSERT_TRUE(recorder_.waitState(resumed.key, Failed));
    EXPECT_EQ(recorder_.states(resumed.key).back().errorCode, qz_pb::FT_FILE_NOT_RESUMABLE);
}

// A download whose engine ends mid-file (the window or the client goes
// away) keeps its partial file and its record: the next engine resumes it
// from there.
TEST_F(TransferTest, ADownloadItsEngineLetGoOfMidFileResumesFromItsPartialFile) {
    const std::string content = std::string(400, 'x') + std::string(500, 'y');
    const Download first = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth,
                                         {info("big.bin", content.size())}, "");
    ask(first.rid, 1, content.size());
    EXPECT_EQ(block(first.rid, 1, 1, content.substr(0, 400)).err(), qz_pb::FT_SUCCEEDED);
    manager_.reset();
    control_->requestStopAfterDraining(5s);
    control_->join();
    std::error_code error;
    EXPECT_EQ(fs::file_size(target() / "big.bin.downloading", error), 400u) << error.message();
    ASSERT_TRUE(fs::exists(recordPath(first.key)));

    startEngine();
    const Download resumed = startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
    answerSend(resumed, {info("big.bin", content.size())}, "");
    const auto confirm = ask(resumed.rid, 1, content.size());
    ASSERT_FALSE(confirm.skip());
    EXPECT_EQ(confirm.resume_point(), 400u);
    block(resumed.rid, 1, 1, content.substr(400));
    complete(resumed.rid, 1);
    EXPECT_TRUE(recorder_.waitState(resumed.key, Succeeded));
    EXPECT_EQ(readAll(target() / "big.bin"), content);
}

// What decides that a paused download resumes from its partial file: the
// source as the resume announces it (size and time) and the partial file.
// Each row changes one of them between the pause and the resume; the file
// either ends whole with the new content or leaves neither its stale part
// nor a file at its name.
TEST_F(TransferTest, EachConditionOfADownloadResumeDecidesAlone) {
    constexpr std::uint64_t kTime = 1700000000;
    const struct {
        const char* name;
        std::string content;  // the source as the resume announces it
        std::uint64_t modified;
        bool partialRemoved;
        bool resumable;
        std::uint64_t resumePoint;
        std::string before = "0123";  // received before the pause
    } cases[] = {
        {"nothing changed", "0123456789", kTime, false, true, 4},
        {"the size changed", "0123456789A", kTime, false, false, 0},
        {"the time changed", "abcdefghij", kTime + 1, false, false, 0},
        {"the partial file is gone", "0123456789", kTime, true, true, 0},
        {"paused before the first block", "0123456789", kTime, false, true, 0, ""},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "r" + std::to_string(++row) + ".bin";
        const fs::path partial = target() / (name + ".downloading");
        const Download first = startDownload(utils::string::utf8ToWide(name), FileTransferOverwriteAction::KeepBoth,
                                             {info(name, 10, kTime)}, "");
        ask(first.rid, 1, 10, kTime);
        if (!c.before.empty()) block(first.rid, 1, 1, c.before);
        manager_->pauseTask(first.key);
        ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
        ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));
        ASSERT_EQ(fs::file_size(partial), c.before.size());
        if (c.partialRemoved) fs::remove(partial);

        const Download resumed = startDownload(utils::string::utf8ToWide(name), FileTransferOverwriteAction::KeepBoth,
                                               {}, "", first.key, false);
        answerSend(resumed, {info(name, c.content.size(), c.modified)}, "");
        const auto confirm = ask(resumed.rid, 1, c.content.size(), c.modified);
        if (!c.resumable) {
            EXPECT_TRUE(confirm.skip());
            EXPECT_EQ(confirm.err(), qz_pb::FT_FILE_NOT_RESUMABLE);
            EXPECT_FALSE(fs::exists(partial)) << "the stale part stays";
            EXPECT_FALSE(fs::exists(target() / name));
            continue;
        }
        ASSERT_FALSE(confirm.skip()) << confirm.err();
        EXPECT_EQ(confirm.resume_point(), c.resumePoint);
        block(resumed.rid, 1, 1, c.content.substr(confirm.resume_point()));
        complete(resumed.rid, 1);
        EXPECT_TRUE(recorder_.waitState(resumed.key, Succeeded));
        EXPECT_EQ(readAll(target() / name), c.content);
        EXPECT_FALSE(fs::exists(partial));
    }
}

// A list of 100 files or more lives in a list file; a second resume must
// read the list as the first resume left it, not the first run's list.
TEST_F(TransferTest, SecondResumeOfALongListStartsAtTheFileInProgress) {
    std::vector<qz_pb::FileInfo> files;
    for (int i = 0; i < 120; ++i) files.push_back(info("f" + std::to_string(i), 1));
    const Download first = startDownload(L"many", FileTransferOverwriteAction::KeepBoth, files, "many");
    for (int i = 1; i <= 50; ++i) deliver(first.rid, i, "x");
    ask(first.rid, 51, 1);
    manager_->pauseTask(first.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));

    const Download second = startDownload(L"many", FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
    const auto remaining = listOf(second.request.list_data());
    ASSERT_EQ(remaining.size(), 70u);
    EXPECT_EQ(remaining.front(), "f50");
    answerSend(second, std::vector<qz_pb::FileInfo>(files.begin() + 50, files.end()), "many");
    for (int i = 1; i <= 30; ++i) deliver(second.rid, i, "x");
    ask(second.rid, 31, 1);
    manager_->pauseTask(second.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));

    const Download third = startDownload(L"many", FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
    const auto rest = listOf(third.request.list_data());
    ASSERT_EQ(rest.size(), 40u);
    EXPECT_EQ(rest.front(), "f80");
}

// The list of a first run stays in the record below 100 files and goes to
// the list file from 100 on; either way a resume asks for the files left.
TEST_F(TransferTest, AResumeAsksForTheFilesLeftJustBelowAndAtTheListFileSize) {
    for (const int count : {99, 100}) {
        SCOPED_TRACE(count);
        const std::string folder = "list" + std::to_string(count);
        std::vector<qz_pb::FileInfo> files;
        for (int i = 0; i < count; ++i) files.push_back(info("f" + std::to_string(i), 1));
        const std::wstring name(folder.begin(), folder.end());
        const Download first = startDownload(name, FileTransferOverwriteAction::KeepBoth, files, folder);
        for (int i = 1; i <= 10; ++i) deliver(first.rid, i, "x");
        ask(first.rid, 11, 1);
        manager_->pauseTask(first.key);
        ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
        ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));

        const Download resumed = startDownload(name, FileTransferOverwriteAction::KeepBoth, {}, "", first.key, false);
        const auto remaining = listOf(resumed.request.list_data());
        ASSERT_EQ(remaining.size(), static_cast<std::size_t>(count - 10));
        EXPECT_EQ(remaining.front(), "f10");
        manager_->pauseTask(resumed.key);
        ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(resumed.key) == -1; }, 3s));
    }
}

// A record without the task's id has no list file: a list of 100 files
// taken on at a resume is not kept inline, so the next resume asks for
// the whole folder again.
TEST_F(TransferTest, AListAtTheListFileSizeWithoutATaskIdIsFetchedAgainAtTheNextResume) {
    constexpr std::uint64_t kKey = 61;
    std::vector<qz_pb::FileInfo> files;
    shared::file_transfer::ClientMetaData record;
    record.direction = shared::file_transfer::kDirectionDownload;
    record.folder_name = L"unnamed";
    for (int i = 0; i < 100; ++i) {
        files.push_back(info("f" + std::to_string(i), 1));
        record.list.push_back(L"f" + std::to_wstring(i));
    }
    shared::file_transfer::saveClientMetadata(recordPath(kKey), record);
    ASSERT_TRUE(fs::exists(recordPath(kKey)));
    const Download first = startDownload(L"unnamed", FileTransferOverwriteAction::KeepBoth, {}, "", kKey, false);
    ASSERT_EQ(listOf(first.request.list_data()).size(), 100u);
    answerSend(first, files, "unnamed");
    ask(first.rid, 1, 1);
    manager_->pauseTask(first.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));

    const Download second = startDownload(L"unnamed", FileTransferOverwriteAction::KeepBoth, {}, "", kKey, false);
    EXPECT_TRUE(second.request.list_data().empty()) << listOf(second.request.list_data()).size() << " files asked for";
    manager_->pauseTask(second.key);
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(second.key) == -1; }, 3s));
}

// Once a file is in place the record on disk no longer names it: a resume
// after a crash there must not ask for that file again.
TEST_F(TransferTest, AFinishedFileLeavesTheSavedRecord) {
    const Download d =
        startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {info("a", 1), info("b", 1)}, "two");
    deliver(d.rid, 1, "x");
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            shared::file_transfer::ClientMetaData saved;
            // Only "b", made ahead with "a", is still named.
            return shared::file_transfer::loadClientMetadata(recordPath(d.key), saved) &&
                   saved.entries.size() == 1 && saved.entries[0].file_name.filename() == "b" &&
                   saved.file_index == 2;
        },
        3s))
        << "the record on disk still names the finished file";
    deliver(d.rid, 2, "y");
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_EQ(readAll(target() / "two" / "a"), "x");
    EXPECT_FALSE(fs::exists(recordPath(d.key)));
}

// A finished file's record change waits for the next ask's save. The
// receiver killed in between (its rename done, the record still naming the
// partial file) must resume with that file in place: taken at its full size,
// not refused, asked for again or received a second time under a new name.
// An empty file is in place as much as one with bytes.
TEST_F(TransferTest, DownloadKilledBetweenAFilesRenameAndTheRecordsSaveResumesWithTheFileInPlace) {
    for (int which = 0; which < static_cast<int>(std::size(kFirstFileContents)); ++which) {
        const std::string a = kFirstFileContents[which];
        SCOPED_TRACE(a.size());
        fs::remove_all(target());
        const std::uint64_t key = killedBetweenAFilesRenameAndTheRecordsSave(which);
        ASSERT_NE(key, 0u) << "the receiver did not reach the file's complete";
        ASSERT_EQ(readAll(target() / "two" / "a"), a);
        shared::file_transfer::ClientMetaData saved;
        ASSERT_TRUE(shared::file_transfer::loadClientMetadata(recordPath(key), saved));
        ASSERT_EQ(saved.entries.size(), 2u)
            << "the record on disk must still name the finished file (and b, made ahead)";

        const Download resumed = startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {}, "", key, false);
        EXPECT_EQ(listOf(resumed.request.list_data()), (std::vector<std::string>{"a", "b"}));
        answerSend(resumed, {info("a", a.size()), info("b", 1)}, "two");
        const auto confirm = ask(resumed.rid, 1, a.size());
        EXPECT_FALSE(confirm.skip()) << confirm.err();
        EXPECT_EQ(confirm.resume_point(), a.size());
        complete(resumed.rid, 1);
        deliver(resumed.rid, 2, "y");
        EXPECT_TRUE(recorder_.waitState(key, Succeeded));
        EXPECT_EQ(readAll(target() / "two" / "a"), a);
        EXPECT_EQ(readAll(target() / "two" / "b"), "y");
        EXPECT_FALSE(fs::exists(target() / "two" / "a (1)"));
        EXPECT_FALSE(fs::exists(target() / "two" / "a.downloading"));
        EXPECT_FALSE(fs::exists(recordPath(key)));
    }
}

// As above, but the finished file changed before the resume: it can no
// longer be taken back as the partial file, so that file fails as not
// resumable and the file on disk stays as it is (no fresh copy beside it).
TEST_F(TransferTest, AFinishedFileChangedBeforeTheRecordsSaveIsNotResumable) {
    const std::uint64_t key = killedBetweenAFilesRenameAndTheRecordsSave();
    ASSERT_NE(key, 0u) << "the receiver did not reach the file's complete";
    ASSERT_EQ(readAll(target() / "two" / "a"), "x");
    std::ofstream(target() / "two" / "a", std::ios::trunc) << "changed";

    const Download resumed = startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {}, "", key, false);
    answerSend(resumed, {info("a", 1), info("b", 1)}, "two");
    const auto confirm = ask(resumed.rid, 1, 1);
    EXPECT_TRUE(confirm.skip());
    EXPECT_EQ(confirm.err(), qz_pb::FT_FILE_NOT_RESUMABLE);
    EXPECT_EQ(readAll(target() / "two" / "a"), "changed");
    EXPECT_FALSE(fs::exists(target() / "two" / "a (1)"));
    EXPECT_FALSE(fs::exists(target() / "two" / "a (1).downloading"));
}

TEST_F(TransferTest, FailedRenameOfThePartialFileFailsThatFile) {
    const Download d = startDownload(L"r.txt", FileTransferOverwriteAction::KeepBoth, {info("r.txt", 2)}, "");
    ask(d.rid, 1, 2);
    block(d.rid, 1, 1, "ok");
    // Something takes the final name while the file is under way.
    fs::create_directories(target() / "r.txt" / "inside");
    complete(d.rid, 1);
    EXPECT_TRUE(recorder_.waitState(d.key, Failed));
    EXPECT_FALSE(fs::exists(target() / "r.txt.downloading"));
    EXPECT_TRUE(fs::is_directory(target() / "r.txt" / "inside"));
}

// A file index past the list is refused, and its complete ends nothing:
// the download goes on with the files it has.
TEST_F(TransferTest, AFileIndexPastTheListEndsNothing) {
    const Download d =
        startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {info("a", 1), info("b", 1)}, "two");
    deliver(d.rid, 1, "a");
    const auto refused = ask(d.rid, 3, 1);
    EXPECT_TRUE(refused.skip());
    EXPECT_NE(refused.err(), qz_pb::FT_SUCCEEDED);
    complete(d.rid, 3);
    EXPECT_EQ(manager_->taskState(d.key), Running);
    deliver(d.rid, 2, "b");
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_EQ(readAll(target() / "two" / "b"), "b");
}

// The peer's whole-task complete after a failed file ends the download
// failed with the file's error, not the complete's.
TEST_F(TransferTest, TheFirstFilesErrorIsTheDownloadsError) {
    const Download d =
        startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {info("a", 1), info("b", 1)}, "two");
    ask(d.rid, 1, 1);
    complete(d.rid, 1, qz_pb::FT_IO_ERROR);
    complete(d.rid, -1, qz_pb::FT_UNEXPECTED_ERROR);
    ASSERT_TRUE(recorder_.waitState(d.key, Failed));
    EXPECT_EQ(recorder_.states(d.key).back().errorCode, qz_pb::FT_IO_ERROR);
}

// A block the disk does not take, however late the write fails (here at
// the flush of a buffered block, past a file size limit), fails its file
// and drops the partial file.
TEST_F(TransferTest, ABlockTheDiskRefusesFailsTheFileAndDropsItsPart) {
    const Download d = startDownload(L"full.bin", FileTransferOverwriteAction::KeepBoth, {info("full.bin", 2000)}, "");
    ask(d.rid, 1, 2000);
    ASSERT_TRUE(fs::exists(target() / "full.bin.downloading"));
    qz_pb::FileTransferBlockConfirm confirm;
    {
        const orvo_test::ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        confirm = block(d.rid, 1, 1, std::string(2000, 'f'));
    }
    EXPECT_EQ(confirm.err(), qz_pb::FT_IO_ERROR);
    EXPECT_EQ(confirm.block_len(), 0);
    EXPECT_FALSE(fs::exists(target() / "full.bin.downloading"));
    EXPECT_FALSE(fs::exists(target() / "full.bin"));
}

// Holds the only reference to a manager and lets go of it from within a
// progress report, as a window closed during a transfer does.
struct LetGoOnProgress {
    void onProgress(const TaskProgressChange&) {
        std::lock_guard lock(mutex);
        held.reset();
    }
    std::mutex mutex;
    std::shared_ptr<FileTransferTaskManager> held;
};

// The owner's last reference going while the tick reports a task's
// progress ends the manager once the tick is over; the tick's thread is
// free again (a manager ending inside its own tick would wait forever on
// the mutex the tick holds, and the process with it at exit).
TEST_F(TransferTest, TheOwnerLettingGoDuringATickEndsTheManager) {
    auto marker = std::make_shared<int>(0);
    const std::weak_ptr<int> posterLives = marker;
    manager_ = std::make_shared<FileTransferTaskManager>(
        features_, [this, marker](std::function<void()> job, std::uint32_t delayMs) {
            if (delayMs == 0) {
                control_->postTask(std::move(job));
            } else {
                control_->postDelayedTask(std::move(job), std::chrono::milliseconds(delayMs));
            }
        });
    marker.reset();
    manager_->requestSender = wire_.requestSender();
    manager_->responseSender = wire_.responseSender();
    startDownload(L"big.bin", FileTransferOverwriteAction::KeepBoth, {info("big.bin", 2000)}, "");
    LetGoOnProgress owner;
    // From now on only the tick reports progress.
    manager_->taskProgressSignal.connect(
        utils::makeSignalSlot<const TaskProgressChange>(&owner, &LetGoOnProgress::onProgress));
    {
        std::lock_guard lock(owner.mutex);
        owner.held = std::move(manager_);
    }
    EXPECT_TRUE(orvo_test::waitFor([&] { return posterLives.expired(); }, 5s)) << "the manager never ended";
}

TEST_F(TransferTest, CancelRemovesThePartialFileAndTheRecord) {
    const Download d = startDownload(L"c.bin", FileTransferOverwriteAction::KeepBoth, {info("c.bin", 10)}, "");
    ask(d.rid, 1, 10);
    block(d.rid, 1, 1, "12345");
    ASSERT_TRUE(fs::exists(recordPath(d.key)));
    manager_->cancelTask(d.key);
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_CANCELED);
    EXPECT_TRUE(recorder_.waitState(d.key, Canceled));
    EXPECT_EQ(recorder_.states(d.key).back().errorCode, qz_pb::FT_CANCELED);
    EXPECT_FALSE(fs::exists(target() / "c.bin.downloading"));
    EXPECT_FALSE(fs::exists(recordPath(d.key)));
    // The peer's own complete, crossing the cancel, is still answered so
    // that the peer can end its task; a block is not.
    Request late;
    late.mutable_complete()->mutable_id()->set_task_id(static_cast<int>(d.rid));
    late.mutable_complete()->mutable_id()->set_file_index(-1);
    late.mutable_complete()->set_error(qz_pb::FT_IO_ERROR);
    dispatch(late, d.rid);
    const auto answer = wire_.nextResponse(Response::kResult);
    ASSERT_TRUE(answer) << "a late complete went unanswered";
    EXPECT_EQ(answer->ftpResponse().result().file_error(), qz_pb::FT_IO_ERROR);
    Request lateBlock;
    lateBlock.mutable_file_block()->set_data("x");
    dispatch(lateBlock, d.rid);
    EXPECT_FALSE(wire_.nextResponse(Response::kBlockConfirm, 200ms));
}

// The peer's request ids name the task in their low word only; whatever it
// puts in the high word comes back in every answer, or its own task never
// recognises the answer as its own.
TEST_F(TransferTest, EachAnswerCarriesThePeersWholeRequestId) {
    const Download d =
        startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {info("a", 1), info("b", 1)}, "two");
    const std::int64_t wide[] = {
        static_cast<std::int64_t>((std::uint64_t{1} << 32) | static_cast<std::uint32_t>(d.rid)),
        static_cast<std::int64_t>((std::uint64_t{0xffffffffu} << 32) | static_cast<std::uint32_t>(d.rid)),
    };
    const auto answeredUnder = [&](const Request& request, Response::WhichCase which, std::int64_t id) {
        dispatch(request, id);
        const auto answer = wire_.nextResponse(which);
        ASSERT_TRUE(answer) << "unanswered: " << static_cast<int>(which);
        EXPECT_EQ(answer->response.response_header().request_id(), id) << static_cast<int>(which);
    };
    for (int index = 1; index <= 2; ++index) {
        const std::int64_t id = wide[index - 1];
        SCOPED_TRACE(id);
        Request ask;
        ask.mutable_file_ask()->mutable_id()->set_task_id(static_cast<int>(d.rid));
        ask.mutable_file_ask()->mutable_id()->set_file_index(index);
        ask.mutable_file_ask()->set_file_size(1);
        ask.mutable_file_ask()->set_last_modified(1700000000);
        answeredUnder(ask, Response::kFileConfirm, id);
        Request block;
        block.mutable_file_block()->mutable_id()->set_task_id(static_cast<int>(d.rid));
        block.mutable_file_block()->mutable_id()->set_file_index(index);
        block.mutable_file_block()->set_block_id(1);
        block.mutable_file_block()->set_data(index == 1 ? "x" : "y");
        answeredUnder(block, Response::kBlockConfirm, id);
        Request complete;
        complete.mutable_complete()->mutable_id()->set_task_id(static_cast<int>(d.rid));
        complete.mutable_complete()->mutable_id()->set_file_index(index);
        complete.mutable_complete()->set_error(qz_pb::FT_SUCCEEDED);
        answeredUnder(complete, Response::kResult, id);
    }
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_EQ(readAll(target() / "two" / "a"), "x");
    EXPECT_EQ(readAll(target() / "two" / "b"), "y");
}

// A finished file's record change is written a little later; a cancel in
// between ends the task and clears its record, which that late write must
// not bring back.
TEST_F(TransferTest, CancelRightAfterAFinishedFileLeavesNoRecordBehind) {
    const Download d =
        startDownload(L"two", FileTransferOverwriteAction::KeepBoth, {info("a", 1), info("b", 1)}, "two");
    deliver(d.rid, 1, "x");
    manager_->cancelTask(d.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    EXPECT_TRUE(recorder_.waitState(d.key, Canceled));
    std::atomic<bool> laterTurn{false};
    // Behind the later save, which waits longer while "b" is made ahead.
    manager_->postControl([&] { laterTurn = true; }, 1500);
    ASSERT_TRUE(orvo_test::waitFor([&] { return laterTurn.load(); }, 5s));
    EXPECT_FALSE(fs::exists(recordPath(d.key))) << "the cancelled download's record came back";
}

TEST_F(TransferTest, OverwriteOfAFolderReplacesTheOldTreeOnlyOnceTheDownloadCompleted) {
    for (bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds);
        fs::remove_all(target());
        fs::create_directories(target() / "tree" / "oldsub");
        std::ofstream(target() / "tree" / "old.txt") << "old";
        std::ofstream(target() / "tree" / "oldsub" / "o.txt") << "old";
        const Download d = startDownload(L"tree", FileTransferOverwriteAction::Overwrite,
                                         {info("new.txt", 3), info("sub\\n.txt", 3)}, "tree");
        deliver(d.rid, 1, "new");
        EXPECT_TRUE(fs::exists(target() / "tree" / "old.txt")) << "nothing old goes while the download runs";
        if (succeeds) {
            deliver(d.rid, 2, "new");
            EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
            EXPECT_FALSE(fs::exists(target() / "tree" / "old.txt"));
            EXPECT_FALSE(fs::exists(target() / "tree" / "oldsub"));
            EXPECT_EQ(readAll(target() / "tree" / "sub" / "n.txt"), "new");
        } else {
            complete(d.rid, -1, qz_pb::FT_IO_ERROR);
            EXPECT_TRUE(recorder_.waitState(d.key, Failed));
            EXPECT_EQ(readAll(target() / "tree" / "old.txt"), "old");
            EXPECT_EQ(readAll(target() / "tree" / "oldsub" / "o.txt"), "old");
        }
        EXPECT_EQ(readAll(target() / "tree" / "new.txt"), "new");
    }
}

// --- uploads ---

class UploadTest : public TransferTest {
protected:
    struct Upload {
        std::uint64_t key = 0;
        std::int64_t rid = 0;
        qz_pb::FileTransferReceiveRequest request;
        std::vector<std::string> order;  // relative paths in sending order
    };
    Upload startUpload(const std::wstring& name, FileTransferOverwriteAction action, std::uint64_t resumeKey = 0) {
        Upload u;
        u.key = manager_->createSendTask(files_.path().wstring(), L":/Default", name, static_cast<int>(action),
                                         resumeKey);
        auto receive = wire_.nextRequest(Request::kReceiveRequest);
        EXPECT_TRUE(receive);
        if (!receive) return u;
        u.rid = receive->request.request_header().request_id();
        u.request = receive->ftpRequest().receive_request();
        u.order = listOf(u.request.list_data());
        return u;
    }
    void answerReceive(const Upload& u, const std::vector<std::string>& existing = {},
                       qz_pb::FileTransferError code = qz_pb::FT_SUCCEEDED) {
        Response response;
        response.mutable_receive_response()->set_err(code);
        for (const auto& path : existing) *response.mutable_receive_response()->add_files() = info(path, 0);
        dispatch(response, u.rid);
    }
    qz_pb::FileTransferAsk nextAsk() {
        auto sent = wire_.nextRequest(Request::kFileAsk);
        EXPECT_TRUE(sent);
        return sent ? sent->ftpRequest().file_ask() : qz_pb::FileTransferAsk{};
    }
    void confirm(const Upload& u, int index, bool skip, qz_pb::FileTransferError code, std::uint64_t point = 0) {
        Response response;
        auto* c = response.mutable_file_confirm();
        c->mutable_id()->set_task_id(static_cast<int>(u.rid));
        c->mutable_id()->set_file_index(index);
        c->set_skip(skip);
        c->set_err(code);
        c->set_resume_point(point);
        dispatch(response, u.rid);
    }
    // Confirms every block until the per-file complete; the bytes received.
    std::string receiveFile(const Upload& u, qz_pb::FileTransferError blockCode = qz_pb::FT_SUCCEEDED) {
        std::string received;
        for (;;) {
            auto sent = wire_.next();
            if (!sent || !sent->isRequest) return received;
            const auto& request = sent->ftpRequest();
            if (request.has_complete()) return received;
            if (!request.has_file_block()) continue;
            received += request.file_block().data();
            Response response;
            auto* c = response.mutable_block_confirm();
            *c->mutable_id() = request.file_block().id();
            c->set_block_id(request.file_block().block_id());
            c->set_block_len(static_cast<int>(request.file_block().data().size()));
            c->set_err(blockCode);
            dispatch(response, u.rid);
        }
    }
};

TEST_F(UploadTest, SkipPassesOverReportedAndPeerSkippedFilesAndEndsSucceeded) {
    files_.writeFile("up/a.txt", "a");
    files_.writeFile("up/b.txt", "bb");
    files_.writeFile("up/c/d.txt", "ddd");
    fs::create_directories(files_.path() / "up" / "empty");
    const Upload u = startUpload(L"up", FileTransferOverwriteAction::Skip);
    EXPECT_EQ(u.request.file_op_strategy(), qz_pb::FOS_SKIP);
    EXPECT_EQ(u.request.folder_name(), "up");
    EXPECT_EQ(u.request.task_unique_id().size(), 36u);
    EXPECT_EQ(u.request.path(), ":/Default");
    ASSERT_EQ(u.order.size(), 3u) << "empty folders do not travel";
    answerReceive(u, {"a.txt"});
    std::vector<std::string> asked;
    for (int round = 0; round < 2; ++round) {
        const auto ask = nextAsk();
        const std::string path = u.order[static_cast<std::size_t>(ask.id().file_index() - 1)];
        asked.push_back(path);
        if (round == 0) {
            confirm(u, ask.id().file_index(), true, qz_pb::FT_CANCELED);  // the peer's own skip
        } else {
            confirm(u, ask.id().file_index(), false, qz_pb::FT_SUCCEEDED);
            EXPECT_EQ(receiveFile(u), path == "b.txt" ? "bb" : "ddd");
        }
    }
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "a.txt"), 0);
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(recorder_.waitState(u.key, Succeeded));
    EXPECT_FALSE(fs::exists(recordPath(u.key))) << "no record outlives a finished upload";
}

// The peer's answers that come after the upload ended (a repeated confirm
// of the last file, a late block confirm) change nothing: no second
// complete goes out and the upload stays succeeded.
TEST_F(UploadTest, AnswersAfterTheUploadEndedAreDropped) {
    files_.writeFile("up/a.txt", "a");
    const Upload u = startUpload(L"up", FileTransferOverwriteAction::KeepBoth);
    answerReceive(u);
    ASSERT_EQ(nextAsk().id().file_index(), 1);
    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(receiveFile(u), "a");
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    ASSERT_TRUE(recorder_.waitState(u.key, Succeeded));

    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    Response late;
    late.mutable_block_confirm()->mutable_id()->set_task_id(static_cast<int>(u.rid));
    late.mutable_block_confirm()->mutable_id()->set_file_index(1);
    late.mutable_block_confirm()->set_block_id(1);
    late.mutable_block_confirm()->set_block_len(1);
    dispatch(late, u.rid);
    flushControl();
    for (auto sent = wire_.next(0ms); sent; sent = wire_.next(0ms)) {
        EXPECT_FALSE(sent->isRequest) << "sent after the end: " << sent->ftpRequest().DebugString();
    }
    EXPECT_EQ(recorder_.lastState(u.key), Succeeded);
}

// An empty file travels in the folder's list with size 0, a file of a
// single byte with size 1.
TEST_F(UploadTest, TheListGivesEachFileItsOwnSize) {
    files_.writeFile("up/empty.txt", "");
    files_.writeFile("up/one.txt", "1");
    files_.writeFile("up/sub/two.txt", "22");
    const Upload u = startUpload(L"up", FileTransferOverwriteAction::Skip);
    const qz_pb::FileList list = shared::file_transfer::decompressFileList(
        std::vector<std::uint8_t>(u.request.list_data().begin(), u.request.list_data().end()));
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& file : list.files()) sizes[file.rel_path()] = file.size();
    EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{{"empty.txt", 0}, {"one.txt", 1}, {"sub\\two.txt", 2}}));
}

// A folder holding a name that is no text in any encoding the peer reads
// fails whole before anything is offered: the peer would get a list with
// a file it cannot name.
TEST_F(UploadTest, AFolderWithAnUnreadableNameFailsBeforeItIsOffered) {
    files_.writeFile("up/a.txt", "a");
    files_.writeFile("up/b\xff\xfe.txt", "b");
    const std::uint64_t key =
        manager_->createSendTask(files_.path().wstring(), L":/Default", L"up",
                                 static_cast<int>(FileTransferOverwriteAction::KeepBoth), 0);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(recorder_.waitState(key, Failed));
    EXPECT_EQ(recorder_.states(key).back().errorCode, qz_pb::FT_IO_ERROR);
    flushControl();
    for (auto sent = wire_.next(0ms); sent; sent = wire_.next(0ms)) {
        EXPECT_FALSE(sent->isRequest && sent->ftpRequest().has_receive_request()) << "the folder was offered to the peer";
    }
}

// The descriptor limit below which exactly `spare` numbers are free now
// (a new descriptor takes the lowest free number).
rlim_t descriptorLimitWithSpare(int spare) {
    std::set<int> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    int number = 0;
    for (int free = 0;; ++number) {
        if (!open.count(number) && ++free == spare) break;
    }
    return static_cast<rlim_t>(number + 1);
}

// A folder whose walk fails part way (here: a subfolder that cannot be
// opened, as the walk runs out of descriptors deep down) is not uploaded as
// if it held only the files seen before: the upload fails before anything
// is offered.
TEST_F(UploadTest, AFolderThatCannotBeWalkedWholeFailsBeforeItIsOffered) {
    files_.writeFile("up/a.txt", "a");
    std::string deep = "up";
    for (int level = 0; level < 40; ++level) deep += "/d";
    files_.writeFile(deep + "/deep.txt", "deep");
    std::uint64_t key = 0;
    bool failed = false;
    {
        const orvo_test::ScopedDescriptorLimit tight(descriptorLimitWithSpare(12));
        ASSERT_TRUE(tight.ok());
        key = manager_->createSendTask(files_.path().wstring(), L":/Default", L"up",
                                       static_cast<int>(FileTransferOverwriteAction::KeepBoth), 0);
        failed = key != 0 && recorder_.waitState(key, Failed);
    }
    ASSERT_NE(key, 0u);
    EXPECT_TRUE(failed);
    EXPECT_EQ(recorder_.states(key).back().errorCode, qz_pb::FT_IO_ERROR);
    flushControl();
    for (auto sent = wire_.next(0ms); sent; sent = wire_.next(0ms)) {
        EXPECT_FALSE(sent->isRequest && sent->ftpRequest().has_receive_request()) << "the folder was offered in part";
    }
}

TEST_F(UploadTest, VanishedFileAndRefusedBlockFailTheirFilesWhileTheOthersGoOn) {
    files_.writeFile("up/x", "x");
    files_.writeFile("up/y", "yy");
    files_.writeFile("up/z", "zzz");
    const Upload u = startUpload(L"up", FileTransferOverwriteAction::KeepBoth);
    ASSERT_EQ(u.order.size(), 3u);
    fs::remove(files_.path() / "up" / u.order[0]);
    answerReceive(u);
    auto ask = nextAsk();
    EXPECT_EQ(ask.id().file_index(), 2) << "the vanished file gets no ask";
    confirm(u, 2, false, qz_pb::FT_SUCCEEDED);
    receiveFile(u, qz_pb::FT_PERMISSION_DENIED);  // ends at the per-file complete
    ask = nextAsk();
    EXPECT_EQ(ask.id().file_index(), 3) << "the next file opens normally";
    confirm(u, 3, false, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(receiveFile(u), fs::path(u.order[2]).filename() == "z" ? "zzz" : readAll(files_.path() / "up" / u.order[2]));
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_IO_ERROR);
    EXPECT_TRUE(recorder_.waitState(u.key, Failed));
    EXPECT_EQ(recorder_.states(u.key).back().errorCode, qz_pb::FT_PERMISSION_DENIED) << "the first error is kept";
    EXPECT_TRUE(wire_.nextRequest(Request::kClearSendTemp)) << "a failed upload has its partial files removed";
}

// A file removed while it is being sent is no file sent: reading goes on to
// the end of what was opened, but its complete carries the I/O error and
// the upload fails.
TEST_F(UploadTest, AFileRemovedWhileItIsSentFailsTheUpload) {
    files_.writeFile("gone.bin", std::string(2 * kBlockBytes, 'g'));
    const Upload u = startUpload(L"gone.bin", FileTransferOverwriteAction::KeepBoth);
    answerReceive(u);
    const auto ask = nextAsk();
    confirm(u, ask.id().file_index(), false, qz_pb::FT_SUCCEEDED);
    bool removed = false;
    std::optional<qz_pb::FileTransferComplete> fileComplete;
    while (!fileComplete) {
        auto sent = wire_.next();
        ASSERT_TRUE(sent) << "no per-file complete";
        if (!sent->isRequest) continue;
        const auto& request = sent->ftpRequest();
        if (request.has_complete()) {
            fileComplete = request.complete();
            break;
        }
        if (!request.has_file_block()) continue;
        if (!removed) removed = fs::remove(files_.path() / "gone.bin");
        Response response;
        auto* c = response.mutable_block_confirm();
        *c->mutable_id() = request.file_block().id();
        c->set_block_id(request.file_block().block_id());
        c->set_block_len(static_cast<int>(request.file_block().data().size()));
        c->set_err(qz_pb::FT_SUCCEEDED);
        dispatch(response, u.rid);
    }
    ASSERT_TRUE(removed);
    EXPECT_EQ(fileComplete->error(), qz_pb::FT_IO_ERROR);
    EXPECT_TRUE(recorder_.waitState(u.key, Failed));
    EXPECT_EQ(recorder_.states(u.key).back().errorCode, qz_pb::FT_IO_ERROR);
}

// A stop of all tasks reaches the tasks later, on the control runner. A
// step that fails in between (here the source vanishes while a refused
// block waits for its next try) ends the upload stopped, as the stop asked,
// not failed.
TEST_F(UploadTest, AStepFailingBeforeTheStopReachesTheUploadEndsItStopped) {
    setPeerLevels(2, 2);  // pipelined: a refused block is tried again by a posted job
    struct Posted {
        std::mutex mutex;
        std::vector<std::function<void()>> jobs;
    };
    auto posted = std::make_shared<Posted>();
    manager_ = std::make_shared<FileTransferTaskManager>(features_, [posted](std::function<void()> job, std::uint32_t) {
        std::lock_guard lock(posted->mutex);
        posted->jobs.push_back(std::move(job));
    });
    manager_->requestSender = wire_.requestSender();
    manager_->responseSender = wire_.responseSender();
    recorder_.attach(*manager_);
    const auto runPosted = [&] {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(posted->mutex);
            jobs.swap(posted->jobs);
        }
        for (auto& job : jobs) job();
    };
    files_.writeFile("stop.bin", std::string(1000, 's'));
    Upload u;
    u.key = manager_->createSendTask(files_.path().wstring(), L":/Default", L"stop.bin", 0, 0);
    runPosted();  // the start right after creation
    auto receive = wire_.nextRequest(Request::kReceiveRequest);
    ASSERT_TRUE(receive);
    u.rid = receive->request.request_header().request_id();
    answerReceive(u);
    ASSERT_TRUE(recorder_.waitState(u.key, Running));
    const auto ask = nextAsk();
    wire_.refuse(true);
    confirm(u, ask.id().file_index(), false, qz_pb::FT_SUCCEEDED);
    wire_.refuse(false);
    ASSERT_TRUE(fs::remove(files_.path() / "stop.bin"));
    manager_->stopAllTasks();
    runPosted();  // the block's next try, which finds the source gone, then the stop
    EXPECT_EQ(recorder_.lastState(u.key), Stopped);
    for (const TaskStateChange& change : recorder_.states(u.key)) EXPECT_NE(change.newState, Failed);
    manager_.reset();
}

// The peer's answers each count once, and each refusal as what it is: a
// skip with an error passes over the file but fails the upload; an upload
// under Skip ends well only when the peer refused it as a skip.
TEST_F(UploadTest, EachAnswerOfThePeerCountsAsWhatItIs) {
    files_.writeFile("two/1", "one");
    files_.writeFile("two/2", "two");
    const Upload u = startUpload(L"two", FileTransferOverwriteAction::KeepBoth);
    ASSERT_EQ(u.order.size(), 2u);
    answerReceive(u);
    answerReceive(u);  // repeated: no file is passed over for it
    auto ask = nextAsk();
    ASSERT_EQ(ask.id().file_index(), 1);
    confirm(u, 1, true, qz_pb::FT_IO_ERROR);
    ask = nextAsk();
    ASSERT_EQ(ask.id().file_index(), 2);
    confirm(u, 2, false, qz_pb::FT_SUCCEEDED);
    EXPECT_EQ(receiveFile(u), readAll(files_.path() / "two" / u.order[1]));
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_IO_ERROR);
    EXPECT_TRUE(recorder_.waitState(u.key, Failed));

    // A refusal, also with a code no error of ours names, ends the upload
    // and is handed back to the peer as the whole task's end. A cancel is
    // the peer keeping its file only when the user chose to skip.
    const struct {
        qz_pb::FileTransferError refusal;
        FileTransferOverwriteAction action;
        std::int32_t state;
    } refusals[] = {
        {qz_pb::FT_CANCELED, FileTransferOverwriteAction::Skip, Succeeded},
        {qz_pb::FT_CANCELED, FileTransferOverwriteAction::Overwrite, Failed},
        {qz_pb::FT_IO_ERROR, FileTransferOverwriteAction::Skip, Failed},
        {static_cast<qz_pb::FileTransferError>(-1), FileTransferOverwriteAction::Skip, Failed},
    };
    for (const auto& [refusal, action, state] : refusals) {
        SCOPED_TRACE(::testing::Message() << refusal << " action " << static_cast<int>(action));
        files_.writeFile("kept.txt", "x");
        const Upload skip = startUpload(L"kept.txt", action);
        answerReceive(skip, {}, refusal);
        EXPECT_TRUE(recorder_.waitState(skip.key, state));
        if (state == Failed) {
            const auto ended = wire_.nextRequest(Request::kComplete);
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->ftpRequest().complete().error(), refusal);
        }
        EXPECT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(skip.key) == -1; }, 3s));
    }
}

// A confirm with a code no error of ours names is a failure all the same,
// whether it passes over the file or refuses it.
TEST_F(UploadTest, AConfirmWithAnUnnamedCodeFailsTheFile) {
    const auto unnamed = static_cast<qz_pb::FileTransferError>(-1);
    files_.writeFile("one.txt", "1");
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        const Upload u = startUpload(L"one.txt", FileTransferOverwriteAction::KeepBoth);
        answerReceive(u);
        ASSERT_EQ(nextAsk().id().file_index(), 1);
        confirm(u, 1, skip, unnamed);
        const auto end = wire_.nextRequest(Request::kComplete);
        ASSERT_TRUE(end);
        EXPECT_NE(end->ftpRequest().complete().error(), qz_pb::FT_SUCCEEDED);
        EXPECT_TRUE(recorder_.waitState(u.key, Failed));
        if (!skip) {
            EXPECT_EQ(recorder_.states(u.key).back().errorCode, -1);
        }
        ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(u.key) == -1; }, 3s));
    }
}

// The files the peer says it has already are as many as a list may hold.
TEST_F(UploadTest, ThePeersExistingFilesAreHeldToTheListBound) {
    for (const std::size_t existing : {qz_pb::kFileTransferMaxListEntries, qz_pb::kFileTransferMaxListEntries + 1}) {
        SCOPED_TRACE(existing);
        const std::string name = "f" + std::to_string(existing);
        files_.writeFile(name, "x");
        const Upload u = startUpload(std::wstring(name.begin(), name.end()), FileTransferOverwriteAction::KeepBoth);
        Response response;
        response.mutable_receive_response()->set_err(qz_pb::FT_SUCCEEDED);
        for (std::size_t i = 0; i < existing; ++i) response.mutable_receive_response()->add_files()->set_rel_path("o");
        dispatch(response, u.rid);
        if (existing == qz_pb::kFileTransferMaxListEntries) {
            EXPECT_EQ(nextAsk().id().file_index(), 1);
            manager_->cancelTask(u.key);
            EXPECT_TRUE(recorder_.waitState(u.key, Canceled));
        } else {
            auto end = wire_.nextRequest(Request::kComplete);
            ASSERT_TRUE(end);
            EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_PROTOCOL_ERROR);
            EXPECT_TRUE(recorder_.waitState(u.key, Failed));
        }
    }
}

// A confirm that comes before the peer has answered the offer names no file
// under way: the upload fails whole and leaves no record.
TEST_F(UploadTest, AConfirmBeforeThePeersAnswerFailsTheUpload) {
    files_.writeFile("one.txt", "1");
    const Upload u = startUpload(L"one.txt", FileTransferOverwriteAction::KeepBoth);
    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    const auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_UNEXPECTED_ERROR);
    ASSERT_TRUE(recorder_.waitState(u.key, Failed));
    EXPECT_EQ(recorder_.states(u.key).back().errorCode, qz_pb::FT_UNEXPECTED_ERROR);
    EXPECT_FALSE(fs::exists(recordPath(u.key)));
}

TEST_F(UploadTest, CancelClearsTheRecordAndThePeersTemporaryFiles) {
    files_.writeFile("one.bin", std::string(500000, 'o'));
    const Upload u = startUpload(L"one.bin", FileTransferOverwriteAction::KeepBoth);
    answerReceive(u);
    nextAsk();
    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    ASSERT_TRUE(wire_.nextRequest(Request::kFileBlock));
    manager_->cancelTask(u.key);
    auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_CANCELED);
    auto clear = wire_.nextRequest(Request::kClearSendTemp);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->ftpRequest().clear_send_temp().task_unique_id(), u.request.task_unique_id());
    EXPECT_TRUE(recorder_.waitState(u.key, Canceled));
    EXPECT_FALSE(fs::exists(recordPath(u.key)));
}

TEST_F(UploadTest, PausedUploadResumesWithItsIdTheRemainingFilesAndThePeersOffset) {
    files_.writeFile("up/1", "first");
    files_.writeFile("up/2", std::string(1000, 's'));
    files_.writeFile("up/3", "third");
    const Upload u = startUpload(L"up", FileTransferOverwriteAction::Overwrite);
    EXPECT_EQ(u.request.file_op_strategy(), qz_pb::FOS_OVERRIDE);
    answerReceive(u);
    nextAsk();
    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    receiveFile(u);
    nextAsk();
    manager_->pauseTask(u.key);
    auto paused = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->ftpRequest().complete().error(), qz_pb::FT_PAUSED);
    ASSERT_TRUE(fs::exists(recordPath(u.key)));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(u.key) == -1; }, 3s));

    const Upload resumed = startUpload(L"up", FileTransferOverwriteAction::Overwrite, u.key);
    EXPECT_EQ(resumed.key, u.key);
    EXPECT_EQ(resumed.request.file_op_strategy(), qz_pb::FOS_RESUME);
    EXPECT_EQ(resumed.request.task_unique_id(), u.request.task_unique_id());
    EXPECT_EQ(resumed.order, std::vector<std::string>(u.order.begin() + 1, u.order.end()));
    answerReceive(resumed);
    const auto ask = nextAsk();
    EXPECT_EQ(ask.id().file_index(), 1);
    const std::string whole = readAll(files_.path() / "up" / resumed.order[0]);
    confirm(resumed, 1, false, qz_pb::FT_SUCCEEDED, 2);
    EXPECT_EQ(receiveFile(resumed), whole.substr(2));
}

// A folder of 100 files or more keeps its list in a list file; a resume
// reads the files left from there and sends each of them whole.
TEST_F(UploadTest, PausedUploadOfALongListSendsEveryFileLeftAndSucceeds) {
    constexpr int kFiles = 101;
    constexpr int kSentBeforePause = 40;
    for (int i = 0; i < kFiles; ++i) files_.writeFile("long/f" + std::to_string(i), "content of " + std::to_string(i));
    const Upload u = startUpload(L"long", FileTransferOverwriteAction::Overwrite);
    ASSERT_EQ(u.order.size(), static_cast<std::size_t>(kFiles));
    answerReceive(u);
    for (int index = 1; index <= kSentBeforePause; ++index) {
        ASSERT_EQ(nextAsk().id().file_index(), index);
        confirm(u, index, false, qz_pb::FT_SUCCEEDED);
        receiveFile(u);
    }
    nextAsk();
    manager_->pauseTask(u.key);
    ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
    ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(u.key) == -1; }, 3s));

    const Upload resumed = startUpload(L"long", FileTransferOverwriteAction::Overwrite, u.key);
    EXPECT_EQ(resumed.request.file_op_strategy(), qz_pb::FOS_RESUME);
    ASSERT_EQ(resumed.order, std::vector<std::string>(u.order.begin() + kSentBeforePause, u.order.end()));
    answerReceive(resumed);
    for (int index = 1; index <= static_cast<int>(resumed.order.size()); ++index) {
        const std::string& path = resumed.order[static_cast<std::size_t>(index - 1)];
        SCOPED_TRACE(path);
        ASSERT_EQ(nextAsk().id().file_index(), index);
        confirm(resumed, index, false, qz_pb::FT_SUCCEEDED);
        EXPECT_EQ(receiveFile(resumed), readAll(files_.path() / "long" / path));
    }
    const auto end = wire_.nextRequest(Request::kComplete);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->ftpRequest().complete().id().file_index(), -1);
    EXPECT_EQ(end->ftpRequest().complete().error(), qz_pb::FT_SUCCEEDED);
    EXPECT_TRUE(recorder_.waitState(u.key, Succeeded));
}

// A peer announcing ftp2 level 2 gets blocks without a wait for each
// confirmation, up to the window, on the custom-data path; below that one
// block is in flight at a time.
TEST_F(UploadTest, BlocksInFlightWhileConfirmationsAreHeld) {
    const std::string content(static_cast<std::size_t>(shared::file_transfer::kSpeedyBlocksInFlight + 5) * kBlockBytes + 3, 'w');
    files_.writeFile("window.bin", content);
    struct Case {
        int ftp2Level;
        int window;
        bool customData;
    };
    for (const Case& c : {Case{1, 1, false}, Case{2, shared::file_transfer::kSpeedyBlocksInFlight, true}}) {
        SCOPED_TRACE(c.ftp2Level);
        setPeerLevels(2, c.ftp2Level);
        const Upload u = startUpload(L"window.bin", FileTransferOverwriteAction::KeepBoth);
        answerReceive(u);
        nextAsk();
        confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
        std::vector<Sent> held;
        const auto collect = [&](std::chrono::milliseconds limit) {
            while (auto sent = wire_.next(limit)) {
                ASSERT_TRUE(sent->isRequest && sent->ftpRequest().has_file_block());
                EXPECT_EQ(sent->customData, c.customData);
                held.push_back(*sent);
                if (held.size() == static_cast<std::size_t>(c.window)) limit = 30ms;  // the pump runs every 1 ms
            }
        };
        collect(5s);
        EXPECT_EQ(held.size(), static_cast<std::size_t>(c.window));

        std::string received;
        for (const Sent& sent : held) {
            received += sent.ftpRequest().file_block().data();
            Response response;
            auto* confirmation = response.mutable_block_confirm();
            *confirmation->mutable_id() = sent.ftpRequest().file_block().id();
            confirmation->set_block_id(sent.ftpRequest().file_block().block_id());
            confirmation->set_block_len(static_cast<int>(sent.ftpRequest().file_block().data().size()));
            confirmation->set_err(qz_pb::FT_SUCCEEDED);
            dispatch(response, u.rid);
        }
        received += receiveFile(u);
        EXPECT_TRUE(received == content) << received.size() << " bytes arrived";
        EXPECT_TRUE(recorder_.waitState(u.key, Succeeded));
    }
}

// With blocks in flight, a confirm the peer repeats counts its bytes once.
TEST_F(UploadTest, ARepeatedBlockConfirmCountsItsBytesOnce) {
    files_.writeFile("twice.bin", std::string(3 * kBlockBytes, 't'));
    setPeerLevels(2, 2);
    const Upload u = startUpload(L"twice.bin", FileTransferOverwriteAction::KeepBoth);
    answerReceive(u);
    nextAsk();
    confirm(u, 1, false, qz_pb::FT_SUCCEEDED);
    const auto first = wire_.next();
    ASSERT_TRUE(first && first->isRequest && first->ftpRequest().has_file_block());
    Response response;
    auto* confirmation = response.mutable_block_confirm();
    *confirmation->mutable_id() = first->ftpRequest().file_block().id();
    confirmation->set_block_id(first->ftpRequest().file_block().block_id());
    confirmation->set_block_len(static_cast<int>(kBlockBytes));
    confirmation->set_err(qz_pb::FT_SUCCEEDED);
    dispatch(response, u.rid);
    dispatch(response, u.rid);
    EXPECT_TRUE(orvo_test::waitFor([&] { return recorder_.lastTransferred(u.key) > 0; }, 5s));
    EXPECT_EQ(recorder_.lastTransferred(u.key), static_cast<std::int64_t>(kBlockBytes));
    EXPECT_EQ(receiveFile(u).size(), 2 * kBlockBytes) << "the blocks after the first";
    EXPECT_TRUE(recorder_.waitState(u.key, Succeeded));
}

TEST_F(UploadTest, EmptyFilesAndExactBlockMultiplesSendNoEmptyBlock) {
    files_.writeFile("blocks/empty", "");
    files_.writeFile("blocks/exact", std::string(kBlockBytes, 'e'));
    const Upload u = startUpload(L"blocks", FileTransferOverwriteAction::KeepBoth);
    answerReceive(u);
    for (int round = 0; round < 2; ++round) {
        const auto ask = nextAsk();
        confirm(u, ask.id().file_index(), false, qz_pb::FT_SUCCEEDED);
        int blocks = 0;
        std::size_t bytes = 0;
        for (;;) {
            auto sent = wire_.next();
            ASSERT_TRUE(sent && sent->isRequest);
            if (sent->ftpRequest().has_complete()) break;
            ASSERT_TRUE(sent->ftpRequest().has_file_block());
            ++blocks;
            bytes += sent->ftpRequest().file_block().data().size();
            Response response;
            *response.mutable_block_confirm()->mutable_id() = sent->ftpRequest().file_block().id();
            response.mutable_block_confirm()->set_block_id(sent->ftpRequest().file_block().block_id());
            response.mutable_block_confirm()->set_err(qz_pb::FT_SUCCEEDED);
            dispatch(response, u.rid);
        }
        const bool empty = u.order[static_cast<std::size_t>(ask.id().file_index() - 1)] == "empty";
        EXPECT_EQ(blocks, empty ? 0 : 1);
        EXPECT_EQ(bytes, empty ? 0u : kBlockBytes);
    }
    EXPECT_TRUE(recorder_.waitState(u.key, Succeeded));
}

}  // namespace
}  // namespace file_transfer::testing
