// The pasting side of the file engine: requests to the peer and the
// matching of its answers, the peer's files published on the local
// clipboard and in the clipboard file system, reads of those files, and the
// paste report.

#include <stdexcept>

#include "client_core/clipboard/model/clipboard_file_stream.h"
#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/clipboard/model/file_clipboard.h"
#include "client_core/main/client_core.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {

namespace tr = utils::thread_runtime;
constexpr const char* kTag = "Client.Clip";

}  // namespace

bool FileClipboard::isRemoteTaskActive(uint32_t taskId) const {
    if (!m_context->enabled() || blocked()) return false;
    const auto found = m_linuxState.m_remoteTasks.find(taskId);
    return found != m_linuxState.m_remoteTasks.end() && tr::isGuardAlive(found->second->callbackSource->makeGuard());
}

std::shared_ptr<FileDescRequestInfo> FileClipboard::findFileDescRequest(uint32_t taskId) {
    std::lock_guard lock(m_mutex);
    const auto found = m_descRequests.find(taskId);
    if (found != m_descRequests.end()) return found->second;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "clipboard_file_answer result=dropped reason=unknown_task kind=descriptors task_id=" << taskId;
    return nullptr;
}

std::shared_ptr<FileDataRequestInfo> FileClipboard::findFileDataRequest(uint32_t taskId) {
    std::lock_guard lock(m_mutex);
    const auto found = m_dataRequests.find(taskId);
    if (found != m_dataRequests.end()) return found->second;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "clipboard_file_answer result=dropped reason=unknown_task kind=contents task_id=" << taskId;
    return nullptr;
}

void FileClipboard::requestFileDescList(uint32_t taskId, FileDescRequestInfo::Callback callback) {
    auto record = std::make_shared<FileDescRequestInfo>();
    {
        std::unique_lock lock(m_mutex);
        if (!isRemoteTaskActive(taskId) || m_descRequests.count(taskId)) {
            lock.unlock();
            callback(1, {});
            return;
        }
        record->callback = std::move(callback);
        m_descRequests[taskId] = record;
    }
    qz_pb::ClipboardRequest request;
    request.mutable_file_desc_list_request()->set_task_id(taskId);
    ORVO_LOG_INFO(kTag) << "clipboard_file_descriptor result=requested task_id=" << taskId;
    if (!sendRequest(request)) finishDescRequest(taskId, 1);
}

void FileClipboard::handleFileDescListResponse(int32_t, const qz_pb::ClipboardFileDescriptorListResponse& response) {
    const uint32_t taskId = response.task_id();
    const auto record = findFileDescRequest(taskId);
    if (!record) return;
    bool failed = false;
    {
        std::lock_guard lock(record->mutex);
        if (record->done) return;
        const bool succeeded = response.err() == qz_pb::CB_SUCCEEDED;
        if (succeeded && record->remainingSegments != 0) return;
        const uint32_t count = response.segment_count();
        if (succeeded && count >= 1 && count <= FileDescRequestInfo::kMaxSegments) {
            record->beginSegments(count);
        } else {
            failed = true;
        }
    }
    if (failed) terminateTask(taskId, true);
}

void FileClipboard::handleFileDescSegment(int32_t requestId, const qz_pb::ClipboardFileDescriptorSegment& segment) {
    qz_pb::ClipboardResponse confirm;
    auto* answer = confirm.mutable_desc_segment_confirm();
    answer->set_task_id(segment.task_id());
    answer->set_segment_id(segment.segment_id());
    answer->set_err(qz_pb::CB_SUCCEEDED);
    sendResponse(requestId, confirm);
    const uint32_t taskId = segment.task_id();
    const auto record = findFileDescRequest(taskId);
    if (!record) return;
    bool failed = false;
    bool complete = false;
    {
        std::lock_guard lock(record->mutex);
        if (record->done) return;
        const bool accepted = record->remainingSegments != 0 && segment.segment_id() == record->nextSegmentId &&
                              uint32_t(segment.file_descs_size()) <= FileDescRequestInfo::kMaxSegmentDescriptors &&
                              record->descriptors.size() + size_t(segment.file_descs_size()) <=
                                  FileDescRequestInfo::kMaxDescriptors;
        if (accepted) {
            record->nextSegmentId = segment.segment_id() + 1;
            record->appendSegment(segment, complete);
        } else {
            failed = true;
        }
    }
    if (failed) {
        terminateTask(taskId, true);
    } else if (complete) {
        finishDescRequest(taskId, 0);
    }
}

