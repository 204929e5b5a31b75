/*
 * Routes clipboard traffic between the peer, the X11 window and two engines, one for files and one
 * for everything else. Peer messages enter through handleClipRequest and handleClipResponse and
 * are dispatched by payload case; a format list goes on through applyFormatList and, when it
 * offers files, publishFileClipboard. The engines reach the peer through callbacks in a shared
 * context, which lead back to sendRequest and sendResponse. Window events take the opposite way
 * and are posted to the control thread first. The running_ flag gates all these paths, so start
 * raises it before the window opens and stopWatcher lowers it before anything is torn down.
 */
#include "client_core/clipboard/model/clipboard.h"

#include <system_error>

#include "client_core/clipboard/model/file_clipboard.h"
#include "client_core/clipboard/model/non_file_clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_runner.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr int kFormatListLogInterval = 20;

// Guards the sender slots of every Clipboard of the process.
std::mutex gSenderMutex;

}  // namespace

// The context hands the engines raw pointers to members of this object and callbacks that capture
// `this`, so neither the context nor the engines may outlive it. The two runner pointers are not
// set here: startPlatformResources fills them and stopPlatformResources clears them again.
Clipboard::Clipboard() : context_(std::make_unique<ClipboardContext>()) {
    context_->window = &window_;
    context_->converter = &converter_;
    context_->peerPlatform = &peerPlatform_;
    context_->running = &running_;
    context_->senderMutex = &gSenderMutex;
    context_->sendRequest = [this](const qz_pb::ClipboardRequest& request, uint64_t* id) {
        return sendRequest(request, id);
    };
    context_->sendResponse = [this](int32_t id, qz_pb::ClipboardResponse& response) {
        return sendResponse(id, response);
    };
    context_->emitText = [this](std::string& text) { textChanged.emit(nullptr, text); };
    nonFile_ = std::make_unique<NonFileClipboard>(context_.get());
    file_ = std::make_unique<FileClipboard>(context_.get());
}

// The engines hold the raw context pointer, so they are destroyed while context_, window_ and
// converter_ still exist. If the object is still running here, weak_from_this can no longer be
// locked, and the runners are therefore joined on this thread before the engines go.
Clipboard::~Clipboard() {
    stopWatcher();
    file_.reset();
    nonFile_.reset();
}

// Any label other than "controlled" counts as the controller, including the empty one that
// stopWatcher leaves behind.
const char* Clipboard::role() const { return label_ == "controlled" ? "controlled" : "controller"; }

// Calling this while already running only replaces the label, and so the role shown in later log
// lines, and reports success. A failed start keeps the new label but leaves running_ false, so it
// can be tried again.
bool Clipboard::start(const std::string& label) {
    label_ = label;
    if (running_) return true;
    if (!startPlatformResources()) return false;
    ORVO_LOG_INFO(kTag) << "clipboard_start result=success callbacks_bound=1 role=" << role()
                        << " clipboard_instance=" << static_cast<const void*>(&window_);
    return true;
}

// Both kinds of failure, a false return and a thrown system_error, end with `runner` reset to
// null. The teardown code relies on that null to tell that there is nothing to drain or join.
bool Clipboard::startRunner(std::unique_ptr<utils::thread_runtime::IThreadRunner>& runner) {
    try {
        if (runner->start()) return true;
    } catch (const std::system_error& error) {
        ORVO_LOG_ERROR(kTag) << "clipboard_start result=failed stage=runner code=" << error.code().value();
    }
    runner.reset();
    return false;
}

