/*
 * Checks the command line, sends the implementation number to the encoder or the decoder probe,
 * and prints one summary line. The matrix runs only if the back-end is available, but the summary
 * is printed either way and the exit code is then 0.
 */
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

int usage() {
  std::fputs("usage: CodecScout --batch <encoder-or-decoder-int> <pci-bdf>\n", stderr);
  return kUsageExit;
}

}  // namespace

int runBatchMain(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (argc != 4) return usage();
  if (std::strcmp(argv[1], "--batch") != 0) return usage();

  std::string_view pciAddress(argv[3]);
  // Checked before the number, so a bad address is reported first. Its format is not examined
  // here.
  if (pciAddress.empty() || pciAddress == "-") {
    std::fputs("invalid pci-bdf\n", stderr);
    return kUsageExit;
  }
  auto implementation = parseImplementationNumber(argv[2]);
  // Exits without printing a message here, unlike the other usage errors.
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
