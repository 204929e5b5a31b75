#include "client_core/connection/control_connection_clipboard_helper.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::testing::waitFor;

// Records every call as a word, with the thread it came on.
class RecordingClipboard : public Clipboard {
public:
    bool start(const std::string& deviceId) override { return add("start:" + deviceId); }
    void stopWatcher() override { add("stopWatcher"); }
    void setInputDevices(int32_t local, int32_t remote, int32_t platform) override {
        add("devices:" + std::to_string(local) + "," + std::to_string(remote) + "," + std::to_string(platform));
    }
    void setClipboardSyncBlocked(bool blocked) override { add("sync_blocked:" + std::to_string(blocked)); }
    void setFileTransferBlocked(bool blocked) override { add("file_blocked:" + std::to_string(blocked)); }
    void setRequestSender(RequestSender sender) override {
        std::lock_guard lock(mutex_);
        requestSender = std::move(sender);
    }
    void setResponseSender(ResponseSender sender) override {
        std::lock_guard lock(mutex_);
        responseSender = std::move(sender);
    }
    void handleRequest(int32_t id, const qz_pb::ClipboardRequest& request) override {
        add("request:" + std::to_string(id) + ":" + std::to_string(request.which_case()));
    }
    void handleResponse(int32_t id, const qz_pb::ClipboardResponse& response) override {
        std::string word = "response:" + std::to_string(id) + ":" + std::to_string(response.which_case());
        if (response.has_file_desc_list_response()) {
            word += ":err=" + std::to_string(response.file_desc_list_response().err()) +
                    ":task=" + std::to_string(response.file_desc_list_response().task_id());
        } else if (response.has_format_data_confirm()) {
            word += ":err=" + std::to_string(response.format_data_confirm().err()) +
                    ":key=" + response.format_data_confirm().block_key();
        } else if (response.has_file_contents_response()) {
            word += ":err=" + std::to_string(response.file_contents_response().err()) +
                    ":task=" + std::to_string(response.file_contents_response().task_id());
        }
        add(word);
    }
    void initiateDragDropTransfer(const std::vector<std::wstring>& files, const std::wstring&, int32_t, bool, int32_t,
                                  double, double) override {
        add("drop:" + std::to_string(files.size()));
    }

    bool hasPrefix(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& word) { return word.starts_with(prefix); });
    }
    bool has(const std::string& word) {
        std::lock_guard lock(mutex_);
        return std::find(calls.begin(), calls.end(), word) != calls.end();
    }
    int count(const std::string& word) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls.begin(), calls.end(), word));
    }

    RequestSender requestSender;
    ResponseSender responseSender;
    std::vector<std::string> calls;

private:
    bool add(const std::string& word) {
        std::lock_guard lock(mutex_);
        calls.push_back(word);
        return true;
    }
    std::mutex mutex_;
};

class RecordingRegistry : public IInputDeviceRegistry {
public:
    int32_t createInputDevice(bool local, int32_t kind) override {
        created.push_back(std::string(local ? "local:" : "remote:") + std::to_string(kind));
        if (local ? failLocal : failRemote) return -5;
        return nextId++;
    }
    void destroyInputDevice(int32_t id) override { destroyed.push_back(id); }
    std::vector<std::string> created;
    std::vector<int32_t> destroyed;
    int32_t nextId = 10;
    bool failLocal = false;
    bool failRemote = false;
};

struct FileTransferWatcher {
    std::vector<bool> values;
    void onAllowed(const bool& allowed) { values.push_back(allowed); }
};

class ClipboardHelperTest : public ::testing::Test {
protected:
    // The file-transfer block the clipboard had when it was started the
    // `nth` time (1-based).
    std::string blockAtStart(int nth) {
        const auto calls = gui_.run([&] { return clipboard_->calls; });
        int seen = 0;
        for (std::size_t i = 1; i < calls.size(); ++i) {
            if (calls[i].starts_with("start:") && ++seen == nth) return calls[i - 1];
        }
        return "(not started)";
    }

