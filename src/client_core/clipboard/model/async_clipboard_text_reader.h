#pragma once

// Reads the text on the X11 CLIPBOARD once, in the background, with a
// private X connection per read and at most 1.5 s per read, and hands it to
// the caller on the client core's main thread. At most one read is queued
// or running; a second request meanwhile is refused (coalesced).
//
// Threading: readTextAsync and the destructor run on the caller's thread;
// reads run on the runner "smart clipboard reader"; completions run on the
// client core's main thread and never after the reader is destroyed.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace client_core::clipboard {

class AsyncClipboardTextReader {
public:
    using Completion = std::function<void(std::optional<std::string>)>;

    // A chunked (INCR) transfer of more non-empty chunks ends the read.
    static constexpr size_t kMaxIncrChunks = 4096;

    explicit AsyncClipboardTextReader(size_t maxIncrChunks = kMaxIncrChunks);
    ~AsyncClipboardTextReader();
    AsyncClipboardTextReader(const AsyncClipboardTextReader&) = delete;
    AsyncClipboardTextReader& operator=(const AsyncClipboardTextReader&) = delete;

    // True when accepted: the completion is then called exactly once (text
    // or no value) unless the reader or the client core goes away first.
    bool readTextAsync(Completion completion);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace client_core::clipboard
