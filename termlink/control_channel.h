#pragma once

// The control channel from orvo_server to the bridge: a byte stream of
// resize messages (0x01, columns and rows as little-endian u16) and close
// messages (0x02); any other byte is skipped. Messages may arrive split
// across reads. Single owner; no locking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace termlink {

struct ControlMessage {
    enum class Kind { Resize, Close } kind = Kind::Close;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

class ControlParser {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete message, skipping unknown bytes; none while the
    // front of the buffer is an incomplete resize (or nothing is left).
    std::optional<ControlMessage> next();

private:
    std::string buffer_;
};

}  // namespace termlink
