/*
 * Turns log lines into compressed, encrypted records in a rotating set of files. The factory has
 * makeContext build the key, header and compressor before the sink opens a file. Lines then pass
 * from sink_it_ through pending_ to sealAndWrite, which calls compressChunk, rotates if needed,
 * seals and writes. The context's sequence number ties the steps together: it times the compressor
 * restarts, forms the nonce and stands in the record, so it has to move on after each sealed
 * record and after a failed compression or seal.
 */
#include "utils/log/encrypted_file_sink.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace utils::detail {

void appendBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Sets `ok` on both outcomes, so the caller need not initialise it; on failure the result is empty
// rather than 32 meaningless bytes.
std::vector<uint8_t> sha256Digest(const uint8_t* data, size_t length, bool& ok) {
    std::vector<uint8_t> digest(32);
    unsigned int size = 0;
    ok = EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr) == 1 && size == 32;
    if (!ok) digest.clear();
    return digest;
}

std::string rotatedLogFileName(const std::string& base, uint64_t index) {
    if (index == 0) return base;
    const size_t dot = base.rfind('.');
    const size_t slash = base.rfind('/');
    // A dot marks an extension only inside the last path component, and neither as its first nor
    // as the path's last character. "/l.d/file" has its dot before the slash and "/l/.hidden"
    // right after it, so both get the index at the end, as in "/l/.hidden.2".
    const bool noExtension = dot == std::string::npos || dot == 0 || dot + 1 == base.size() ||
                             (slash != std::string::npos && slash + 1 >= dot);
    if (noExtension) return base + "." + std::to_string(index);
    return base.substr(0, dot) + "." + std::to_string(index) + base.substr(dot);
}

namespace {

constexpr uint8_t kMagic[8] = {0x53, 0x4C, 0x4F, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint16_t kVersion = 2;
constexpr uint16_t kScheme = 1;
constexpr size_t kPendingCapacity = 32768;
// Small enough for the record's 32-bit length field and for zlib's uInt, so the casts of a text's
// size lose nothing.
constexpr size_t kMaxPlainLength = 64 * 1024 * 1024;
// Part of the file format: readers begin a fresh inflate stream at each multiple of this number,
// so changing it here alone would make files unreadable.
constexpr uint64_t kStreamRestartInterval = 1024;
constexpr uint64_t kMaxRotatedFiles = 200000;

void storeBigEndian(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The BIO reads the caller's bytes in place and is freed before returning, so `pem` need only live
// through the call. The cast to int relies on the size limit in makeEncryptedRotatingFileSink.
std::unique_ptr<EVP_PKEY, PkeyDeleter> readPublicKey(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

std::optional<std::vector<uint8_t>> wrapFileKey(EVP_PKEY* publicKey, const uint8_t* fileKey, size_t length) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(publicKey, nullptr));
    // The order matters: OpenSSL accepts the OAEP digest only once the operation is initialised
    // and OAEP padding is chosen. A key that cannot do RSA encryption ends here as well.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
        return std::nullopt;
    }
    size_t outLength = 0;
    // With a null output the call only reports the largest size needed; the second call writes the
    // data and sets the true length. The limit comes from the header's 16-bit length field.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, fileKey, length) != 1 || outLength > 65535) {
        return std::nullopt;
    }
    std::vector<uint8_t> wrapped(outLength);
    if (EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &outLength, fileKey, length) != 1) return std::nullopt;
    wrapped.resize(outLength);
    return wrapped;
}

// The per-sink secrets, the header and the compressor. Touched only under
// the sink's mutex.
class EncryptionContext {
public:
    ~EncryptionContext() { endCompressor(); }

    // Built once by makeContext and written unchanged at the start of each file, so all files of a
    // sink share one key and nonce prefix.
    std::vector<uint8_t> header;
    uint8_t fileKey[32] = {};
    uint8_t noncePrefix[4] = {};
    std::vector<uint8_t> headerDigest;
    // Runs on across rotations and is never set back: with the same key and prefix in all files, a
    // repeated number would repeat a GCM nonce.
    uint64_t sequence = 0;
    // While set, records are dropped until the sequence reaches the next multiple of 1024. After a
    // failure at 1000 the records 1001 to 1023 are lost, each still taking its number, and 1024
    // starts a new stream.
    bool compressorFailed = false;