bool Clipboard::startPlatformResources() {
    businessRunner_ = utils::thread_runtime::createThreadRunner("clipboard-business");
    filesRunner_ = utils::thread_runtime::createThreadRunner("clipboard-files");
    if (!startRunner(businessRunner_) || !startRunner(filesRunner_)) {
        stopPlatformResources();
        return false;
    }
    // A new runner runs nothing of its own before the one it replaces has
    // finished its queue: both may touch the same files and offers.
    if (businessDrained_.valid()) businessRunner_->postTask([drained = businessDrained_] { drained.wait(); });
    // The future is captured by copy because a later stop assigns filesDrained_ anew; this task
    // must go on waiting for the runner it replaced. It is posted before the context exposes the
    // new runner, so no engine can queue work ahead of it.
    if (filesDrained_.valid()) filesRunner_->postTask([drained = filesDrained_] { drained.wait(); });
    context_->businessRunner = businessRunner_.get();
    context_->filesRunner = filesRunner_.get();
    bool ok = false;
    try {
        startEngines();
        ok = startWindow();
    } catch (const std::system_error& error) {
        ORVO_LOG_ERROR(kTag) << "clipboard_start result=failed stage=native_window code=" << error.code().value();
    }
    // From here on the start has failed, by a false return or an exception. The flag is lowered
    // first because startWindow may have raised it before the exception left, and then the
    // runners, the window and the non-file state are given up.
    if (ok) return true;
    running_ = false;
    stopPlatformResources();
    nonFile_->reset();
    return false;
}

void Clipboard::startEngines() {
    std::string copying, to;
    // Without a ClientCore both texts stay empty and the engines are started all the same.
    if (ClientCore* core = ClientCore::instance()) {
        copying = core->uiText(0);
        to = core->uiText(1);
    }
    file_->start(utils::string::utf8ToWide(copying), utils::string::utf8ToWide(to));
    nonFile_->start();
}

bool Clipboard::startWindow() {
    bindWindowEvents();
    // Set before the window starts, because an event posted while it is starting is dropped if its
    // task finds running_ false.
    running_ = true;
    if (!window_.start()) running_ = false;
    return running_;
}

// The label is cleared even when nothing is running; the rest is done once per successful start,
// so the destructor may call this again without effect.
bool Clipboard::stopWatcher() {
    label_.clear();
    if (!running_) return true;
    ORVO_LOG_INFO(kTag) << "stop clipboard watcher";
    // Lowered before the engines stop: from here on incoming messages and queued window events are
    // ignored, and sendRequest and sendResponse refuse, so nothing the engines do while shutting
    // down is sent to the peer.
    running_ = false;
    nonFile_->stop();
    file_->terminateAllTasks();
    stopPlatformResources();
    converter_.remoteFormats.clear();
    nonFile_->reset();
    return true;
}

// Retires the runners without making the caller wait for their queues where that can be avoided.
// Also used to undo a failed start, so either runner may be null. The file engine is stopped while
// the context still names the runners; the pointers are cleared before ownership moves away.
void Clipboard::stopPlatformResources() {
    file_->stop();
    context_->businessRunner = nullptr;
    context_->filesRunner = nullptr;
    window_.stop();
    // Moving the runners out empties the members, so a new start can create fresh ones while the
    // old ones are still draining. Shared ownership lets the copyable join closure keep them alive
    // until they are joined.
    std::shared_ptr<utils::thread_runtime::IThreadRunner> business(std::move(businessRunner_));
    std::shared_ptr<utils::thread_runtime::IThreadRunner> files(std::move(filesRunner_));
    auto drainAsync = [](const std::shared_ptr<utils::thread_runtime::IThreadRunner>& runner,
                         std::shared_future<void>& drained) {
        // A null runner leaves the earlier future in place. If run A was stopped and the start of
        // run B failed before it had a runner, the start of run C still finds A's future and waits
        // for it.
        if (!runner) return;
        auto promise = std::make_shared<std::promise<void>>();
        // The future is stored before the stop is requested, so the next start can wait on it even
        // if draining ends at once. The promise is shared with the callback and thus outlives this
        // function.
        drained = promise->get_future().share();
        runner->requestStopAfterDrainingAsync([promise] { promise->set_value(); });
    };
    drainAsync(business, businessDrained_);
    drainAsync(files, filesDrained_);
    auto join = [business, files] {
        if (files) files->join();
        if (business) business->join();
    };
    ClientCore* core = ClientCore::instance();
    std::shared_ptr<Clipboard> self = weak_from_this().lock();
    // The join goes to a download task so that long file work does not block the caller; capturing
    // `self` keeps the engines alive for whatever is still queued. In the destructor there is no
    // `self` to capture, and without a working core there is nowhere to post, so the join happens
    // right here.
    if (self && core && !core->isControlRunnerStopped()) {
        core->postDownloadTask([self, join] { join(); });
    } else {
        join();
    }
}

