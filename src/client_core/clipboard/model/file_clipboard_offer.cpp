// The offering side of the file engine: the peer's descriptor-list,
// file-contents and cancel requests for files copied or dropped here.

#include <algorithm>
#include <set>
#include <stdexcept>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "client_core/clipboard/model/file_clipboard.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace client_core::clipboard {
namespace {

namespace tr = utils::thread_runtime;
constexpr const char* kTag = "Client.Clip";

uint32_t segmentCount(const ClipFileDescriptor& list) {
    return uint32_t((uint32_t(list.entries.size()) + FileClipboard::kSegmentSize - 1) / FileClipboard::kSegmentSize);
}

// Drops from `lists` every list in `keep` that nothing registers any more.
void pruneUnreferenced(std::vector<ClipFileDescriptorPtr>& lists, const std::vector<ClipFileDescriptorPtr>& keep,
                       const std::set<const ClipFileDescriptor*>& live) {
    lists.erase(std::remove_if(lists.begin(), lists.end(),
                               [&](const ClipFileDescriptorPtr& list) {
                                   const bool kept = std::find(keep.begin(), keep.end(), list) != keep.end();
                                   return kept && !live.count(list.get());
                               }),
                lists.end());
}

}  // namespace

ClipFileDescriptorPtr FileClipboard::claimPreparedSource(uint32_t taskId) {
    std::lock_guard lock(m_sourceMutex);
    for (PreparedSourceSlot& slot : m_sourceSlots) {
        if (slot.claimed == 0 && slot.pending) {
            slot.ownerTaskId = int32_t(taskId);
            slot.claimed = 1;
            slot.source = std::move(slot.pending);
            slot.ready = true;
            return slot.source;
        }
    }
    for (const PreparedSourceSlot& slot : m_sourceSlots) {
        if (slot.ownerTaskId == int32_t(taskId) && slot.claimed == 1) return slot.source;
    }
    if (m_dragDropActive) {
        if (m_dragDropTaskId == 0) m_dragDropTaskId = taskId;
        if (m_dragDropTaskId == taskId) return m_dragDropSource;
    }
    return nullptr;
}

void FileClipboard::answerDescList(int32_t requestId, uint32_t taskId, const ClipFileDescriptorPtr& list) {
    qz_pb::ClipboardResponse response;
    auto* answer = response.mutable_file_desc_list_response();
    answer->set_task_id(taskId);
    if (list) {
        answer->set_segment_count(segmentCount(*list));
        answer->set_err(qz_pb::CB_SUCCEEDED);
    } else {
        answer->set_err(qz_pb::CB_FAILED);
    }
    if (sendResponse(requestId, response) && list && m_context->enabled()) sendSegmentData({taskId, 0, 0});
}

void FileClipboard::handleFileDescListRequest(int32_t requestId,
                                              const qz_pb::ClipboardFileDescriptorListRequest& request) {
    const uint32_t taskId = request.task_id();
    if (!blocked()) {
        if (ClipFileDescriptorPtr list = claimPreparedSource(taskId)) {
            m_linuxState.m_preparedSources[taskId] = list;
            const auto resources = nativeResources();
            {
                std::lock_guard lock(resources->mutex);
                auto& open = resources->openSources[taskId];
                if (std::find(open.begin(), open.end(), list) == open.end()) open.push_back(list);
            }
            answerDescList(requestId, taskId, list);
            return;
        }
    }
    enumerateLocalFiles(requestId, taskId);
}