    bool resetCompressor() {
        // Clearing a live stream would leak zlib's state, so it is ended first. The zeroed struct
        // also selects zlib's default allocators.
        endCompressor();
        std::memset(&stream_, 0, sizeof(stream_));
        if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
            compressorFailed = true;
            return false;
        }
        compressorReady_ = true;
        compressorFailed = false;
        return true;
    }

    // The deflated text, sync-flushed so that it ends on a byte boundary.
    // The result refers to a buffer reused by the next call.
    const std::vector<uint8_t>* compressChunk(std::string_view text) {
        // Refused before the stream or the sequence is touched, so the next record carries on as
        // if this text had never come.
        if (text.empty() || text.size() > kMaxPlainLength) return nullptr;
        // Stops for good at the last number rather than letting the counter wrap to nonces already
        // used.
        if (sequence == std::numeric_limits<uint64_t>::max()) return nullptr;
        if (sequence % kStreamRestartInterval == 0) {
            if (!resetCompressor()) {
                ++sequence;
                return nullptr;
            }
        } else if (compressorFailed || !compressorReady_) {
            ++sequence;
            return nullptr;
        }
        // deflateBound reckons with one finishing pass, not a sync flush, so this size is only a
        // good first guess; the loop below grows the buffer when it falls short.
        compressed_.resize(deflateBound(&stream_, static_cast<uLong>(text.size())) + 16);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(text.size());
        size_t produced = 0;
        for (;;) {
            // Set anew on each pass, because resize may have moved the buffer.
            stream_.next_out = compressed_.data() + produced;
            stream_.avail_out = static_cast<uInt>(compressed_.size() - produced);
            const int result = deflate(&stream_, Z_SYNC_FLUSH);
            produced = compressed_.size() - stream_.avail_out;
            // Z_BUF_ERROR only says that no progress was possible, which can happen when the
            // previous pass had just finished, so it does not count as a failure.
            if (result != Z_OK && result != Z_BUF_ERROR) return failCompression();
            // Space left over means the flush is complete; a full buffer may hide pending output,
            // so deflate is called again.
            if (stream_.avail_out != 0) break;
            if (compressed_.size() * 2 > 0xFFFFFFFFull) return failCompression();
            compressed_.resize(compressed_.size() * 2);
        }
        compressed_.resize(produced);
        return &compressed_;
    }

    // AES-256-GCM of the compressed bytes into `cipherText`; false on failure.
    bool seal(const uint8_t recordHeader[16], const std::vector<uint8_t>& compressed,
              std::vector<uint8_t>& cipherText, uint8_t tag[16]) {
        // EVP_EncryptUpdate takes its length as an int.
        if (compressed.size() >= 0x80000000ull) return false;
        if (!cipher_ && !prepareCipher()) return false;
        // The 4-byte prefix and the 8-byte big-endian sequence, which opens the record header,
        // make up the 12 bytes.
        uint8_t nonce[12];
        std::memcpy(nonce, noncePrefix, 4);
        std::memcpy(nonce + 4, recordHeader, 8);
        // Binds a record to its file header and to its own sequence and lengths (32 + 16 bytes):
        // altering any of them makes authentication fail, although none is encrypted.
        uint8_t aad[48];
        std::memcpy(aad, headerDigest.data(), 32);
        std::memcpy(aad + 32, recordHeader, 16);
        cipherText.resize(compressed.size());
        int length = 0;
        int finalLength = 0;
        EVP_CIPHER_CTX* ctx = cipher_.get();
        // Only the nonce changes per record; the key schedule is kept.
        if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) != 1 ||
            EVP_EncryptUpdate(ctx, nullptr, &length, aad, sizeof(aad)) != 1 ||
            EVP_EncryptUpdate(ctx, cipherText.data(), &length, compressed.data(), static_cast<int>(compressed.size())) !=
                1 ||
            EVP_EncryptFinal_ex(ctx, cipherText.data() + length, &finalLength) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
            // A context that failed midway is not reused; the next call builds a new one.
            cipher_.reset();
            return false;
        }
        return true;
    }

    void endCompressor() {
        if (compressorReady_) deflateEnd(&stream_);
        compressorReady_ = false;
    }

