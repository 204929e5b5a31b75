// Auto-save of files the peer dropped with the auto-save action: the list
// and every file are fetched here and written into the download folder by
// one worker of the thread pool, which reports the outcome to the peer.

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "client_core/clipboard/model/clipboard_auto_save_source.h"
#include "client_core/clipboard/model/clipboard_auto_save_writer.h"
#include "client_core/clipboard/model/file_clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ui_delegate.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace client_core::clipboard {

namespace {

namespace tr = utils::thread_runtime;
constexpr const char* kTag = "Client.Clip";
// How often a waiting read looks for a stop: a cancel is noticed within about 100 ms even if the
// peer never answers.
constexpr auto kReadPoll = std::chrono::milliseconds(100);

// An absolute path in valid UTF-8 from the environment, or nothing.
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utils::string::isValidUtf8(value)) return {};
    std::filesystem::path path(value);
    return path.has_root_directory() ? path : std::filesystem::path();
}

std::filesystem::path homeDownloads() {
    const std::filesystem::path home = absoluteFromEnvironment("HOME");
    // An empty home stays empty; appending to it would give the relative path "Downloads", which
    // depends on the working directory.
    return home.empty() ? home : home / "Downloads";
}

// The folder the files go to: our own download folder whatever the peer
// names, since the peer only echoes the path this side announced. The
// peer's text is never used itself: one that only reads as the download
// folder (a link inside it and ".." back out) leads elsewhere on disk.
std::filesystem::path autoSaveDestination(const std::wstring& requested) {
    // The request merely selects the lookup: an empty one goes straight to the home folder's
    // Downloads, any other tries XDG_DOWNLOAD_DIR first.
    if (requested.empty()) return homeDownloads();
    std::filesystem::path downloads = absoluteFromEnvironment("XDG_DOWNLOAD_DIR");
    if (downloads.empty()) downloads = homeDownloads();
    return downloads;
}

// Running totals of one worker. `attempted` and `saved` count files, not folders, while
// `somethingSaved` is also set by a folder. A folder with three files of which one fails gives
// attempted 3 and saved 2. `bytesDone` runs on across files, to be compared with the total of the
// whole drop.
struct RunCounters {
    uint32_t attempted = 0;
    uint32_t saved = 0;
    bool somethingSaved = false;
    bool stopped = false;
    uint64_t bytesDone = 0;
    std::wstring firstFileName;
};

std::wstring leafName(const std::wstring& name) {
    // Entry names separate folders with a backslash: for docs\a.txt the last one is at 4, and the
    // leaf is a.txt.
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// Fetches and writes one file entry; false when the run must stop.
void saveFile(const ClipboardAutoSaveSource& source, ClipboardAutoSaveWriter& writer, uint32_t index,
              const qz_pb::ClipboardFileDescriptor& entry, RunCounters& counters) {
    AutoSaveProgress& progress = *source.progress;
    const std::wstring wideName = utils::string::utf8ToWide(entry.file_name());
    if (counters.firstFileName.empty()) counters.firstFileName = leafName(wideName);
    {
        std::lock_guard lock(progress.mutex);
        progress.currentFile = entry.file_name();
        progress.bytesDone = counters.bytesDone;
    }
    const bool opened = writer.openFile(entry);
    // Counted before the result is looked at, so a file that cannot be opened appears in the
    // report as attempted but not saved, and the run goes on with the next entry.
    ++counters.attempted;
    if (!opened) return;
    bool failed = false;
    uint64_t offset = 0;
    while (!failed) {
        // Looked at before the end-of-file test, so a cancel that comes during the last chunk
        // still removes the file. An empty file passes this check once and then leaves the loop
        // without a read.
        if (progress.cancelRequested()) {
            counters.stopped = true;
            writer.removePartialFile();
            return;
        }
        if (offset >= entry.file_size()) break;
        // The last read asks for just the remainder: a file of two and a half chunks takes three
        // full-length answers' worth of requests, the third for half a chunk. As `offset` advances
        // by what arrived, a shorter answer makes the next read continue from there.
        const uint32_t length = uint32_t(std::min<uint64_t>(entry.file_size() - offset, ClipboardAutoSaveSource::kChunkBytes));
        std::string chunk;
        // An empty chunk has to count as a failure: it would leave `offset` where it is and the
        // loop would ask for the same range forever.
        if (!source.read(index, offset, length, chunk) || chunk.empty()) {
            failed = true;
            // Tells an ended run from a single bad file: without a stop, just this file is given
            // up.
            if (source.stopped()) counters.stopped = true;
        } else if (writer.writeAll(chunk.size(), chunk.data())) {
            counters.bytesDone += chunk.size();
            offset += chunk.size();
            std::lock_guard lock(progress.mutex);
            progress.currentFile = utils::string::wideToUtf8(wideName);
            progress.bytesDone = counters.bytesDone;
        } else {
            ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=write_file index=" << index;
            failed = true;
        }
    }
    // Success returns from inside this block; a failed transfer and a failed finish both fall
    // through to the removal of the partial file.
    if (!failed && writer.finishFile(entry)) {
        writer.closeFile();
        ++counters.saved;
        counters.somethingSaved = true;
        return;
    }
    writer.removePartialFile();
}

void runAutoSave(const ClipboardAutoSaveSource& source, const std::filesystem::path& destination,
                 const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors, RunCounters& counters) {
    ClipboardAutoSaveWriter writer(destination);
    // The index is the entry's position in the peer's list and is sent with each range request, so
    // folders keep their place: with a folder at 0, the first file is asked for as 1.
    for (uint32_t index = 0; index < descriptors.size() && !counters.stopped; ++index) {
        if (source.progress->cancelRequested()) {
            counters.stopped = true;
            break;
        }
        const qz_pb::ClipboardFileDescriptor& entry = descriptors[index];
        if (entry.file_attributes() & kAttributeDirectory) {
            ORVO_LOG_INFO(kTag) << "creating dir[" << index << "]";
            writer.createDirectory(entry);
            counters.somethingSaved = true;
            continue;
        }
        saveFile(source, writer, index, entry, counters);
    }
    // Left until no more files are written into the folders; a stopped run gets here too.
    writer.restoreDirectoryAttributes();
}

}  // namespace

