#pragma once

// The file engine of the clipboard: copies and pastes files and folders
// between the two machines, in tasks.
//
// Offering side (the user copied or dropped files here): the peer asks for
// a task's descriptor list, which is read from the local clipboard (or a
// drop) and enumerated with every file opened at once; the list goes out in
// segments of 1500 descriptors, 20 ms apart; file ranges are read from the
// open files on the thread pool. Pasting side (the peer copied files): the
// peer's list is offered on the local X11 clipboard; the first local paste
// fetches the descriptors, mounts them in the clipboard file system and
// hands out "file://" paths into it; reads of those files become
// file-contents requests, one at a time per task. A drop with auto-save is
// fetched here and written into the download folder by a worker.
//
// Threading: every public operation runs on the client control thread
// (where the clipboard core dispatches the peer's messages). Enumeration,
// mounting, unmounting and the release of open files run on the
// "clipboard-files" runner, file reads for the peer and auto-save runs on
// the process thread pool, reads of the mount arrive on the FUSE thread;
// all of them only post their results back. Posted work carries the
// engine's lifetime guard (dropped by terminateAllTasks and stop, renewed
// by start) and, where newer work may supersede it, a per-task guard.
// m_mutex guards the request tables, the reports and the remote tasks; no
// other engine lock is taken while it is held.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client_core/clipboard/model/clipboard_context.h"
#include "client_core/clipboard/model/clipboard_file_descriptor.h"
#include "client_core/clipboard/model/clipboard_file_stream.h"
#include "client_core/clipboard/model/file_clipboard_requests.h"
#include "client_core/clipboard/model/paste_report.h"
#include "client_core/clipboard/model/read_buffer_pool.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {

struct ClipboardAutoSaveSource;

class FileClipboard {
public:
    static constexpr uint32_t kSegmentSize = 1500;
    static constexpr uint32_t kSegmentPacingMs = 20;
    // Range reads for the peer that may be read or waiting to be answered
    // at once: the thread pool's size, so a flood cannot queue finished
    // ranges on the control thread faster than they are answered.
    static constexpr int32_t kMaxRangeReadsInFlight = 16;
    static constexpr uint32_t kFlagSize = 1;
    static constexpr uint32_t kFlagRange = 2;

    struct SegmentTask {
        uint32_t taskId = 0;
        int32_t segmentId = 0;  // last segment sent
        uint32_t nextIndex = 0;
    };
    struct PreparedSourceSlot {
        int32_t ownerTaskId = 0;
        int32_t claimed = 0;
        bool ready = false;
        ClipFileDescriptorPtr source;
        ClipFileDescriptorPtr pending;
    };
    struct NativeReadRequest {
        uint32_t index = 0;
        uint64_t offset = 0;
        uint32_t size = 0;
        std::function<void(bool, std::string)> done;
    };

    struct LinuxState {
        struct NativeResources {
            NativeResources();
            ~NativeResources();
            std::mutex mutex;
            std::unique_ptr<CliprdrStream> stream;
            // One generation per stream: renewed when the stream's file
            // system goes away, which ends the tasks mounted on it. Changed
            // only under `mutex`.
            std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbackSource;
            // The generation `stream` was mounted in.
            utils::thread_runtime::CallbackGuardPtr streamGuard;
            std::map<uint32_t, std::vector<qz_pb::ClipboardFileDescriptor>> descriptors;
            std::map<uint32_t, std::vector<ClipFileDescriptorPtr>> openSources;
            std::vector<ClipFileDescriptorPtr> pendingSources;
            std::vector<std::shared_ptr<ClipboardAutoSaveSource>> autoSaveSources;
        };
        struct RemoteTask {
            RemoteTask();
            std::deque<NativeReadRequest> readQueue;
            std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbackSource;
            std::map<uint64_t, utils::thread_runtime::CallbackGuardPtr> selectionRequests;
            utils::thread_runtime::CallbackGuardPtr offerGuard;
            // The generation of the stream the task was delivered on.
            utils::thread_runtime::CallbackGuardPtr resourcesGuard;
            std::shared_ptr<ClipboardAutoSaveSource> autoSaveSource;
            std::string uriList;
            bool descListRequested = false;
            bool notifyPeerOnCancel = false;
            std::atomic<bool> delivered{false};
            // The window has taken the task's offer (set on the control thread).
            bool offerInEffect = false;
        };

