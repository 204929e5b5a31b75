#pragma once

// The mouse cursor of one screen-cast stream: a PipeWire consumer of its own
// ("zrb-wayland-cursor") on the stream's node, in the node's own negotiated
// format, that reads only the cursor metadata of each buffer (never the
// frame) and reports each changed cursor as a snapshot.
//
// Threading: start and stop on any one thread at a time; the callback runs
// on the reader's own PipeWire thread, with that loop's lock held, and never
// after stop returns.

#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/desktop_access/linux_desktop_access.h"

namespace platform {

class LinuxCursorPipewireReader {
public:
    LinuxCursorPipewireReader();
    ~LinuxCursorPipewireReader();
    LinuxCursorPipewireReader(const LinuxCursorPipewireReader&) = delete;
    LinuxCursorPipewireReader& operator=(const LinuxCursorPipewireReader&) = delete;

    // Connects over `fd` (a socket to the user's PipeWire daemon, which the
    // reader takes over) and waits for PipeWire's first answer. False with
    // `error` set: EINVAL (fd < 0, node 0, no callback; the descriptor is
    // left alone), ENODEV (no such node), ETIMEDOUT, EACCES, ECONNRESET,
    // EOPNOTSUPP (the node cannot be read) or EAGAIN.
    bool start(int fd, std::uint32_t nodeId, LinuxCursorCallback callback, std::error_code& error);
    // Nothing is called once this returns; harmless when not started.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform
