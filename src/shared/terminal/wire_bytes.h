#pragma once

// Little-endian load and store of the fixed-width fields of the terminal
// wire formats, byte by byte so that no buffer is ever cast to a struct.

#include <cstdint>
#include <string>
#include <string_view>

namespace shared::terminal::wire {

inline void storeU16(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

inline void storeU32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint16_t loadU16(const unsigned char* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t loadU32(const unsigned char* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

inline std::uint64_t loadU64(const unsigned char* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

inline void appendU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

inline void appendU16(std::string& out, std::uint16_t value) {
    unsigned char bytes[2];
    storeU16(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

inline void appendU32(std::string& out, std::uint32_t value) {
    unsigned char bytes[4];
    storeU32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

inline void appendU64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

// Reads fields front to back; every getter fails (and keeps failing) once
// the next field would run past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool u8(std::uint8_t& value) {
        if (!need(1)) return false;
        value = static_cast<unsigned char>(bytes_[pos_]);
        pos_ += 1;
        return true;
    }
    bool u16(std::uint16_t& value) {
        if (!need(2)) return false;
        value = loadU16(at());
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& value) {
        if (!need(4)) return false;
        value = loadU32(at());
        pos_ += 4;
        return true;
    }
    bool u64(std::uint64_t& value) {
        if (!need(8)) return false;
        value = loadU64(at());
        pos_ += 8;
        return true;
    }
    bool bytes(std::size_t count, std::string& value) {
        if (!need(count)) return false;
        value.assign(bytes_.substr(pos_, count));
        pos_ += count;
        return true;
    }
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    bool need(std::size_t count) const { return bytes_.size() - pos_ >= count; }
    const unsigned char* at() const { return reinterpret_cast<const unsigned char*>(bytes_.data() + pos_); }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace shared::terminal::wire