bool FileClipboard::requestFileContents(uint32_t taskId, uint32_t index, uint32_t flags, uint32_t offsetHigh,
                                        uint32_t offsetLow, uint32_t size, FileDataRequestInfo::Callback callback) {
    {
        std::lock_guard lock(m_mutex);
        if (!isRemoteTaskActive(taskId)) {
            ORVO_LOG_INFO(kTag) << "Ignoring stale filecontents request from inactive data object, task_id="
                                << taskId;
            return true;
        }
    }
    if (offsetHigh == 0 && offsetLow == 0) reportPasteFiles(taskId);
    {
        std::lock_guard lock(m_mutex);
        if (m_dataRequests.count(taskId)) {
            ORVO_LOG_ERROR(kTag) << "Duplicate request, task_id:" << taskId;
            return true;
        }
    }
    auto record = std::make_shared<FileDataRequestInfo>();
    record->requestedSize = size;
    record->callback = std::move(callback);
    if (!record->isValid()) {
        ORVO_LOG_ERROR(kTag) << "Failed to create request info";
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!isRemoteTaskActive(taskId)) return true;
        m_dataRequests[taskId] = record;
    }
    qz_pb::ClipboardRequest request;
    auto* contents = request.mutable_file_contents_request();
    contents->set_task_id(taskId);
    contents->set_list_index(index);
    contents->set_flags(flags);
    contents->set_pos_offset((uint64_t(offsetHigh) << 32) | offsetLow);
    contents->set_requested_len(size);
    uint64_t requestId = 0;
    const bool sent = sendRequest(request, &requestId);
    if (sent) {
        std::lock_guard lock(record->mutex);
        record->requestId = requestId;
        return false;
    }
    ORVO_LOG_ERROR(kTag) << "Failed to send file contents request, task_id:" << taskId << ", index:" << index
                         << ", flag:" << flags << ", pos_high:" << offsetHigh << ", pos_low:" << offsetLow
                         << ", nreq:" << size;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_dataRequests.find(taskId); found != m_dataRequests.end() && found->second == record) {
        m_dataRequests.erase(found);
    }
    return true;
}

void FileClipboard::handleFileContentsResponse(int32_t requestId, qz_pb::ClipboardFileContentsResponse& response) {
    const uint32_t taskId = response.task_id();
    const auto record = findFileDataRequest(taskId);
    if (!record) return;
    bool accepted = false;
    std::string data;
    FileDataRequestInfo::Callback callback;
    {
        std::lock_guard lock(record->mutex);
        // The dispatcher narrows the 64-bit id to 32 bits; widen it the same way.
        const uint64_t answered = uint64_t(int64_t(requestId));
        if (record->requestId == 0 || answered != record->requestId || record->done) return;
        record->done = true;
        if (response.err() == qz_pb::CB_SUCCEEDED && response.data().size() <= record->requestedSize) {
            try {
                record->take(response);
                data = std::move(record->data);
                record->data.clear();
                accepted = true;
            } catch (const std::exception&) {
                ORVO_LOG_ERROR(kTag) << "Failed to assign file data";
                record->status = qz_pb::CB_FAILED;
            }
        } else {
            record->status = qz_pb::CB_FAILED;
        }
        callback = std::move(record->callback);
    }
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_dataRequests.find(taskId); found != m_dataRequests.end() && found->second == record) {
            m_dataRequests.erase(found);
        }
    }
    if (!callback) return;
    if (accepted) {
        callback(true, std::move(data));
    } else {
        callback(false, {});
    }
}

