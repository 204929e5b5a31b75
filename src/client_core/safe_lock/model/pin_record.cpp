/*
 * Converts a PIN record to its fixed byte layout and back. serialize appends the MAC to
 * signedPart, so the bytes that were signed are the ones stored. parse checks length and header
 * before copying a field, and its offsets must follow the order in which signedPart appends.
 */
#include "client_core/safe_lock/model/pin_record.h"

#include <cstring>

namespace client_core::safe_lock {
namespace {

constexpr char kMagic[8] = {'P', 'I', 'N', 'L', 'O', 'C', 'K', '\0'};

// Lowest byte first: 100000 is 0x186A0, so four bytes give A0 86 01 00.
void appendLittleEndian(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t readLittleEndian(std::string_view bytes, size_t offset, size_t count) {
    uint64_t value = 0;
    // The cast to uint8_t keeps a byte such as 0x86 from being sign-extended over the higher bits.
    for (size_t i = 0; i < count; ++i) value |= uint64_t(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

template <size_t N>
void copyOut(std::string_view bytes, size_t offset, std::array<uint8_t, N>& out) {
    std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

std::string PinRecord::signedPart() const {
    std::string out(kMagic, sizeof(kMagic));
    appendLittleEndian(out, kVersion, 2);
    appendLittleEndian(out, kIterations, 4);
    out.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    out.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    return out;
}

std::string PinRecord::serialize() const {
    std::string out = signedPart();
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return out;
}

std::optional<PinRecord> PinRecord::parse(std::string_view bytes) {
    // The length test comes first because the reads below do no bounds checks.
    if (bytes.size() != kSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
    if (readLittleEndian(bytes, 8, 2) != kVersion || readLittleEndian(bytes, 10, 4) != kIterations) {
        return std::nullopt;
    }
    PinRecord record;
    copyOut(bytes, 14, record.salt);
    copyOut(bytes, 30, record.hash);
    copyOut(bytes, kMacOffset, record.mac);
    return record;
}

}  // namespace client_core::safe_lock
