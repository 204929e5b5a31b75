#include "tools/codec_probe/batch_main.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/codec_probe/batch_protocol.h"
#include "tools/codec_probe/decoder_probe.h"
#include "tools/codec_probe/encoder_probe.h"

namespace orvo::streamer::probe {
namespace {

constexpr int kUsageExit = 2;

#ifndef ORVO_PRODUCT_VERSION
#define ORVO_PRODUCT_VERSION "0.0.0.0"
#endif

constexpr const char* kUsage = "usage: CodecScout --batch <encoder-or-decoder-int> <pci-bdf>\n";

int usage() {
  std::fputs(kUsage, stderr);
  return kUsageExit;
}

// --help and --version, each as the only argument; true when answered.
bool answeredStandardOption(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs("\nProbes one hardware video codec back-end (NVENC, NVDEC or VA-API, chosen by the\n"
               "number) on the display adapter at the PCI address and prints its result lines.\n"
               "\n  -h, --help     show this help and exit\n      --version  show the version and exit\n",
               stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("CodecScout " ORVO_PRODUCT_VERSION);
    return true;
  }
  return false;
}

}  // namespace

int runBatchMain(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (answeredStandardOption(argc, argv)) return 0;
  if (argc != 4) return usage();
  if (std::strcmp(argv[1], "--batch") != 0) return usage();

  std::string_view pciAddress(argv[3]);
  if (pciAddress.empty() || pciAddress == "-") {
    std::fputs("invalid pci-bdf\n", stderr);
    return kUsageExit;
  }
  auto implementation = parseImplementationNumber(argv[2]);
  if (!implementation) return kUsageExit;
  int number = *implementation;
  bool isEncoder = number == kNvencImplementation || number == kVaapiEncoderImplementation;
  bool isDecoder = number == kNvdecImplementation || number == kVaapiDecoderImplementation;
  if (!isEncoder && !isDecoder) {
    std::fputs("invalid implementation\n", stderr);
    return kUsageExit;
  }

  bool available = false;
  bool anySuccess = false;
  if (isEncoder) {
    available = probe_encoder(number);
    if (available) anySuccess = run_encoder_matrix(number, pciAddress);
  } else {
    available = probe_decoder(number);
    if (available) anySuccess = run_decoder_matrix(number, pciAddress);
  }
  print_backend_line(backendName(number), pciAddress, available, anySuccess);
  return 0;
}

}  // namespace orvo::streamer::probe
