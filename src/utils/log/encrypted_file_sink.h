#pragma once

// The sink through which a program's log lines reach disk: lines are
// gathered in a 32 KiB buffer, deflated (one zlib stream across records,
// sync-flushed per record, restarted at each file and every 1024 records),
// sealed as AES-256-GCM records under a random per-sink key, and appended to
// a file whose header carries that key wrapped with an RSA public key
// (OAEP, SHA-256). Before a record would take the file past its size limit
// the files rotate: log_X.slog -> log_X.1.slog -> ... -> log_X.<maxFiles>.slog.
//
// File layout (big-endian):
//   header: "SLOG\r\n\x1a\n", version 2, scheme 1, headerLength, keyIdLength,
//           wrappedKeyLength, reserved 0, noncePrefix[4], keyId, wrappedKey
//   record: sequence u64, plainLength u32, cipherLength u32, ciphertext, tag[16]
//   nonce = noncePrefix || sequence; AAD = SHA-256(header) || record header.
// scripts/read-log reads these files with the private key.
//
// Threading: spdlog calls the sink under the sink's own mutex; several
// loggers may share one sink.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace utils::detail {

struct LogEncryptionKeyInfo {
    std::string keyId;
    std::string publicKeyPem;
};

// The built-in key identifier and RSA public key, or the PEM file named by
// $ZRB_LOG_PUBLIC_KEY_FILE with the label $ZRB_LOG_KEY_ID (for tests and
// for builds that ship another key pair).
LogEncryptionKeyInfo logEncryptionKeyInfo();

// Null when the arguments or the key are unusable (no file is left behind
// then). Opening the file may throw spdlog's exception.
std::shared_ptr<spdlog::sinks::sink> makeEncryptedRotatingFileSink(const std::string& path, uint64_t maxFileSize,
                                                                   uint64_t maxFiles, std::string_view keyId,
                                                                   std::string_view publicKeyPem);

// The name of rotation `index` of `base` (0 is the base itself).
std::string rotatedLogFileName(const std::string& base, uint64_t index);

void appendBigEndian16(std::vector<uint8_t>& out, uint16_t value);
void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value);
// SHA-256 of the bytes; `ok` tells whether it could be computed.
std::vector<uint8_t> sha256Digest(const uint8_t* data, size_t length, bool& ok);

}  // namespace utils::detail
