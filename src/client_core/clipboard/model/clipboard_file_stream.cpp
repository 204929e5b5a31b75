// Serves clipboard tasks as a read-only FUSE file system with one numbered directory per task, and
// forwards file reads to the callback supplied with the task. The first accepted task creates a
// State and mounts it; later tasks join the same mount. A background thread polls the FUSE session
// and dispatches requests to handlers that look up inodes in tables guarded by State::mutex. Reads
// are answered later, from whichever thread runs the callback, and pendingReads records which
// requests still await a reply. Removing a task first hides it and fails its reads, then drops its
// nodes, while shutdown does this for all tasks before it ends the thread and unmounts.
#define FUSE_USE_VERSION 34
#include "client_core/clipboard/model/clipboard_file_stream.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <utf8.h>

#include "client_core/clipboard/model/clipboard_file_tree.h"
#include "client_core/clipboard/model/clipboard_mount.h"
#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
// In seconds. The kernel may answer from cached names and attributes for this long without asking
// again, which is why removeTask invalidates the directory name explicitly.
constexpr double kAttributeTimeout = 1.0;

// Owns the half-open inode range [firstInode, endInode), with the task's directory at firstInode.
// Once active is false the nodes still exist but are hidden from every handler that goes through
// visibleEntry.
struct TaskEntry {
    uint64_t firstInode = 0;
    uint64_t endInode = 0;
    CliprdrStream::ReadFunction read;
    bool active = true;
};