    ClipboardHelperTest() {
        clipboard_ = std::make_shared<RecordingClipboard>();
        setClipboardFactory([this] { return clipboard_; });
        setInputDeviceRegistry(&registry_);
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        model_ = gui_.run([&] { return core_->modelContext()->ensureControlConnectionModel("mac-1", 4, "mac").lock(); });
        helper_ = model_->clipboardHelper();
    }
    ~ClipboardHelperTest() override {
        gui_.run([&] {
            model_.reset();
            core_.reset();
            return 0;
        });
        setClipboardFactory({});
        setInputDeviceRegistry(nullptr);
    }

    client_core::testing::TestGuiThread gui_;
    std::shared_ptr<RecordingClipboard> clipboard_;
    RecordingRegistry registry_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::shared_ptr<ControlConnectionModel> model_;
    ControlConnectionClipboardHelper* helper_ = nullptr;
};

TEST_F(ClipboardHelperTest, StartRegistersOnceAndStopUnregisters) {
    gui_.run([&] {
        helper_->start("mac-1");
        helper_->start("mac-1");
        return 0;
    });
    EXPECT_EQ(registry_.created, (std::vector<std::string>{"local:0", "remote:3"})) << "a Mac peer's kind is 3";
    EXPECT_EQ(clipboard_->count("start:mac-1"), 2);
    EXPECT_EQ(clipboard_->count("devices:10,11,4"), 2);
    EXPECT_TRUE(clipboard_->has("file_blocked:0"));
    orvo_test::StderrCapture capture;
    gui_.run([&] {
        helper_->setClipboardSyncBlocked(false);  // the current value: nothing
        helper_->setClipboardSyncBlocked(true);
        helper_->start("mac-1");  // starts blocked
        helper_->stop();
        return 0;
    });
    EXPECT_EQ(clipboard_->count("sync_blocked:1"), 2);
    EXPECT_EQ(clipboard_->count("sync_blocked:0"), 2) << "one per start, none for the unchanged value";
    EXPECT_TRUE(clipboard_->has("stopWatcher"));
    EXPECT_EQ(registry_.destroyed, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(helper_->localInputDevice(), -1);
    EXPECT_EQ(capture.finish().find("clipboard_sync"), std::string::npos);

    // The translation registry's first device has id 0: it counts as
    // registered on a second start, and stop frees it too.
    registry_ = RecordingRegistry();
    registry_.nextId = 0;
    gui_.run([&] {
        helper_->start("mac-1");
        helper_->start("mac-1");
        helper_->stop();
        return 0;
    });
    EXPECT_EQ(registry_.created.size(), 2u);
    EXPECT_EQ(registry_.destroyed, (std::vector<int32_t>{0, 1}));
}

TEST_F(ClipboardHelperTest, CarriesClipboardTrafficAndAnswersRefusedRequestsLocally) {
    gui_.run([&] {
        helper_->start("mac-1");
        return 0;
    });
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(7);
    request.mutable_rpc_request()->mutable_clip_request()->mutable_file_desc_list_request()->set_task_id(3);
    qz_pb::Message otherResponse;
    otherResponse.mutable_rpc_response()->mutable_capture_setting();
    gui_.run([&] {
        EXPECT_TRUE(helper_->handleRpcMessage(request));
        EXPECT_FALSE(helper_->handleRpcMessage(otherResponse)) << "left to other consumers";
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return clipboard_->has("request:7:4"); }));

    // No engine session: the clipboard's own request cannot be sent, and
    // its pending file-list request ends with a local failure.
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(clipboard_->requestSender);
    EXPECT_TRUE(clipboard_->requestSender(request.rpc_request(), false));
    ASSERT_TRUE(waitFor([&] { return clipboard_->has("response:7:4:err=2:task=3"); }));
    EXPECT_NE(capture.finish().find("clipboard_request_send result=failed reason=send_rejected"), std::string::npos);

    // Each request the peer would answer fails with its own key or task;
    // requests that expect no answer get none (they are sent first, so any
    // answer of theirs would arrive before the last one below).
    auto clipRequest = [](int32_t id) {
        qz_pb::RpcRequest rpc;
        rpc.mutable_request_header()->set_request_id(id);
        return rpc;
    };
    qz_pb::RpcRequest block = clipRequest(8);
    block.mutable_clip_request()->mutable_data_block();
    qz_pb::RpcRequest cancel = clipRequest(9);
    cancel.mutable_clip_request()->mutable_cancel_request();
    qz_pb::RpcRequest ask = clipRequest(10);
    ask.mutable_clip_request()->mutable_format_data_ask()->set_block_key("k1");
    qz_pb::RpcRequest contents = clipRequest(11);
    contents.mutable_clip_request()->mutable_file_contents_request()->set_task_id(5);
    for (const qz_pb::RpcRequest* rpc : {&block, &cancel, &ask, &contents}) clipboard_->requestSender(*rpc, false);
    ASSERT_TRUE(waitFor([&] { return clipboard_->has("response:11:5:err=2:task=5"); }));
    EXPECT_TRUE(clipboard_->has("response:10:2:err=2:key=k1"));
    EXPECT_FALSE(clipboard_->hasPrefix("response:8:"));
    EXPECT_FALSE(clipboard_->hasPrefix("response:9:"));

    gui_.run([&] {
        helper_->stop();
        return 0;
    });
    EXPECT_FALSE(clipboard_->requestSender(request.rpc_request(), false)) << "senders die with stop";
    ASSERT_TRUE(clipboard_->responseSender);
    EXPECT_FALSE(clipboard_->responseSender(qz_pb::RpcResponse()));
}