void FileClipboard::handleFileCancelResponse(int32_t, const qz_pb::ClipboardFileCancelResponse& response) {
    terminateTask(response.task_id(), false);
}

bool FileClipboard::createAndSetDataObj(std::function<void(bool)> onOffered) {
    if (!m_context->enabled() || blocked() || !filesRunner()) return true;
    uint32_t unused = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(m_linuxState.m_activeTaskId);
        if (found != m_linuxState.m_remoteTasks.end() && !found->second->delivered &&
            found->second->selectionRequests.empty()) {
            unused = found->first;
        }
    }
    if (unused != 0) terminateTask(unused, true);
    const uint32_t taskId = nextRemoteTaskId();
    auto task = std::make_shared<RemoteTask>();
    qz_pb::ClipboardFormat format;
    format.set_id(kFormatFileList);
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    const std::weak_ptr<RemoteTask> weakTask = task;
    auto completion = [this, lifetime, taskId, weakTask, onOffered](bool ok, tr::CallbackGuardPtr guard) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        // Queued behind the paste requests the window took before the
        // offer (see requestData).
        core->postControlTask(tr::makeGuardedTask(lifetime, [this, taskId, weakTask, onOffered, ok, guard] {
            if (const auto offeredTask = weakTask.lock()) offeredTask->offerInEffect = true;
            if (!onOffered) return;
            const ClipboardWindow& window = *m_context->window;
            const bool offered = ok && m_context->enabled() && activeTaskId() == taskId &&
                                 tr::isGuardAlive(guard) && !window.clipboardSyncBlocked() &&
                                 !window.fileTransferBlocked() && !window.stopping();
            onOffered(offered);
        }));
    };
    task->offerGuard = m_context->window->offerFormats({format}, std::move(completion));
    if (!tr::isGuardAlive(task->offerGuard)) return true;
    std::lock_guard lock(m_mutex);
    m_linuxState.m_activeTaskId = taskId;
    m_linuxState.m_remoteTasks.emplace(taskId, task);
    return false;
}

void FileClipboard::requestData(uint64_t requestId, uint32_t formatId, tr::CallbackGuardPtr guard) {
    std::shared_ptr<RemoteTask> task;
    uint32_t taskId = 0;
    {
        std::lock_guard lock(m_mutex);
        taskId = m_linuxState.m_activeTaskId;
        if (isRemoteTaskActive(taskId)) task = m_linuxState.m_remoteTasks.at(taskId);
    }
    // A paste the window took while an earlier offer was still in place
    // (this side pasted just as the peer's next copy came in) is not one of
    // this task's: the window fails it on taking the new offer, and that
    // failure must not end the task and clear its offer.
    if (formatId != kFormatFileList || !task || !task->offerInEffect || !tr::isGuardAlive(task->offerGuard) ||
        !tr::isGuardAlive(guard)) {
        m_context->window->completeData(requestId, false, {});
        return;
    }
    task->selectionRequests.emplace(requestId, guard);
    if (!task->uriList.empty()) {
        m_context->window->completeData(requestId, true, task->uriList);
        return;
    }
    if (task->descListRequested) return;
    startPreparation(taskId, task);
}

void FileClipboard::startPreparation(uint32_t taskId, const std::shared_ptr<RemoteTask>& task) {
    task->descListRequested = true;
    const tr::CallbackGuardPtr taskGuard = task->callbackSource->makeGuard();
    const auto resources = nativeResources();
    task->notifyPeerOnCancel = true;
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    requestFileDescList(taskId, [this, lifetime, taskId, taskGuard, resources](
                                    uint32_t status, std::vector<qz_pb::ClipboardFileDescriptor> descriptors) {
        {
            std::lock_guard lock(resources->mutex);
            resources->descriptors.emplace(taskId, std::move(descriptors));
        }
        tr::IThreadRunner* runner = filesRunner();
        auto prepare = [this, lifetime, taskId, status, taskGuard, resources] {
            if (tr::isGuardAlive(lifetime)) prepareMount(taskId, status, taskGuard, resources);
        };
        if (!runner || !runner->postTask(std::move(prepare))) terminateTask(taskId, true);
    });
}

