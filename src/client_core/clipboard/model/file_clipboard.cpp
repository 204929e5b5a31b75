/*
 * Ends tasks and whole runs of the file engine, and holds the small helpers the rest of the engine
 * posts and sends through. Ending follows one pattern: under m_mutex, guards are invalidated and
 * requests taken out of their tables; after unlocking, waiters are woken and callbacks run. stop()
 * starts with terminateAllTasks(), then swaps in a new NativeResources and leaves the old set to
 * be emptied on the files runner, where unmounting and waiting may take time. Work posted through
 * postControl() is tied to m_lifetime, so start() or reset() must renew it before such work runs
 * again.
 */
#include "client_core/clipboard/model/file_clipboard.h"

#include <algorithm>

#include "client_core/clipboard/model/clipboard_auto_save_source.h"
#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_file_stream.h"
#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_mount.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"

namespace client_core::clipboard {

namespace tr = utils::thread_runtime;

FileClipboard::LinuxState::NativeResources::NativeResources() : callbackSource(tr::makeWeakCallbackSource()) {}
FileClipboard::LinuxState::NativeResources::~NativeResources() = default;
FileClipboard::LinuxState::RemoteTask::RemoteTask() : callbackSource(tr::makeWeakCallbackSource()) {}

uint32_t FileClipboard::nextRemoteTaskId() {
    // Process-wide: the peer's lists published here and auto-save runs of
    // every connection draw from it.
    static std::atomic<uint32_t> counter{1};
    // fetch_add returns the value before the increment: the first id is 1, and counting does not
    // start at the 0 that m_activeTaskId uses for "no task".
    return counter.fetch_add(1);
}

FileClipboard::FileClipboard(ClipboardContext* context)
    : m_context(context), m_lifetime(tr::makeWeakCallbackSource()) {}

FileClipboard::~FileClipboard() {
    stop();
    m_lifetime->invalidate();
}

bool FileClipboard::blocked() const {
    return m_context->window->clipboardSyncBlocked() || m_context->window->fileTransferBlocked();
}

bool FileClipboard::filesUsable() const { return m_context->enabled() && filesRunner() && !blocked(); }

tr::IThreadRunner* FileClipboard::filesRunner() const { return m_context->filesRunner.load(); }

tr::CallbackGuardPtr FileClipboard::lifetimeGuard() const { return m_lifetime->makeGuard(); }

// The guard is made when the task is posted, not when it runs, so a delayed task belongs to the
// lifetime in which it was posted. Without a ClientCore the task is dropped silently.
void FileClipboard::postControl(std::function<void()> task, uint32_t delayMs) const {
    if (ClientCore* core = ClientCore::instance()) {
        core->postControlTask(tr::makeGuardedTask(lifetimeGuard(), std::move(task)), delayMs);
    }
}

// Hands out a shared reference, so a caller can finish with the set it got even if stop() swaps in
// another meanwhile.
std::shared_ptr<FileClipboard::NativeResources> FileClipboard::nativeResources() const {
    std::lock_guard lock(m_mutex);
    return m_linuxState.m_nativeResources;
}

// An unset sender counts as a failed send.
bool FileClipboard::sendRequest(const qz_pb::ClipboardRequest& request, uint64_t* requestId) {
    return m_context->sendRequest && m_context->sendRequest(request, requestId);
}

bool FileClipboard::sendResponse(int32_t requestId, qz_pb::ClipboardResponse& response) {
    return m_context->sendResponse && m_context->sendResponse(requestId, response);
}

uint32_t FileClipboard::activeTaskId() const {
    std::lock_guard lock(m_mutex);
    return m_linuxState.m_activeTaskId;
}

size_t FileClipboard::remoteTaskCount() const {
    std::lock_guard lock(m_mutex);
    return m_linuxState.m_remoteTasks.size();
}

void FileClipboard::start(const std::wstring&, const std::wstring&) {
    // The lambda captures nothing of the engine and so needs no lifetime guard.
    if (tr::IThreadRunner* runner = filesRunner()) runner->postTask([] { recoverStaleMounts(); });
    m_lifetime->renew();
}

bool FileClipboard::hasFileListFormat() const {
    const auto& formats = m_context->converter->remoteFormats;
    return std::any_of(formats.begin(), formats.end(),
                       [](const ClipboardConverter::RemoteFormat& f) { return f.localId == kFormatFileList; });
}

void FileClipboard::reset() {
    stop();
    // Must follow stop(), which leaves the lifetime invalidated; without the renewal, work posted
    // after a reset would be dropped.
    m_lifetime->renew();
    m_context->window->offerFormats({}, nullptr);
}

void FileClipboard::stop() {
    // Has to come before the swap below: it cancels the auto-save workers of the current set, and
    // `release` later waits for those same workers.
    terminateAllTasks();
    {
        std::lock_guard lock(m_sourceMutex);
        m_sourceSlots.clear();
        m_dragDropActive = false;
        m_dragDropTaskId = 0;
        m_dragDropPrepared = false;
        m_dragDropSource.reset();
    }
    std::map<uint32_t, std::shared_ptr<RemoteTask>> tasks;
    std::shared_ptr<NativeResources> old;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_linuxState.m_remoteTasks);
        m_linuxState.m_activeTaskId = 0;
        // Tasks made from here on get a set of their own and cannot meet the stream or files still
        // being released.
        old = std::exchange(m_linuxState.m_nativeResources, std::make_shared<NativeResources>());
    }
    {
        std::lock_guard lock(old->mutex);
        old->callbackSource->invalidate();
    }
    // Shared ownership lets copies of `release` refer to one map, whose entries are moved here
    // rather than copied.
    auto prepared = std::make_shared<std::map<uint32_t, ClipFileDescriptorPtr>>(
        std::move(m_linuxState.m_preparedSources));
    // A moved-from map is valid but not guaranteed to be empty.
    m_linuxState.m_preparedSources.clear();
    // Captures shared pointers and not `this`, so it may run after the engine is destroyed. The
    // contents move into locals under the lock and are destroyed after it is released, which keeps
    // slow work out of the locked section.
    auto release = [old, prepared]() mutable {
        std::unique_ptr<CliprdrStream> stream;
        std::map<uint32_t, std::vector<ClipFileDescriptorPtr>> open;
        std::vector<ClipFileDescriptorPtr> pending;
        std::map<uint32_t, std::vector<qz_pb::ClipboardFileDescriptor>> descriptors;
        std::vector<std::shared_ptr<ClipboardAutoSaveSource>> autoSave;
        {
            std::lock_guard lock(old->mutex);
            stream = std::move(old->stream);
            open.swap(old->openSources);
            pending.swap(old->pendingSources);
            descriptors.swap(old->descriptors);
            autoSave.swap(old->autoSaveSources);
        }
        stream.reset();
        // The workers end promptly once cancelled; their writers must close
        // before the files they hold are released.
        for (const auto& source : autoSave) {
            // The future is valid once startAutoSaveFiles() has run; a source still waiting for
            // its list has no worker to wait for.
            if (source->doneFuture.valid()) source->doneFuture.wait();
        }
        prepared.reset();
    };
    tr::IThreadRunner* runner = filesRunner();
    // When the files runner is missing or refuses the task, the set is parked with the engine
    // instead of being emptied on this thread.
    if (!runner || !runner->postTask(release)) m_linuxState.m_retiredResources.push_back(old);
}