// The platform is stored twice, in the converter and in peerPlatform_, which the engines read
// through the context. Both copies have to change together.
void Clipboard::setPeerDevices(int32_t localDevice, int32_t remoteDevice, int32_t peerPlatform) {
    converter_.localDevice = localDevice;
    converter_.remoteDevice = remoteDevice;
    converter_.peerPlatform = peerPlatform;
    peerPlatform_ = peerPlatform;
}

// Takes effect before start as well, but is logged only while running. An unchanged value returns
// early.
void Clipboard::setClipboardSyncBlocked(bool blocked) {
    if (window_.clipboardSyncBlocked() == blocked) return;
    window_.setClipboardSyncBlocked(blocked);
    if (running_) {
        ORVO_LOG_INFO(kTag) << "clipboard_sync state=" << (blocked ? "blocked" : "unblocked") << " role=" << role()
                            << " clipboard_instance=" << static_cast<const void*>(&window_);
    }
}

void Clipboard::setFileTransferBlocked(bool blocked) {
    // Read before the new value is set, since only a change from unblocked to blocked may clear
    // the engines' state. Repeating `true` therefore does not reset them a second time, and
    // unblocking does not bring back what was cleared.
    const bool previous = window_.fileTransferBlocked();
    window_.setFileTransferBlocked(blocked);
    if (previous == blocked) return;
    ORVO_LOG_INFO(kTag) << "clipboard_file_transfer state=" << (blocked ? "blocked" : "unblocked") << " role="
                        << role() << " clipboard_instance=" << static_cast<const void*>(&window_);
    if (!blocked) return;
    ORVO_LOG_INFO(kTag) << "clear blocked file-transfer state";
    nonFile_->reset();
    file_->reset();
}

void Clipboard::setRequestSender(RequestSender sender) {
    // Declared before the lock, so it is destroyed after the mutex is released. Whatever the old
    // sender captured is then freed outside the process-wide lock, and a destructor that installs
    // a sender itself cannot deadlock. setResponseSender keeps the same order.
    RequestSender previous;
    std::lock_guard lock(gSenderMutex);
    previous = std::exchange(requestSender_, std::move(sender));
}

void Clipboard::setResponseSender(ResponseSender sender) {
    ResponseSender previous;
    std::lock_guard lock(gSenderMutex);
    previous = std::exchange(responseSender_, std::move(sender));
}

bool Clipboard::sendRequest(const qz_pb::ClipboardRequest& request, uint64_t* requestId) {
    // The sender is copied under the lock and called outside it, because the mutex is shared by
    // every Clipboard and a slow send would hold up the others. A call already under way can thus
    // finish on the old sender after it has been replaced.
    RequestSender sender;
    {
        std::lock_guard lock(gSenderMutex);
        sender = requestSender_;
    }
    if (!running_ || !sender) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "sendRequest";
        return false;
    }
    qz_pb::RpcRequest rpc;
    // The first id is 1, and stopping does not reset the counter, so ids are not reused after a
    // restart of the same object.
    const auto id = static_cast<uint64_t>(++requestCounter_);
    rpc.mutable_request_header()->set_request_id(id);
    // Written before the sender runs, so the caller has the id even if the send then fails. On the
    // early return above, `*requestId` is left untouched.
    if (requestId) *requestId = id;
    *rpc.mutable_clip_request() = request;
    return sender(rpc, false);
}

