/*
 * Writes frames to a stream socket and reads raw bytes back from it. A send goes directly from the
 * caller's buffers while the queue is empty; whatever the kernel refuses is queued, and a later
 * flush carries it on. Senders and the flushing thread share the queue under one mutex, while the
 * read path takes no lock. Closing marks the link under that mutex, so sends fail from then on.
 */
#include "relay_link.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zodizazuvov {

RelayLink::~RelayLink() { close(); }

// A caller that may not wait queues past the high-water mark instead. The thread that flushes must
// pass false, since waiting here would block the very flush that ends the wait.
bool RelayLink::send(wire::FrameType type, std::string_view prefix, std::string_view body, bool mayWait) {
    return sendFrame(type, prefix, body, mayWait ? WhenFull::kWait : WhenFull::kQueue);
}

bool RelayLink::sendUnlessFull(wire::FrameType type, std::string_view payload) {
    return sendFrame(type, payload, {}, WhenFull::kDrop);
}

namespace {
constexpr std::size_t kChunkBytes = 256u * 1024u;
constexpr int kFlushIovecs = 64;
}  // namespace

// The mutex is held from the first write until the remainder is queued, so frames from different
// threads never interleave. The mark is tested before the frame is added: at one byte below it, a
// frame of any size is still accepted whole.
bool RelayLink::sendFrame(wire::FrameType type, std::string_view prefix, std::string_view body, WhenFull whenFull) {
    std::string header;
    wire::appendHeader(header, type, prefix.size() + body.size());
    std::unique_lock lock(mutex_);
    if (whenFull == WhenFull::kWait) {
        drained_.wait(lock, [&] { return closed_ || queued_ < kHighWaterBytes; });
    }
    if (closed_) return false;
    if (whenFull == WhenFull::kDrop && queued_ >= kHighWaterBytes) return false;
    std::string_view parts[3] = {header, prefix, body};
    std::size_t first = 0;
    // With older bytes queued, a direct write would overtake them and break the stream's order.
    if (queued_ == 0) {
        // Nothing queued: write straight from the caller's buffers.
        for (;;) {
            iovec iov[3];
            int count = 0;
            for (std::size_t i = first; i < 3; ++i) {
                if (parts[i].empty()) continue;
                iov[count++] = {const_cast<char*>(parts[i].data()), parts[i].size()};
            }
            if (count == 0) return true;
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<std::size_t>(count);
            const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) break;
                return false;  // the loop thread sees the error and closes
            }
            std::size_t left = static_cast<std::size_t>(n);
            // Steps over the parts the kernel took whole. With parts of 10, 3 and 100 bytes and 50
            // taken, 37 are left for the body, which keeps its last 63.
            while (first < 3 && left >= parts[first].size()) {
                left -= parts[first].size();
                parts[first] = {};
                ++first;
            }
            if (first < 3) parts[first].remove_prefix(left);
        }
    }
    const bool wasEmpty = queued_ == 0;
    for (std::size_t i = first; i < 3; ++i) enqueue(parts[i]);
    lock.unlock();
    // Called after unlocking, so the callback may use this link without deadlocking. A queue that
    // already held bytes has had its wake.
    if (wasEmpty && wake_) wake_();
    return true;
}

// Fills the last chunk before starting another, so small frames do not each
// cost a chunk of their own.
void RelayLink::enqueue(std::string_view bytes) {
    queued_ += bytes.size();
    while (!bytes.empty()) {
        if (out_.empty() || out_.back().size() >= kChunkBytes) {
            out_.emplace_back();
            out_.back().reserve(kChunkBytes);
        }
        std::string& tail = out_.back();
        // 300 KiB put into an empty queue becomes one chunk of 256 KiB and one of 44 KiB, which
        // later frames top up.
        const std::size_t n = std::min(bytes.size(), kChunkBytes - tail.size());
        tail.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

void RelayLink::dropSent(std::size_t bytes) {
    queued_ -= bytes;
    while (bytes > 0) {
        // With 200000 of a 262144-byte chunk already sent, 100000 more finish its last 62144, free
        // it and set the offset in the next chunk to 37856.
        const std::size_t left = out_.front().size() - headOffset_;
        if (bytes < left) {
            headOffset_ += bytes;
            return;
        }
        bytes -= left;
        out_.pop_front();
        headOffset_ = 0;
    }
}

bool RelayLink::hasPending() {
    std::lock_guard lock(mutex_);
    return queued_ > 0;
}

std::size_t RelayLink::queuedBytes() {
    std::lock_guard lock(mutex_);
    return queued_;
}

bool RelayLink::flush() {
    std::lock_guard lock(mutex_);
    while (queued_ > 0) {
        iovec iov[kFlushIovecs];
        int count = 0;
        for (auto chunk = out_.begin(); chunk != out_.end() && count < kFlushIovecs; ++chunk) {
            // Only the front chunk can be partly sent.
            const std::size_t skip = count == 0 ? headOffset_ : 0;
            iov[count++] = {chunk->data() + skip, chunk->size() - skip};
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return false;
        }
        dropSent(static_cast<std::size_t>(n));
    }
    // Also reached when the socket is full, since a partial flush may have made enough room for
    // waiting senders.
    if (queued_ < kHighWaterBytes) drained_.notify_all();
    return true;
}

bool RelayLink::readSome(ByteBuffer& in, std::size_t* received, std::size_t wanted) {
    if (received) *received = 0;
    wanted = std::max(wanted, kReadChunkBytes);
    for (;;) {
        const ssize_t n = ::recv(fd_, in.prepare(wanted), wanted, MSG_DONTWAIT);
        if (n > 0) {
            in.commit(static_cast<std::size_t>(n));
            if (received) *received = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // An empty socket gives true with a count of 0; end of stream (n is 0) and other errors
        // give false.
        return n < 0 && errno == EAGAIN;
    }
}

void RelayLink::awaitBytes(std::size_t bytes) {
    bytes = std::clamp<std::size_t>(bytes, 1, kMaxAwaitedBytes);
    if (bytes == awaited_ || fd_ < 0) return;
    // The kernel lowers a mark above half its largest receive buffer, and
    // grows the buffer to hold the mark, so a wait can always end.
    const int mark = static_cast<int>(bytes);
    // Remembered only on success, so a failed call is tried again next time.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0) awaited_ = bytes;
}

void RelayLink::close() {
    std::lock_guard lock(mutex_);
    if (!closed_) {
        closed_ = true;
        if (fd_ >= 0) {
            // What the relay already received stays readable there; bytes
            // still stuck in our send buffer belong to a room we leave, and
            // must not hold back the relay seeing that we are gone.
            const linger abortive{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd_);
        }
        // The kernel may reuse the number, so later calls must not reach it. A second close, as
        // from the destructor, finds closed_ set and only notifies.
        fd_ = -1;
    }
    drained_.notify_all();
}

}  // namespace zodizazuvov
