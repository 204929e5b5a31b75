#pragma once

// The cursor metadata that a screen-cast stream attaches to its buffers
// (PipeWire's cursor and bitmap metadata) turned into a cursor snapshot.
// Every offset and size in the metadata is checked against its length;
// nothing outside it is read.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/desktop_access/linux_desktop_access.h"

namespace platform::detail {

inline constexpr std::uint32_t kMaxCursorSide = 256;

// False (no snapshot for this buffer) for metadata that is too short, has
// cursor id 0 or a bitmap that breaks a bound. Without a new bitmap the
// image and visibility of `last` carry over (false when there is none).
bool cursorSnapshotFromMetadata(const std::uint8_t* metadata, std::size_t size,
                                const std::optional<LinuxCursorSnapshot>& last, LinuxCursorSnapshot& snapshot);

}  // namespace platform::detail