bool Clipboard::sendResponse(int32_t requestId, qz_pb::ClipboardResponse& response) {
    ResponseSender sender;
    {
        std::lock_guard lock(gSenderMutex);
        sender = responseSender_;
    }
    if (!running_ || !sender) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "sendResponse";
        return false;
    }
    qz_pb::RpcResponse rpc;
    // A negative id is sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF, not 0x00000000FFFFFFFF.
    rpc.mutable_response_header()->set_request_id(static_cast<uint64_t>(static_cast<int64_t>(requestId)));
    // Swapped in and back out rather than copied: file answers carry up to
    // half a megabyte each.
    rpc.mutable_clip_response()->Swap(&response);
    const bool sent = sender(rpc);
    rpc.mutable_clip_response()->Swap(&response);
    return sent;
}

// Requests that arrive while stopped, or with a case not listed here, are dropped without an
// answer.
void Clipboard::handleClipRequest(int32_t requestId, const qz_pb::ClipboardRequest& request) {
    if (!running_) return;
    switch (request.which_case()) {
        case qz_pb::ClipboardRequest::kFormatList:
            handleFormatListRequest(requestId, request.format_list());
            break;
        case qz_pb::ClipboardRequest::kFormatDataAsk:
            nonFile_->handleFormatDataRequest(requestId, request.format_data_ask());
            break;
        case qz_pb::ClipboardRequest::kDataBlock:
            nonFile_->handleDataBlock(requestId, request.data_block());
            break;
        case qz_pb::ClipboardRequest::kFileDescListRequest:
            file_->handleFileDescListRequest(requestId, request.file_desc_list_request());
            break;
        case qz_pb::ClipboardRequest::kFileContentsRequest:
            file_->handleFileContentsRequest(requestId, request.file_contents_request());
            break;
        case qz_pb::ClipboardRequest::kCancelRequest:
            file_->handleFileCancelRequest(requestId, request.cancel_request());
            break;
        case qz_pb::ClipboardRequest::kDescSegment:
            file_->handleFileDescSegment(requestId, request.desc_segment());
            break;
        case qz_pb::ClipboardRequest::kAutoSaveComplete:
            handleAutoSaveComplete(requestId, request.auto_save_complete());
            break;
        default:
            break;
    }
}

void Clipboard::handleClipResponse(int32_t requestId, const qz_pb::ClipboardResponse& response) {
    if (!running_) return;
    // The rvalue overload may take the payload out of its argument, so a caller who keeps a const
    // response gets a copy made for that purpose.
    qz_pb::ClipboardResponse owned(response);
    handleClipResponse(requestId, std::move(owned));
}

void Clipboard::handleClipResponse(int32_t requestId, qz_pb::ClipboardResponse&& response) {
    if (!running_) return;
    switch (response.which_case()) {
        case qz_pb::ClipboardResponse::kFormatListResponse:
            nonFile_->handleFormatListResponse(requestId, response.format_list_response());
            break;
        case qz_pb::ClipboardResponse::kFormatDataConfirm:
            nonFile_->handleFormatDataResponse(requestId, response.format_data_confirm());
            break;
        case qz_pb::ClipboardResponse::kDataBlockConfirm:
            nonFile_->handleDataBlockResponse(requestId, response.data_block_confirm());
            break;
        case qz_pb::ClipboardResponse::kFileDescListResponse:
            file_->handleFileDescListResponse(requestId, response.file_desc_list_response());
            break;
        case qz_pb::ClipboardResponse::kFileContentsResponse:
            // Only file contents are passed on as mutable, which lets the engine take the bytes
            // instead of copying them; the other cases are read in place.
            file_->handleFileContentsResponse(requestId, *response.mutable_file_contents_response());
            break;
        case qz_pb::ClipboardResponse::kCancelResponse:
            file_->handleFileCancelResponse(requestId, response.cancel_response());
            break;
        case qz_pb::ClipboardResponse::kDescSegmentConfirm:
            file_->handleFileDescSegmentConfirm(response.desc_segment_confirm());
            break;
        case qz_pb::ClipboardResponse::kAutoSaveCompleteResponse:
            ORVO_LOG_INFO(kTag) << "Received auto_save_complete_response, req_id=" << requestId;
            break;
        default:
            break;
    }
}