void FileClipboard::enumerateLocalFiles(int32_t requestId, uint32_t taskId) {
    auto& source = m_linuxState.m_enumerationGuards[taskId];
    source = tr::makeWeakCallbackSource();
    const tr::CallbackGuardPtr guard = source->makeGuard();
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    const auto resources = nativeResources();
    m_context->window->readData(kFormatFileList, [this, lifetime, guard, requestId, taskId, resources](
                                                     bool ok, std::string text) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask(tr::makeGuardedTask(lifetime, [this, lifetime, guard, requestId, taskId, resources, ok,
                                                             text = std::move(text)]() mutable {
            if (!tr::isGuardAlive(guard)) return;
            tr::IThreadRunner* runner = filesRunner();
            auto enumerate = [this, lifetime, guard, requestId, taskId, resources, text = std::move(text)] {
                if (!tr::isGuardAlive(guard)) return;
                ClipFileDescriptorPtr list;
                try {
                    list = buildDescriptorsFromUriList(taskId, text);
                } catch (const std::exception&) {
                    ORVO_LOG_ERROR(kTag) << "clipboard_file_descriptor result=failed task_id=" << taskId
                                         << " reason=enumeration_exception";
                }
                if (!tr::isGuardAlive(guard)) return;
                if (list) {
                    std::lock_guard lock(resources->mutex);
                    resources->openSources[taskId].push_back(list);
                }
                std::weak_ptr<ClipFileDescriptor> weak = list;
                if (ClientCore* core = ClientCore::instance()) {
                    core->postControlTask(tr::makeGuardedTask(lifetime, [this, requestId, taskId, guard, weak] {
                        completeEnumeration(requestId, taskId, guard, weak);
                    }));
                }
            };
            if (ok && !blocked() && runner && runner->postTask(std::move(enumerate))) return;
            completeEnumeration(requestId, taskId, guard, {});
        }));
    });
}

void FileClipboard::completeEnumeration(int32_t requestId, uint32_t taskId, tr::CallbackGuardPtr guard,
                                        std::weak_ptr<ClipFileDescriptor> weakList) {
    const bool alive = tr::isGuardAlive(guard);
    ClipFileDescriptorPtr list;
    if (alive && m_context->enabled() && !blocked()) list = weakList.lock();
    if (list) m_linuxState.m_preparedSources[taskId] = list;
    if (tr::IThreadRunner* runner = filesRunner()) {
        runner->postTask([resources = nativeResources(), taskId, list, weakList] {
            std::vector<ClipFileDescriptorPtr> removed;
            std::lock_guard lock(resources->mutex);
            const auto found = resources->openSources.find(taskId);
            if (found == resources->openSources.end()) return;
            auto& lists = found->second;
            const ClipFileDescriptor* absent = list ? nullptr : weakList.lock().get();
            for (auto it = lists.begin(); it != lists.end();) {
                const bool drop = list ? *it != list : (absent && it->get() == absent);
                if (drop) {
                    removed.push_back(std::move(*it));
                    it = lists.erase(it);
                } else {
                    ++it;
                }
            }
            if (lists.empty()) resources->openSources.erase(found);
            // `removed` is released after the lock (declared before it).
        });
    }
    if (!tr::isGuardAlive(guard)) return;
    m_linuxState.m_enumerationGuards.erase(taskId);
    answerDescList(requestId, taskId, list);
}

void FileClipboard::sendSegmentData(SegmentTask task) {
    if (!m_context->enabled() || !sendOneSegment(task)) return;
    postControl([this, task] { sendSegmentData(task); }, kSegmentPacingMs);
}

bool FileClipboard::sendOneSegment(SegmentTask& task) {
    const auto found = m_linuxState.m_preparedSources.find(task.taskId);
    if (found == m_linuxState.m_preparedSources.end()) return false;
    const ClipFileDescriptorPtr list = found->second;
    qz_pb::ClipboardRequest request;
    auto* segment = request.mutable_desc_segment();
    segment->set_task_id(task.taskId);
    segment->set_segment_id(uint32_t(++task.segmentId));
    const uint32_t count = list->forEachDescriptor(task.nextIndex, kSegmentSize, [segment](const ClipFileEntry& entry) {
        *segment->add_file_descs() = entry.descriptor;
    });
    task.nextIndex += count;
    if (count == 0) return false;
    return sendRequest(request) && task.nextIndex < list->entries.size();
}