        std::shared_ptr<NativeResources> m_nativeResources = std::make_shared<NativeResources>();
        uint32_t m_activeTaskId = 0;
        std::map<uint32_t, ClipFileDescriptorPtr> m_preparedSources;
        std::map<uint32_t, std::shared_ptr<RemoteTask>> m_remoteTasks;
        std::map<uint32_t, std::unique_ptr<utils::thread_runtime::WeakCallbackSource>> m_enumerationGuards;
        std::vector<std::shared_ptr<NativeResources>> m_retiredResources;
    };

    explicit FileClipboard(ClipboardContext* context);
    ~FileClipboard();
    FileClipboard(const FileClipboard&) = delete;
    FileClipboard& operator=(const FileClipboard&) = delete;

    // Life cycle.
    void start(const std::wstring& copying, const std::wstring& to);
    void stop();
    void reset();
    void terminateAllTasks();
    void terminateTask(uint32_t taskId, bool notifyPeer);
    bool hasFileListFormat() const;

    // Offering side.
    void handleFileDescListRequest(int32_t requestId, const qz_pb::ClipboardFileDescriptorListRequest& request);
    void handleFileContentsRequest(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request);
    void handleFileCancelRequest(int32_t requestId, const qz_pb::ClipboardFileCancelRequest& request);
    void handleFileDescSegmentConfirm(const qz_pb::ClipboardFileDescriptorSegmentConfirm&) {}
    // False when the drop was not taken (no paths, the channel not running
    // or blocked, the files thread gone): nothing will reach the peer.
    bool initiateDragDropTransfer(const std::vector<std::wstring>& paths, const std::string& destPath, bool autoSave,
                                  bool oleDrop, double x, double y, int32_t screenId);

    // Pasting side.
    bool createAndSetDataObj(std::function<void(bool)> onOffered);
    void requestData(uint64_t requestId, uint32_t formatId, utils::thread_runtime::CallbackGuardPtr guard);
    void handleSelectionRequestFinished(uint64_t requestId, bool delivered);
    void handleFileDescListResponse(int32_t requestId, const qz_pb::ClipboardFileDescriptorListResponse& response);
    void handleFileDescSegment(int32_t requestId, const qz_pb::ClipboardFileDescriptorSegment& segment);
    // Takes the answer's bytes out of `response` rather than copying them.
    void handleFileContentsResponse(int32_t requestId, qz_pb::ClipboardFileContentsResponse& response);
    void handleFileCancelResponse(int32_t requestId, const qz_pb::ClipboardFileCancelResponse& response);
    void performAutoSaveFiles(const std::wstring& destination);

    // Requests to the peer (also used by the auto-save worker's hops).
    void requestFileDescList(uint32_t taskId, FileDescRequestInfo::Callback callback);
    // True when the request was not made (the callback will never run).
    bool requestFileContents(uint32_t taskId, uint32_t index, uint32_t flags, uint32_t offsetHigh,
                             uint32_t offsetLow, uint32_t size, FileDataRequestInfo::Callback callback);
    void recordPasteFiles(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors);

    // Inspection for tests.
    uint32_t activeTaskId() const;
    size_t remoteTaskCount() const;

private:
    using RemoteTask = LinuxState::RemoteTask;

    static uint32_t nextRemoteTaskId();
    using NativeResources = LinuxState::NativeResources;

    bool blocked() const;
    bool filesUsable() const;
    utils::thread_runtime::IThreadRunner* filesRunner() const;
    utils::thread_runtime::CallbackGuardPtr lifetimeGuard() const;
    // Runs `task` on the control thread while the engine's lifetime lasts.
    void postControl(std::function<void()> task, uint32_t delayMs = 0) const;
    std::shared_ptr<NativeResources> nativeResources() const;
    bool sendRequest(const qz_pb::ClipboardRequest& request, uint64_t* requestId = nullptr);
    bool sendResponse(int32_t requestId, qz_pb::ClipboardResponse& response);

