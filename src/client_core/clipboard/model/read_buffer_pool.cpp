#include "client_core/clipboard/model/read_buffer_pool.h"

#include <utility>

namespace client_core::clipboard {

std::string ReadBufferPool::take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void ReadBufferPool::give(std::string buffer) {
    if (buffer.capacity() <= std::string().capacity()) return;  // nothing allocated to keep
    buffer.clear();
    std::lock_guard lock(mutex_);
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(buffer));
}

}  // namespace client_core::clipboard