TEST_F(ClipboardHelperTest, FollowsThePermissionAndNeedsASessionForTheDownloadPath) {
    FileTransferWatcher watcher;
    model_->clipboardFileTransferSignal.connect(utils::makeSignalSlot<const bool>(&watcher, &FileTransferWatcher::onAllowed));
    qz_pb::Message state;
    state.mutable_system_state_change()->mutable_remote_assist_file_transfer_state()->set_enabled(false);
    orvo_test::StderrCapture capture;
    gui_.run([&] {
        helper_->handleControlPbMessage(state);
        helper_->sendRemoteDownloadPath();
        EXPECT_TRUE(helper_->startDragDropTransfer({L"/tmp/a"}, false, 1, 2, 0));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return watcher.values.size(); }) == 1u; }));
    EXPECT_TRUE(watcher.values[0]) << "an ordinary connection keeps file transfer";
    EXPECT_TRUE(waitFor([&] { return clipboard_->has("drop:1"); }));
    EXPECT_NE(capture.finish().find("remote_download_path result=skipped reason=connection_unavailable"),
              std::string::npos);
    gui_.run([&] {
        helper_->start("mac-1");
        return 0;
    });
    EXPECT_EQ(blockAtStart(1), "file_blocked:0") << "the assistance state does not bind an ordinary connection";
    model_->clipboardFileTransferSignal.disconnect(
        utils::makeSignalSlot<const bool>(&watcher, &FileTransferWatcher::onAllowed));
}

TEST_F(ClipboardHelperTest, PeerAnswersGoToTheClipboardUnderTheirResponseId) {
    qz_pb::Message answer;
    answer.mutable_rpc_response()->mutable_response_header()->set_request_id(12);
    answer.mutable_rpc_response()->mutable_clip_response()->mutable_format_data_confirm()->set_block_key("b");
    qz_pb::Message bareRequest;
    bareRequest.mutable_rpc_request()->mutable_request_header()->set_request_id(13);
    gui_.run([&] {
        EXPECT_FALSE(helper_->handleRpcMessage(bareRequest)) << "a request without clipboard content";
        EXPECT_TRUE(helper_->handleRpcMessage(answer));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return clipboard_->has("response:12:2:err=0:key=b"); }));
    EXPECT_FALSE(clipboard_->hasPrefix("request:13"));
}

