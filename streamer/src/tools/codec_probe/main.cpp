/*
 * Hands the process arguments to runBatchMain and exits with its result.
 */
#include "tools/codec_probe/batch_main.h"

int main(int argc, char** argv) { return orvo::streamer::probe::runBatchMain(argc, argv); }
