#pragma once

// CodecScout's entry point: "--batch <implementation> <pci-bdf>".
// Returns the exit code: 2 for every usage error, 0 after a probe ran.

namespace orvo::streamer::probe {

int runBatchMain(int argc, char** argv);

}  // namespace orvo::streamer::probe
