#include "utils/string/encoding.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace utils::string {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

// Appends characters and breaks lines before the 77th, 153rd, ... character,
// so a pad character may start a new line but the text never ends in one.
class LineEmitter {
public:
    LineEmitter(std::string& out, bool breakLines) : out_(out), breakLines_(breakLines) {}
    void put(char c) {
        if (breakLines_ && column_ == kLineLength) {
            out_.append("\r\n");
            column_ = 0;
        }
        out_.push_back(c);
        ++column_;
    }

private:
    std::string& out_;
    bool breakLines_;
    std::size_t column_ = 0;
};

bool isSkippedBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string removeControlCharacters(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte != 0x7F)) {
            out.push_back(c);
        }
    }
    return out;
}

std::string makePrintable(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) {
        if (!std::isprint(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string base64Encode(std::string_view bytes, bool singleLine) {
    std::string out;
    if (bytes.empty()) {
        return out;
    }
    const std::size_t encodedLength = 4 * ((bytes.size() + 2) / 3);
    out.reserve(encodedLength + (singleLine ? 0 : 2 * (encodedLength / kLineLength)));
    LineEmitter emit(out, !singleLine);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        emit.put(kAlphabet[b0 >> 2]);
        emit.put(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        emit.put(kAlphabet[((b1 & 15) << 2) | (b2 >> 6)]);
        emit.put(kAlphabet[b2 & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 2) {
        const std::uint8_t b0 = data[i], b1 = data[i + 1];
        emit.put(kAlphabet[b0 >> 2]);
        emit.put(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        emit.put(kAlphabet[(b1 & 15) << 2]);
        emit.put('=');
    } else if (rest == 1) {
        const std::uint8_t b0 = data[i];
        emit.put(kAlphabet[b0 >> 2]);
        emit.put(kAlphabet[(b0 & 3) << 4]);
        emit.put('=');
        emit.put('=');
    }
    return out;
}

bool base64Decode(std::string_view text, std::string& output) {
    output.clear();
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!isSkippedBlank(c)) {
            compact.push_back(c);
        }
    }
    if (compact.empty()) {
        return true;
    }
    const std::size_t length = compact.size();
    if (length % 4 != 0) {
        return false;
    }
    std::size_t pads = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = compact[i];
        if (c == '=') {
            if (i + 2 < length) {
                return false;
            }
            ++pads;
        } else if (kDecodeTable[static_cast<unsigned char>(c)] == kInvalid) {
            return false;
        }
    }
    // Only "xx==" and "xxx=" may end the text.
    if (pads == 2 && compact[length - 2] != '=') {
        return false;
    }
    if (pads == 1 && compact[length - 1] != '=') {
        return false;
    }

    std::string decoded;
    decoded.reserve((length / 4) * 3 - pads);
    for (std::size_t i = 0; i < length; i += 4) {
        const std::uint8_t a = kDecodeTable[static_cast<unsigned char>(compact[i])];
        const std::uint8_t b = kDecodeTable[static_cast<unsigned char>(compact[i + 1])];
        const bool thirdPad = compact[i + 2] == '=';
        const bool fourthPad = compact[i + 3] == '=';
        const std::uint8_t c = thirdPad ? 0 : kDecodeTable[static_cast<unsigned char>(compact[i + 2])];
        const std::uint8_t d = fourthPad ? 0 : kDecodeTable[static_cast<unsigned char>(compact[i + 3])];
        decoded.push_back(static_cast<char>((a << 2) | (b >> 4)));
        if (!thirdPad) {
            decoded.push_back(static_cast<char>(((b << 4) | (c >> 2)) & 0xFF));
        }
        if (!fourthPad) {
            decoded.push_back(static_cast<char>(((c << 6) | d) & 0xFF));
        }
    }
    output = std::move(decoded);
    return true;
}

std::string base64Decode(std::string_view text) {
    std::string output;
    base64Decode(text, output);
    return output;
}

}  // namespace utils::string
