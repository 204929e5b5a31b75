#pragma once
// A growable byte buffer that, unlike std::string, does not zero the room it
// reserves for the next read: the receive paths read into it for every frame.
// Not thread-safe; one owner.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zodizazuvov {

class ByteBuffer {
public:
    std::size_t size() const { return size_; }
    std::string_view view(std::size_t from = 0) const { return {data_.get() + from, size_ - from}; }

    // Room for at least `bytes` more at the end; write there, then `commit`.
    char* prepare(std::size_t bytes) {
        if (capacity_ - size_ < bytes) {
            std::size_t wanted = capacity_ ? capacity_ : 4096;
            while (wanted - size_ < bytes) wanted *= 2;
            auto grown = std::make_unique_for_overwrite<char[]>(wanted);
            if (size_) std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = wanted;
        }
        return data_.get() + size_;
    }
    void commit(std::size_t bytes) { size_ += bytes; }
    // Drops the first `bytes`; what follows moves to the front.
    void consume(std::size_t bytes) {
        if (bytes >= size_) {
            size_ = 0;
            return;
        }
        std::memmove(data_.get(), data_.get() + bytes, size_ - bytes);
        size_ -= bytes;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zodizazuvov
