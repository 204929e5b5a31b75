#include "utils/crypto/crypto_utils.h"

#include <exception>

#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "utils/string/encoding.h"

namespace utils::crypto {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEndMarker = "-----END PUBLIC KEY-----";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

const CryptoPP::byte* bytesOf(const void* data) {
    return static_cast<const CryptoPP::byte*>(data);
}

// The Base64 body between the first PUBLIC KEY markers, without blanks;
// empty when the markers are missing.
std::string pemBody(std::string_view pem) {
    const std::size_t begin = pem.find(kBeginMarker);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t bodyStart = begin + kBeginMarker.size();
    if (pem.size() - bodyStart < kEndMarker.size()) {
        return {};
    }
    const std::size_t end = pem.find(kEndMarker, bodyStart);
    if (end == std::string_view::npos) {
        return {};
    }
    std::string body;
    for (char c : pem.substr(bodyStart, end - bodyStart)) {
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') {
            body.push_back(c);
        }
    }
    return body;
}

}  // namespace

bool fillSecureRandom(void* buffer, std::size_t count) {
    if (count == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    try {
        CryptoPP::AutoSeededRandomPool pool(/*blocking=*/false, /*seedSize=*/32);
        pool.GenerateBlock(static_cast<CryptoPP::byte*>(buffer), count);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool hmacSha256(const void* key, std::size_t keyLength, const void* message, std::size_t messageLength,
                std::vector<std::uint8_t>& out) {
    out.clear();
    if ((key == nullptr && keyLength > 0) || (message == nullptr && messageLength > 0)) {
        return false;
    }
    try {
        CryptoPP::HMAC<CryptoPP::SHA256> hmac(bytesOf(key), keyLength);
        out.resize(hmac.DigestSize());
        hmac.Update(bytesOf(message), messageLength);
        hmac.Final(out.data());
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool hmacSha256Hex(const void* key, std::size_t keyLength, const void* message, std::size_t messageLength,
                   std::string& out, bool upperCase) {
    out.clear();
    std::vector<std::uint8_t> tag;
    if (!hmacSha256(key, keyLength, message, messageLength, tag)) {
        return false;
    }
    const char* digits = upperCase ? kHexUpper : kHexLower;
    out.reserve(tag.size() * 2);
    for (std::uint8_t byte : tag) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return true;
}

bool pbkdf2HmacSha256(const void* password, std::size_t passwordLength, const void* salt, std::size_t saltLength,
                      std::uint32_t iterations, void* output, std::size_t outputLength) {
    if (output == nullptr || iterations == 0 || outputLength == 0 || (password == nullptr && passwordLength > 0) ||
        (salt == nullptr && saltLength > 0)) {
        return false;
    }
    try {
        CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
        kdf.DeriveKey(static_cast<CryptoPP::byte*>(output), outputLength, /*purpose=*/0, bytesOf(password),
                      passwordLength, bytesOf(salt), saltLength, iterations, /*timeInSeconds=*/0.0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool verifyRsaSha1Signature(std::string_view publicKeyPem, std::string_view message,
                            const std::vector<std::uint8_t>& signature) {
    if (publicKeyPem.empty() || signature.empty()) {
        return false;
    }
    const std::string der = utils::string::base64Decode(pemBody(publicKeyPem));
    if (der.empty()) {
        return false;
    }
    try {
        CryptoPP::ByteQueue queue;
        queue.Put(bytesOf(der.data()), der.size());
        queue.MessageEnd();
        CryptoPP::RSA::PublicKey key;
        key.BERDecode(queue);
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier(key);
        return verifier.VerifyMessage(bytesOf(message.data()), message.size(), signature.data(), signature.size());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace utils::crypto