void FileClipboard::terminateAllTasks() {
    m_lifetime->invalidate();
    m_linuxState.m_enumerationGuards.clear();
    std::vector<uint32_t> descIds;
    std::unordered_map<uint32_t, std::shared_ptr<FileDataRequestInfo>> dataRequests;
    std::shared_ptr<NativeResources> resources;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, task] : m_linuxState.m_remoteTasks) {
            task->callbackSource->invalidate();
            task->readQueue.clear();
        }
        m_pasteReports.clear();
        for (const auto& [id, request] : m_descRequests) descIds.push_back(id);
        dataRequests.swap(m_dataRequests);
        resources = m_linuxState.m_nativeResources;
    }
    // The ids were collected first because finishDescRequest() locks m_mutex and erases from
    // m_descRequests itself. The lifetime is already invalid, so callbacks that check it return at
    // once.
    for (uint32_t id : descIds) finishDescRequest(id, 1);
    for (auto& [id, request] : dataRequests) {
        std::lock_guard lock(request->mutex);
        request->done = true;
        request->status = qz_pb::CB_FAILED;
        request->signal();
    }
    std::lock_guard lock(resources->mutex);
    for (const auto& source : resources->autoSaveSources) {
        // `progress` stays null until the file list has arrived and the run starts.
        if (source->progress) source->progress->requestCancel();
    }
    if (resources->stream) resources->stream->abortReads(0);
}

