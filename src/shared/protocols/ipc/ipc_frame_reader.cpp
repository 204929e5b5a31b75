#include "shared/protocols/ipc/ipc_frame_reader.h"

#include <algorithm>

#include "shared/protocols/ipc/ipc_frame.h"

namespace shared::ipc {
namespace {

std::uint32_t getLe32(const char* in) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

void IpcFrameReader::reset() {
    header_.clear();
    payload_ = std::string();
    expected_ = 0;
    inFrame_ = false;
}

std::size_t IpcFrameReader::buffered() const {
    return inFrame_ ? kIpcFrameHeaderSize + payload_.size() : header_.size();
}

bool IpcFrameReader::feed(std::string_view received, std::vector<std::string>& payloads) {
    const std::size_t firstNew = payloads.size();
    while (!received.empty()) {
        if (inFrame_) {
            const std::size_t take = std::min(expected_ - payload_.size(), received.size());
            payload_.append(received.data(), take);
            received.remove_prefix(take);
            if (payload_.size() < expected_) return true;
            payloads.push_back(std::move(payload_));
            payload_ = std::string();
            inFrame_ = false;
            continue;
        }
        const std::size_t take = std::min(kIpcFrameHeaderSize - header_.size(), received.size());
        header_.append(received.data(), take);
        received.remove_prefix(take);
        if (header_.size() < kIpcFrameHeaderSize) return true;

        const std::uint32_t magic = getLe32(header_.data());
        const std::uint32_t total = getLe32(header_.data() + 4);
        const std::uint32_t reserved = getLe32(header_.data() + 8);
        header_.clear();
        if (magic != kIpcFrameMagic || total < kIpcFrameHeaderSize || total > kIpcMaxFrameSize || reserved != 0) {
            reset();
            payloads.resize(firstNew);
            return false;
        }
        expected_ = total - kIpcFrameHeaderSize;
        if (expected_ == 0) {
            payloads.emplace_back();
            continue;
        }
        inFrame_ = true;
        payload_.reserve(expected_);
    }
    return true;
}

}  // namespace shared::ipc
