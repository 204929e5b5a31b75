#pragma once

// Crypto helpers over Crypto++: secure random bytes, HMAC-SHA256, PBKDF2 with
// HMAC-SHA256, and RSA (PKCS #1 v1.5, SHA-1) signature checks against a PEM
// public key. Every library error becomes a false result; nothing throws and
// nothing is logged. Each call builds its own objects, so all functions may
// run on any thread at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils::crypto {

// Fills `buffer` from a freshly seeded pool (meant for salts, keys and
// nonces). A count of 0 gives true (the buffer may be null); a null buffer
// with a count gives false. After false the buffer content is unspecified.
bool fillSecureRandom(void* buffer, std::size_t count);

// HMAC-SHA256 of the message under the key (any key length). `out` is
// exactly 32 bytes after success and empty after failure.
bool hmacSha256(const void* key, std::size_t keyLength, const void* message, std::size_t messageLength,
                std::vector<std::uint8_t>& out);
// The same as 64 hex characters, upper or lower case.
bool hmacSha256Hex(const void* key, std::size_t keyLength, const void* message, std::size_t messageLength,
                   std::string& out, bool upperCase);

// PBKDF2 (RFC 8018) with HMAC-SHA256, writing exactly `outputLength` bytes.
// Refused: null output, 0 iterations, 0 output length, a null password or
// salt pointer with a length above 0. The cost is linear in `iterations`.
bool pbkdf2HmacSha256(const void* password, std::size_t passwordLength, const void* salt, std::size_t saltLength,
                      std::uint32_t iterations, void* output, std::size_t outputLength);

// True only when `signature` is a valid RSASSA-PKCS1-v1_5 / SHA-1 signature
// of `message` under the key in `publicKeyPem` ("-----BEGIN PUBLIC KEY-----",
// an X.509 SubjectPublicKeyInfo holding an RSA key).
bool verifyRsaSha1Signature(std::string_view publicKeyPem, std::string_view message,
                            const std::vector<std::uint8_t>& signature);

}  // namespace utils::crypto