// Calling this for an unknown or already ended task does nothing. The entry is erased before any
// callback runs, so an auto-save list callback that calls back in with the same id returns early,
// and the peer gets one cancel, not two.
void FileClipboard::terminateTask(uint32_t taskId, bool notifyPeer) {
    std::shared_ptr<RemoteTask> task;
    std::shared_ptr<FileDataRequestInfo> dataRequest;
    std::shared_ptr<NativeResources> resources;
    bool descRequest = false;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(taskId);
        if (found == m_linuxState.m_remoteTasks.end()) return;
        task = found->second;
        m_linuxState.m_remoteTasks.erase(found);
        task->callbackSource->invalidate();
        if (task->autoSaveSource && task->autoSaveSource->progress) task->autoSaveSource->progress->requestCancel();
        descRequest = m_descRequests.count(taskId) != 0;
        if (const auto data = m_dataRequests.find(taskId); data != m_dataRequests.end()) {
            dataRequest = data->second;
            m_dataRequests.erase(data);
        }
        if (m_linuxState.m_activeTaskId == taskId) m_linuxState.m_activeTaskId = 0;
        m_pasteReports.erase(taskId);
        resources = m_linuxState.m_nativeResources;
    }
    if (descRequest) finishDescRequest(taskId, 1);
    if (dataRequest) {
        std::lock_guard lock(dataRequest->mutex);
        dataRequest->done = true;
        dataRequest->status = qz_pb::CB_FAILED;
        dataRequest->signal();
    }
    // Local programs still waiting for this task's data get a failed answer instead of none.
    for (const auto& [requestId, guard] : task->selectionRequests) {
        m_context->window->completeData(requestId, false, {});
    }
    m_context->window->clear(task->offerGuard);
    if (notifyPeer && task->notifyPeerOnCancel) {
        qz_pb::ClipboardRequest cancel;
        cancel.mutable_cancel_request()->set_task_id(taskId);
        sendRequest(cancel);
    }
    {
        std::lock_guard lock(resources->mutex);
        if (resources->stream) resources->stream->abortReads(taskId);
    }
    if (tr::IThreadRunner* runner = filesRunner()) {
        // Holds the set that was current when the task was removed, so a later swap by stop() does
        // not redirect the cleanup to the new set.
        runner->postTask([resources, taskId] {
            std::lock_guard lock(resources->mutex);
            if (resources->stream) resources->stream->removeTask(taskId);
        });
    }
}

void FileClipboard::finishDescRequest(uint32_t taskId, uint32_t status) {
    std::shared_ptr<FileDescRequestInfo> record;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_descRequests.find(taskId);
        if (found == m_descRequests.end()) return;
        record = found->second;
        m_descRequests.erase(found);
    }
    FileDescRequestInfo::Callback callback;
    std::vector<qz_pb::ClipboardFileDescriptor> descriptors;
    {
        std::lock_guard lock(record->mutex);
        // Together with the removal above, this keeps the callback from running twice for one
        // request.
        if (record->done) return;
        record->done = true;
        record->status = int32_t(status);
        callback = std::move(record->callback);
        descriptors = std::move(record->descriptors);
        record->signal();
    }
    // Runs with neither mutex held, since the callback may re-enter the engine, for example
    // through terminateTask().
    if (callback) callback(status, std::move(descriptors));
}

}  // namespace client_core::clipboard
