#pragma once

// Test-side access to the NVIDIA stand-ins of one variant folder: opens them
// by path (the same handles the code under test gets for those paths), resets
// their scripted state and exposes the control blocks.

#include <dlfcn.h>

#include <string>

#include "fake_nvidia_control.h"
#include "streamer_test_paths.h"

namespace fake_nvidia {

class Libraries {
 public:
  explicit Libraries(const std::string& variant = "full")
      : dir_(std::string(ORVO_FAKE_NVIDIA_DIR) + "/" + variant),
        cuda_(dlopen(cudaPath().c_str(), RTLD_NOW)),
        cuvid_(dlopen(cuvidPath().c_str(), RTLD_NOW)),
        nvenc_(dlopen(nvencPath().c_str(), RTLD_NOW)) {
    if (loaded()) {
      cuda()->reset();
      cuvid()->reset();
      nvenc()->reset();
    }
  }
  ~Libraries() {
    for (void* handle : {cuda_, cuvid_, nvenc_}) {
      if (handle != nullptr) dlclose(handle);
    }
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

  bool loaded() const { return cuda_ != nullptr && cuvid_ != nullptr && nvenc_ != nullptr; }
  const std::string& dir() const { return dir_; }
  std::string cudaPath() const { return dir_ + "/libcuda.so.1"; }
  std::string cuvidPath() const { return dir_ + "/libnvcuvid.so.1"; }
  std::string nvencPath() const { return dir_ + "/libnvidia-encode.so.1"; }

  CudaControl* cuda() const { return lookup<CudaControl>(cuda_, "fakeCudaControl"); }
  CuvidControl* cuvid() const { return lookup<CuvidControl>(cuvid_, "fakeCuvidControl"); }
  NvencControl* nvenc() const { return lookup<NvencControl>(nvenc_, "fakeNvencControl"); }
  // Depth of the calling thread's CUDA context stack.
  int contextDepth() const {
    auto fn = reinterpret_cast<int (*)()>(dlsym(cuda_, "fakeCudaContextDepth"));
    return fn != nullptr ? fn() : -1;
  }

 private:
  template <typename T>
  static T* lookup(void* handle, const char* name) {
    auto fn = reinterpret_cast<T* (*)()>(dlsym(handle, name));
    return fn != nullptr ? fn() : nullptr;
  }

  std::string dir_;
  void* cuda_;
  void* cuvid_;
  void* nvenc_;
};

}  // namespace fake_nvidia
