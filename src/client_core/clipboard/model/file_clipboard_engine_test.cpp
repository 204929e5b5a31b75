// The file engine against a scripted peer: every request and answer it
// sends is recorded, and the test plays the peer's messages on the client
// control thread. The X11 window is not started (nothing is offered
// locally); files are real.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/clipboard/model/file_clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"
#include "utils/thread_runtime/thread_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;
using Which = qz_pb::ClipboardRequest::WhichCase;

qz_pb::ClipboardFileDescriptor fileEntry(const std::string& name, uint64_t size) {
    qz_pb::ClipboardFileDescriptor entry;
    entry.set_file_name(name);
    entry.set_file_attributes(0x20);
    entry.set_file_size(size);
    return entry;
}

class FileClipboardEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        homeEnv_.emplace("HOME", home_.path().string());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        runner_ = utils::thread_runtime::createThreadRunner("clipboard-files");
        ASSERT_TRUE(runner_->start());
        context_.window = &window_;
        context_.converter = &converter_;
        context_.running = &running_;
        context_.filesRunner = runner_.get();
        context_.sendRequest = [this](const qz_pb::ClipboardRequest& request, uint64_t* id) {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
            if (id) *id = ++lastRequestId_;
            return sendWorks_;
        };
        context_.sendResponse = [this](int32_t id, const qz_pb::ClipboardResponse& response) {
            std::lock_guard lock(mutex_);
            answers_.emplace_back(id, response);
            return true;
        };
        engine_ = std::make_unique<FileClipboard>(&context_);
        onControl([&] { engine_->start({}, {}); });
    }

    void TearDown() override {
        if (engine_) onControl([&] { engine_.reset(); });
        if (runner_) runner_->requestStopAfterDraining(10s);
        if (core_) gui_.run([&] {
            core_.reset();
            return 0;
        });
    }

    void onControl(std::function<void()> task) { ASSERT_TRUE(core_->runControlTaskAndWait(task, 10s)); }

    // Waits for the `n`th (from 1) request of a kind and returns it.
    qz_pb::ClipboardRequest waitForRequest(Which which, size_t n = 1) {
        qz_pb::ClipboardRequest found;
        const bool seen = orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            size_t count = 0;
            for (const auto& request : sent_) {
                if (request.which_case() == which && ++count == n) {
                    found = request;
                    return true;
                }
            }
            return false;
        }, 10s);
        EXPECT_TRUE(seen) << "request kind " << int(which) << " #" << n;
        return found;
    }
    size_t countRequests(Which which) {
        std::lock_guard lock(mutex_);
        return size_t(std::count_if(sent_.begin(), sent_.end(), [which](const auto& r) { return r.which_case() == which; }));
    }
    // The answer to request id `id` of a kind, waiting for it.
    qz_pb::ClipboardResponse waitForAnswer(int32_t id, qz_pb::ClipboardResponse::WhichCase which) {
        qz_pb::ClipboardResponse found;
        const bool seen = orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            for (const auto& [answeredId, response] : answers_) {
                if (answeredId == id && response.which_case() == which) {
                    found = response;
                    return true;
                }
            }
            return false;
        }, 10s);
        EXPECT_TRUE(seen) << "answer to " << id;
        return found;
    }
    uint64_t lastRequestId() {
        std::lock_guard lock(mutex_);
        return lastRequestId_;
    }

    // The peer answers a descriptor-list request with `descriptors`.
    void sendList(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors) {
        onControl([&] {
            qz_pb::ClipboardFileDescriptorListResponse response;
            response.set_task_id(taskId);
            response.set_err(qz_pb::CB_SUCCEEDED);
            response.set_segment_count(1);
            engine_->handleFileDescListResponse(1, response);
            qz_pb::ClipboardFileDescriptorSegment segment;
            segment.set_task_id(taskId);
            segment.set_segment_id(1);
            for (const auto& entry : descriptors) *segment.add_file_descs() = entry;
            engine_->handleFileDescSegment(2, segment);
        });
    }
    void answerContents(int32_t requestId, uint32_t taskId, const std::string& data,
                        qz_pb::ClipboardError err = qz_pb::CB_SUCCEEDED) {
        onControl([&] {
            qz_pb::ClipboardFileContentsResponse response;
            response.set_task_id(taskId);
            response.set_err(err);
            response.set_data(data);
            engine_->handleFileContentsResponse(requestId, response);
        });
    }

    orvo_test::TempDir home_{"orvo-clip-engine-"};
    std::optional<orvo_test::ScopedEnvironment> homeEnv_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runner_;
    ClipboardWindow window_;
    ClipboardConverter converter_;
    std::atomic<bool> running_{true};
    ClipboardContext context_;
    std::unique_ptr<FileClipboard> engine_;
    std::mutex mutex_;
    std::vector<qz_pb::ClipboardRequest> sent_;
    std::vector<std::pair<int32_t, qz_pb::ClipboardResponse>> answers_;
    uint64_t lastRequestId_ = 0;
    bool sendWorks_ = true;
};