void Clipboard::handleAutoSaveComplete(int32_t requestId, const qz_pb::DragDropAutoSaveComplete& complete) {
    ORVO_LOG_INFO(kTag) << "Received auto_save_complete: total=" << complete.total_count()
                        << ", success=" << complete.success_count()
                        << ", first_file_chars=" << complete.first_file_name().size();
    // The peer is answered before the signal is emitted, so slow listeners do not delay the
    // answer. The signal is emitted even if the answer could not be sent.
    qz_pb::ClipboardResponse response;
    response.mutable_auto_save_complete_response()->set_err(qz_pb::CB_SUCCEEDED);
    sendResponse(requestId, response);
    DragDropCompleteInfo info{complete.total_count(), complete.success_count(), complete.first_file_name()};
    dragDropCompleted.emit(nullptr, info);
}

// The answer goes out after the list has been dealt with and is the same whether it was applied,
// refused as too large or skipped because sync is blocked.
void Clipboard::handleFormatListRequest(int32_t requestId, const qz_pb::ClipboardFormatListRequest& list) {
    applyFormatList(requestId, list);
    qz_pb::ClipboardResponse response;
    response.mutable_format_list_response();
    sendResponse(requestId, response);
}

void Clipboard::applyFormatList(int32_t requestId, const qz_pb::ClipboardFormatListRequest& list) {
    // Every offered format becomes a row of the converter and a target of
    // the X11 selection; an offer beyond what any program puts on its
    // clipboard is refused whole and the previous offer stays.
    if (!qz_pb::formatListFits(list)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, kFormatListLogInterval)
            << "clipboard_format_list result=refused reason=too_large request_id=" << requestId
            << " format_count=" << list.formats_size() << " limit=" << qz_pb::kClipboardMaxOfferedFormats;
        return;
    }
    // Like the size check, this returns before the converter is touched, so a skipped list leaves
    // the previous offer's formats in place.
    if (window_.clipboardSyncBlocked()) {
        ORVO_LOG_EVERY(utils::kLogInfo, kTag, kFormatListLogInterval)
            << "clipboard_format_list result=skipped reason=clipboard_sync_blocked request_id=" << requestId
            << " format_count=" << list.formats_size();
        return;
    }
    // Cleared before the new rows are added, or formats of the previous offer would still be
    // listed beside the new ones.
    converter_.remoteFormats.clear();
    const bool hasAction = list.has_action() != 0;
    const bool oleDrop = hasAction && list.has_ole_drop();
    const bool autoSave = hasAction && list.has_auto_save();
    std::wstring destination;
    if (oleDrop) ORVO_LOG_INFO(kTag) << "clipboard_drag_drop result=received";
    if (autoSave) {
        destination = utils::string::utf8ToWide(list.auto_save().dest_path());
        ORVO_LOG_INFO(kTag) << "clipboard_drag_drop result=received action=auto_save destination_chars="
                            << destination.size();
    }
    for (const qz_pb::ClipboardFormat& format : list.formats()) converter_.addRemoteFormat(format.id(), format.name());
    // Asked only after the rows are in, since the file engine shares this converter through the
    // context.
    const bool fileTransfer = file_->hasFileListFormat();
    ORVO_LOG_EVERY(utils::kLogInfo, kTag, kFormatListLogInterval)
        << "clipboard_format_list result=received request_id=" << requestId << " format_count=" << list.formats_size()
        << " file_transfer=" << int(fileTransfer) << " auto_save=" << int(autoSave) << " ole_drop=" << int(oleDrop);
    // A list without files ends here, so an auto_save or ole_drop action sent with it has no
    // effect beyond the log.
    if (!fileTransfer) {
        nonFile_->offerRemoteFormats();
        return;
    }
    ORVO_LOG_INFO(kTag) << "clipboard_file_transfer result=active has_action=" << int(hasAction)
                        << " auto_save=" << int(autoSave) << " ole_drop=" << int(oleDrop);
    publishFileClipboard(requestId, list, destination);
}

