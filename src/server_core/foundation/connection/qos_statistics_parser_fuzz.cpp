/*
 * Feeds arbitrary bytes to the statistics parser with a fresh record per input; the parse result
 * is ignored.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server_core/foundation/connection/qos_statistics_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    foundation::ConnectionStatistics statistics;
    host::parseQosStatistics(std::string_view(reinterpret_cast<const char*>(data), size), statistics);
    return 0;
}