bool FileClipboard::endStreamGeneration(NativeResources& resources) {
    if (!tr::isGuardAlive(resources.streamGuard)) return false;
    resources.callbackSource->invalidate();
    resources.callbackSource->renew();
    return true;
}

void FileClipboard::retireVanishedStream(const std::shared_ptr<NativeResources>& resources) {
    CliprdrStream* current = nullptr;
    {
        std::lock_guard lock(resources->mutex);
        current = resources->stream.get();
    }
    // Only this runner replaces or destroys the stream, so it may be
    // examined without the lock (the mountinfo read stays outside it).
    if (!current || current->isMounted()) return;
    std::unique_ptr<CliprdrStream> vanished;
    bool ended = false;
    {
        std::lock_guard lock(resources->mutex);
        if (resources->stream.get() != current) return;
        vanished = std::move(resources->stream);
        ended = endStreamGeneration(*resources);
    }
    if (ended) {
        ORVO_LOG_WARN(kTag) << "clipboard_file_mount result=vanished";
        postControl([this] { endTasksOfEndedMount(); });
    }
}

void FileClipboard::prepareMount(uint32_t taskId, uint32_t status, tr::CallbackGuardPtr taskGuard,
                                 std::shared_ptr<NativeResources> resources) {
    std::vector<qz_pb::ClipboardFileDescriptor> descriptors;
    {
        std::lock_guard lock(resources->mutex);
        const auto found = resources->descriptors.find(taskId);
        if (found == resources->descriptors.end()) return;
        descriptors = std::move(found->second);
        resources->descriptors.erase(found);
    }
    if (!tr::isGuardAlive(taskGuard)) return;
    std::string uri;
    // The generation of the stream the task is mounted on: it dies when
    // that stream's file system goes away, ending the task.
    tr::CallbackGuardPtr mountGuard;
    if (status == 0) {
        try {
            // A mount that vanished without its session ending (yet) must
            // not take the task: its paths would lead nowhere.
            retireVanishedStream(resources);
            std::unique_ptr<CliprdrStream> created;
            CliprdrStream* stream = nullptr;
            {
                std::lock_guard lock(resources->mutex);
                stream = resources->stream.get();
                mountGuard = stream ? resources->streamGuard : resources->callbackSource->makeGuard();
            }
            if (tr::isGuardAlive(mountGuard)) {
                if (!stream) {
                    created = std::make_unique<CliprdrStream>(
                        sessionEndedHandler(mountGuard, std::weak_ptr<NativeResources>(resources)));
                    stream = created.get();
                }
                const bool ok = stream->addTask(taskId, descriptors, nativeReadFunction(taskId, taskGuard));
                if (!ok) {
                    ORVO_LOG_ERROR(kTag) << "clipboard_file_mount result=failed task_id=" << taskId
                                         << " reason=prepare_rejected";
                } else if (tr::isGuardAlive(taskGuard) && tr::isGuardAlive(mountGuard)) {
                    uri = stream->taskUriList(taskId);
                    if (created) {
                        std::unique_ptr<CliprdrStream> replaced;
                        std::lock_guard lock(resources->mutex);
                        replaced = std::exchange(resources->stream, std::move(created));
                        resources->streamGuard = mountGuard;
                    }
                } else {
                    stream->removeTask(taskId);
                }
            }
        } catch (const std::exception& error) {
            ORVO_LOG_ERROR(kTag) << "clipboard_file_mount result=failed task_id=" << taskId
                                 << " reason=prepare_exception detail=" << error.what();
            uri.clear();
        }
    }
    if (!tr::isGuardAlive(taskGuard)) return;
    PasteReport report = makePasteReport(descriptors);
    postControl([this, taskId, taskGuard, uri, mountGuard, report = std::move(report)]() mutable {
        if (tr::isGuardAlive(taskGuard)) deliverUriList(taskId, uri, mountGuard, std::move(report));
    });
}

