#pragma once

// One NVENC encode session on a CUDA device: the driver's encoder with its
// bitstream buffer and registered input, the pitched NV12 input buffer in
// device memory, the CUDA stream and the input frame that receives the
// preprocessed Vulkan frames.
//
// Results are engine error codes: 0, 12 (video encode failed) or 15
// (fallback to software).
// Threading: one thread at a time; every CUDA and NVENC call of an
// operation is made inside one context scope on that thread.

#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include "encoder/video/encoder_settings.h"
#include "encoder/video/nvenc/cuda_device_context.h"
#include "encoder/video/nvenc/cuda_external_frame.h"
#include "encoder/video/nvenc/nvenc_api.h"
#include "encoder/video/nvenc/nvenc_runtime.h"

namespace orvo::streamer::nvenc {

// The NVENC objects of one session. reset() unregisters the input, destroys
// the bitstream buffer and the encoder (failures are logged and forgotten).
struct NvencEncoderHandle {
  NvencRuntime* runtime = nullptr;  // process-wide, not owned
  void* encoder = nullptr;
  void* bitstreamBuffer = nullptr;
  void* registeredResource = nullptr;

  void reset();
  // Forgets every object without destroying it.
  void abandon() { *this = NvencEncoderHandle{}; }
};

// Writes the codec part of `config` for the settings' codec, chroma and bit
// depth: automatic level, no periodic IDR, one reference, one slice, no
// optional SEI or delimiters.
void applyNvencCodecConfig(const EncoderSettings& settings, const NvencRuntime& runtime, EncodeConfig& config);

// The rate-control figures the session derives from the settings.
struct NvencRateControl {
  uint32_t averageBitRate = 0;
  uint32_t maxBitRate = 0;
  uint32_t frameRate = 0;
  uint32_t vbvBufferSize = 0;
};
NvencRateControl nvencRateControlFor(const EncoderSettings& settings);

class NvencSession {
 public:
  NvencSession() = default;
  ~NvencSession() { release(); }
  NvencSession(NvencSession&& other) noexcept { *this = std::move(other); }
  NvencSession& operator=(NvencSession&& other) noexcept;
  NvencSession(const NvencSession&) = delete;
  NvencSession& operator=(const NvencSession&) = delete;

  // Opens a session for the settings. `nvencRuntime` null means the
  // process-wide NvencRuntime::instance().
  static std::pair<std::error_code, NvencSession> create(std::shared_ptr<const CudaRuntime> cuda,
                                                         std::shared_ptr<CudaDeviceContext> context,
                                                         const EncoderSettings& settings,
                                                         NvencRuntime* nvencRuntime = nullptr);
  // Frees everything in its context; when the stream cannot be synchronised
  // the objects are abandoned (leaked) instead, keeping the context alive.
  void release();

  bool isOpen() const { return handle.encoder != nullptr && inputFrame != nullptr; }

  NvencRuntime* runtime = nullptr;
  NvencEncoderHandle handle;
  std::shared_ptr<const CudaRuntime> cuda;
  std::shared_ptr<CudaDeviceContext> context;
  cuda::CUstream stream = nullptr;
  int32_t codec = 0;
  uint32_t bufferFormat = kBufferFormatNv12;
  uint32_t width = 0;
  uint32_t height = 0;
  std::unique_ptr<EncodeConfig> config;  // what the encoder was initialised with
  cuda::CUdeviceptr inputBuffer = 0;
  size_t pitch = 0;
  std::unique_ptr<CudaExternalFrame> inputFrame;

 private:
  std::error_code open(const EncoderSettings& settings);
  std::error_code initializeEncoder(const EncoderSettings& settings);
  std::error_code createInputResources();
  void clearFields();
};

}  // namespace orvo::streamer::nvenc