// Two things end a run: the task's guard, dropped when the engine ends the task, and the cancel
// flag in `progress`, which does not exist before the file list has arrived.
bool ClipboardAutoSaveSource::stopped() const {
    return !tr::isGuardAlive(guard) || (progress && progress->cancelRequested());
}

// Gives the worker a blocking read over an asynchronous request: the range is asked for on the
// control thread, and the answer comes back through a promise. On failure or a stop it returns
// false and leaves `out` empty.
bool ClipboardAutoSaveSource::read(uint32_t index, uint64_t offset, uint32_t length, std::string& out) const {
    out.clear();
    if (stopped() || !requestRange) return false;
    // Shared with the completion, which may still run after this method has given up and returned;
    // a late answer then fills a promise nobody reads.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    requestRange(index, offset, length, [promise](bool ok, std::string data) {
        promise->set_value({ok, std::move(data)});
    });
    // A plain wait could hang, because a request dropped with the engine's lifetime never
    // completes its promise.
    while (future.wait_for(kReadPoll) != std::future_status::ready) {
        if (stopped()) return false;
    }
    auto [ok, data] = future.get();
    if (!ok || stopped()) return false;
    out = std::move(data);
    return true;
}

void sendAutoSaveComplete(const std::function<bool(const qz_pb::ClipboardRequest&)>& sender, uint32_t total,
                          uint32_t success, const std::wstring& firstFileName) {
    if (!sender) return;
    const std::string name = utils::string::wideToUtf8(firstFileName);
    qz_pb::ClipboardRequest request;
    auto* complete = request.mutable_auto_save_complete();
    complete->set_total_count(total);
    complete->set_success_count(success);
    complete->set_first_file_name(name);
    ORVO_LOG_INFO(kTag) << "Sending auto_save_complete: total=" << total << ", success=" << success
                        << ", first_file=" << name;
    sender(request);
}

// Registers a task and its source, then asks the peer for the file list; the list's callback
// starts the worker. The task is in m_remoteTasks before the request goes out, so ending it at any
// later point finds it and its source.
void FileClipboard::performAutoSaveFiles(const std::wstring& destination) {
    if (!filesUsable()) return;
    const std::filesystem::path folder = autoSaveDestination(destination);
    if (folder.empty()) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed reason=downloads_unavailable";
        return;
    }
    const uint32_t taskId = nextRemoteTaskId();
    auto task = std::make_shared<RemoteTask>();
    auto source = std::make_shared<ClipboardAutoSaveSource>();
    source->taskId = taskId;
    source->guard = task->callbackSource->makeGuard();
    task->autoSaveSource = source;
    task->notifyPeerOnCancel = true;
    // Two guards with different reach: `lifetime` must be alive before a posted step touches
    // `this`, while `guard` ends with this one task.
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    const tr::CallbackGuardPtr guard = source->guard;
    source->requestRange = [this, lifetime, taskId, guard](uint32_t index, uint64_t offset, uint32_t length,
                                                           ClipboardAutoSaveSource::RangeCompletion done) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postControlTask(tr::makeGuardedTask(lifetime, [this, taskId, guard, index, offset, length, done] {
            // requestFileContents() returns true when no request was made, and its callback then
            // never runs, so `done` is called here to release the waiting worker. The offset
            // travels as two halves: 5368709120 (5 GiB) becomes high 1 and low 1073741824.
            if (!tr::isGuardAlive(guard) || requestFileContents(taskId, index, kFlagRange, uint32_t(offset >> 32),
                                                                uint32_t(offset), length, done)) {
                done(false, {});
            }
        }));
    };
    source->sendRequest = [this, lifetime, taskId, guard](const qz_pb::ClipboardRequest& request) {
        ClientCore* core = ClientCore::instance();
        if (!core) return false;
        core->postControlTask(tr::makeGuardedTask(lifetime, [this, taskId, guard, request] {
            if (!tr::isGuardAlive(guard)) return;
            sendRequest(request);
            // The completion report also ends the task, so it must be sent first. As
            // notifyPeerOnCancel is set, a cancel request for the task follows it.
            terminateTask(taskId, true);
        }));
        // True means the report was handed to the control thread, not that it was sent.
        return true;
    };
    std::shared_ptr<NativeResources> resources;
    {
        std::lock_guard lock(m_mutex);
        m_linuxState.m_remoteTasks.emplace(taskId, task);
        resources = m_linuxState.m_nativeResources;
    }
    {
        std::lock_guard lock(resources->mutex);
        // Forgets runs whose worker has finished and tasks that ended before a worker was due.
        // Running ones must stay listed, since stop() finds the workers to cancel and wait for
        // here.
        std::erase_if(resources->autoSaveSources, [](const std::shared_ptr<ClipboardAutoSaveSource>& earlier) {
            if (earlier->doneFuture.valid()) {
                return earlier->doneFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }
            return !tr::isGuardAlive(earlier->guard);
        });
        resources->autoSaveSources.push_back(source);
    }
    requestFileDescList(taskId, [this, lifetime, taskId, source, folder](
                                    uint32_t status, std::vector<qz_pb::ClipboardFileDescriptor> descriptors) {
        // Comes first because the list request is also finished by terminateAllTasks(), after the
        // lifetime has ended.
        if (!tr::isGuardAlive(lifetime)) return;
        if (status != 0 || descriptors.empty()) {
            terminateTask(taskId, true);
            ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=read_descriptors";
            return;
        }
        recordPasteFiles(taskId, descriptors);
        startAutoSaveFiles(source, folder, std::move(descriptors));
    });
}