CliprdrStream::ReadFunction FileClipboard::nativeReadFunction(uint32_t taskId, tr::CallbackGuardPtr taskGuard) {
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    return [this, lifetime, taskId, taskGuard](uint32_t index, uint64_t offset, uint32_t size,
                                               CliprdrStream::ReadCompletion done) {
        if (!tr::isGuardAlive(taskGuard)) {
            done(false, {});
            return;
        }
        ClientCore* core = ClientCore::instance();
        if (!core) {
            done(false, {});
            return;
        }
        core->postControlTask(tr::makeGuardedTask(
            lifetime, [this, taskId, taskGuard, index, offset, size, done = std::move(done)]() mutable {
                enqueueNativeRead(taskId, taskGuard, NativeReadRequest{index, offset, size, std::move(done)});
            }));
    };
}

void FileClipboard::deliverUriList(uint32_t taskId, const std::string& uri, tr::CallbackGuardPtr mountGuard,
                                   PasteReport report) {
    std::shared_ptr<RemoteTask> task;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(taskId);
        if (found == m_linuxState.m_remoteTasks.end()) return;
        task = found->second;
    }
    std::erase_if(task->selectionRequests, [](const auto& item) { return !tr::isGuardAlive(item.second); });
    // The sweep of a mount that ended after the task joined it could not
    // see the task yet: it ends here instead.
    if (uri.empty() || !tr::isGuardAlive(mountGuard) || !tr::isGuardAlive(task->offerGuard) ||
        task->selectionRequests.empty()) {
        terminateTask(taskId, true);
        return;
    }
    task->uriList = uri;
    task->resourcesGuard = std::move(mountGuard);
    {
        std::lock_guard lock(m_mutex);
        m_pasteReports[taskId] = std::move(report);
    }
    for (const auto& [requestId, guard] : task->selectionRequests) {
        const bool alive = tr::isGuardAlive(guard);
        m_context->window->completeData(requestId, alive, alive ? task->uriList : std::string());
    }
}

void FileClipboard::handleSelectionRequestFinished(uint64_t requestId, bool delivered) {
    std::shared_ptr<RemoteTask> task;
    uint32_t taskId = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, candidate] : m_linuxState.m_remoteTasks) {
            if (candidate->selectionRequests.count(requestId)) {
                task = candidate;
                taskId = id;
                break;
            }
        }
    }
    if (!task) return;
    task->selectionRequests.erase(requestId);
    const bool old = task->delivered.exchange(delivered || task->delivered.load());
    if (!delivered && !old && task->selectionRequests.empty()) terminateTask(taskId, true);
}

std::function<void()> FileClipboard::sessionEndedHandler(tr::CallbackGuardPtr streamGuard,
                                                         std::weak_ptr<NativeResources> resources) {
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    return [this, lifetime, streamGuard, resources] {
        if (!tr::isGuardAlive(streamGuard)) return;
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask(tr::makeGuardedTask(
            lifetime, [this, streamGuard, resources] { handleSessionEnded(streamGuard, resources); }));
    };
}

