#pragma once

// The picture behind a video frame: either pixels in memory (I420) or a
// native handle (a GPU texture). Buffers are reference-counted intrusively;
// ScopedRef holds one reference. Counts are atomic, so references may be
// taken and dropped on any thread.

#include <atomic>
#include <cstdint>
#include <utility>

namespace orvo::streamer {

class I420Buffer;

template <typename T>
class ScopedRef {
 public:
  ScopedRef() = default;
  // Takes a new reference to `object`.
  ScopedRef(T* object) : object_(object) {  // NOLINT: implicit like a pointer
    if (object_) object_->addRef();
  }
  ScopedRef(const ScopedRef& other) : ScopedRef(other.object_) {}
  ScopedRef(ScopedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U>
  ScopedRef(ScopedRef<U>&& other) noexcept : object_(other.release()) {}
  ~ScopedRef() { reset(); }
  ScopedRef& operator=(ScopedRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  void reset() {
    if (object_) object_->release();
    object_ = nullptr;
  }
  // Gives up the reference without dropping it.
  T* release() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

class RefCountedBase {
 public:
  void addRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; deletes the object and returns true for the last.
  bool release() const {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }
  bool hasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

 protected:
  virtual ~RefCountedBase() = default;

 private:
  mutable std::atomic<int32_t> count_{0};
};

class VideoFrameBuffer : public RefCountedBase {
 public:
  enum class Type { kNative = 0, kI420 = 1 };
  virtual Type type() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The picture as I420 pixels; empty when it cannot be converted here.
  virtual ScopedRef<I420Buffer> toI420() = 0;
};

}  // namespace orvo::streamer