void Clipboard::publishFileClipboard(int32_t, const qz_pb::ClipboardFormatListRequest& list,
                                     const std::wstring& destination) {
    const bool hasAction = list.has_action() != 0;
    // Auto save is tested first and returns before the non-file state is reset: files saved
    // straight to a folder do not replace what is on offer. With file transfer blocked, the
    // request is dropped.
    if (hasAction && list.has_auto_save()) {
        if (!window_.fileTransferBlocked()) file_->performAutoSaveFiles(destination);
        return;
    }
    // Comes before the blocked check, so a file offer from the peer withdraws the older non-file
    // one even when the files themselves may not be published.
    nonFile_->reset();
    if (window_.fileTransferBlocked()) return;
    if (hasAction && list.has_ole_drop()) {
        // Copied because the callback may run after the caller's list is gone. The paste at the
        // drop point is triggered only once the data object has been published, as there would be
        // nothing to paste before.
        const qz_pb::DragDropOleDrop drop = list.ole_drop();
        file_->createAndSetDataObj([drop](bool published) {
            if (!published) return;
            ClientCore* core = ClientCore::instance();
            if (core && core->ipcSvrProxy()) {
                core->ipcSvrProxy()->dragDropPaste(drop.screen_id(), drop.target_x(), drop.target_y());
            }
        });
        return;
    }
    file_->createAndSetDataObj({});
}

void Clipboard::setRemoteText(const std::string& text) { nonFile_->setText(text); }

bool Clipboard::initiateDragDropTransfer(const std::vector<std::wstring>& paths, const std::string& destination,
                                         bool autoSave, bool oleDrop, double x, double y, int32_t screenId) {
    return file_->initiateDragDropTransfer(paths, destination, autoSave, oleDrop, x, y, screenId);
}

void Clipboard::bindWindowEvents() {
    // The handlers are stored in window_, which this object owns, so a strong pointer here would
    // form a cycle and the Clipboard would never be destroyed.
    std::weak_ptr<Clipboard> weak = weak_from_this();
    auto onControl = [weak](std::function<void(Clipboard&)> work) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask([weak, work = std::move(work)] {
            const std::shared_ptr<Clipboard> self = weak.lock();
            // Checked when the task runs, not when it is posted, because the Clipboard may be
            // stopped or destroyed while the task waits in the queue.
            if (self && self->running_) work(*self);
        });
    };
    ClipboardWindow::Events events;
    events.onFormatsChanged = [onControl] {
        onControl([](Clipboard& self) {
            self.nonFile_->deactivate();
            self.nonFile_->start();
            self.nonFile_->sendFormatList();
            self.nonFile_->onClipboardUpdate();
        });
    };
    events.onDataRequested = [onControl](uint64_t requestId, uint32_t formatId,
                                         utils::thread_runtime::CallbackGuardPtr guard) {
        onControl([requestId, formatId, guard](Clipboard& self) {
            if (formatId == kFormatFileList) {
                self.file_->requestData(requestId, formatId, guard);
            } else {
                self.nonFile_->requestData(requestId, formatId, guard);
            }
        });
    };
    events.onRequestFinished = [onControl](uint64_t requestId, bool delivered) {
        // This event carries no format id, so unlike a data request it cannot be matched to one
        // engine, and both are told.
        onControl([requestId, delivered](Clipboard& self) {
            self.file_->handleSelectionRequestFinished(requestId, delivered);
            self.nonFile_->cancelRequest(requestId);
        });
    };
    window_.setEvents(std::move(events));
}

}  // namespace client_core::clipboard
