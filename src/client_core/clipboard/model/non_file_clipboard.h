#pragma once

// Shares every clipboard format but file lists with the peer: announces the
// local formats, offers the peer's formats on the local clipboard, fetches
// the peer's data for a local paste (one paste at a time, in numbered
// blocks of at most 128 KiB) and answers the peer's data requests.
//
// Threading: every operation runs on the client control thread except
// setText (any thread). Conversions run on the "clipboard-business"
// runner with copies only. Posted work carries the engine's lifetime
// token: deactivate() drops all of it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "client_core/clipboard/model/clipboard_context.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {

// True for the Windows names of file formats (case-insensitive).
bool isFileFormatName(const char* name);

class NonFileClipboard {
public:
    static constexpr size_t kBlockSize = 0x20000;
    static constexpr int32_t kMaxBlockCount = 2048;
    static constexpr uint64_t kMaxTransferBytes = 0x10000000;
    static constexpr uint32_t kBlockPacingMs = 20;
    // Answers to the peer's data asks being read, converted or sent at once;
    // each may hold a selection of up to kMaxTransferBytes and more once
    // converted. The peer asks one format at a time.
    static constexpr size_t kMaxAnswersInFlight = 4;

    struct PendingRequest {
        uint64_t requestId = 0;
        uint32_t localFormat = 0;
        utils::thread_runtime::CallbackGuardPtr guard;
        utils::thread_runtime::CallbackGuardPtr windowGuard;
        qz_pb::ClipboardRequest ask;
    };
    struct BlockTask {
        std::string key;
        int32_t index = 0;
        std::string data;
    };

    explicit NonFileClipboard(ClipboardContext* context);
    ~NonFileClipboard();
    NonFileClipboard(const NonFileClipboard&) = delete;
    NonFileClipboard& operator=(const NonFileClipboard&) = delete;

    void start();
    void deactivate();
    void stop();
    void reset();
    void offerRemoteFormats();
    void sendFormatList();
    void onClipboardUpdate();
    void setText(const std::string& text);

    // Pasting side.
    void requestData(uint64_t requestId, uint32_t localFormat, utils::thread_runtime::CallbackGuardPtr windowGuard);
    void cancelRequest(uint64_t requestId);
    void handleFormatListResponse(int32_t requestId, const qz_pb::ClipboardFormatListResponse& response);
    void handleFormatDataResponse(int32_t requestId, const qz_pb::ClipboardFormatDataConfirm& confirm);
    void handleDataBlock(int32_t requestId, const qz_pb::ClipboardDataBlock& block);
    void handleDataBlockResponse(int32_t requestId, const qz_pb::ClipboardDataBlockConfirm& confirm);
    void finishDataRequest(uint64_t requestId, bool success, std::string data);

    // Offering side.
    void handleFormatDataRequest(int32_t requestId, const qz_pb::ClipboardFormatDataAsk& ask);
    void sendBlockData(BlockTask task);

    size_t pendingRequestCount() const { return requests_.size(); }

private:
    std::string makeBlockKey();
    qz_pb::ClipboardRequest makeDataAsk(uint32_t localFormat);
    void processNextRequest();
    bool sendDataAsk(const PendingRequest& request);
    void failCurrentRequest(bool clearBlockState);
    bool usable(const PendingRequest& request) const;
    void sendFormatListNow();
    void answerFormatData(int32_t requestId, uint32_t remoteFormat, uint32_t localFormat, std::string payload,
                          std::string key);
    bool sendDataConfirm(int32_t requestId, const std::string& payload, const std::string& key, int32_t count);
    // One answer fewer is being read, converted or sent.
    void finishAnswer();
    bool sendOneBlock(BlockTask& task);
    // Runs `task` on the control thread while the engine's token lives.
    void postControl(std::function<void()> task, uint32_t delayMs = 0);

    ClipboardContext* context_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::deque<PendingRequest> requests_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> guardSource_;
    std::atomic<bool> askInFlight_{false};
    bool confirmReceived_ = false;
    std::string askKey_;
    std::atomic<uint64_t> askRequestId_{0};
    int32_t nextBlockId_ = 1;
    std::string keyPrefix_;
    uint64_t keyCounter_ = 0;
    std::string blockData_;
    std::string blockKey_;
    int32_t blocksRemaining_ = 0;
    // Control thread; work dropped by deactivate() is no longer counted.
    size_t answersInFlight_ = 0;
    std::atomic<bool> formatListPending_{false};
    std::atomic<bool> formatListAgain_{false};
};

}  // namespace client_core::clipboard
