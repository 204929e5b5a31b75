// Fuzz target for the decoders that take outside bytes: gzip and zlib
// streams, Base64, JSON documents, preference-file text and version texts.
// The first byte selects the decoder; the rest is its input. Besides
// surviving any input, Base64 and string values must round-trip.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/compression_zlib.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/string/version.h"
#include "utils/system/settings_format.h"

namespace {

// 1 MiB, far below the decoders' default of 128 MiB, keeps each run cheap and lets small inputs
// reach the limit.
constexpr std::size_t kOutputLimit = 1 << 20;

// Unlike assert, this still checks in builds with NDEBUG. The abort is what the fuzzer records as
// a crash.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void fuzzJson(std::string_view input) {
    using namespace utils::json;
    nlohmann::json value;
    std::string error;
    // The array parser runs only after the object parser refused, so a document refused by both is
    // judged by what the second call left in `value` and `error`.
    if (!parseObject(input, value, error) && !parseArray(input, value, error)) {
        require(value.is_null() && !error.empty());
        return;
    }
    // items() walks objects and arrays alike; for an array the key is the index as text.
    for (const auto& member : value.items()) {
        for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
            bool flag = false;
            std::string text;
            double number = 0;
            std::int64_t signedValue = 0;
            std::uint64_t unsignedValue = 0;
            std::int32_t narrow = 0;
            std::vector<std::string> strings;
            // Each reader gets each member whatever its type, so mismatches are the usual case.
            // The results are ignored; only surviving the call counts.
            readBool(member.value(), flag, error, mode);
            readString(member.value(), text, error, mode);
            readNumber(member.value(), number, error, mode);
            readInt64(member.value(), signedValue, error, mode);
            readUint64(member.value(), unsignedValue, error, mode);
            readInteger(member.value(), narrow, error, mode);
            readStringArray(member.value(), strings, error, mode);
            qualifyFieldError(member.key(), error);
        }
    }
    std::string out;
    // Whatever was parsed must also be writable again.
    require(tryDump(value, out, error));
}

void fuzzSettings(std::string_view input) {
    using namespace utils::detail;
    std::vector<std::string> lines;
    std::istringstream stream{std::string(input)};
    // getline drops only the newline: "a=1\r\nb" gives "a=1\r" and "b".
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    const utils::SettingsEntryList entries = parseIniText(lines);
    for (const utils::SettingsEntry& entry : entries) {
        decodeStringValue(entry.value);
        readFloatValue(entry.value);
        parseDoubleText(entry.value);
        parseInt64Text(entry.value);
    }
    formatIniText(entries);
    // The round trips are demanded only of valid UTF-8; other input has already been through the
    // parsers above.
    if (utils::string::isValidUtf8(input)) {
        for (const bool utf8 : {false, true}) {
            // Both output forms of the encoder must decode to the same text.
            require(decodeStringValue(encodeStringValue(input, utf8)) == std::string(input));
        }
        require(unescapeKey(escapeKey(input)) == input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every rejected stream logs a line; keep the run quiet.
    static const bool quiet = (utils::setLogLevel(utils::kLogError + 1), true);
    (void)quiet;
    // Without this check the selector byte would be read from an empty buffer.
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Cases 0 to 4 and the default cover the six remainders: a first byte of 13 gives 1, the zlib
    // decoder. Changing the divisor or the order gives saved inputs another meaning.
    switch (data[0] % 6) {
        case 0:
            // A refused stream returns an empty string and passes; the check is that no result
            // exceeds the limit.
            require(utils::string::gzipDecompress(input, kOutputLimit).size() <= kOutputLimit);
            break;
        case 1:
            require(utils::string::zlibDecompress(std::vector<std::uint8_t>(input.begin(), input.end()), kOutputLimit)
                        .size() <= kOutputLimit);
            break;
        case 2: {
            std::string decoded;
            if (utils::string::base64Decode(input, decoded)) {
                // The encoded text itself may differ from the input, so the comparison is between
                // decoded bytes.
                require(utils::string::base64Decode(utils::string::base64Encode(decoded, false)) == decoded);
            } else {
                // A failed decode must not leave partial output behind.
                require(decoded.empty());
            }
            break;
        }
        case 3:
            fuzzJson(input);
            break;
        case 4:
            fuzzSettings(input);
            break;
        default: {
            utils::string::VersionNumber version;
            utils::string::parseVersion(input, version, true);
            utils::string::toThreePartVersion(input);
            break;
        }
    }
    return 0;
}