TEST_F(ClipboardHelperTest, RemoteAssistFollowsThePeersFileTransferState) {
    FileTransferWatcher watcher;
    model_->clipboardFileTransferSignal.connect(utils::makeSignalSlot<const bool>(&watcher, &FileTransferWatcher::onAllowed));
    const auto peerState = [](bool enabled) {
        qz_pb::Message state;
        state.mutable_system_state_change()->mutable_remote_assist_file_transfer_state()->set_enabled(enabled);
        return state;
    };
    qz_pb::Message unrelated;
    unrelated.mutable_system_state_change();
    const auto values = [&] { return gui_.run([&] { return watcher.values; }); };
    gui_.run([&] {
        model_->setRemoteAssist(true);
        helper_->handleControlPbMessage(unrelated);
        helper_->handleControlPbMessage(peerState(false));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return values().size() >= 2u; }));
    EXPECT_EQ(values(), (std::vector<bool>{true, false})) << "allowed until the peer says otherwise";
    gui_.run([&] {
        helper_->start("mac-1");
        return 0;
    });
    EXPECT_EQ(blockAtStart(1), "file_blocked:1") << "the peer refused files";
    gui_.run([&] {
        helper_->handleControlPbMessage(peerState(true));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return values().size() >= 3u; }));
    EXPECT_EQ(values(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(waitFor([&] { return clipboard_->count("file_blocked:0") == 2; }));
    gui_.run([&] {
        helper_->start("mac-1");
        return 0;
    });
    EXPECT_EQ(blockAtStart(2), "file_blocked:0") << "the peer allowed files";

    // Leaving the room forgets the peer's refusal.
    gui_.run([&] {
        helper_->handleControlPbMessage(peerState(false));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return values().size() >= 4u; }));
    EXPECT_FALSE(gui_.run([&] { return helper_->isFileTransferAllowed(); }));
    EXPECT_TRUE(gui_.run([&] {
        helper_->resetFileTransferPermission();
        return helper_->isFileTransferAllowed();
    }));
    model_->clipboardFileTransferSignal.disconnect(
        utils::makeSignalSlot<const bool>(&watcher, &FileTransferWatcher::onAllowed));
}

TEST_F(ClipboardHelperTest, AFailedRegistrationStartsNothingAndFreesWhatWasMade) {
    struct Case {
        bool failLocal;
        const char* logged;
        std::vector<int32_t> destroyed;
    } const cases[] = {
        {true, "stage=register_local code=-5", {}},
        {false, "stage=register_remote code=-5", {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        registry_ = RecordingRegistry();
        registry_.failLocal = c.failLocal;
        registry_.failRemote = !c.failLocal;
        orvo_test::StderrCapture capture;
        gui_.run([&] {
            helper_->start("mac-1");
            return 0;
        });
        EXPECT_NE(capture.finish().find(c.logged), std::string::npos);
        EXPECT_EQ(registry_.destroyed, c.destroyed);
        EXPECT_FALSE(clipboard_->hasPrefix("start:"));
        EXPECT_LT(helper_->localInputDevice(), 0) << "no device";
        gui_.run([&] {
            helper_->stop();
            return 0;
        });
        EXPECT_EQ(registry_.destroyed, c.destroyed) << "stop frees nothing more";
    }
}

TEST(ClipboardHelperPeerKindTest, AWindowsPeerRegistersTheWindowsKind) {
    RecordingRegistry registry;
    setClipboardFactory([] { return std::make_shared<RecordingClipboard>(); });
    setInputDeviceRegistry(&registry);
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    gui.run([&] {
        auto model = core->modelContext()->ensureControlConnectionModel("win-1", 1, "win").lock();
        model->clipboardHelper()->start("win-1");
        model.reset();
        core.reset();
        return 0;
    });
    EXPECT_EQ(registry.created, (std::vector<std::string>{"local:0", "remote:0"}));
    setClipboardFactory({});
    setInputDeviceRegistry(nullptr);
}

TEST(ClipboardHelperDependencyTest, StartWithoutARegistryIsRefused) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    orvo_test::StderrCapture capture;
    gui.run([&] {
        {
            ControlConnectionModel model("d", 8, "n");
            model.clipboardHelper()->start("d");
            EXPECT_FALSE(model.clipboardHelper()->startDragDropTransfer({}, false, 0, 0, 0));
        }
        core.reset();
        return 0;
    });
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("clipboard_start result=failed reason=dependency_unavailable"), std::string::npos);
    EXPECT_NE(logged.find("Clipboard not available"), std::string::npos);
}

}  // namespace
