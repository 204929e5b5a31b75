/*
 * Converts between wire bytes and readable hex, and serialises messages in a repeatable form.
 * Tests write their input as hex, parse it, and compare the hex of the output, so that a mismatch
 * prints legibly.
 */
#pragma once

// Byte helpers shared by the schema tests.

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

namespace qz_pb_test {

// "0A 02 08 01" -> the four bytes; blanks are ignored.
inline std::string bytesFromHex(std::string_view hex) {
    std::string out;
    // -1 means no first digit is waiting; a value left here after the loop means half a byte.
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // 'C' is lowered to 'c' and gives 2 + 10 = 12, so "C3" becomes 12 << 4 | 3 = 195.
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (nibble < 0 || nibble > 15) throw std::invalid_argument("bad hex digit");
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<char>(high << 4 | nibble));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string hexFromBytes(std::string_view bytes) {
    std::string out;
    // Room for a blank, two digits and the terminating null.
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", b);
        out += buffer;
    }
    return out;
}

// Map entries come out in key order, so equal messages give equal bytes.
inline std::string serializeDeterministic(const google::protobuf::Message& message) {
    // The inner scope matters: the coded stream hands back its unused buffer space when destroyed,
    // and until then `out` may be longer than the message.
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return out;
}

}  // namespace qz_pb_test