void FileClipboard::handleSessionEnded(tr::CallbackGuardPtr streamGuard, std::weak_ptr<NativeResources> weakResources) {
    const auto resources = weakResources.lock();
    if (!resources || !tr::isGuardAlive(streamGuard) || resources != nativeResources()) return;
    {
        // A preparation that found the mount gone may have ended it first.
        std::lock_guard lock(resources->mutex);
        if (resources->streamGuard != streamGuard || !endStreamGeneration(*resources)) return;
    }
    ORVO_LOG_WARN(kTag) << "clipboard_file_mount result=ended";
    endTasksOfEndedMount();
    if (tr::IThreadRunner* runner = filesRunner()) {
        runner->postTask([this, lifetime = lifetimeGuard(), resources] {
            if (tr::isGuardAlive(lifetime)) retireVanishedStream(resources);
        });
    }
}

void FileClipboard::endTasksOfEndedMount() {
    std::vector<uint32_t> ended;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, task] : m_linuxState.m_remoteTasks) {
            if (task->resourcesGuard && !task->resourcesGuard->isAlive()) ended.push_back(id);
        }
    }
    for (uint32_t id : ended) terminateTask(id, true);
}

void FileClipboard::enqueueNativeRead(uint32_t taskId, tr::CallbackGuardPtr taskGuard, NativeReadRequest request) {
    bool start = false;
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(taskId);
        if (found == m_linuxState.m_remoteTasks.end() || !tr::isGuardAlive(taskGuard)) {
            lock.unlock();
            request.done(false, {});
            return;
        }
        found->second->readQueue.push_back(std::move(request));
        start = found->second->readQueue.size() == 1;
    }
    if (start) startNextNativeRead(taskId);
}

void FileClipboard::startNextNativeRead(uint32_t taskId) {
    tr::CallbackGuardPtr guard;
    NativeReadRequest front;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(taskId);
        if (found == m_linuxState.m_remoteTasks.end() || found->second->readQueue.empty()) return;
        guard = found->second->callbackSource->makeGuard();
        if (!tr::isGuardAlive(guard)) return;
        const NativeReadRequest& queued = found->second->readQueue.front();
        front = NativeReadRequest{queued.index, queued.offset, queued.size, {}};
    }
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    auto completion = [this, lifetime, taskId, guard](bool ok, std::string data) {
        if (tr::isGuardAlive(lifetime)) completeNativeRead(taskId, guard, ok, std::move(data));
    };
    const bool failed = requestFileContents(taskId, front.index, kFlagRange, uint32_t(front.offset >> 32),
                                            uint32_t(front.offset), front.size, completion);
    if (failed) completion(false, {});
}

void FileClipboard::completeNativeRead(uint32_t taskId, tr::CallbackGuardPtr guard, bool ok, std::string data) {
    std::function<void(bool, std::string)> done;
    bool more = false;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_linuxState.m_remoteTasks.find(taskId);
        if (found != m_linuxState.m_remoteTasks.end() && tr::isGuardAlive(guard) && !found->second->readQueue.empty()) {
            auto& queue = found->second->readQueue;
            done = std::move(queue.front().done);
            queue.pop_front();
            more = !queue.empty();
        }
    }
    if (done) done(ok, std::move(data));
    if (more) postControl([this, taskId] { startNextNativeRead(taskId); });
}

void FileClipboard::recordPasteFiles(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors) {
    PasteReport report = makePasteReport(descriptors);
    std::lock_guard lock(m_mutex);
    m_pasteReports[taskId] = std::move(report);
}

void FileClipboard::reportPasteFiles(uint32_t taskId) {
    PasteReport report;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_pasteReports.find(taskId);
        if (found == m_pasteReports.end()) return;
        report = std::move(found->second);
        m_pasteReports.erase(found);
    }
    ORVO_LOG_INFO(kTag) << "paste_files_report result=queued count=" << report.count;
    shared::reporting::ReportFields fields;
    fields.add("content_num", report.count);
    fields.add("type_string", report.typeString);
    if (ClientCore* core = ClientCore::instance()) {
        core->postMainThreadTask([fields = std::move(fields)]() mutable {
            shared::reporting::reportFields("paste_files", std::move(fields));
        });
    }
}

}  // namespace client_core::clipboard
