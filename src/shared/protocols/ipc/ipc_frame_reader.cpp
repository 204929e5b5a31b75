#include "shared/protocols/ipc/ipc_frame_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "shared/protocols/ipc/ipc_frame.h"

namespace shared::ipc {
namespace {

constexpr std::size_t kChunkSize = 65536;
// A frame with at least this much payload still to come is received into its
// payload buffer directly; below it, reading the chunk batches small frames
// into one system call and the copy out of it is cheap.
constexpr std::size_t kDirectReceiveMin = 16384;

// Sets the size of `text`, leaving new bytes unset where the library allows:
// they are about to be received into.
void resizeForOverwrite(std::string& text, std::size_t size) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
#else
    text.resize(size);
#endif
}

}  // namespace

void IpcFrameReader::reset() {
    chunkBegin_ = chunkEnd_ = 0;
    received_ = 0;
    inFrame_ = false;
    areaIsPayload_ = false;
}

std::size_t IpcFrameReader::buffered() const {
    return (inFrame_ ? kIpcFrameHeaderSize + received_ : 0) + (chunkEnd_ - chunkBegin_);
}

std::span<char> IpcFrameReader::receiveArea() {
    if (inFrame_ && payload_.size() - received_ >= kDirectReceiveMin) {
        areaIsPayload_ = true;
        return {payload_.data() + received_, payload_.size() - received_};
    }
    areaIsPayload_ = false;
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunkSize);
    // Only part of a header (under 12 bytes) can be left over: move it to
    // the front so the whole chunk is free again.
    if (chunkBegin_ > 0) {
        std::memmove(chunk_.get(), chunk_.get() + chunkBegin_, chunkEnd_ - chunkBegin_);
        chunkEnd_ -= chunkBegin_;
        chunkBegin_ = 0;
    }
    return {chunk_.get() + chunkEnd_, kChunkSize - chunkEnd_};
}

bool IpcFrameReader::commit(std::size_t received, const PayloadSink& sink) {
    if (areaIsPayload_) {
        received_ += received;
        if (received_ == payload_.size()) finishFrame(sink);
        return true;
    }
    chunkEnd_ += received;
    // A bad header drops the whole read, frames before it included: judge
    // every header first so that nothing reaches the sink before that.
    if (!chunkHeadersValid()) {
        reset();
        return false;
    }
    parseChunk(sink);
    return true;
}

bool IpcFrameReader::chunkHeadersValid() const {
    std::size_t offset = chunkBegin_;
    if (inFrame_) offset += std::min(payload_.size() - received_, chunkEnd_ - chunkBegin_);
    while (chunkEnd_ - offset >= kIpcFrameHeaderSize) {
        const std::optional<std::size_t> payloadSize = parseIpcFrameHeader(chunk_.get() + offset);
        if (!payloadSize) return false;
        offset += kIpcFrameHeaderSize;
        offset += std::min(*payloadSize, chunkEnd_ - offset);
    }
    return true;
}

void IpcFrameReader::parseChunk(const PayloadSink& sink) {
    while (chunkBegin_ < chunkEnd_) {
        const char* next = chunk_.get() + chunkBegin_;
        const std::size_t available = chunkEnd_ - chunkBegin_;
        if (inFrame_) {
            const std::size_t take = std::min(payload_.size() - received_, available);
            std::memcpy(payload_.data() + received_, next, take);
            received_ += take;
            chunkBegin_ += take;
            if (received_ == payload_.size()) finishFrame(sink);
            continue;
        }
        if (available < kIpcFrameHeaderSize) break;
        chunkBegin_ += kIpcFrameHeaderSize;
        startFrame(next, sink);
    }
    if (chunkBegin_ == chunkEnd_) chunkBegin_ = chunkEnd_ = 0;
}

void IpcFrameReader::startFrame(const char* header, const PayloadSink& sink) {
    // Judged well formed by chunkHeadersValid() before parsing began.
    const std::size_t payloadSize = *parseIpcFrameHeader(header);
    // Shrinking keeps the capacity: once warm, no frame allocates.
    resizeForOverwrite(payload_, payloadSize);
    received_ = 0;
    inFrame_ = true;
    if (payloadSize == 0) finishFrame(sink);
}

void IpcFrameReader::finishFrame(const PayloadSink& sink) {
    inFrame_ = false;
    received_ = 0;
    sink(payload_);
}

bool IpcFrameReader::feed(std::string_view received, std::vector<std::string>& payloads) {
    const std::size_t firstNew = payloads.size();
    const PayloadSink collect = [&payloads](const std::string& payload) { payloads.push_back(payload); };
    while (!received.empty()) {
        const std::span<char> area = receiveArea();
        const std::size_t take = std::min(area.size(), received.size());
        std::memcpy(area.data(), received.data(), take);
        received.remove_prefix(take);
        if (!commit(take, collect)) {
            payloads.resize(firstNew);
            return false;
        }
    }
    return true;
}

}  // namespace shared::ipc
