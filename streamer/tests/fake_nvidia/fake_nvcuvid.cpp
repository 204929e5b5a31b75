// Stand-in for NVCUVID: scripted decoder capabilities and recorded calls.
// Built as libnvcuvid.so.1.

#include <string>

#include "fake_nvidia_control.h"

namespace {

fake_nvidia::CuvidControl& control() {
  static fake_nvidia::CuvidControl state;
  return state;
}

void record(std::string text) { control().calls.push_back(std::move(text)); }

// There is no queue of one-time results here: a scripted value answers every call until the test
// changes it, and an unlisted name gives 0.
int scripted(const char* name) {
  auto it = control().results.find(name);
  return it != control().results.end() ? it->second : 0;
}

// The capability record as the driver lays it out (88 bytes).
struct Caps {
  // The caller fills codec, chroma and bitDepthMinus8 as the query; cuvidGetDecoderCaps writes its
  // answer into later fields.
  int codec;
  int chroma;
  unsigned bitDepthMinus8;
  unsigned reserved1[3];
  unsigned char supported;
  unsigned char decoderCount;
  unsigned short outputFormatMask;
  unsigned maxWidth;
  unsigned maxHeight;
  unsigned maxMbCount;
  unsigned short minWidth;
  unsigned short minHeight;
  unsigned char reserved2[4];
  unsigned reserved3[10];
};
// Guards the layout shared with the caller: 24 bytes up to supported, 4 to the end of
// outputFormatMask, 12 for the maxima, 4 for the minima, then 4 and 40 reserved make 88.
static_assert(sizeof(Caps) == 88);

}  // namespace

extern "C" {

fake_nvidia::CuvidControl* fakeCuvidControl() { return &control(); }

int cuvidGetDecoderCaps(Caps* caps) {
  auto& c = control();
  record("cuvidGetDecoderCaps codec=" + std::to_string(caps->codec) + " chroma=" + std::to_string(caps->chroma) +
         " depth=" + std::to_string(caps->bitDepthMinus8));
  // On a scripted failure the answer fields keep whatever the caller had in them.
  if (int r = scripted("cuvidGetDecoderCaps")) return r;
  caps->supported = static_cast<unsigned char>(c.supported);
  caps->outputFormatMask = static_cast<unsigned short>(c.outputFormatMask);
  caps->minWidth = static_cast<unsigned short>(c.minWidth);
  caps->minHeight = static_cast<unsigned short>(c.minHeight);
  caps->maxWidth = c.maxWidth;
  caps->maxHeight = c.maxHeight;
  caps->maxMbCount = c.maxMbCount;
  return 0;
}

int cuvidCreateDecoder(void** decoder, orvo::streamer::cuvid::CUVIDDECODECREATEINFO* info) {
  record("cuvidCreateDecoder");
  // The request is copied and the marker handle written before the result is looked up, so a test
  // can inspect the settings of a creation that failed.
  control().createInfo = *info;
  *decoder = reinterpret_cast<void*>(0xdec0);
  return scripted("cuvidCreateDecoder");
}
int cuvidDestroyDecoder(void*) {
  record("cuvidDestroyDecoder");
  return scripted("cuvidDestroyDecoder");
}
int cuvidDecodePicture(void*, void*) {
  record("cuvidDecodePicture");
  return scripted("cuvidDecodePicture");
}
#ifndef FAKE_CUVID_NO_MAP
// The frame address and pitch come from the test's control state, and the parameters are kept by
// value. FAKE_CUVID_NO_MAP leaves the symbol out.
int cuvidMapVideoFrame64(void*, int picture, unsigned long long* pointer, unsigned* pitch,
                         orvo::streamer::cuvid::CUVIDPROCPARAMS* params) {
  record("cuvidMapVideoFrame64 picture=" + std::to_string(picture));
  control().mapParams = *params;
  *pointer = control().mapPointer;
  *pitch = control().mapPitch;
  return scripted("cuvidMapVideoFrame64");
}
#endif
int cuvidUnmapVideoFrame64(void*, unsigned long long) {
  record("cuvidUnmapVideoFrame64");
  return scripted("cuvidUnmapVideoFrame64");
}
int cuvidCreateVideoParser(void** parser, orvo::streamer::cuvid::CUVIDPARSERPARAMS* params) {
  record("cuvidCreateVideoParser");
  // The copy includes the caller's callbacks and user data, so a test can invoke them itself.
  control().parserParams = *params;
  *parser = reinterpret_cast<void*>(0xa000);
  return scripted("cuvidCreateVideoParser");
}
int cuvidDestroyVideoParser(void*) {
  record("cuvidDestroyVideoParser");
  return scripted("cuvidDestroyVideoParser");
}
// Parses nothing and calls no callback.
int cuvidParseVideoData(void*, orvo::streamer::cuvid::CUVIDSOURCEDATAPACKET* packet) {
  record("cuvidParseVideoData");
  // A shallow copy: the payload pointer still refers to the caller's buffer and is good only while
  // that buffer lives.
  control().lastPacket = *packet;
  return scripted("cuvidParseVideoData");
}

}  // extern "C"
