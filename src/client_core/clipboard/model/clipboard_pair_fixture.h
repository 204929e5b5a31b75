#pragma once

// Test fixture: two clipboards, each on its own Xvfb display, joined back to
// back as the controller and the controlled machine are.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/clipboard/model/auto_save_progress.h"
#include "client_core/clipboard/model/clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {

using namespace std::chrono_literals;
using orvo_test::runProcess;

// The GUI thread of the pair: keeps the progress of the last auto save.
class PairGuiThread : public testing::TestGuiThread {
public:
    void showAutoSaveProgress(std::shared_ptr<AutoSaveProgress> progress) override {
        std::lock_guard lock(mutex);
        lastProgress = std::move(progress);
    }
    std::shared_ptr<AutoSaveProgress> progress() {
        std::lock_guard lock(mutex);
        return lastProgress;
    }

private:
    std::mutex mutex;
    std::shared_ptr<AutoSaveProgress> lastProgress;
};

// Two clipboards, each on its own X display, joined back to back the way
// the controller and the controlled machine are: what one sends is handed
// to the other on the client control thread. Every request the peer sees
// is recorded, and every answer to a file-contents request.
class ClipboardPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!left_.ok() || !right_.ok()) GTEST_SKIP() << left_.error() << right_.error();
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        controller_ = std::make_shared<Clipboard>();
        controlled_ = std::make_shared<Clipboard>();
        join(controller_, controlled_);
        join(controlled_, controller_);
        startOn(left_, controller_, "device-1");
        startOn(right_, controlled_, "controlled");
        // The first (empty) list a side sends is offered by the other side,
        // which takes the selection: a copy made before that is taken over.
        ASSERT_TRUE(orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            return std::count_if(requests_.begin(), requests_.end(),
                                 [](const qz_pb::ClipboardRequest& r) { return r.has_format_list(); }) >= 1;
        }, 10s));
        onControl([] {});
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return pasteOn(left_, "TARGETS").exitCode == 0 || pasteOn(right_, "TARGETS").exitCode == 0;
        }, 10s));
    }

    void TearDown() override {
        if (!core_) return;
        onControl([&] {
            controller_->stopWatcher();
            controlled_->stopWatcher();
        });
        controller_.reset();
        controlled_.reset();
        gui_.run([&] {
            core_.reset();
            return 0;
        });
    }

    void onControl(std::function<void()> task) { ASSERT_TRUE(core_->runControlTaskAndWait(task, 10s)); }

    // Sets `side`'s file-transfer switch and waits until its window has run
    // what the switch posted there: blocking withdraws the offers, which
    // takes the clipboard, and either way the window reads the clipboard
    // anew. A copy made before that has run would be taken over.
    void setFileTransferBlocked(const std::shared_ptr<Clipboard>& side, bool blocked) {
        onControl([&] { side->setFileTransferBlocked(blocked); });
        waitForWindowQueue(side);
    }

    // Returns once `side`'s window thread has run every task posted to it
    // before.
    void waitForWindowQueue(const std::shared_ptr<Clipboard>& side) {
        auto ran = std::make_shared<std::promise<void>>();
        ASSERT_TRUE(side->window().post([ran] { ran->set_value(); }));
        ASSERT_EQ(ran->get_future().wait_for(10s), std::future_status::ready);
    }

    void startOn(orvo_test::XvfbDisplay& display, const std::shared_ptr<Clipboard>& clipboard, const char* label) {
        // The window connects to $DISPLAY when it starts.
        display.exportDisplay();
        bool started = false;
        onControl([&] { started = clipboard->start(label); });
        ASSERT_TRUE(started);
    }

    void join(const std::shared_ptr<Clipboard>& from, const std::shared_ptr<Clipboard>& to) {
        std::weak_ptr<Clipboard> target = to;
        ClientCore* core = core_.get();
        const Clipboard* sender = from.get();
        from->setRequestSender([this, target, core, sender](const qz_pb::RpcRequest& rpc, bool) {
            {
                std::lock_guard lock(mutex_);
                if (rpc.clip_request().has_data_block()) blockSizes_.push_back(rpc.clip_request().data_block().data().size());
                if (rpc.clip_request().has_format_list()) listSenders_.push_back(sender);
                requests_.push_back(rpc.clip_request());
            }
            // A peer that never answers file reads.
            if (holdFileContents_ && rpc.clip_request().has_file_contents_request()) return true;
            // A peer slow to list its files: the request waits for releaseHeldLists().
            if (holdDescLists_ && rpc.clip_request().has_file_desc_list_request()) {
                std::lock_guard lock(mutex_);
                heldLists_.emplace_back(target, rpc);
                return true;
            }
            core->postControlTask([target, rpc] {
                if (auto peer = target.lock()) {
                    peer->handleClipRequest(int32_t(uint32_t(rpc.request_header().request_id())), rpc.clip_request());
                }
            });
            return true;
        });
        from->setResponseSender([this, target, core](const qz_pb::RpcResponse& rpc) {
            if (rpc.clip_response().has_file_contents_response()) {
                std::lock_guard lock(mutex_);
                contentsAnswers_.push_back(rpc.clip_response().file_contents_response());
            }
            auto owned = std::make_shared<qz_pb::RpcResponse>(rpc);
            core->postControlTask([target, owned] {
                if (auto peer = target.lock()) {
                    peer->handleClipResponse(int32_t(uint32_t(owned->response_header().request_id())),
                                             std::move(*owned->mutable_clip_response()));
                }
            });
            return true;
        });
    }

    // Format lists `side` has sent so far.
    size_t formatListsFrom(const std::shared_ptr<Clipboard>& side) {
        std::lock_guard lock(mutex_);
        return size_t(std::count(listSenders_.begin(), listSenders_.end(), side.get()));
    }

    void releaseHeldLists() {
        holdDescLists_ = false;
        std::lock_guard lock(mutex_);
        for (auto& [target, rpc] : heldLists_) {
            core_->postControlTask([target, rpc] {
                if (auto peer = target.lock()) {
                    peer->handleClipRequest(int32_t(uint32_t(rpc.request_header().request_id())), rpc.clip_request());
                }
            });
        }
        heldLists_.clear();
    }

    std::unique_ptr<orvo_test::BackgroundProcess> copyOn(const orvo_test::XvfbDisplay& display,
                                                         const std::string& target, const std::string& data) {
        const auto file = temp_.writeFile("copy-" + std::to_string(++files_), data);
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = display.name();
        return std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-quiet", "-i", file.string()},
            options);
    }

    orvo_test::ProcessResult pasteOn(const orvo_test::XvfbDisplay& display, const std::string& target) {
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = display.name();
        options.timeout = 60s;
        return runProcess({"xclip", "-selection", "clipboard", "-o", "-t", target}, options);
    }

    // Waits until the other side offers `target` and pastes it.
    std::string pasteWhenOffered(const orvo_test::XvfbDisplay& display, const std::string& target) {
        std::string pasted;
        orvo_test::waitFor([&] {
            const auto targets = pasteOn(display, "TARGETS");
            if (targets.out.find(target + "\n") == std::string::npos) return false;
            const auto result = pasteOn(display, target);
            pasted = result.out;
            return result.exitCode == 0;
        }, 20s, 50ms);
        return pasted;
    }

    // Pastes `target` until that gives `expected` (20 s at most): a local
    // owner may still answer before the other side's offer arrives. Returns
    // the last paste.
    std::string pasteUntil(const orvo_test::XvfbDisplay& display, const std::string& target,
                           const std::string& expected) {
        std::string pasted;
        orvo_test::waitFor([&] {
            pasted = pasteOn(display, target).out;
            return pasted == expected;
        }, 20s, 50ms);
        return pasted;
    }

    orvo_test::XvfbDisplay left_;
    orvo_test::XvfbDisplay right_;
    orvo_test::TempDir temp_;
    int files_ = 0;
    PairGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<Clipboard> controller_;
    std::shared_ptr<Clipboard> controlled_;
    std::mutex mutex_;
    std::vector<size_t> blockSizes_;
    std::vector<qz_pb::ClipboardRequest> requests_;
    std::vector<qz_pb::ClipboardFileContentsResponse> contentsAnswers_;  // from either side
    std::vector<const Clipboard*> listSenders_;
    std::atomic<bool> holdFileContents_{false};
    std::atomic<bool> holdDescLists_{false};
    std::vector<std::pair<std::weak_ptr<Clipboard>, qz_pb::RpcRequest>> heldLists_;
};

}  // namespace client_core::clipboard
