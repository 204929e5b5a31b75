#pragma once

// One auto-save run of files the peer dropped here: what its worker thread
// needs to fetch a range of an entry from the peer and to send its report,
// and its progress. The worker blocks in read() while the request travels
// through the client control thread.
//
// Threading: read() runs on the run's worker thread; the two functions are
// set once before the worker starts and only post to the control thread.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "client_core/clipboard/model/auto_save_progress.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {

struct ClipboardAutoSaveSource {
    using RangeCompletion = std::function<void(bool ok, std::string data)>;
    static constexpr uint32_t kChunkBytes = 0x40000;

    // Fetches `length` bytes of entry `index` at `offset`; false when the
    // run was cancelled or its task ended (noticed within 100 ms).
    bool read(uint32_t index, uint64_t offset, uint32_t length, std::string& out) const;
    bool stopped() const;

    uint32_t taskId = 0;
    utils::thread_runtime::CallbackGuardPtr guard;  // alive while the task lives
    std::shared_ptr<AutoSaveProgress> progress;
    std::function<void(uint32_t, uint64_t, uint32_t, RangeCompletion)> requestRange;
    std::function<bool(const qz_pb::ClipboardRequest&)> sendRequest;
    std::promise<void> donePromise;
    std::shared_future<void> doneFuture;
};

// Sends the run's report: how many files were tried and saved, and the
// first file's name.
void sendAutoSaveComplete(const std::function<bool(const qz_pb::ClipboardRequest&)>& sender, uint32_t total,
                          uint32_t success, const std::wstring& firstFileName);

}  // namespace client_core::clipboard