    // Offering side.
    ClipFileDescriptorPtr claimPreparedSource(uint32_t taskId);
    void answerDescList(int32_t requestId, uint32_t taskId, const ClipFileDescriptorPtr& list);
    void enumerateLocalFiles(int32_t requestId, uint32_t taskId);
    void completeEnumeration(int32_t requestId, uint32_t taskId, utils::thread_runtime::CallbackGuardPtr guard,
                             std::weak_ptr<ClipFileDescriptor> weakList);
    void sendSegmentData(SegmentTask task);
    bool sendOneSegment(SegmentTask& task);
    // A slot for one more range read, or empty when kMaxRangeReadsInFlight
    // are taken; the slot is given back when the last copy is released.
    std::shared_ptr<void> takeRangeReadSlot();
    void readRangeForPeer(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request,
                          const ClipFileDescriptorPtr& list);
    void offerDroppedFiles(std::weak_ptr<ClipFileDescriptor> weakRoot, std::shared_ptr<NativeResources> resources,
                           std::string destPath, bool autoSave, bool oleDrop, double x, double y, int32_t screenId);
    void sendDragDropFormatList(ClipFileDescriptorPtr root, const std::string& destPath, bool autoSave, bool oleDrop,
                                int32_t screenId, double x, double y);
    static void appendFileListFormats(qz_pb::ClipboardFormatListRequest& list);

    // Pasting side.
    bool isRemoteTaskActive(uint32_t taskId) const;
    std::shared_ptr<FileDescRequestInfo> findFileDescRequest(uint32_t taskId);
    std::shared_ptr<FileDataRequestInfo> findFileDataRequest(uint32_t taskId);
    void finishDescRequest(uint32_t taskId, uint32_t status);
    void startPreparation(uint32_t taskId, const std::shared_ptr<RemoteTask>& task);
    void prepareMount(uint32_t taskId, uint32_t status, utils::thread_runtime::CallbackGuardPtr taskGuard,
                      std::shared_ptr<NativeResources> resources);
    CliprdrStream::ReadFunction nativeReadFunction(uint32_t taskId, utils::thread_runtime::CallbackGuardPtr taskGuard);
    void deliverUriList(uint32_t taskId, const std::string& uri, utils::thread_runtime::CallbackGuardPtr mountGuard,
                        PasteReport report);
    std::function<void()> sessionEndedHandler(utils::thread_runtime::CallbackGuardPtr streamGuard,
                                              std::weak_ptr<NativeResources> resources);
    void handleSessionEnded(utils::thread_runtime::CallbackGuardPtr streamGuard,
                            std::weak_ptr<NativeResources> weakResources);
    // With the set's mutex held: ends the generation of the set's stream,
    // once, whoever notices first. False when it had ended already.
    static bool endStreamGeneration(NativeResources& resources);
    // On the "clipboard-files" runner: takes out and destroys the set's
    // stream when its file system is gone, ending its tasks unless the
    // session-ended notice did.
    void retireVanishedStream(const std::shared_ptr<NativeResources>& resources);
    // On the control thread: ends the tasks whose stream's generation ended.
    void endTasksOfEndedMount();
    void enqueueNativeRead(uint32_t taskId, utils::thread_runtime::CallbackGuardPtr taskGuard,
                           NativeReadRequest request);
    void startNextNativeRead(uint32_t taskId);
    void completeNativeRead(uint32_t taskId, utils::thread_runtime::CallbackGuardPtr guard, bool ok, std::string data);
    void reportPasteFiles(uint32_t taskId);

    // Auto save.
    void startAutoSaveFiles(std::shared_ptr<ClipboardAutoSaveSource> source, std::filesystem::path destination,
                            std::vector<qz_pb::ClipboardFileDescriptor> descriptors);

    ClipboardContext* m_context;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> m_lifetime;
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, std::shared_ptr<FileDescRequestInfo>> m_descRequests;
    std::unordered_map<uint32_t, std::shared_ptr<FileDataRequestInfo>> m_dataRequests;
    std::mutex m_sourceMutex;
    std::vector<PreparedSourceSlot> m_sourceSlots;
    uint32_t m_dragDropTaskId = 0;
    bool m_dragDropPrepared = false;
    ClipFileDescriptorPtr m_dragDropSource;
    std::atomic<bool> m_dragDropActive{false};
    LinuxState m_linuxState;
    std::unordered_map<uint32_t, PasteReport> m_pasteReports;
    // Shared with the reads in flight on the thread pool.
    const std::shared_ptr<ReadBufferPool> m_readBuffers = std::make_shared<ReadBufferPool>();
    const std::shared_ptr<std::atomic<int32_t>> m_rangeReadsInFlight = std::make_shared<std::atomic<int32_t>>(0);
};

}  // namespace client_core::clipboard