// ASCII only: std::isalnum follows the process locale, in which a byte of
// a UTF-8 name may be a letter.
bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Escapes byte by byte, so a space (0x20) becomes %20 and the two UTF-8 bytes C3 A9 become %C3%A9.
// Slashes stay as they are because the input is a whole path. The loop variable must be unsigned:
// a negative char would give a negative index into kHex.
std::string percentEncode(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (isAsciiAlnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Shared by the stream, the FUSE thread and, through weak pointers, outstanding read callbacks. It
// must be held by a shared_ptr, since mount() and read() call shared_from_this() and
// weak_from_this().
struct CliprdrStream::State : std::enable_shared_from_this<State> {
    fuse_session* fuseSession = nullptr;
    std::string mountPath;
    std::map<uint64_t, InodeEntry> nodes;
    std::map<uint32_t, TaskEntry> tasks;
    // Inode 1 is the FUSE root, so tasks start at 2. The counter only grows: an inode of a removed
    // task is not handed out again, and a stale number in the kernel cannot reach another task's
    // file.
    uint64_t nextInode = 2;
    mutable std::mutex mutex;
    std::map<fuse_req_t, uint32_t> pendingReads;
    std::thread fuseThread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> sessionEnded{false};  // the loop ended without a shutdown
    // An eventfd that shutdown writes to so that the poll in loop() returns.
    int wakeFd = -1;
    // Keeps the flock on the owner file; closing it releases the lock.
    int ownerFd = -1;
    std::string ownerPath;
    std::string fsname;
    std::function<void()> onSessionEnded;

    State() {
        nodes[kRootInode] = InodeEntry{kRootInode, kRootInode, 0, 0, makeAttr(kRootInode, S_IFDIR | 0500, 2, 0, 0)};
    }
    ~State() { shutdown(); }

    // The caller must hold the mutex here and in visibleEntry, and may use the returned pointer
    // only while still holding it, because removeTask erases nodes.
    bool visible(const InodeEntry& entry) const {
        if (entry.inode == kRootInode) return true;
        const auto task = tasks.find(entry.taskId);
        return task != tasks.end() && task->second.active;
    }
    const InodeEntry* visibleEntry(uint64_t inode) const {
        const auto found = nodes.find(inode);
        return found != nodes.end() && visible(found->second) ? &found->second : nullptr;
    }

    bool addTask(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& list, ReadFunction read);
    void abortReads(uint32_t taskId);
    void removeTask(uint32_t taskId);
    bool mount();
    void loop();
    void shutdown();
    void read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset);
};

namespace {

CliprdrStream::State* stateOf(fuse_req_t request) {
    return static_cast<CliprdrStream::State*>(fuse_req_userdata(request));
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    auto* state = stateOf(request);
    std::lock_guard lock(state->mutex);
    const InodeEntry* parentEntry = state->visibleEntry(parent);
    if (parentEntry) {
        const auto child = parentEntry->children.find(name);
        const InodeEntry* entry = child == parentEntry->children.end() ? nullptr : state->visibleEntry(child->second);
        if (entry) {
            fuse_entry_param reply{};
            reply.ino = entry->inode;
            reply.attr = entry->attr;
            reply.attr_timeout = kAttributeTimeout;
            reply.entry_timeout = kAttributeTimeout;
            fuse_reply_entry(request, &reply);
            return;
        }
    }
    ORVO_LOG_WARN(kTag) << "clipboard_file_fuse_lookup result=enoent parent_inode=" << parent
                        << " parent_task_id=" << (parentEntry ? parentEntry->taskId : 0) << " name=" << name;
    fuse_reply_err(request, ENOENT);
}

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    auto* state = stateOf(request);
    std::lock_guard lock(state->mutex);
    if (const InodeEntry* entry = state->visibleEntry(inode)) {
        fuse_reply_attr(request, &entry->attr, kAttributeTimeout);
        return;
    }
    ORVO_LOG_WARN(kTag) << "clipboard_file_fuse_getattr result=enoent inode=" << inode;
    fuse_reply_err(request, ENOENT);
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    auto* state = stateOf(request);
    std::lock_guard lock(state->mutex);
    const InodeEntry* entry = state->visibleEntry(inode);
    if (!entry) {
        fuse_reply_err(request, ENOENT);
    } else if (!S_ISREG(entry->attr.st_mode)) {
        fuse_reply_err(request, EISDIR);
    } else if (info->flags & (O_WRONLY | O_RDWR | O_TRUNC | O_APPEND)) {
        // The access flags are tested as bits, which works because O_RDONLY is 0.
        fuse_reply_err(request, EROFS);
    } else {
        // Bypasses the page cache. Without it the kernel would fill the rest of a short reply with
        // zeroes, and both the size cap in read() and the task's callback may yield fewer bytes
        // than requested.
        info->direct_io = 1;
        fuse_reply_open(request, info);
    }
}

// Each entry carries the offset at which the next call resumes: 1 after ".", 2 after "..", and
// inode + 2 after a child. Offsets tied to inodes rather than positions stay valid when tasks come
// or go between two calls. An empty reply tells the kernel that the directory has ended.
void onReaddir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    auto* state = stateOf(request);
    std::lock_guard lock(state->mutex);
    const InodeEntry* entry = state->visibleEntry(inode);
    if (!entry || !S_ISDIR(entry->attr.st_mode) || offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    std::string buffer(size, '\0');
    size_t used = 0;
    auto add = [&](const char* name, const struct stat& attr, off_t next) {
        // With a null buffer the call only computes the padded size of the entry, so nothing is
        // written unless it fits.
        const size_t need = fuse_add_direntry(request, nullptr, 0, name, nullptr, 0);
        if (used + need > size) return false;
        fuse_add_direntry(request, buffer.data() + used, size - used, name, &attr, next);
        used += need;
        return true;
    };
    bool room = true;
    if (offset == 0) room = add(".", entry->attr, 1);
    if (room && offset <= 1) {
        const InodeEntry* parent = state->visibleEntry(entry->parent);
        room = add("..", parent ? parent->attr : entry->attr, 2);
    }
    for (auto it = entry->childNames.begin(); room && it != entry->childNames.end(); ++it) {
        // After child 5 the kernel resumes at offset 7, so inodes up to 5 are skipped. This relies
        // on childNames being walked in ascending inode order.
        if (offset >= 3 && it->first <= uint64_t(offset - 2)) continue;
        const InodeEntry* child = state->visibleEntry(it->first);
        if (!child || off_t(it->first + 2) <= offset) continue;
        room = add(it->second.c_str(), child->attr, off_t(it->first + 2));
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void onRead(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    stateOf(request)->read(request, inode, size, offset);
}

// No forget handler is set: nodes live as long as their task and not by the kernel's lookup count.
const fuse_lowlevel_ops kOperations = [] {
    fuse_lowlevel_ops ops{};
    ops.lookup = onLookup;
    ops.getattr = onGetattr;
    ops.open = onOpen;
    ops.read = onRead;
    ops.readdir = onReaddir;
    return ops;
}();

}  // namespace

bool CliprdrStream::State::addTask(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& list,
                                   ReadFunction readFunction) {
    // Task 0 is refused because abortReads takes 0 to mean all tasks.
    if (taskId == 0 || !readFunction || list.empty() || list.size() > kMaxDescriptors) return false;
    uint64_t first = 0;
    {
        std::lock_guard lock(mutex);
        if (stopping || tasks.count(taskId) || nextInode > UINT64_MAX - list.size() - 1) return false;
        first = nextInode;
        // Reserves one inode for the directory plus one per descriptor: three descriptors starting
        // at 2 take 2 to 5, and the next task starts at 6. If the task is refused later, the range
        // simply stays unused.
        nextInode = first + list.size() + 1;
    }
    // Built without the lock so that file system requests are not held up meanwhile.
    auto staging = buildTaskTree(taskId, first, list);
    if (!staging) return false;
    std::lock_guard lock(mutex);
    // Checked again because a shutdown or another call with the same id may have come in while the
    // lock was released.
    if (stopping || tasks.count(taskId)) return false;
    const std::string directoryName = std::to_string(taskId);
    nodes[kRootInode].children[directoryName] = first;
    nodes[kRootInode].childNames[first] = directoryName;
    tasks[taskId] = TaskEntry{first, first + list.size() + 1, std::move(readFunction), true};
    for (auto& [inode, entry] : *staging) nodes[inode] = std::move(entry);
    return true;
}

// Answers errors and end of file at once and otherwise hands the range to the task's callback. The
// callback may reply from another thread, or before readFunction returns.
void CliprdrStream::State::read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset) {
    ReadFunction readFunction;
    uint32_t taskId = 0, index = 0, length = 0;
    {
        std::lock_guard lock(mutex);
        const InodeEntry* entry = visibleEntry(inode);
        if (!entry || stopping) {
            fuse_reply_err(request, EIO);
            return;
        }
        if (offset < 0 || !S_ISREG(entry->attr.st_mode)) {
            fuse_reply_err(request, EINVAL);
            return;
        }
        // Past this check at least one byte remains: in a 100-byte file, a read at offset 60 is
        // cut to at most 40 bytes.
        if (offset >= entry->attr.st_size) {
            fuse_reply_buf(request, nullptr, 0);
            return;
        }
        // Larger reads get a short read; the kernel asks again for the rest.
        length = uint32_t(std::min<uint64_t>({size, kMaxReadBytes, uint64_t(entry->attr.st_size - offset)}));
        taskId = entry->taskId;
        index = entry->index;
        // Must be registered before the callback is invoked, since an answer with no pending entry
        // is dropped.
        pendingReads.emplace(request, taskId);
        // The copy stays callable even if the task is removed once the lock is released. The
        // lookup cannot throw, because visibleEntry has just found the task under this same lock.
        readFunction = tasks.at(taskId).read;
    }
    // A weak pointer lets an answer that arrives after the state is gone be ignored, and keeps
    // slow callbacks from prolonging its life.
    std::weak_ptr<State> weak = weak_from_this();
    // Called with the mutex released: the completion locks it too, so an immediate answer would
    // otherwise deadlock.
    readFunction(index, uint64_t(offset), length, [weak, request, taskId, length](bool ok, std::string data) {
        const auto state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        const auto pending = state->pendingReads.find(request);
        // No entry means abortReads has already replied to this request.
        if (pending == state->pendingReads.end() || pending->second != taskId) return;
        state->pendingReads.erase(pending);
        // Reads are only forwarded below the end of the file, so an empty
        // answer is a lost range, not the end: reporting it as EOF would
        // hand the reader a silently truncated file.
        if (ok && !data.empty() && data.size() <= length) {
            fuse_reply_buf(request, data.data(), data.size());
        } else {
            fuse_reply_err(request, EIO);
        }
    });
}

// Hiding the tasks and failing their pending reads happen under one lock, so no new read can
// register in between. The task and its nodes remain until removeTask.
void CliprdrStream::State::abortReads(uint32_t taskId) {
    std::lock_guard lock(mutex);
    for (auto& [id, task] : tasks) {
        if (taskId == 0 || id == taskId) task.active = false;
    }
    for (auto it = pendingReads.begin(); it != pendingReads.end();) {
        if (taskId == 0 || it->second == taskId) {
            fuse_reply_err(it->first, EIO);
            it = pendingReads.erase(it);
        } else {
            ++it;
        }
    }
}

void CliprdrStream::State::removeTask(uint32_t taskId) {
    abortReads(taskId);
    {
        std::lock_guard lock(mutex);
        if (!tasks.count(taskId)) return;
    }
    const std::string name = std::to_string(taskId);
    // Sent without the mutex, since the kernel may have to wait for a lookup in the same directory
    // whose handler needs that mutex. The task is already hidden, so a lookup that follows gets
    // ENOENT.
    if (fuseSession && !stopping) fuse_lowlevel_notify_inval_entry(fuseSession, kRootInode, name.c_str(), name.size());
    std::lock_guard lock(mutex);
    // Looked up afresh because the lock was released during the notification.
    const auto task = tasks.find(taskId);
    if (task == tasks.end()) return;
    nodes.erase(nodes.lower_bound(task->second.firstInode), nodes.lower_bound(task->second.endInode));
    nodes[kRootInode].childNames.erase(task->second.firstInode);
    nodes[kRootInode].children.erase(name);
    tasks.erase(task);
    ORVO_LOG_INFO(kTag) << "clipboard_file_fuse_task result=removed task_id=" << taskId;
}

// Each step stores its result in a member and a failure returns without undoing anything; the
// caller must then run shutdown(), which releases whatever was set up.
bool CliprdrStream::State::mount() {
    const std::string base = mountBaseDirectory();
    const std::string startTime = processStartTime(::getpid());
    const std::string bootId = readBootId();
    if (base.empty() || startTime.empty() || bootId.empty()) return false;
    std::string pattern = base + "/orvo-clipboard-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    mountPath = pattern;
    ownerPath = mountPath + ".owner";
    // O_EXCL and O_NOFOLLOW make the open fail if anything already exists at this path, so the
    // file is known to be new.
    ownerFd = ::open(ownerPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (ownerFd < 0) {
        // Cleared so that shutdown does not pass on a file this call did not create.
        ownerPath.clear();
        return false;
    }
    // Held until shutdown closes the descriptor after cleanup; the kernel drops it if the process
    // dies.
    if (::flock(ownerFd, LOCK_EX | LOCK_NB) != 0) return false;
    fsname = mountFsname(::getpid(), startTime, mountPath);
    const std::string line = std::to_string(::getpid()) + " " + startTime + " " + bootId + " " + fsname + "\n";
    if (::write(ownerFd, line.data(), line.size()) != ssize_t(line.size()) || ::fsync(ownerFd) != 0) return false;
    const std::string options = "-oro,default_permissions,nodev,nosuid,subtype=orvo-clipboard,fsname=" + fsname;
    char* argv[] = {const_cast<char*>("orvo-clipboard"), const_cast<char*>(options.c_str())};
    fuse_args args = FUSE_ARGS_INIT(2, argv);
    fuseSession = fuse_session_new(&args, &kOperations, sizeof(kOperations), this);
    fuse_opt_free_args(&args);
    if (!fuseSession || fuse_session_mount(fuseSession, mountPath.c_str()) != 0) return false;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return false;
    try {
        // The thread owns a reference, so the state outlives the loop even if the stream is
        // destroyed meanwhile.
        fuseThread = std::thread([self = shared_from_this()] { self->loop(); });
    } catch (const std::system_error& error) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_mount result=failed stage=thread code=" << error.code().value();
        return false;
    }
    return true;
}

void CliprdrStream::State::loop() {
    fuse_buf buffer{};
    while (!stopping) {
        pollfd fds[2] = {{fuse_session_fd(fuseSession), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The wake descriptor signals a shutdown, while an error or hangup on the session
        // descriptor means that the mount has gone, for instance through an external unmount.
        if (stopping || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
        const int received = fuse_session_receive_buf(fuseSession, &buffer);
        if (received == -EINTR) continue;
        // Zero means the session has exited, and a negative value is an error code.
        if (received <= 0) break;
        fuse_session_process_buf(fuseSession, &buffer);
    }
    // libfuse allocates this memory on the first receive and reuses it for later ones, but leaves
    // freeing it to the caller.
    std::free(buffer.mem);
    if (stopping) return;
    sessionEnded = true;
    // Runs on the FUSE thread and may lead to shutdown() on this same thread, which destroys the
    // session, so nothing after it may use the session.
    if (onSessionEnded) onSessionEnded();
}

// Can run more than once, from the stream and again from ~State, so each resource is reset after
// release. The order matters: pending requests are answered while their session exists, and the
// thread has left its loop before the session and wakeFd go.
void CliprdrStream::State::shutdown() {
    stopping = true;
    abortReads(0);
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
    if (fuseThread.joinable()) {
        if (fuseThread.get_id() == std::this_thread::get_id()) {
            // Reached when the session-ended callback tears the stream down; a thread cannot join
            // itself.
            fuseThread.detach();
        } else {
            fuseThread.join();
        }
    }
    if (fuseSession) {
        fuse_session_unmount(fuseSession);
        fuse_session_destroy(fuseSession);
        fuseSession = nullptr;
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
        wakeFd = -1;
    }
    // The path is kept if cleanup fails, so a later shutdown() tries again.
    if (!mountPath.empty() && cleanupMountPoint(mountPath, fsname, ownerPath)) mountPath.clear();
    if (ownerFd >= 0) {
        ::close(ownerFd);
        ownerFd = -1;
    }
}

CliprdrStream::CliprdrStream(std::function<void()> onSessionEnded) : onSessionEnded_(std::move(onSessionEnded)) {}

CliprdrStream::~CliprdrStream() {
    if (state_) state_->shutdown();
    state_.reset();
}

bool CliprdrStream::addTask(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors,
                            ReadFunction read) {
    if (state_) return state_->addTask(taskId, descriptors, std::move(read));
    auto state = std::make_shared<State>();
    // The task is added before mounting, so a refused list costs no mount and the directory is
    // there as soon as the file system appears. On failure state_ stays null and the next call
    // starts afresh.
    if (!state->addTask(taskId, descriptors, std::move(read))) return false;
    // Must be set before mount(), which starts the thread that reads it.
    state->onSessionEnded = onSessionEnded_;
    if (!state->mount()) {
        state->shutdown();
        return false;
    }
    state_ = std::move(state);
    return true;
}

void CliprdrStream::removeTask(uint32_t taskId) {
    if (state_) state_->removeTask(taskId);
}

void CliprdrStream::abortReads(uint32_t taskId) {
    if (state_) state_->abortReads(taskId);
}

std::string CliprdrStream::mountPath() const { return state_ ? state_->mountPath : std::string(); }

bool CliprdrStream::isMounted() const {
    if (!state_ || state_->sessionEnded || state_->mountPath.empty()) return false;
    // An answer that cannot be trusted (-1) keeps the mount: dropping it
    // would end every task on it.
    return findMount(state_->mountPath, state_->fsname) != 0;
}

// Lists only the top-level entries of the task, one URI per line ending in CRLF; nested files are
// reached through their directories. An unknown or aborted task gives an empty string.
std::string CliprdrStream::taskUriList(uint32_t taskId) const {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    const auto task = state_->tasks.find(taskId);
    if (task == state_->tasks.end() || !task->second.active) return {};
    std::string list;
    for (const auto& [name, inode] : state_->nodes.at(task->second.firstInode).children) {
        list += "file://" + percentEncode(state_->mountPath + "/" + std::to_string(taskId) + "/" + name) + "\r\n";
    }
    return list;
}

}  // namespace client_core::clipboard