private:
    // Chooses the cipher, then the nonce length, then the key. The nonce is left out because seal
    // supplies one per record.
    bool prepareCipher() {
        cipher_.reset(EVP_CIPHER_CTX_new());
        if (!cipher_ || EVP_EncryptInit_ex(cipher_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(cipher_.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
            EVP_EncryptInit_ex(cipher_.get(), nullptr, nullptr, fileKey, nullptr) != 1) {
            cipher_.reset();
            return false;
        }
        return true;
    }

    // Returns null so that compressChunk can hand the result straight on. Taking a sequence number
    // leaves a visible gap and brings the next restart closer.
    const std::vector<uint8_t>* failCompression() {
        endCompressor();
        compressorFailed = true;
        ++sequence;
        return nullptr;
    }

    z_stream stream_{};
    bool compressorReady_ = false;
    std::vector<uint8_t> compressed_;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> cipher_;
};

class EncryptedRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // maxPayload_ is what the header leaves of the limit: 1000 bytes with a 430-byte header leave
    // 570. A limit no larger than the header leaves 1, which gives each record a file of its own.
    EncryptedRotatingFileSink(std::shared_ptr<EncryptionContext> context, std::string path, uint64_t maxFileSize,
                              uint64_t maxFiles)
        : context_(std::move(context)),
          baseFileName_(std::move(path)),
          maxPayload_(context_->header.size() < maxFileSize ? maxFileSize - context_->header.size() : 1),
          maxFiles_(maxFiles) {
        pending_.reserve(kPendingCapacity);
        set_formatter_(std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n"));
        file_.open(baseFileName_, false);
        // Records already there belong to another header and key, so a file with content is moved
        // aside instead of being continued.
        if (file_.size() > 0) {
            rotate();
        } else {
            writeHeader();
        }
    }

    ~EncryptedRotatingFileSink() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // An exception leaving a destructor would end the program, so a failed last write is only
        // reported.
        try {
            if (!pending_.empty()) sealPending();
            file_.flush();
        } catch (...) {
            std::fputs("[log] encrypted sink final flush failed\n", stderr);
        }
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        if (formatted.size() == 0) return;
        const std::string_view text(formatted.data(), formatted.size());
        // Lines are never split between records. With 32000 bytes pending, a line of 1000 would
        // pass 32768, so the pending text is sealed first and the line starts the next buffer. A
        // line longer than the buffer gets its own record, after the pending text so that the
        // order holds.
        if (text.size() <= kPendingCapacity) {
            if (!pending_.empty() && pending_.size() + text.size() > kPendingCapacity) sealPending();
            pending_.append(text);
            if (pending_.size() == kPendingCapacity) sealPending();
        } else {
            if (!pending_.empty()) sealPending();
            sealAndWrite(text);
        }
    }

    void flush_() override {
        if (!pending_.empty()) sealPending();
        file_.flush();
    }

private:
    void sealPending() {
        // Emptied first: a failure below must not make the next line seal
        // the same text again.
        std::string text;
        text.swap(pending_);
        // The swap took the reserved storage away along with the text.
        pending_.reserve(kPendingCapacity);
        sealAndWrite(text);
    }

    void sealAndWrite(std::string_view text) {
        const std::vector<uint8_t>* compressed = context_->compressChunk(text);
        if (!compressed) return;
        // The 32 bytes are the record header and the tag. With a payload limit of 570 and 400
        // bytes written, 138 compressed bytes still fit (400 + 138 + 32 = 570) and 139 rotate. A
        // file without records takes one of any size, since rotating would not make it fit.
        if (currentSize_ != 0 && currentSize_ + compressed->size() + 32 > maxPayload_) {
            // Buffered bytes do not show in the file's size until they are flushed.
            file_.flush();
            if (file_.size() > 0) {
                rotate();
                // Rotating restarted the deflate stream, so the first result, which may refer back
                // to text in the old file, cannot be used. The sequence has not moved, so the
                // record keeps its number.
                compressed = context_->compressChunk(text);
                if (!compressed) return;
            }
        }
        // Filled before sealing, because seal takes the nonce from its first 8 bytes and
        // authenticates all 16.
        uint8_t recordHeader[16];
        storeBigEndian(recordHeader, context_->sequence, 8);
        storeBigEndian(recordHeader + 8, static_cast<uint32_t>(text.size()), 4);
        storeBigEndian(recordHeader + 12, static_cast<uint32_t>(compressed->size()), 4);
        uint8_t tag[16];
        if (!context_->seal(recordHeader, *compressed, cipherText_, tag)) {
            // Deflate already has this text in its history, but no reader will ever get it; later
            // records could refer back to it, so the stream is given up.
            context_->endCompressor();
            context_->compressorFailed = true;
            ++context_->sequence;
            return;
        }
        // Advanced before the write, so that a write that throws cannot lead to the same nonce
        // being used again.
        ++context_->sequence;
        record_.clear();
        const auto append = [this](const uint8_t* data, size_t size) {
            record_.append(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
        };
        append(recordHeader, sizeof(recordHeader));
        append(cipherText_.data(), cipherText_.size());
        append(tag, sizeof(tag));
        currentSize_ += record_.size();
        file_.write(record_);
    }

    void writeHeader() {
        spdlog::memory_buf_t header;
        header.append(reinterpret_cast<const char*>(context_->header.data()),
                      reinterpret_cast<const char*>(context_->header.data()) + context_->header.size());
        file_.write(header);
    }

    // Only the rename decides the result: it overwrites whatever error the removal left.
    static bool renameReplacing(const std::string& source, const std::string& target) {
        std::error_code error;
        std::filesystem::remove(target, error);
        std::filesystem::rename(source, target, error);
        return !error;
    }

    // The compressor restarts with the file so that each file can be inflated without the one
    // before it.
    void restartFile() {
        file_.reopen(true);
        currentSize_ = 0;
        context_->resetCompressor();
        writeHeader();
    }

    void rotate() {
        file_.close();
        // Goes from the oldest down so that each target is free or expendable: with 3 files, .2
        // replaces .3, .1 becomes .2 and the base becomes .1. Missing files are skipped. With
        // maxFiles_ at 0 nothing is renamed and the base file is simply truncated.
        for (uint64_t i = maxFiles_; i >= 1; --i) {
            const std::string source = rotatedLogFileName(baseFileName_, i - 1);
            std::error_code error;
            if (!std::filesystem::exists(source, error)) continue;
            const std::string target = rotatedLogFileName(baseFileName_, i);
            if (!renameReplacing(source, target)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!renameReplacing(source, target)) {
                    // Done before throwing so that the sink still has an open file with a header
                    // and stays within its limit; what the base file held is lost.
                    restartFile();
                    spdlog::throw_spdlog_ex("encrypted rotating sink: failed renaming " + source + " to " + target,
                                            errno);
                }
            }
        }
        restartFile();
    }

    std::shared_ptr<EncryptionContext> context_;
    const std::string baseFileName_;
    const uint64_t maxPayload_;
    const uint64_t maxFiles_;
    uint64_t currentSize_ = 0;
    spdlog::details::file_helper file_;
    std::string pending_;
    std::vector<uint8_t> cipherText_;  // reused between records
    spdlog::memory_buf_t record_;
};