void FileClipboard::handleFileContentsRequest(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request) {
    const uint32_t taskId = request.task_id();
    qz_pb::ClipboardResponse response;
    auto* answer = response.mutable_file_contents_response();
    answer->set_task_id(taskId);
    answer->set_err(qz_pb::CB_FAILED);
    const auto found = m_linuxState.m_preparedSources.find(taskId);
    ClipFileEntry entry;
    if (blocked() || found == m_linuxState.m_preparedSources.end() ||
        !found->second->entryAt(request.list_index(), entry)) {
        sendResponse(requestId, response);
        return;
    }
    if (request.flags() == kFlagSize) {
        std::string size(8, '\0');
        const uint64_t bytes = entry.descriptor.file_size();
        for (int i = 0; i < 8; ++i) size[i] = char((bytes >> (8 * i)) & 0xff);
        answer->set_data(size);
        answer->set_err(qz_pb::CB_SUCCEEDED);
        sendResponse(requestId, response);
        return;
    }
    if (request.flags() != kFlagRange) {
        sendResponse(requestId, response);
        return;
    }
    readRangeForPeer(requestId, request, found->second);
}

void FileClipboard::readRangeForPeer(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request,
                                     const ClipFileDescriptorPtr& list) {
    const uint32_t taskId = request.task_id();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<ClipFileDescriptor> weakList = list;
    const std::shared_ptr<ReadBufferPool> buffers = m_readBuffers;
    // Held by every copy of the completion: the read counts until its answer
    // has left or been dropped, wherever the last copy goes.
    std::shared_ptr<void> slot = takeRangeReadSlot();
    auto complete = [this, answered, weakList, requestId, taskId, buffers, slot](bool ok, std::string data) {
        if (answered->exchange(true)) return;
        const auto found = m_linuxState.m_preparedSources.find(taskId);
        if (found == m_linuxState.m_preparedSources.end() || found->second != weakList.lock()) {
            buffers->give(std::move(data));
            return;
        }
        qz_pb::ClipboardResponse response;
        auto* answer = response.mutable_file_contents_response();
        answer->set_task_id(taskId);
        answer->set_err(qz_pb::CB_FAILED);
        if (ok && !blocked()) {
            answer->set_err(qz_pb::CB_SUCCEEDED);
            answer->set_data(std::move(data));
        }
        sendResponse(requestId, response);
        buffers->give(std::move(*answer->mutable_data()));
        buffers->give(std::move(data));
    };
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    auto read = [list = ClipFileDescriptorPtr(list), answered, request, lifetime, complete, buffers]() mutable {
        if (answered->load()) return;
        std::string data = buffers->take();
        bool ok = false;
        try {
            ok = list->readRange(request.list_index(), request.pos_offset(), request.requested_len(), data);
        } catch (const std::exception& error) {
            ORVO_LOG_ERROR(kTag) << "clipboard_file_source_read result=failed task_id=" << request.task_id()
                                 << " reason=read_exception detail=" << error.what();
        }
        // The list (and its open files) is released here, not on the control thread.
        list.reset();
        if (!tr::isGuardAlive(lifetime)) return;
        if (ClientCore* core = ClientCore::instance()) {
            // Posted tasks are copied on the way; the bytes travel behind a pointer.
            auto bytes = std::make_shared<std::string>(std::move(data));
            core->postControlTask(
                tr::makeGuardedTask(lifetime, [complete, ok, bytes] { complete(ok, std::move(*bytes)); }));
        }
    };
    bool posted = false;
    try {
        posted = slot && utils::ThreadPool::instance().postIfIdle(std::move(read));
    } catch (const std::exception& error) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_source_read result=failed task_id=" << taskId
                             << " reason=dispatch_exception detail=" << error.what();
    }
    if (!posted) complete(false, {});
}

std::shared_ptr<void> FileClipboard::takeRangeReadSlot() {
    const std::shared_ptr<std::atomic<int32_t>> count = m_rangeReadsInFlight;
    if (count->fetch_add(1) >= kMaxRangeReadsInFlight) {
        count->fetch_sub(1);
        return nullptr;
    }
    return std::shared_ptr<void>(count.get(), [count](void*) { count->fetch_sub(1); });
}

