// Screen-cast cursor metadata from a stream: any bytes, with and without a
// previous snapshot to carry over.
#include <cstddef>
#include <cstdint>

#include "platform/desktop_access/cursor_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::optional<platform::LinuxCursorSnapshot> last;
    platform::LinuxCursorSnapshot snapshot;
    if (platform::detail::cursorSnapshotFromMetadata(data, size, last, snapshot)) {
        if (snapshot.bgra.size() != std::size_t(snapshot.width) * snapshot.height * 4 ||
            snapshot.width > platform::detail::kMaxCursorSide || snapshot.height > platform::detail::kMaxCursorSide) {
            __builtin_trap();
        }
        last = snapshot;
    }
    return 0;
}
