#pragma once

// Progress of one auto save of files dropped from the peer: written by the
// save worker, read and cancelled by the progress window. Every field is
// read and written under the record's mutex.

#include <cstdint>
#include <mutex>
#include <string>

namespace client_core::clipboard {

struct AutoSaveProgress {
    struct Snapshot {
        std::string destination;
        std::string currentFile;
        uint64_t bytesDone = 0;
        uint64_t bytesTotal = 0;
        bool finished = false;
    };

    mutable std::mutex mutex;
    std::string destination;  // UTF-8 folder the files are saved into
    std::string currentFile;  // UTF-8 name being written; empty at start
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;  // sizes of every item that is not a folder
    bool finished = false;
    bool cancelled = false;  // the worker stops before its next chunk

    Snapshot snapshot() const {
        std::lock_guard lock(mutex);
        return {destination, currentFile, bytesDone, bytesTotal, finished};
    }
    void requestCancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    bool cancelRequested() const {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

}  // namespace client_core::clipboard
