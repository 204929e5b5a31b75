#pragma once

// The record through which the clipboard engines reach the window, the
// converter, the senders and the runners of their Clipboard. The Clipboard
// creates it once; the engines keep a pointer and never own it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "utils/thread_runtime/task_runner.h"

namespace client_core::clipboard {

class ClipboardWindow;
class ClipboardConverter;

struct ClipboardContext {
    ClipboardWindow* window = nullptr;
    ClipboardConverter* converter = nullptr;
    const int32_t* peerPlatform = nullptr;
    const std::atomic<bool>* running = nullptr;
    std::mutex* senderMutex = nullptr;
    // The request id issued is stored through the pointer when not null.
    std::function<bool(const qz_pb::ClipboardRequest&, uint64_t*)> sendRequest;
    // Lends the response to the send: its contents are handed to the outgoing
    // message and back afterwards, so large payloads are not copied and the
    // caller may reuse their buffers.
    std::function<bool(int32_t, qz_pb::ClipboardResponse&)> sendResponse;
    std::function<void(std::string&)> emitText;
    // "clipboard-business" and "clipboard-files"; null while stopped.
    std::atomic<utils::thread_runtime::IThreadRunner*> businessRunner{nullptr};
    std::atomic<utils::thread_runtime::IThreadRunner*> filesRunner{nullptr};

    bool enabled() const { return running && running->load(); }
};

}  // namespace client_core::clipboard
