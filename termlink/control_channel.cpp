#include "control_channel.h"

namespace termlink {

std::optional<ControlMessage> ControlParser::next() {
    std::size_t skipped = 0;
    while (skipped < buffer_.size()) {
        const auto first = static_cast<unsigned char>(buffer_[skipped]);
        if (first == 0x02) {
            buffer_.erase(0, skipped + 1);
            return ControlMessage{ControlMessage::Kind::Close, 0, 0};
        }
        if (first == 0x01) {
            if (buffer_.size() - skipped < 5) {
                break;
            }
            const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + skipped);
            ControlMessage resize{ControlMessage::Kind::Resize, static_cast<std::uint16_t>(b[1] | (b[2] << 8)),
                                  static_cast<std::uint16_t>(b[3] | (b[4] << 8))};
            buffer_.erase(0, skipped + 5);
            return resize;
        }
        ++skipped;
    }
    buffer_.erase(0, skipped);
    return std::nullopt;
}

}  // namespace termlink