void FileClipboard::handleFileCancelRequest(int32_t requestId, const qz_pb::ClipboardFileCancelRequest& request) {
    const uint32_t taskId = request.task_id();
    {
        std::lock_guard lock(m_sourceMutex);
        std::erase_if(m_sourceSlots, [taskId](const PreparedSourceSlot& slot) {
            return slot.ownerTaskId == int32_t(taskId);
        });
        if (m_dragDropActive && m_dragDropTaskId == taskId) {
            m_dragDropActive = false;
            m_dragDropTaskId = 0;
            m_dragDropPrepared = false;
            m_dragDropSource.reset();
        }
    }
    m_linuxState.m_enumerationGuards.erase(taskId);
    m_linuxState.m_preparedSources.erase(taskId);
    if (tr::IThreadRunner* runner = filesRunner()) {
        runner->postTask([resources = nativeResources(), taskId] {
            std::vector<ClipFileDescriptorPtr> removed;
            std::lock_guard lock(resources->mutex);
            const auto found = resources->openSources.find(taskId);
            if (found == resources->openSources.end()) return;
            removed = std::move(found->second);
            resources->openSources.erase(found);
            std::erase_if(resources->pendingSources, [&](const ClipFileDescriptorPtr& list) {
                return std::find(removed.begin(), removed.end(), list) != removed.end();
            });
        });
    }
    qz_pb::ClipboardResponse response;
    response.mutable_cancel_response()->set_task_id(taskId);
    response.mutable_cancel_response()->set_err(qz_pb::CB_SUCCEEDED);
    sendResponse(requestId, response);
}

bool FileClipboard::initiateDragDropTransfer(const std::vector<std::wstring>& paths, const std::string& destPath,
                                             bool autoSave, bool oleDrop, double x, double y, int32_t screenId) {
    tr::IThreadRunner* runner = filesRunner();
    if (paths.empty() || !m_context->enabled() || !runner || blocked()) {
        ORVO_LOG_ERROR(kTag) << "clipboard_drag_drop result=skipped reason=source_unavailable";
        return false;
    }
    const auto resources = nativeResources();
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    auto enumerate = [this, lifetime, resources, destPath, autoSave, oleDrop, x, y, screenId, paths] {
        std::vector<std::filesystem::path> converted;
        for (const std::wstring& path : paths) converted.push_back(utils::pathFromWide(path));
        ClipFileDescriptorPtr root;
        try {
            root = buildDescriptorsFromPaths(0, converted);
        } catch (const std::exception&) {
            ORVO_LOG_ERROR(kTag) << "clipboard_drag_drop result=failed reason=enumeration_exception";
        }
        if (root) {
            std::lock_guard lock(resources->mutex);
            resources->pendingSources.push_back(root);
        }
        std::weak_ptr<ClipFileDescriptor> weak = root;
        if (ClientCore* core = ClientCore::instance()) {
            core->postControlTask(tr::makeGuardedTask(lifetime, [=, this] {
                offerDroppedFiles(weak, resources, destPath, autoSave, oleDrop, x, y, screenId);
            }));
        }
    };
    if (!runner->postTask(std::move(enumerate))) {
        ORVO_LOG_ERROR(kTag) << "clipboard_drag_drop result=failed reason=file_runner_unavailable";
        return false;
    }
    return true;
}

