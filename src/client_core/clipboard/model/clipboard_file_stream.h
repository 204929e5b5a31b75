#pragma once

// A read-only FUSE file system that shows the peer's copied files: one
// directory per clipboard task, named by the task id, holding the task's
// descriptor list as a tree. Reads are forwarded to the task's read
// function and answered whenever its completion is called, so a slow file
// blocks nothing else. Mounted when the first task is added.
//
// Threading: addTask, removeTask, isMounted and destruction run on the
// "clipboard-files" runner; abortReads and taskUriList on any thread. The
// file system runs on a thread of its own; read completions may come from
// any thread, at most once each.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

class CliprdrStream {
public:
    using ReadCompletion = std::function<void(bool ok, std::string data)>;
    // (descriptor index, offset, length, completion)
    using ReadFunction = std::function<void(uint32_t, uint64_t, uint32_t, ReadCompletion)>;

    static constexpr size_t kMaxDescriptors = 100000;
    // One read asks the peer for at most this much; a larger read is short.
    // On a controlled machine the answer comes through the server, relayed
    // whole as Base64 in one IPC message, which an answer of 512000 bytes
    // (what the peer would serve) no longer fits.
    static constexpr uint32_t kMaxReadBytes = 0x40000;

    explicit CliprdrStream(std::function<void()> onSessionEnded);
    ~CliprdrStream();
    CliprdrStream(const CliprdrStream&) = delete;
    CliprdrStream& operator=(const CliprdrStream&) = delete;

    bool addTask(uint32_t taskId, const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors, ReadFunction read);
    void removeTask(uint32_t taskId);
    // Hides the task (0: every task) and fails its pending reads.
    void abortReads(uint32_t taskId);
    std::string taskUriList(uint32_t taskId) const;
    std::string mountPath() const;
    // False once the file system can no longer serve new tasks: its FUSE
    // session ended, or this process no longer sees it mounted at its
    // directory. An unmount here ends the session only when no other mount
    // namespace holds a copy of the mount, and only once the FUSE thread
    // has run, so the session end alone is no proof that the mount lives.
    bool isMounted() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::function<void()> onSessionEnded_;
};

}  // namespace client_core::clipboard