std::shared_ptr<EncryptionContext> makeContext(std::string_view keyId, std::string_view publicKeyPem) {
    auto publicKey = readPublicKey(publicKeyPem);
    if (!publicKey) return nullptr;
    auto context = std::make_shared<EncryptionContext>();
    if (RAND_bytes(context->fileKey, sizeof(context->fileKey)) != 1 ||
        RAND_bytes(context->noncePrefix, sizeof(context->noncePrefix)) != 1) {
        return nullptr;
    }
    const auto wrapped = wrapFileKey(publicKey.get(), context->fileKey, sizeof(context->fileKey));
    if (!wrapped) return nullptr;
    // The fixed 24 bytes are 8 of magic, six 16-bit fields and the 4-byte nonce prefix. A 22-byte
    // key id and a 384-byte wrapped key give 430.
    const size_t headerLength = 24 + keyId.size() + wrapped->size();
    if (headerLength > 65535) return nullptr;
    std::vector<uint8_t>& header = context->header;
    header.assign(std::begin(kMagic), std::end(kMagic));
    appendBigEndian16(header, kVersion);
    appendBigEndian16(header, kScheme);
    appendBigEndian16(header, static_cast<uint16_t>(headerLength));
    appendBigEndian16(header, static_cast<uint16_t>(keyId.size()));
    appendBigEndian16(header, static_cast<uint16_t>(wrapped->size()));
    appendBigEndian16(header, 0);
    header.insert(header.end(), std::begin(context->noncePrefix), std::end(context->noncePrefix));
    header.insert(header.end(), keyId.begin(), keyId.end());
    header.insert(header.end(), wrapped->begin(), wrapped->end());
    bool digestOk = false;
    // Taken only once the header is complete, as readers hash the bytes they find in the file.
    context->headerDigest = sha256Digest(header.data(), header.size(), digestOk);
    if (!digestOk) return nullptr;
    // compressChunk would reset at sequence 0 anyway; doing it here lets a zlib failure refuse the
    // sink before a file exists.
    if (!context->resetCompressor()) return nullptr;
    return context;
}

}  // namespace

std::shared_ptr<spdlog::sinks::sink> makeEncryptedRotatingFileSink(const std::string& path, uint64_t maxFileSize,
                                                                   uint64_t maxFiles, std::string_view keyId,
                                                                   std::string_view publicKeyPem) {
    // The limits protect later casts and loops: the PEM size becomes an int, the key id length a
    // 16-bit field, and rotate tries every index up to maxFiles.
    if (maxFileSize == 0 || maxFiles > kMaxRotatedFiles) return nullptr;
    if (keyId.empty() || keyId.size() > 65535) return nullptr;
    if (publicKeyPem.empty() || publicKeyPem.size() > 2147483647u) return nullptr;
    auto context = makeContext(keyId, publicKeyPem);
    if (!context) return nullptr;
    return std::make_shared<EncryptedRotatingFileSink>(std::move(context), path, maxFileSize, maxFiles);
}

}  // namespace utils::detail
