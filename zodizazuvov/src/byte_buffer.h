#pragma once
// A growable byte buffer for the receive paths, which read into it for every
// frame. Unlike std::string it does not zero the room reserved for the next
// read, and consuming from the front only moves an offset: the partial frame
// left at the end is moved to the front only when the tail runs out of room.
// Not thread-safe; one owner.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zodizazuvov {

class ByteBuffer {
public:
    std::size_t size() const { return end_ - begin_; }
    std::string_view view(std::size_t from = 0) const { return {data_.get() + begin_ + from, size() - from}; }

    // Room for at least `bytes` more at the end; write there, then `commit`.
    char* prepare(std::size_t bytes) {
        if (capacity_ - end_ < bytes) {
            const std::size_t used = size();
            if (capacity_ - used >= bytes && begin_ > 0) {
                std::memmove(data_.get(), data_.get() + begin_, used);
            } else {
                // Several reads' worth, so that moving the partial frame is rare.
                std::size_t wanted = capacity_ > 4 * bytes ? capacity_ : 4 * bytes;
                while (wanted - used < bytes) wanted *= 2;
                auto grown = std::make_unique_for_overwrite<char[]>(wanted);
                if (used) std::memcpy(grown.get(), data_.get() + begin_, used);
                data_ = std::move(grown);
                capacity_ = wanted;
            }
            begin_ = 0;
            end_ = used;
        }
        return data_.get() + end_;
    }
    void commit(std::size_t bytes) { end_ += bytes; }
    // Drops the first `bytes`.
    void consume(std::size_t bytes) {
        begin_ += bytes < size() ? bytes : size();
        if (begin_ == end_) begin_ = end_ = 0;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zodizazuvov
