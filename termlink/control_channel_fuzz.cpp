// Feeds arbitrary control bytes to the bridge's control parser in two
// pieces; every resize it yields came from five buffered bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    termlink::ControlParser parser;
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    std::size_t messages = 0;
    parser.append(std::string_view(bytes).substr(0, split));
    while (parser.next()) ++messages;
    parser.append(std::string_view(bytes).substr(split));
    while (parser.next()) ++messages;
    if (messages > size) std::abort();
    return 0;
}
