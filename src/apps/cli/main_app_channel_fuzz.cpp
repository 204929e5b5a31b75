// Parses arbitrary bytes as an answer of the GUI client: the parser must
// classify every text, and a payload is never taken from an error answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main_app_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const cli::ParsedAnswer parsed = cli::parseMainAppResponse(answer);
    if (parsed.ok && (answer.rfind("resp:error:", 0) == 0 || parsed.payload.empty())) std::abort();
    if (!parsed.ok && parsed.code != 4 && parsed.code != 99) std::abort();
    cli::isCompleteJsonAnswer(answer);
    cli::isValidMainAppRequest(answer);
    return 0;
}