TEST_F(FileClipboardEngineTest, DroppedFilesAreListedInSegmentsAndReadForThePeer) {
    const auto dir = home_.path() / "drop";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 1500; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    std::ofstream(dir / "five") << "12345";
    // Sparse: a size that needs more than 32 bits.
    std::ofstream(dir / "huge").close();
    std::filesystem::resize_file(dir / "huge", (uint64_t(1) << 32) + 5);
    bool taken = false;
    onControl([&] {
        taken = engine_->initiateDragDropTransfer({utils::string::utf8ToWide(dir.string())}, "", false, false, 0, 0, -1);
    });
    EXPECT_TRUE(taken) << "a running channel takes the drop";
    const auto list = waitForRequest(Which::kFormatList).format_list();
    ASSERT_EQ(list.formats_size(), 2);
    EXPECT_EQ(list.formats(0).id(), 0xC001u);
    EXPECT_EQ(list.formats(0).name(), "FileGroupDescriptorW");
    EXPECT_EQ(list.formats(1).id(), 0xC002u);
    EXPECT_EQ(list.formats(1).name(), "FileContents");
    EXPECT_EQ(list.has_action(), 0);

    qz_pb::ClipboardFileDescriptorListRequest ask;
    ask.set_task_id(5);
    onControl([&] { engine_->handleFileDescListRequest(40, ask); });
    const auto answer = waitForAnswer(40, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response();
    EXPECT_EQ(answer.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_EQ(answer.segment_count(), 2u) << "1503 entries";
    const auto first = waitForRequest(Which::kDescSegment, 1).desc_segment();
    const auto second = waitForRequest(Which::kDescSegment, 2).desc_segment();
    EXPECT_EQ(first.segment_id(), 1u);
    EXPECT_EQ(first.file_descs_size(), 1500);
    EXPECT_EQ(second.segment_id(), 2u);
    EXPECT_EQ(second.file_descs_size(), 3);
    EXPECT_EQ(first.file_descs(0).file_name(), "drop");

    const auto indexOf = [&](const std::string& name) {
        for (int i = 0; i < second.file_descs_size(); ++i) {
            if (second.file_descs(i).file_name() == name) return uint32_t(1500 + i);
        }
        for (int i = 0; i < first.file_descs_size(); ++i) {
            if (first.file_descs(i).file_name() == name) return uint32_t(i);
        }
        return uint32_t(0);
    };
    const uint32_t five = indexOf("drop\\five");
    const uint32_t huge = indexOf("drop\\huge");
    ASSERT_NE(five, 0u);
    ASSERT_NE(huge, 0u);
    struct Case {
        uint32_t index, flags;
        uint64_t offset;
        uint32_t length;
        bool ok;
        std::string data;
        const char* what;
    };
    const Case cases[] = {
        {five, 1, 0, 0, true, std::string("\x05\0\0\0\0\0\0\0", 8), "size"},
        {0, 1, 0, 0, true, std::string(8, '\0'), "size of a folder"},
        {huge, 1, 0, 0, true, std::string("\x05\0\0\0\x01\0\0\0", 8), "size above 4 GiB"},
        {five, 2, 1, 3, true, "234", "range"},
        {five, 2, 3, 100, true, "45", "across the end"},
        {five, 2, 5, 10, true, "", "at the end"},
        {five, 2, 0, 512000, true, "12345", "the largest range"},
        {five, 2, 0, 512001, false, "", "above the largest range"},
        {five, 2, uint64_t(1) << 63, 1, false, "", "offset beyond 2^63"},
        {0, 2, 0, 1, false, "", "range of a folder"},
        {five, 3, 0, 1, false, "", "unknown flags"},
        {9999, 1, 0, 0, false, "", "index out of range"},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        qz_pb::ClipboardFileContentsRequest request;
        request.set_task_id(5);
        request.set_list_index(c.index);
        request.set_flags(c.flags);
        request.set_pos_offset(c.offset);
        request.set_requested_len(c.length);
        onControl([&] { engine_->handleFileContentsRequest(++id, request); });
        const auto got = waitForAnswer(id, qz_pb::ClipboardResponse::kFileContentsResponse).file_contents_response();
        EXPECT_EQ(got.err(), c.ok ? qz_pb::CB_SUCCEEDED : qz_pb::CB_FAILED) << c.what;
        EXPECT_EQ(got.data(), c.data) << c.what;
        EXPECT_EQ(got.pos_offset(), 0u) << c.what;
    }

    // Asked again, the task gets the same list; cancelled, it has none.
    onControl([&] { engine_->handleFileDescListRequest(41, ask); });
    EXPECT_EQ(waitForAnswer(41, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_SUCCEEDED);
    qz_pb::ClipboardFileCancelRequest cancel;
    cancel.set_task_id(5);
    onControl([&] { engine_->handleFileCancelRequest(42, cancel); });
    EXPECT_EQ(waitForAnswer(42, qz_pb::ClipboardResponse::kCancelResponse).cancel_response().err(),
              qz_pb::CB_SUCCEEDED);
    qz_pb::ClipboardFileContentsRequest late;
    late.set_task_id(5);
    late.set_list_index(five);
    late.set_flags(1);
    onControl([&] { engine_->handleFileContentsRequest(43, late); });
    EXPECT_EQ(waitForAnswer(43, qz_pb::ClipboardResponse::kFileContentsResponse).file_contents_response().err(),
              qz_pb::CB_FAILED);
    cancel.set_task_id(777);
    onControl([&] { engine_->handleFileCancelRequest(44, cancel); });
    EXPECT_EQ(waitForAnswer(44, qz_pb::ClipboardResponse::kCancelResponse).cancel_response().err(),
              qz_pb::CB_SUCCEEDED)
        << "a task never served";
}

// A peer that asks for many ranges at once gets at most a pool's worth of
// them read: every read held in memory until its answer leaves is one that
// finished, so a flood that the workers keep pace with must not pile up
// finished ranges behind the flood itself.
TEST_F(FileClipboardEngineTest, RangesReadForThePeerAreBoundedWhileTheirAnswersWait) {
    const auto file = home_.path() / "big";
    std::ofstream(file) << std::string(FileClipboard::kMaxRangeReadsInFlight * 1024, 'b');
    onControl([&] {
        engine_->initiateDragDropTransfer({utils::string::utf8ToWide(file.string())}, "", false, false, 0, 0, -1);
    });
    waitForRequest(Which::kFormatList);
    qz_pb::ClipboardFileDescriptorListRequest ask;
    ask.set_task_id(5);
    onControl([&] { engine_->handleFileDescListRequest(40, ask); });
    ASSERT_EQ(waitForAnswer(40, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_SUCCEEDED);

    auto rangeRequest = [](uint32_t i) {
        qz_pb::ClipboardFileContentsRequest request;
        request.set_task_id(5);
        request.set_flags(2);
        request.set_pos_offset(uint64_t(i) * 1024);
        request.set_requested_len(1024);
        return request;
    };
    constexpr int32_t kFlood = 4 * FileClipboard::kMaxRangeReadsInFlight;
    onControl([&] {
        // Each read ends before the next request comes, as when the disk
        // keeps pace; the answers can only leave after this turn.
        for (int32_t i = 0; i < kFlood; ++i) {
            engine_->handleFileContentsRequest(1000 + i, rangeRequest(uint32_t(i % FileClipboard::kMaxRangeReadsInFlight)));
            utils::ThreadPool::instance().waitForIdle();
        }
    });
    int32_t served = 0;
    for (int32_t i = 0; i < kFlood; ++i) {
        const auto got = waitForAnswer(1000 + i, qz_pb::ClipboardResponse::kFileContentsResponse).file_contents_response();
        if (got.err() == qz_pb::CB_SUCCEEDED) {
            ++served;
            EXPECT_EQ(got.data(), std::string(1024, 'b'));
        }
    }
    EXPECT_EQ(served, int32_t(FileClipboard::kMaxRangeReadsInFlight)) << "ranges read while their answers waited";

    onControl([&] { engine_->handleFileContentsRequest(2000, rangeRequest(1)); });
    EXPECT_EQ(waitForAnswer(2000, qz_pb::ClipboardResponse::kFileContentsResponse).file_contents_response().err(),
              qz_pb::CB_SUCCEEDED)
        << "answered reads make room again";
}

TEST_F(FileClipboardEngineTest, AStoppedChannelTakesNoDrop) {
    std::ofstream(home_.path() / "dropped") << "x";
    running_ = false;
    bool taken = true;
    onControl([&] {
        taken = engine_->initiateDragDropTransfer({utils::string::utf8ToWide((home_.path() / "dropped").string())}, "",
                                                  false, false, 0, 0, -1);
    });
    running_ = true;
    EXPECT_FALSE(taken);
}

TEST_F(FileClipboardEngineTest, AFullSegmentIsTheOnlyOne) {
    const auto dir = home_.path() / "full";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 1499; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    onControl([&] {
        engine_->initiateDragDropTransfer({utils::string::utf8ToWide(dir.string())}, "", false, false, 0, 0, -1);
    });
    waitForRequest(Which::kFormatList);
    qz_pb::ClipboardFileDescriptorListRequest ask;
    ask.set_task_id(8);
    onControl([&] { engine_->handleFileDescListRequest(30, ask); });
    const auto answer = waitForAnswer(30, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response();
    EXPECT_EQ(answer.task_id(), 8u);
    EXPECT_EQ(answer.segment_count(), 1u) << "1500 entries";
    const auto segment = waitForRequest(Which::kDescSegment, 1).desc_segment();
    EXPECT_EQ(segment.task_id(), 8u);
    EXPECT_EQ(segment.file_descs_size(), 1500);
}

TEST_F(FileClipboardEngineTest, ANewerDropReplacesTheUnclaimedOne) {
    const auto dir = home_.path() / "drops";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "first") << "1";
    std::ofstream(dir / "second") << "22";
    auto drop = [&](const char* name, bool autoSave, bool oleDrop) {
        onControl([&] {
            engine_->initiateDragDropTransfer({utils::string::utf8ToWide((dir / name).string())}, "/dest", autoSave,
                                              oleDrop, 3.5, 4.5, 2);
        });
    };
    auto listFor = [&](uint32_t taskId, int32_t id) {
        qz_pb::ClipboardFileDescriptorListRequest ask;
        ask.set_task_id(taskId);
        onControl([&] { engine_->handleFileDescListRequest(id, ask); });
        waitForAnswer(id, qz_pb::ClipboardResponse::kFileDescListResponse);
        return waitForRequest(Which::kDescSegment, countRequests(Which::kDescSegment)).desc_segment();
    };
    drop("first", true, false);
    const auto saved = waitForRequest(Which::kFormatList, 1).format_list();
    EXPECT_EQ(saved.has_action(), 1);
    EXPECT_EQ(saved.auto_save().dest_path(), "/dest");
    // Both flags: registered as the auto-save drop, offered as a drop at a position.
    drop("second", true, true);
    const auto both = waitForRequest(Which::kFormatList, 2).format_list();
    ASSERT_TRUE(both.has_ole_drop());
    EXPECT_EQ(both.ole_drop().screen_id(), 2);
    EXPECT_EQ(both.ole_drop().target_x(), 3.5);
    EXPECT_EQ(both.ole_drop().target_y(), 4.5);
    EXPECT_FALSE(both.has_auto_save()) << "a drop onto a window is not saved";
    EXPECT_EQ(listFor(11, 50).file_descs(0).file_name(), "second") << "the newer drop evicted the first";
    EXPECT_EQ(listFor(12, 51).file_descs(0).file_name(), "second") << "bound to the task that claimed it...";
    EXPECT_EQ(waitForAnswer(51, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_FAILED)
        << "...so another task gets nothing (the local clipboard has no files)";

    // Without an action: one unclaimed slot at a time, claimed slots stay.
    drop("first", false, false);
    waitForRequest(Which::kFormatList, 3);
    EXPECT_EQ(listFor(20, 60).file_descs(0).file_name(), "first");
    drop("second", false, false);
    waitForRequest(Which::kFormatList, 4);
    drop("first", false, false);
    waitForRequest(Which::kFormatList, 5);
    EXPECT_EQ(listFor(21, 61).file_descs(0).file_name(), "first") << "the unclaimed second was replaced";
    EXPECT_EQ(listFor(20, 62).file_descs(0).file_name(), "first") << "task 20 keeps its list";
    listFor(22, 63);
    EXPECT_EQ(waitForAnswer(63, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_FAILED)
        << "lists claimed by other tasks are not handed out";

    // A format list that cannot be sent leaves nothing to claim.
    {
        std::lock_guard lock(mutex_);
        sendWorks_ = false;
    }
    drop("second", false, false);
    waitForRequest(Which::kFormatList, 6);
    {
        std::lock_guard lock(mutex_);
        sendWorks_ = true;
    }
    listFor(23, 64);
    EXPECT_EQ(waitForAnswer(64, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_FAILED);
    drop("second", true, false);
    waitForRequest(Which::kFormatList, 7);
    EXPECT_EQ(listFor(24, 65).file_descs(0).file_name(), "second");
    {
        std::lock_guard lock(mutex_);
        sendWorks_ = false;
    }
    drop("first", true, false);
    waitForRequest(Which::kFormatList, 8);
    {
        std::lock_guard lock(mutex_);
        sendWorks_ = true;
    }
    listFor(25, 66);
    EXPECT_EQ(waitForAnswer(66, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response().err(),
              qz_pb::CB_FAILED)
        << "an unsent drop to save is not kept either";

    onControl([&] { engine_->initiateDragDropTransfer({L"relative/path"}, "", false, false, 0, 0, -1); });
    // The enumeration has run on the files thread and its answer on the control thread.
    std::promise<void> enumerated;
    runner_->postTask([&] { enumerated.set_value(); });
    enumerated.get_future().wait();
    onControl([&] {});
    EXPECT_EQ(countRequests(Which::kFormatList), 8u) << "a refused enumeration offers nothing";

    // With file transfer blocked, a drop is refused before anything is read.
    onControl([&] { window_.setFileTransferBlocked(true); });
    bool taken = true;
    onControl([&] {
        taken = engine_->initiateDragDropTransfer({utils::string::utf8ToWide((dir / "first").string())}, "/dest", false,
                                                  false, 0, 0, -1);
    });
    EXPECT_FALSE(taken);
    onControl([&] { window_.setFileTransferBlocked(false); });
    drop("first", false, false);
    waitForRequest(Which::kFormatList, 9);
    EXPECT_EQ(countRequests(Which::kFormatList), 9u) << "the blocked drop offered nothing, the next one is offered";
}

TEST_F(FileClipboardEngineTest, MalformedListAnswersEndTheTaskAndTellThePeer) {
    const struct {
        uint32_t count;
        uint32_t firstSegmentId;
        int descriptors;
        bool ok;
        const char* what;
    } cases[] = {
        {0, 1, 1, false, "no segments"},
        {68, 1, 1, false, "68 segments"},
        {1, 2, 1, false, "segment 2 first"},
        {1, 1, 1501, false, "1501 descriptors in a segment"},
        {1, 1, 1500, true, "1500 descriptors in a segment accepted"},
        {67, 1, 1, true, "67 segments accepted"},
    };
    for (const auto& c : cases) {
        onControl([&] { engine_->performAutoSaveFiles(L""); });
        const size_t n = countRequests(Which::kFileDescListRequest);
        const uint32_t taskId = waitForRequest(Which::kFileDescListRequest, n).file_desc_list_request().task_id();
        const size_t cancels = countRequests(Which::kCancelRequest);
        onControl([&] {
            qz_pb::ClipboardFileDescriptorListResponse response;
            response.set_task_id(taskId);
            response.set_err(qz_pb::CB_SUCCEEDED);
            response.set_segment_count(c.count);
            engine_->handleFileDescListResponse(1, response);
            qz_pb::ClipboardFileDescriptorSegment segment;
            segment.set_task_id(taskId);
            segment.set_segment_id(c.firstSegmentId);
            for (int i = 0; i < c.descriptors; ++i) *segment.add_file_descs() = fileEntry("f" + std::to_string(i), 1);
            engine_->handleFileDescSegment(77, segment);
        });
        EXPECT_EQ(waitForAnswer(77, qz_pb::ClipboardResponse::kDescSegmentConfirm).desc_segment_confirm().err(),
                  qz_pb::CB_SUCCEEDED)
            << "every segment is confirmed: " << c.what;
        EXPECT_EQ(countRequests(Which::kCancelRequest), cancels + (c.ok ? 0 : 1)) << c.what;
        if (c.ok) {
            onControl([&] { engine_->terminateTask(taskId, true); });
            EXPECT_EQ(countRequests(Which::kCancelRequest), cancels + 1) << "ended with the peer once";
        }
        std::lock_guard lock(mutex_);
        answers_.clear();
    }
}

// A paste whose list arrives once the files thread no longer takes work
// (the clipboard is stopping) ends its task and tells the peer, whose copy
// would otherwise wait for reads that never come.
TEST_F(FileClipboardEngineTest, APasteWhoseListComesAfterTheFilesThreadStopsEndsWithThePeer) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    window_.setDisplayName(display.name());
    ASSERT_TRUE(window_.start());
    std::atomic<bool> offered{false};
    onControl([&] { engine_->createAndSetDataObj([&](bool ok) { offered = ok; }); });
    ASSERT_TRUE(orvo_test::waitFor([&] { return offered.load(); }, 10s));

    const auto paste = utils::thread_runtime::makeWeakCallbackSource();
    onControl([&] { engine_->requestData(1, kFormatFileList, paste->makeGuard()); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    ASSERT_TRUE(runner_->requestStopAfterDraining(10s));
    sendList(taskId, {fileEntry("a.txt", 1)});
    EXPECT_EQ(waitForRequest(Which::kCancelRequest).cancel_request().task_id(), taskId);
    size_t tasks = 1;
    onControl([&] { tasks = engine_->remoteTaskCount(); });
    EXPECT_EQ(tasks, 0u);
    window_.stop();
}

// A task that asks for its list again after the local clipboard changed is
// listed and served the files copied now, not those of its first ask.
TEST_F(FileClipboardEngineTest, AListAskedAgainAfterANewCopyServesTheNewFiles) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    window_.setDisplayName(display.name());
    ASSERT_TRUE(window_.start());
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = display.name();
    std::unique_ptr<orvo_test::BackgroundProcess> copy;
    auto copyFiles = [&](const std::vector<std::pair<std::string, std::string>>& files) {
        std::string uris;
        for (const auto& [name, data] : files) {
            std::ofstream(home_.path() / name) << data;
            uris += "file://" + (home_.path() / name).string() + "\r\n";
        }
        const auto list = home_.path() / "uris";
        std::ofstream(list, std::ios::trunc) << uris;
        copy = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-quiet", "-i",
                                     list.string()},
            options);
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"}, options)
                       .out == uris;
        }, 10s));
    };
    auto ask = [&](int32_t id) {
        qz_pb::ClipboardFileDescriptorListRequest request;
        request.set_task_id(7);
        onControl([&] { engine_->handleFileDescListRequest(id, request); });
        return waitForAnswer(id, qz_pb::ClipboardResponse::kFileDescListResponse).file_desc_list_response();
    };
    auto names = [&](size_t n) {
        const auto segment = waitForRequest(Which::kDescSegment, n).desc_segment();
        std::vector<std::string> out;
        for (const auto& entry : segment.file_descs()) out.push_back(entry.file_name());
        return out;
    };

    // The clipboard window learns of each new owner on its own; until then
    // an ask fails and sends no list.
    int32_t next = 70;
    const auto askUntilListed = [&] {
        return orvo_test::waitFor([&] { return ask(next++).err() == qz_pb::CB_SUCCEEDED; }, 10s);
    };
    copyFiles({{"one.txt", "1"}});
    ASSERT_TRUE(askUntilListed());
    EXPECT_EQ(names(1), (std::vector<std::string>{"one.txt"}));
    copyFiles({{"two.txt", "22"}, {"three.txt", "333"}});
    ASSERT_TRUE(askUntilListed());
    EXPECT_EQ(names(2), (std::vector<std::string>{"two.txt", "three.txt"}));

    qz_pb::ClipboardFileContentsRequest size;
    size.set_task_id(7);
    size.set_list_index(1);
    size.set_flags(1);
    onControl([&] { engine_->handleFileContentsRequest(next, size); });
    const auto got = waitForAnswer(next, qz_pb::ClipboardResponse::kFileContentsResponse).file_contents_response();
    EXPECT_EQ(got.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_EQ(got.data(), std::string("\x03\0\0\0\0\0\0\0", 8)) << "the size of three.txt";
    copy.reset();
    window_.stop();
}

TEST_F(FileClipboardEngineTest, AListRequestForAnUnknownOrAlreadyAskingTaskFailsAtOnce) {
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    std::vector<std::pair<uint32_t, size_t>> results;
    auto record = [&](uint32_t status, std::vector<qz_pb::ClipboardFileDescriptor> list) {
        results.emplace_back(status, list.size());
    };
    onControl([&] {
        engine_->requestFileDescList(taskId + 100, record);
        engine_->requestFileDescList(taskId, record);
    });
    const std::vector<std::pair<uint32_t, size_t>> failed = {{1u, 0u}, {1u, 0u}};
    EXPECT_EQ(results, failed);
    EXPECT_EQ(countRequests(Which::kFileDescListRequest), 1u) << "nothing more is asked of the peer";

    // The first request still completes.
    sendList(taskId, {fileEntry("a.txt", 2)});
    EXPECT_EQ(waitForRequest(Which::kFileContentsRequest).file_contents_request().task_id(), taskId);
}

TEST_F(FileClipboardEngineTest, ContentAnswersAreMatchedToTheirRequest) {
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    sendList(taskId, {fileEntry("a.txt", 10), fileEntry("b.txt", 4), fileEntry("c.txt", 3)});
    const auto ask = waitForRequest(Which::kFileContentsRequest, 1).file_contents_request();
    EXPECT_EQ(ask.list_index(), 0u);
    EXPECT_EQ(ask.flags(), 2u);
    EXPECT_EQ(ask.requested_len(), 10u);
    const int32_t id = int32_t(lastRequestId());
    bool duplicateRefused = false;
    onControl([&] { duplicateRefused = engine_->requestFileContents(taskId, 1, 2, 0, 0, 4, [](bool, std::string) {}); });
    EXPECT_TRUE(duplicateRefused) << "one contents request per task at a time";
    answerContents(id + 1, taskId, "wrong id!!");
    answerContents(id, taskId, "0123456789");
    // b.txt: an empty success fails the file; c.txt: one byte too many fails it.
    waitForRequest(Which::kFileContentsRequest, 2);
    answerContents(int32_t(lastRequestId()), taskId, "");
    waitForRequest(Which::kFileContentsRequest, 3);
    answerContents(int32_t(lastRequestId()), taskId, "abcd");
    const auto report = waitForRequest(Which::kAutoSaveComplete).auto_save_complete();
    EXPECT_EQ(report.total_count(), 3u);
    EXPECT_EQ(report.success_count(), 1u);
    EXPECT_EQ(report.first_file_name(), "a.txt");
    EXPECT_EQ(orvo_test::readFile(home_.path() / "Downloads/a.txt"), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "Downloads/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "Downloads/c.txt"));
    EXPECT_EQ(waitForRequest(Which::kCancelRequest).cancel_request().task_id(), taskId);
}

// A file is asked for in chunks of 256 KiB: one byte past a chunk takes a
// second ask, for that byte at its offset.
TEST_F(FileClipboardEngineTest, AutoSaveAsksForAFileInChunksOfAQuarterMegabyte) {
    constexpr uint32_t kChunk = 0x40000;
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    sendList(taskId, {fileEntry("big.bin", kChunk + 1)});
    const auto first = waitForRequest(Which::kFileContentsRequest, 1).file_contents_request();
    EXPECT_EQ(first.pos_offset(), 0u);
    EXPECT_EQ(first.requested_len(), kChunk);
    answerContents(int32_t(lastRequestId()), taskId, std::string(kChunk, 'a'));
    const auto second = waitForRequest(Which::kFileContentsRequest, 2).file_contents_request();
    EXPECT_EQ(second.pos_offset(), kChunk);
    EXPECT_EQ(second.requested_len(), 1u);
    answerContents(int32_t(lastRequestId()), taskId, "z");
    EXPECT_EQ(waitForRequest(Which::kAutoSaveComplete).auto_save_complete().success_count(), 1u);
    EXPECT_EQ(orvo_test::readFile(home_.path() / "Downloads/big.bin"), std::string(kChunk, 'a') + "z");
}

// Answers of the peer for tasks this side never asked about are dropped; a
// flood of them is counted in the log, not written line by line, and the
// next task is still served.
TEST_F(FileClipboardEngineTest, AFloodOfAnswersForNoTaskIsCountedInTheLog) {
    constexpr uint32_t kFlood = 10000;
    orvo_test::StderrCapture capture;
    onControl([&] {
        for (uint32_t i = 0; i < kFlood; ++i) {
            qz_pb::ClipboardFileDescriptorListResponse list;
            list.set_task_id(1000 + i);
            list.set_err(qz_pb::CB_SUCCEEDED);
            list.set_segment_count(1);
            engine_->handleFileDescListResponse(1, list);
            qz_pb::ClipboardFileContentsResponse contents;
            contents.set_task_id(1000 + i);
            contents.set_err(qz_pb::CB_SUCCEEDED);
            contents.set_data("x");
            engine_->handleFileContentsResponse(2, contents);
        }
    });
    const std::string log = capture.finish();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2 * (kFlood / 100 + 1)) << "lines written for the flood";
    for (const char* kind : {"descriptors", "contents"}) {
        EXPECT_NE(log.find(std::string("reason=unknown_task kind=") + kind), std::string::npos) << kind;
    }
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    sendList(taskId, {fileEntry("a.txt", 1)});
    EXPECT_EQ(waitForRequest(Which::kFileContentsRequest).file_contents_request().task_id(), taskId);
}

TEST_F(FileClipboardEngineTest, AutoSaveWritesOnlyIntoThisSidesDownloads) {
    const auto elsewhere = home_.path() / "elsewhere";
    onControl([&] { engine_->performAutoSaveFiles(utils::string::utf8ToWide(elsewhere.string())); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    sendList(taskId, {fileEntry("note.txt", 3)});
    waitForRequest(Which::kFileContentsRequest);
    answerContents(int32_t(lastRequestId()), taskId, "abc");
    EXPECT_EQ(waitForRequest(Which::kAutoSaveComplete).auto_save_complete().success_count(), 1u);
    EXPECT_EQ(orvo_test::readFile(home_.path() / "Downloads/note.txt"), "abc");
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "the peer's destination is only an echo of ours";

    onControl([&] { window_.setFileTransferBlocked(true); });
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    EXPECT_EQ(countRequests(Which::kFileDescListRequest), 1u) << "file transfer blocked, nothing asked";
    onControl([&] { window_.setFileTransferBlocked(false); });

    const orvo_test::ScopedEnvironment noHome("HOME", std::nullopt);
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    EXPECT_EQ(countRequests(Which::kFileDescListRequest), 1u) << "no download folder, nothing asked";
    for (const std::string home : {"relative/home", "/home/\xff"}) {
        const orvo_test::ScopedEnvironment oddHome("HOME", home);
        onControl([&] { engine_->performAutoSaveFiles(L""); });
        EXPECT_EQ(countRequests(Which::kFileDescListRequest), 1u) << "HOME " << ::testing::PrintToString(home);
    }
}

// The peer's destination names our download folder only as text: spelt
// through a link inside it and back out again, it leads elsewhere on disk,
// and the files still land in the download folder.
TEST_F(FileClipboardEngineTest, AutoSaveDestinationThroughALinkStillWritesIntoDownloads) {
    const orvo_test::ScopedEnvironment noXdg("XDG_DOWNLOAD_DIR", std::nullopt);
    const auto downloads = home_.path() / "Downloads";
    const auto outside = home_.path() / "outside";
    std::filesystem::create_directories(downloads);
    std::filesystem::create_directories(outside / "a" / "b");
    std::filesystem::create_directory_symlink(outside / "a" / "b", downloads / "link");
    // Lexically the download folder; on disk outside/Downloads.
    const auto echoed = downloads / "link" / ".." / ".." / "Downloads";
    onControl([&] { engine_->performAutoSaveFiles(utils::string::utf8ToWide(echoed.string())); });
    const uint32_t taskId = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    sendList(taskId, {fileEntry("note.txt", 3)});
    waitForRequest(Which::kFileContentsRequest);
    answerContents(int32_t(lastRequestId()), taskId, "abc");
    EXPECT_EQ(waitForRequest(Which::kAutoSaveComplete).auto_save_complete().success_count(), 1u);
    EXPECT_EQ(orvo_test::readFile(downloads / "note.txt"), "abc");
    EXPECT_FALSE(std::filesystem::exists(outside / "Downloads")) << "written where the link leads";
}

TEST_F(FileClipboardEngineTest, EndingAllTasksFailsPendingRequestsOnce) {
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t first = waitForRequest(Which::kFileDescListRequest).file_desc_list_request().task_id();
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t second = waitForRequest(Which::kFileDescListRequest, 2).file_desc_list_request().task_id();
    EXPECT_GT(second, first);
    sendList(second, {fileEntry("slow.bin", 100)});
    waitForRequest(Which::kFileContentsRequest);
    const int32_t pending = int32_t(lastRequestId());
    onControl([&] { engine_->terminateAllTasks(); });
    // The first run's list never came: it ends, reporting nothing; the
    // second run stops within 100 ms and sends no report.
    utils::ThreadPool::instance().waitForIdle();
    answerContents(pending, second, std::string(100, 'x'));
    EXPECT_EQ(countRequests(Which::kAutoSaveComplete), 0u);
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "Downloads/slow.bin"));

    // A peer that confirmed a cancel ends the task here without a cancel back.
    onControl([&] { engine_->start({}, {}); });
    onControl([&] { engine_->performAutoSaveFiles(L""); });
    const uint32_t third = waitForRequest(Which::kFileDescListRequest, 3).file_desc_list_request().task_id();
    const size_t cancels = countRequests(Which::kCancelRequest);
    onControl([&] {
        qz_pb::ClipboardFileCancelResponse confirmed;
        confirmed.set_task_id(third);
        engine_->handleFileCancelResponse(9, confirmed);
    });
    EXPECT_EQ(countRequests(Which::kCancelRequest), cancels);
    sendList(third, {fileEntry("x", 1)});
    EXPECT_EQ(countRequests(Which::kFileContentsRequest), 1u) << "the ended task asks for nothing";
}

}  // namespace
}  // namespace client_core::clipboard
