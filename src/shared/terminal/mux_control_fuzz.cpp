// Feeds arbitrary payloads to both multiplexer control decoders; whatever
// decodes must encode and decode again to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/terminal/mux_control.h"

using namespace shared::terminal::mux_control;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Request request;
    if (decodeRequest(bytes, request)) {
        std::string again;
        if (!encodeRequest(request, again) || again != bytes) std::abort();
    }
    Response response;
    if (decodeResponse(bytes, response)) {
        std::string again;
        if (!encodeResponse(response, again) || again != bytes) std::abort();
    }
    return 0;
}
