#pragma once

// A readiness set for a select-style loop over sockets: add descriptors,
// wait, then ask which are ready. Built on poll, so descriptors of any value
// work (select's fd_set stops at 1024, which a busy port-mapping process
// reaches). Not thread-safe; move-only; the buffers are reused across waits.

#include <memory>

namespace platform {

class SocketSelector {
public:
    SocketSelector();
    ~SocketSelector();
    SocketSelector(SocketSelector&&) noexcept;
    SocketSelector& operator=(SocketSelector&&) noexcept;
    SocketSelector(const SocketSelector&) = delete;
    SocketSelector& operator=(const SocketSelector&) = delete;

    void clear();
    void addRead(int descriptor);   // negative descriptors are ignored
    void addWrite(int descriptor);

    // Waits up to `timeoutMs` (negative: no limit); returns the number of
    // readiness results, 0 on time-out, -1 with errno on error (EBADF when a
    // descriptor is not open). EINTR continues with the time left.
    int wait(int timeoutMs);

    // Results of the last wait. A hung-up or failed socket counts as
    // readable and writable, as select reports it; hasError is set for
    // errors and urgent data.
    bool isReadable(int descriptor) const;
    bool isWritable(int descriptor) const;
    bool hasError(int descriptor) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
