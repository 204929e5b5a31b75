// Runs arbitrary bytes through the visible-attach frame buffer and decoder,
// in two pieces as a socket might deliver them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/terminal/visible_attach_message.h"

using namespace host::business::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    VisibleAttachFrameBuffer buffer;
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    buffer.append(std::string_view(bytes).substr(0, split));
    for (int round = 0; round < 2; ++round) {
        while (auto payload = buffer.takeFrame()) {
            if (payload->empty() || payload->size() > kVisibleAttachMaxPayload) std::abort();
            if (auto message = decodeVisibleAttachMessage(*payload)) {
                const auto again = encodeVisibleAttachMessage(*message);
                if (!again || *again != *payload) std::abort();
            }
        }
        buffer.append(std::string_view(bytes).substr(split));
    }
    return 0;
}
