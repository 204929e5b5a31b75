/*
 * Builds and tears down the VA-API encoding session and starts the encoder on top of it.
 * initialize checks the request and the codec level, then create loads the runtime, opens the
 * display, searches for a config, and makes surfaces, context and the external input frame, in
 * that order because each step uses earlier results. Ids sit in the session as soon as they exist,
 * with the invalid id meaning nothing to free, so a failure at any step is cleaned up by the
 * destructor through release. Failures inside create return the software-fallback code.
 */
#include <cstdio>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "encoder/video/vaapi/vaapi_encoder.h"
#include "encoder/video/vaapi/vaapi_hevc_blocks.h"

namespace orvo::streamer {
namespace {

std::error_code code(StreamerError error) { return make_error_code(error); }

// Order is preference: searchConfig tries the entries from left to right and stops at the first
// that yields a config. The same holds for the two profile lists below.
constexpr uint32_t kRateControls[] = {VA_RC_AVBR, VA_RC_VBR, VA_RC_CBR, VA_RC_CQP};
constexpr int kH264Profiles[] = {VAProfileH264High, VAProfileH264Main, VAProfileH264ConstrainedBaseline};
constexpr int kH265Profiles[] = {VAProfileHEVCMain};

// One driver answer for a profile and entrypoint pair. Slots are read by index elsewhere: 0
// surface format, 1 rate control, 2 packed headers, 3 quality range, 4 HEVC features, 5 HEVC block
// sizes. Reordering the types in queryAttributes means changing those readers too.
struct Candidate {
  VAConfigAttrib attributes[6];
};

// The six attributes the config search reads, in this order.
Candidate queryAttributes(const VaapiEncoderRuntime& runtime, VADisplay display, int profile, int entrypoint,
                          VAStatus* status) {
  Candidate c{};
  const VAConfigAttribType types[6] = {VAConfigAttribRTFormat,         VAConfigAttribRateControl,
                                       VAConfigAttribEncPackedHeaders, VAConfigAttribEncQualityRange,
                                       VAConfigAttribEncHEVCFeatures,  VAConfigAttribEncHEVCBlockSizes};
  // The types go in first because the driver reads each slot's type and writes the value beside
  // it.
  for (int i = 0; i < 6; ++i) c.attributes[i].type = types[i];
  *status = runtime.vaGetConfigAttributes(display, static_cast<VAProfile>(profile),
                                          static_cast<VAEntrypoint>(entrypoint), c.attributes, 6);
  return c;
}

// Returns the encoding entrypoints the driver offers for a profile, full slice encoding before the
// low-power one. An empty result, whether from an error or from no match, makes searchConfig pass
// over the profile.
std::vector<int> entrypointsOf(const VaapiEncoderRuntime& runtime, VADisplay display, int profile) {
  const int capacity = runtime.api.vaMaxNumEntrypoints(display);
  // The query below takes no array size, so the list has to be as large as the driver's stated
  // maximum. The bounds reject a nonsensical maximum before it becomes an allocation.
  if (capacity < 1 || capacity > 1024) return {};
  std::vector<VAEntrypoint> list(static_cast<size_t>(capacity));
  int count = 0;
  if (runtime.api.vaQueryConfigEntrypoints(display, static_cast<VAProfile>(profile), list.data(), &count) !=
          VA_STATUS_SUCCESS ||
      count < 0 || count > capacity) {
    return {};
  }
  std::vector<int> wanted;
  // The wanted values drive the outer loop, so preference decides the order and not the driver's
  // listing. If the driver lists low-power first, the result still starts with EncSlice; the break
  // keeps a repeated entry from being added twice.
  for (int entrypoint : {static_cast<int>(VAEntrypointEncSlice), static_cast<int>(VAEntrypointEncSliceLP)}) {
    for (int i = 0; i < count; ++i) {
      if (list[i] == entrypoint) {
        wanted.push_back(entrypoint);
        break;
      }
    }
  }
  return wanted;
}

void applyHevcBlocks(H265CodingBlocks& blocks, const Candidate& candidate) {
  const uint32_t features = candidate.attributes[4].value;
  const uint32_t sizes = candidate.attributes[5].value;
  // Both attributes are needed together; if either is unsupported, the session keeps the block
  // values it already has. This also runs for H.264 profiles.
  if (features == VA_ATTRIB_NOT_SUPPORTED || sizes == VA_ATTRIB_NOT_SUPPORTED) return;
  if (!applyDriverHevcBlocks(features, sizes, blocks)) {
    ENC_WARN("vaapi encoder: driver block sizes 0x{:08x} name a largest size below the smallest, defaults kept", sizes);
  }
}

// The profile / entrypoint / rate-control search; rate control is the outer
// loop so a better rate control wins over a better profile.
bool searchConfig(VaapiEncoderSession& session, const std::vector<VAProfile>& listed, int codec) {
  const VaapiEncoderRuntime& runtime = session.runtime;
  VADisplay display = session.display->vaDisplay;
  std::vector<int> profiles;
  if (codec == 1) {
    profiles.assign(std::begin(kH264Profiles), std::end(kH264Profiles));
  } else {
    profiles.assign(std::begin(kH265Profiles), std::end(kH265Profiles));
  }
  // Example: if High offers only CQP but Main offers VBR, the VBR pass picks Main before CQP is
  // ever tried.
  for (uint32_t rateControl : kRateControls) {
    for (int profile : profiles) {
      if (std::find(listed.begin(), listed.end(), profile) == listed.end()) continue;
      for (int entrypoint : entrypointsOf(runtime, display, profile)) {
        VAStatus status = VA_STATUS_SUCCESS;
        Candidate candidate = queryAttributes(runtime, display, profile, entrypoint, &status);
        const uint32_t rtFormat = candidate.attributes[0].value;
        const uint32_t rcValue = candidate.attributes[1].value;
        // The rate-control value is a bit mask, so one driver answer can satisfy several passes of
        // the outer loop. The not-supported marker is tested separately because it is a flag
        // value, not a set of modes.
        if (status != VA_STATUS_SUCCESS || (rtFormat & VA_RT_FORMAT_YUV420) == 0 ||
            rcValue == VA_ATTRIB_NOT_SUPPORTED || (rcValue & rateControl) == 0) {
          continue;
        }
        VAConfigAttrib attributes[3] = {{VAConfigAttribRTFormat, VA_RT_FORMAT_YUV420},
                                        {VAConfigAttribRateControl, rateControl},
                                        {VAConfigAttribEncPackedHeaders, 0}};
        int count = 2;
        const uint32_t packed = candidate.attributes[2].value;
        uint32_t packedMask = 0;
        // Only the low three bits are requested, and the attribute is passed only when one of them
        // is set. A driver value of 0x1B gives mask 3 and count 3; 0x18 gives mask 0 and count 2,
        // leaving the third attribute out.
        if (packed != VA_ATTRIB_NOT_SUPPORTED && (packed & 7) != 0) {
          packedMask = packed & 7;
          attributes[2].value = packedMask;
          count = 3;
        }
        VAConfigID config = VA_INVALID_ID;
        // A combination can look right in the attributes and still be refused here, so refusal
        // moves on to the next candidate. The session is written only after success and therefore
        // never holds a half-chosen config.
        if (runtime.api.vaCreateConfig(display, static_cast<VAProfile>(profile), static_cast<VAEntrypoint>(entrypoint),
                                       attributes, count, &config) != VA_STATUS_SUCCESS) {
          continue;
        }
        session.profile = profile;
        session.rateControl = rateControl;
        session.config = config;
        session.packedHeaders = packedMask;
        applyHevcBlocks(session.blocks, candidate);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Splits the id into domain (bits 32 and up), bus (16 to 31), device (8 to 15) and function (0 to
// 7). For example, 0x30001 becomes "0000:03:00.1".
std::string pciAddressOfAdapter(uint64_t adapterId) {
  char text[32];
  const int written =
      std::snprintf(text, sizeof(text), "%04x:%02x:%02x.%x", static_cast<unsigned>(adapterId >> 32),
                    static_cast<unsigned>((adapterId >> 16) & 0xFFFF), static_cast<unsigned>((adapterId >> 8) & 0xFF),
                    static_cast<unsigned>(adapterId & 0xFF));
  if (written < 0 || written >= static_cast<int>(sizeof(text))) return {};
  return text;
}

VaapiEncoderSession::~VaapiEncoderSession() { release(); }

// Frees what this session holds before taking over the other's handles. Each id is exchanged for
// its invalid value, so the moved-from session's destructor has nothing to destroy a second time.
VaapiEncoderSession& VaapiEncoderSession::operator=(VaapiEncoderSession&& other) noexcept {
  if (this == &other) return *this;
  release();
  runtime = std::move(other.runtime);
  display = std::move(other.display);
  inputFrame = std::move(other.inputFrame);
  codedWidth = std::exchange(other.codedWidth, 0);
  codedHeight = std::exchange(other.codedHeight, 0);
  for (int i = 0; i < 2; ++i) reconSurfaces[i] = std::exchange(other.reconSurfaces[i], VA_INVALID_SURFACE);
  inputSurface = std::exchange(other.inputSurface, VA_INVALID_SURFACE);
  profile = std::exchange(other.profile, -1);
  rateControl = std::exchange(other.rateControl, VA_RC_VBR);
  blocks = std::exchange(other.blocks, H265CodingBlocks{});
  packedHeaders = std::exchange(other.packedHeaders, 0);
  config = std::exchange(other.config, VA_INVALID_ID);
  context = std::exchange(other.context, VA_INVALID_ID);
  return *this;
}

// Can be called repeatedly, and on an empty session: ids are reset after use, and without an open
// display the VA calls are skipped. The input frame goes first because it was created over
// inputSurface, which is destroyed further down.
void VaapiEncoderSession::release() {
  inputFrame.reset();
  if (display && display->vaDisplay != nullptr) {
    const VaapiApi& api = display->api;
    VADisplay va = display->vaDisplay;
    // Waits for pending work on each surface before the context and surfaces are taken away.
    for (VASurfaceID id : {inputSurface, reconSurfaces[0], reconSurfaces[1]}) {
      if (id != VA_INVALID_SURFACE) api.vaSyncSurface(va, id);
    }
    if (context != VA_INVALID_ID) api.vaDestroyContext(va, context);
    for (VASurfaceID id : {inputSurface, reconSurfaces[0], reconSurfaces[1]}) {
      if (id != VA_INVALID_SURFACE) api.vaDestroySurfaces(va, &id, 1);
    }
    if (config != VA_INVALID_ID) api.vaDestroyConfig(va, config);
  }
  profile = -1;
  inputSurface = VA_INVALID_SURFACE;
  reconSurfaces[0] = reconSurfaces[1] = VA_INVALID_SURFACE;
  config = VA_INVALID_ID;
  context = VA_INVALID_ID;
  rateControl = VA_RC_VBR;
  packedHeaders = 0;
  codedWidth = codedHeight = 0;
  // The display is dropped only now because the destroy calls above need its handle and its
  // function table.
  display.reset();
  runtime = VaapiEncoderRuntime{};
}

std::pair<std::error_code, VaapiEncoderSession> VaapiEncoderSession::create(uint64_t adapterId,
                                                                            const EncoderSettings& settings,
                                                                            const VaapiLibraryNames& names) {
  const std::error_code fallback = code(StreamerError::kFallbackToSoftware);
  VaapiEncoderSession session;
  session.runtime = VaapiEncoderRuntime::load(names);
  // From here on, each failure returns a fresh empty session, while the local one is destroyed and
  // releases whatever was created so far.
  if (!session.runtime.usable()) return {fallback, VaapiEncoderSession{}};

  // Adapter id 0 counts as unresolved and is refused, rather than letting a default device be
  // chosen.
  const std::string pciAddress = adapterId != 0 ? pciAddressOfAdapter(adapterId) : std::string();
  if (pciAddress.empty()) {
    ENC_ERROR("vaapi encoder: cannot resolve PCI bus id from adapter 0x{:016x}", adapterId);
    return {fallback, VaapiEncoderSession{}};
  }
  session.display = std::make_shared<VaapiDisplay>();
  VaapiRuntime displayRuntime = VaapiRuntime::load(names);
  // The display has its own function table, separate from the one usable() checked, so surface
  // export is tested again on it.
  if (!session.display->open(displayRuntime, pciAddress) || session.display->api.vaExportSurfaceHandle == nullptr) {
    ENC_ERROR("vaapi encoder: failed to initialize VA display, adapter=0x{:016x}, size={}x{}", adapterId,
              settings.width, settings.height);
    return {fallback, VaapiEncoderSession{}};
  }
  VADisplay va = session.display->vaDisplay;
  // Rounds up to a multiple of 16: 1920x1080 becomes 1920x1088. Surfaces and context use the coded
  // size, while the external frame also receives the visible size.
  session.codedWidth = (settings.width + 15) & ~15u;
  session.codedHeight = (settings.height + 15) & ~15u;

  const int capacity = session.runtime.vaMaxNumProfiles(va);
  if (capacity < 1 || capacity > 1024) {
    ENC_ERROR("vaapi encoder: vaMaxNumProfiles returned invalid capacity {}, codec={}", capacity, settings.codec);
    return {fallback, VaapiEncoderSession{}};
  }
  std::vector<VAProfile> profiles(static_cast<size_t>(capacity));
  int count = 0;
  VAStatus status = session.runtime.vaQueryConfigProfiles(va, profiles.data(), &count);
  if (status != VA_STATUS_SUCCESS || count < 0 || count > capacity) {
    ENC_ERROR("vaapi encoder: vaQueryConfigProfiles failed, status={}, profile_count={}, capacity={}", status, count,
              capacity);
    return {fallback, VaapiEncoderSession{}};
  }
  // Drops the unused tail so that searchConfig matches only profiles the driver really listed.
  profiles.resize(static_cast<size_t>(count));
  if (!searchConfig(session, profiles, settings.codec)) {
    ENC_ERROR("vaapi encoder: no usable VA encoder config, codec={}, size={}x{}, profiles={}", settings.codec,
              settings.width, settings.height, count);
    return {fallback, VaapiEncoderSession{}};
  }
  switch (session.rateControl) {
    case VA_RC_AVBR:
      ENC_INFO("vaapi encoder: using AVBR rate control");
      break;
    case VA_RC_VBR:
      ENC_INFO("vaapi encoder: AVBR unavailable, using VBR");
      break;
    case VA_RC_CBR:
      ENC_INFO("vaapi encoder: AVBR/VBR unavailable, using CBR");
      break;
    default:
      ENC_WARN("vaapi encoder: AVBR/VBR/CBR unavailable, using CQP qp=26");
      break;
  }

  const VaapiApi& api = session.display->api;
  // Asks for NV12 explicitly, since the 4:2:0 format class alone does not fix the memory layout.
  // The input and reconstructed surfaces share this attribute.
  VASurfaceAttrib attribute{};
  attribute.type = VASurfaceAttribPixelFormat;
  attribute.flags = VA_SURFACE_ATTRIB_SETTABLE;
  attribute.value.type = VAGenericValueTypeInteger;
  attribute.value.value.i = VA_FOURCC_NV12;
  status = api.vaCreateSurfaces(va, VA_RT_FORMAT_YUV420, session.codedWidth, session.codedHeight, &session.inputSurface,
                                1, &attribute, 1);
  if (status != VA_STATUS_SUCCESS) {
    // Resets the id after a failed call so that release does not destroy a surface that was not
    // created. The reconstructed surfaces and the context follow the same rule.
    session.inputSurface = VA_INVALID_SURFACE;
    ENC_ERROR("vaapi encoder: vaCreateSurfaces(input) failed, coded={}x{}, visible={}x{}, format=NV12, status={}",
              session.codedWidth, session.codedHeight, settings.width, settings.height, status);
    return {fallback, VaapiEncoderSession{}};
  }
  status = api.vaCreateSurfaces(va, VA_RT_FORMAT_YUV420, session.codedWidth, session.codedHeight, session.reconSurfaces,
                                2, &attribute, 1);
  if (status != VA_STATUS_SUCCESS) {
    session.reconSurfaces[0] = session.reconSurfaces[1] = VA_INVALID_SURFACE;
    ENC_ERROR("vaapi encoder: vaCreateSurfaces(recon) failed, coded={}x{}, visible={}x{}, count={}, status={}",
              session.codedWidth, session.codedHeight, settings.width, settings.height, 2, status);
    return {fallback, VaapiEncoderSession{}};
  }
  status = api.vaCreateContext(va, session.config, static_cast<int>(session.codedWidth),
                               static_cast<int>(session.codedHeight), VA_PROGRESSIVE, &session.inputSurface, 1,
                               &session.context);
  if (status != VA_STATUS_SUCCESS) {
    session.context = VA_INVALID_ID;
    ENC_ERROR("vaapi encoder: vaCreateContext failed, config={}, coded={}x{}, visible={}x{}, status={}", session.config,
              session.codedWidth, session.codedHeight, settings.width, settings.height, status);
    return {fallback, VaapiEncoderSession{}};
  }
  session.inputFrame = VaapiExternalFrame::create(session.display, session.inputSurface, session.codedWidth,
                                                  session.codedHeight, settings.width, settings.height, adapterId);
  if (!session.inputFrame) {
    ENC_ERROR("vaapi encoder: failed to create external input frame, adapter=0x{:016x}, size={}x{}", adapterId,
              settings.width, settings.height);
    return {fallback, VaapiEncoderSession{}};
  }
  ENC_INFO("vaapi encoder session create success, profile={}, size={}x{}", session.profile, settings.width,
           settings.height);
  return {std::error_code(), std::move(session)};
}

std::error_code VaapiEncoder::initialize(const EncoderSettings& requested) {
  // Both sides must be even because 4:2:0 chroma has half the width and height, which makes 2x2
  // the smallest accepted size.
  const bool sizeOk = requested.width >= 1 && requested.width <= 8192 && requested.height >= 1 &&
                      requested.height <= 8192 && requested.width % 2 == 0 && requested.height % 2 == 0;
  if ((requested.codec != 1 && requested.codec != 2) || requested.chromaFormat != 1 || requested.bitDepth != 8 ||
      !sizeOk || !requested.outputCallback) {
    return code(StreamerError::kInvalidParams);
  }
  // A missing frame rate means 60, and an explicit 0 is raised to 1. The level check and the
  // stored frameRate both use this value.
  const uint32_t fps = requested.frameRate ? std::max<uint32_t>(*requested.frameRate, 1) : 60;
  const uint8_t level = requested.codec == 1 ? h264LevelFor(requested.width, requested.height, fps)
                                             : h265LevelFor(requested.width, requested.height, fps);
  if (level == 0) {
    ENC_ERROR("vaapi encoder: {}x{}@{}fps exceeds every supported level", requested.width, requested.height, fps);
    return code(StreamerError::kInvalidParams);
  }
  // Members are untouched until the new session exists, so a failed call leaves an earlier session
  // and its settings in place. On success, the move assignment releases the earlier session.
  auto [status, created] = VaapiEncoderSession::create(requested.adapterId, requested, libraryNames);
  if (status) return status;
  session = std::move(created);
  settings = requested;
  // Without a bitrate, 1000000 is used; without a maximum, the maximum equals the bitrate.
  bitrate = requested.bitrate.value_or(1000000);
  maxBitrate = requested.maxBitrate.value_or(bitrate);
  frameRate = fps;
  // Per-stream state starts over with the new session: counters return to zero, and the last
  // reconstructed surface is forgotten because its id belonged to the released session.
  miscPending = true;
  frameCount = 0;
  idrCount = 0;
  lastRecon = VA_INVALID_SURFACE;
  previousFrameCount = 0;
  ENC_INFO("vaapi encoder init success, adapter id {} size={}x{} codec {}", requested.adapterId, requested.width,
           requested.height, requested.codec);
  return {};
}

}  // namespace orvo::streamer
