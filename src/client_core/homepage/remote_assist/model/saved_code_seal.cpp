/*
 * Seals access codes for storage and opens them again. The stored text is a prefix followed by
 * base64 of nonce, ciphertext and tag, and the device id is authenticated with it but not stored
 * in it. Sealing creates the user's keyring key when none is found; opening only looks it up.
 * Failures of the keyring, the random source or the cipher come back as nullopt.
 */
#include "client_core/homepage/remote_assist/model/saved_code_seal.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>

#include "platform/secret_service.h"
#include "utils/crypto/crypto_utils.h"
#include "utils/string/encoding.h"

namespace client_core::remote_assist {
namespace {

constexpr char kSealedPrefix[] = "sealed1:";
// 32 bytes select AES-256. loadKey treats a secret of another length as no key.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr int kTagSize = 16;

platform::SecretServiceItem keyItem(const std::string& userId) {
    return platform::SecretServiceItem{
        {{"application", "orvo"}, {"purpose", "remote-assist-saved-code-key"}, {"user-id", userId}}};
}

std::optional<std::string> loadKey(const std::string& userId) {
    platform::SecretServiceReadResult found = keyItem(userId).load(false);
    if (found.status != platform::SecretServiceStatus::Success || found.secret.size() != kKeySize) return std::nullopt;
    return std::move(found.secret);
}

// The user's key, made and stored on first use; read back so that two
// writers that raced agree on the key the keyring kept.
std::optional<std::string> loadOrCreateKey(const std::string& userId) {
    if (auto key = loadKey(userId)) return key;
    std::string fresh(kKeySize, '\0');
    if (!utils::crypto::fillSecureRandom(fresh.data(), fresh.size())) return std::nullopt;
    if (keyItem(userId).store("orvo remote assistance saved codes", fresh, false, false) !=
        platform::SecretServiceStatus::Success) {
        return std::nullopt;
    }
    return loadKey(userId);
}

// Borrows the string's buffer, so the string must outlive the use of the pointer.
const CryptoPP::byte* bytes(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

}  // namespace

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool isSealedSavedCode(const std::string& stored) { return stored.rfind(kSealedPrefix, 0) == 0; }

std::optional<std::string> sealSavedCode(const std::string& userId, const std::string& deviceId,
                                         const std::string& code) {
    const std::optional<std::string> key = loadOrCreateKey(userId);
    if (!key) return std::nullopt;
    std::string nonce(kNonceSize, '\0');
    // Each seal needs a new nonce, since GCM loses its protection when one repeats under the same
    // key.
    if (!utils::crypto::fillSecureRandom(nonce.data(), nonce.size())) return std::nullopt;
    try {
        CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
        cipher.SetKeyWithIV(bytes(*key), key->size(), bytes(nonce), nonce.size());
        std::string sealed;
        // The filter owns the sink, which writes into `sealed`, and appends the tag after the
        // ciphertext.
        CryptoPP::AuthenticatedEncryptionFilter filter(cipher, new CryptoPP::StringSink(sealed), false, kTagSize);
        // GCM takes the associated data before the message, so the device id goes first here and
        // in openSavedCode.
        filter.ChannelPut(CryptoPP::AAD_CHANNEL, bytes(deviceId), deviceId.size());
        filter.ChannelMessageEnd(CryptoPP::AAD_CHANNEL);
        filter.ChannelPut(CryptoPP::DEFAULT_CHANNEL, bytes(code), code.size());
        filter.ChannelMessageEnd(CryptoPP::DEFAULT_CHANNEL);
        // The nonce is not secret and leads the data so that opening can find it. A six-character
        // code gives 12 + 6 + 16 = 34 bytes before base64.
        return kSealedPrefix + utils::string::base64Encode(nonce + sealed, true);
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> openSavedCode(const std::string& userId, const std::string& deviceId,
                                         const std::string& stored) {
    if (!isSealedSavedCode(stored)) return stored;
    std::string raw;
    // An empty code still takes 28 bytes. The check also keeps the size subtraction below from
    // wrapping.
    if (!utils::string::base64Decode(std::string_view(stored).substr(sizeof(kSealedPrefix) - 1), raw) ||
        raw.size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    // No key is created here, because a new one could not open an existing value.
    const std::optional<std::string> key = loadKey(userId);
    if (!key) return std::nullopt;
    try {
        CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
        cipher.SetKeyWithIV(bytes(*key), key->size(), bytes(raw), kNonceSize);
        std::string code;
        // The tag is expected last, as sealing wrote it, and a mismatch throws, so `code` is
        // returned only after the tag has been verified.
        CryptoPP::AuthenticatedDecryptionFilter filter(cipher, new CryptoPP::StringSink(code),
                                                       CryptoPP::AuthenticatedDecryptionFilter::MAC_AT_END |
                                                           CryptoPP::AuthenticatedDecryptionFilter::THROW_EXCEPTION,
                                                       kTagSize);
        filter.ChannelPut(CryptoPP::AAD_CHANNEL, bytes(deviceId), deviceId.size());
        filter.ChannelMessageEnd(CryptoPP::AAD_CHANNEL);
        filter.ChannelPut(CryptoPP::DEFAULT_CHANNEL, bytes(raw) + kNonceSize, raw.size() - kNonceSize);
        filter.ChannelMessageEnd(CryptoPP::DEFAULT_CHANNEL);
        return code;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

}  // namespace client_core::remote_assist
