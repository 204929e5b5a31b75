/*
 * Computes MD5 and SHA-256 digests of memory, files and open streams and returns them as
 * lower-case hex, with raw and base-62 forms for MD5 in memory. The hex paths feed a hash object
 * and finish in one shared helper that extracts the digest and encodes it. File functions that
 * return a bool clear the output first and fill it only on success, so the variants returning a
 * string give an empty one on failure. Wide paths are converted to UTF-8 and then take the
 * ordinary path route.
 */
#include "utils/string/digest.h"

#include <algorithm>
#include <exception>
#include <fstream>

// Has to come before the Crypto++ headers: without it md5.h does not provide the CryptoPP::Weak
// namespace used below.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include "utils/string/string_utils.h"

namespace utils::string {
namespace {

constexpr std::size_t kPieceSize = 8192;
// The order is part of the result: index 10 is 'a' and 36 is 'A', so reordering changes the
// strings md5Base62 returns.
constexpr char kBase62[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Ends the hash and encodes it, two characters per byte: 32 for MD5, 64 for SHA-256. Final also
// resets the object, so a second call would give the digest of no data.
std::string hexOfDigest(CryptoPP::HashTransformation& hash) {
    std::string digest(hash.DigestSize(), '\0');
    hash.Final(reinterpret_cast<CryptoPP::byte*>(digest.data()));
    std::string hex;
    // The encoder owns the sink and deletes it, while the sink only refers to `hex`.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), /*uppercase=*/false);
    encoder.Put(reinterpret_cast<const CryptoPP::byte*>(digest.data()), digest.size());
    encoder.MessageEnd();
    return hex;
}

template <typename Hash>
std::string hexOf(const void* data, std::size_t length) {
    Hash hash;
    hash.Update(static_cast<const CryptoPP::byte*>(data), length);
    return hexOfDigest(hash);
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    return md5Hex(bytes.data(), bytes.size());
}

std::string md5Hex(const void* data, std::size_t length) {
    return hexOf<CryptoPP::Weak::MD5>(data, length);
}

std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(bytes.data(), bytes.size());
}

std::string sha256Hex(const void* data, std::size_t length) {
    return hexOf<CryptoPP::SHA256>(data, length);
}

std::string md5HexPrefix(std::string_view bytes, std::size_t n) {
    if (n == 0) {
        return {};
    }
    std::string hex = md5Hex(bytes);
    // The min keeps resize from padding with null characters: n = 8 gives 8 characters, n = 40
    // gives the full 32.
    hex.resize(std::min(n, hex.size()));
    return hex;
}

std::array<std::uint8_t, 16> md5Digest(std::string_view bytes) {
    std::array<std::uint8_t, 16> digest{};
    CryptoPP::Weak::MD5 hash;
    hash.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    return digest;
}

// Maps each digest byte to one character on its own, so 16 is the most it can give. This is not a
// base conversion and cannot be reversed.
std::string md5Base62(std::string_view bytes, std::size_t n) {
    n = std::min<std::size_t>(n, 16);
    std::string out;
    if (n == 0) {
        return out;
    }
    const auto digest = md5Digest(bytes);
    for (std::size_t i = 0; i < n; ++i) {
        // A byte of 200 leaves 14, which is 'e'. Since 256 is not a multiple of 62, the first
        // eight characters come up slightly more often.
        out.push_back(kBase62[digest[i] % 62]);
    }
    return out;
}

}  // namespace utils::string

namespace utils {
namespace {

template <typename Hash>
bool hexOfFile(const std::filesystem::path& path, std::string& out) {
    out.clear();
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            return false;
        }
        Hash hash;
        char piece[string::kPieceSize];
        // A failing read ends the loop like the end of the file; the digest
        // covers what was delivered.
        while (in.read(piece, sizeof piece) || in.gcount() > 0) {
            // The last read usually falls short and fails, yet gcount still tells how much
            // arrived: 10000 bytes come as 8192 and 1808. An empty file skips the loop and yields
            // the digest of no data.
            hash.Update(reinterpret_cast<const CryptoPP::byte*>(piece), static_cast<std::size_t>(in.gcount()));
        }
        out = string::hexOfDigest(hash);
        return true;
    } catch (const std::exception&) {
        // Exceptions from the standard library or Crypto++ become a plain false, again with an
        // empty output.
        out.clear();
        return false;
    }
}

template <typename Hash>
bool hexOfWidePath(const std::wstring& path, std::string& out) {
    out.clear();
    std::string utf8;
    // A path that cannot be converted counts as a failure before any file is opened.
    if (!string::wideToUtf8(path, utf8)) {
        return false;
    }
    return hexOfFile<Hash>(std::filesystem::path(utf8), out);
}

}  // namespace

bool md5HexOfFile(const std::filesystem::path& path, std::string& out) {
    return hexOfFile<CryptoPP::Weak::MD5>(path, out);
}

std::string md5HexOfFile(const std::filesystem::path& path) {
    std::string out;
    md5HexOfFile(path, out);
    return out;
}

bool md5HexOfFile(const std::wstring& path, std::string& out) {
    return hexOfWidePath<CryptoPP::Weak::MD5>(path, out);
}

std::string md5HexOfFile(const std::wstring& path) {
    std::string out;
    md5HexOfFile(path, out);
    return out;
}

// Hashes from the stream's current position to its end. The stream is neither rewound nor closed;
// that stays with the caller.
bool md5HexOfFile(std::FILE* stream, std::string& out) {
    out.clear();
    if (stream == nullptr) {
        return false;
    }
    try {
        CryptoPP::Weak::MD5 hash;
        char piece[string::kPieceSize];
        for (;;) {
            const std::size_t got = std::fread(piece, 1, sizeof piece, stream);
            if (got == 0) {
                break;
            }
            hash.Update(reinterpret_cast<const CryptoPP::byte*>(piece), got);
            // A short count already means end or error, so no further read is tried.
            if (got < sizeof piece) {
                break;
            }
        }
        // Here a read error is a failure, whereas hexOfFile returns the digest of what it got. An
        // error flag set before the call counts too, as nothing clears it.
        if (std::ferror(stream)) {
            return false;
        }
        out = string::hexOfDigest(hash);
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool sha256HexOfFile(const std::filesystem::path& path, std::string& out) {
    return hexOfFile<CryptoPP::SHA256>(path, out);
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
    std::string out;
    sha256HexOfFile(path, out);
    return out;
}

bool sha256HexOfFile(const std::wstring& path, std::string& out) {
    return hexOfWidePath<CryptoPP::SHA256>(path, out);
}

std::string sha256HexOfFile(const std::wstring& path) {
    std::string out;
    sha256HexOfFile(path, out);
    return out;
}

}  // namespace utils