void FileClipboard::offerDroppedFiles(std::weak_ptr<ClipFileDescriptor> weakRoot,
                                      std::shared_ptr<NativeResources> resources, std::string destPath,
                                      bool autoSave, bool oleDrop, double x, double y, int32_t screenId) {
    ClipFileDescriptorPtr root = weakRoot.lock();
    if (!root) {
        ORVO_LOG_ERROR(kTag) << "clipboard_drag_drop result=failed reason=source_enumeration";
        return;
    }
    std::vector<ClipFileDescriptorPtr> keep{root};
    {
        std::lock_guard lock(m_sourceMutex);
        for (const PreparedSourceSlot& slot : m_sourceSlots) {
            if (slot.pending) keep.push_back(slot.pending);
            if (slot.source) keep.push_back(slot.source);
        }
        if (m_dragDropActive && m_dragDropSource) keep.push_back(m_dragDropSource);
    }
    if (m_context->enabled() && !blocked()) {
        sendDragDropFormatList(std::move(root), destPath, autoSave, oleDrop, screenId, x, y);
    }
    std::set<const ClipFileDescriptor*> live;
    {
        std::lock_guard lock(m_sourceMutex);
        for (const PreparedSourceSlot& slot : m_sourceSlots) {
            if (slot.pending) live.insert(slot.pending.get());
            if (slot.source) live.insert(slot.source.get());
        }
        if (m_dragDropActive && m_dragDropSource) live.insert(m_dragDropSource.get());
    }
    std::erase_if(m_linuxState.m_preparedSources, [&](const auto& item) {
        const bool kept = std::find(keep.begin(), keep.end(), item.second) != keep.end();
        return kept && !live.count(item.second.get());
    });
    tr::IThreadRunner* runner = filesRunner();
    auto cleanUp = [keep = std::move(keep), live = std::move(live), resources] {
        std::lock_guard lock(resources->mutex);
        pruneUnreferenced(resources->pendingSources, keep, live);
        for (auto it = resources->openSources.begin(); it != resources->openSources.end();) {
            pruneUnreferenced(it->second, keep, live);
            it = it->second.empty() ? resources->openSources.erase(it) : std::next(it);
        }
    };
    if (!runner || !runner->postTask(std::move(cleanUp))) {
        ORVO_LOG_ERROR(kTag) << "clipboard_drag_drop result=failed reason=file_runner_unavailable";
    }
}

void FileClipboard::appendFileListFormats(qz_pb::ClipboardFormatListRequest& list) {
    auto* files = list.add_formats();
    files->set_id(kFormatFileList);
    files->set_name(kFileListFormatName);
    auto* contents = list.add_formats();
    contents->set_id(kFormatFileContents);
    contents->set_name("FileContents");
}

void FileClipboard::sendDragDropFormatList(ClipFileDescriptorPtr root, const std::string& destPath, bool autoSave,
                                           bool oleDrop, int32_t screenId, double x, double y) {
    auto clearAutoSave = [this] {
        m_dragDropActive = false;
        m_dragDropTaskId = 0;
        m_dragDropPrepared = false;
        m_dragDropSource.reset();
    };
    {
        std::lock_guard lock(m_sourceMutex);
        if (autoSave) {
            if (m_dragDropActive) {
                ORVO_LOG_INFO(kTag) << "Evicting existing controlled drag-drop, task_id=" << m_dragDropTaskId;
                clearAutoSave();
            }
            m_dragDropSource = root;
            m_dragDropPrepared = true;
            m_dragDropActive = true;
            m_dragDropTaskId = 0;
        } else {
            std::erase_if(m_sourceSlots, [](const PreparedSourceSlot& slot) { return slot.claimed == 0; });
            m_sourceSlots.push_back(PreparedSourceSlot{0, 0, false, nullptr, root});
        }
    }
    qz_pb::ClipboardRequest request;
    auto* list = request.mutable_format_list();
    appendFileListFormats(*list);
    if (oleDrop) {
        list->set_has_action(1);
        list->mutable_ole_drop()->set_target_x(x);
        list->mutable_ole_drop()->set_target_y(y);
        list->mutable_ole_drop()->set_screen_id(screenId);
        ORVO_LOG_INFO(kTag) << "clipboard_format_list result=sent action=drag_drop format_count="
                            << list->formats_size();
    } else if (autoSave) {
        list->set_has_action(1);
        auto* save = list->mutable_auto_save();
        if (!destPath.empty()) save->set_dest_path(destPath);
        ORVO_LOG_INFO(kTag) << "Sending drag-drop format list with " << list->formats_size()
                            << " formats, auto_save, dest_path_len=" << destPath.size();
    } else {
        ORVO_LOG_INFO(kTag) << "Sending clipboard format list with " << list->formats_size() << " formats";
    }
    if (sendRequest(request)) return;
    {
        std::lock_guard lock(m_sourceMutex);
        if (autoSave) {
            clearAutoSave();
        } else if (!m_sourceSlots.empty() && m_sourceSlots.back().claimed == 0) {
            m_sourceSlots.pop_back();
        }
    }
    ORVO_LOG_ERROR(kTag) << "Failed to send format list request for drag-drop";
}

}  // namespace client_core::clipboard