void FileClipboard::startAutoSaveFiles(std::shared_ptr<ClipboardAutoSaveSource> source,
                                       std::filesystem::path destination,
                                       std::vector<qz_pb::ClipboardFileDescriptor> descriptors) {
    uint64_t total = 0;
    for (const auto& entry : descriptors) {
        // Folders have no contents to fetch and would distort the progress total.
        if (!(entry.file_attributes() & kAttributeDirectory)) total += entry.file_size();
    }
    auto progress = std::make_shared<AutoSaveProgress>();
    std::string folderText;
    utils::pathToUtf8(destination, folderText);
    progress->destination = folderText;
    {
        std::lock_guard lock(progress->mutex);
        progress->currentFile.clear();
        progress->bytesDone = 0;
        progress->bytesTotal = total;
    }
    // Must be set before the worker is posted, as saveFile() dereferences it without a check.
    source->progress = progress;
    ClientCore* core = ClientCore::instance();
    if (core && core->uiDelegate()) core->uiDelegate()->showAutoSaveProgress(progress);
    // A promise gives out its future once, so a source can be started a single time. The shared
    // form lets both the sweep of earlier runs and the release in stop() wait on it.
    source->doneFuture = source->donePromise.get_future().share();
    const tr::CallbackGuardPtr lifetime = lifetimeGuard();
    auto sender = source->sendRequest;
    // Holds the source and its own copies, not `this`; the engine is reached through `sender`,
    // which hops to the control thread under its guards.
    auto worker = [source, destination, descriptors = std::move(descriptors), lifetime, sender] {
        RunCounters counters;
        try {
            runAutoSave(*source, destination, descriptors, counters);
        } catch (const std::exception& error) {
            ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed reason=worker_exception detail=" << error.what();
            // An exception must not leave the worker: the promise below would stay unset, and the
            // release in stop() waits for it.
            counters.stopped = true;
        }
        {
            std::lock_guard lock(source->progress->mutex);
            source->progress->finished = true;
        }
        if (counters.stopped) {
            ORVO_LOG_INFO(kTag) << "transfer cancelled by user";
        } else if (counters.somethingSaved) {
            ORVO_LOG_INFO(kTag) << "files saved successfully";
        } else {
            ORVO_LOG_ERROR(kTag) << "no files were saved";
        }
        // After the task ended the sender drops the report on the control thread.
        if (tr::isGuardAlive(lifetime)) {
            sendAutoSaveComplete(sender, counters.attempted, counters.saved, counters.firstFileName);
        }
        // Last on purpose: the writer was destroyed when runAutoSave() ended, so whoever waits on
        // the future finds its files closed.
        source->donePromise.set_value();
    };
    bool posted = false;
    try {
        posted = utils::ThreadPool::instance().postIfIdle(std::move(worker));
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed reason=worker_exception";
    }
    if (posted) return;
    {
        std::lock_guard lock(progress->mutex);
        progress->finished = true;
    }
    // No worker will settle the promise, so it is done here. The report with zero totals still
    // goes out, because sending it is what ends the task.
    source->donePromise.set_value();
    if (tr::isGuardAlive(lifetime)) sendAutoSaveComplete(sender, 0, 0, {});
    ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed reason=worker_unavailable";
}

}  // namespace client_core::clipboard
