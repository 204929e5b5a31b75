/*
 * Keeps a 32-byte key in a file and seals and opens values with it through AES-GCM. prepare has to
 * succeed first: it walks and creates the directory, then reads the key or, where nothing foreign
 * lies in the directory, makes one. The key reaches key_ only after the file has passed its
 * checks, so the length of key_ also tells protect and unprotect whether they may work. The
 * context is authenticated but not stored in the sealed value, so the caller must give the same
 * bytes again to open it.
 */
#include "platform/machine_key/protected_storage_linux.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/crypto/crypto_utils.h"
#include "utils/system/safe_file_access.h"

namespace platform {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr char kHeader[] = "ZRB-MACHINE-STATE\x01";
// The 17 characters and the \x01 byte, without the literal's closing null. It has to be changed
// together with the text.
constexpr std::size_t kHeaderSize = 18;
// Fixed head of the associated data, before the caller's context.
constexpr char kAssociatedHead[] = "orvo-machine-seal\x02";
// Also counts 17 characters and one byte. A change to the head makes values sealed before it fail
// their tag check.
constexpr std::size_t kAssociatedHeadSize = 18;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        // Descriptor 0 is a real one when the process was started with standard input closed, so
        // only negative values mean "none".
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, and the second close could hit a file opened in
    // between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

bool safeOwner(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

std::string associatedData(std::string_view context) {
    std::string data(kAssociatedHead, kAssociatedHeadSize);
    data.append(context);
    return data;
}

// Tells whether one directory entry belongs to a fresh installation. The checks run on the opened
// descriptor, so they hold for the very object that was opened, even if the name is changed
// meanwhile.
bool passesBootstrap(int directory, const char* name) {
    const std::string entry = name;
    // O_NOFOLLOW makes a link fail, and O_NONBLOCK keeps a FIFO without a writer from blocking the
    // open.
    const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    Descriptor holder(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 022) != 0) return false;
    if (S_ISREG(info.st_mode)) return entry == "install_config.ini" && info.st_nlink == 1;
    // The folder has to meet the same rules in turn: it is empty or holds only these names again.
    if (S_ISDIR(info.st_mode) && (entry == "cache" || entry == "ftp_metadata")) return bootstrapDirectory(fd, ".");
    return false;
}

}  // namespace

bool bootstrapDirectory(int directory, const std::string& relativePath) {
    // Opened anew because fdopendir takes the descriptor over and closedir closes it; the caller's
    // own descriptor stays open.
    const int fd = openat(directory, relativePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return false;
    }
    bool clean = true;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the checks on an entry may leave it set.
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!passesBootstrap(dirfd(listing), entry->d_name)) {
            clean = false;
            break;
        }
        errno = 0;
    }
    // A listing that broke off proves nothing about the remaining entries, so it counts as not
    // fresh.
    if (clean && errno != 0) clean = false;
    closedir(listing);
    return clean;
}

ProtectedStorageLinux::ProtectedStorageLinux(std::filesystem::path directory) : directory_(std::move(directory)) {}

// Walks from "/" one component at a time, each opened relative to the one before. A component that
// has been checked is therefore the one in which the next is looked up, and no link is followed on
// the way.
bool ProtectedStorageLinux::prepareDirectory() {
    const std::string text = directory_.string();
    // A null byte would end the path early at c_str(), so the path walked here and the one opened
    // later would differ.
    if (!directory_.is_absolute() || text.find('\0') != std::string::npos) return false;
    int current = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return false;
    std::vector<std::string> components;
    for (const auto& part : directory_.relative_path()) components.push_back(part.string());
    if (components.empty()) {
        ::close(current);
        return false;
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        const bool last = i + 1 == components.size();
        bool ok = !name.empty() && name != "." && name != "..";
        // An existing entry is fine at this point; the open below fails if it is a link or no
        // directory.
        if (ok && mkdirat(current, name.c_str(), 0700) != 0 && errno != EEXIST) ok = false;
        const int next = ok ? openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        ::close(current);
        if (next < 0) return false;
        current = next;
        struct stat info {};
        // A failed fstat counts as writable by others, which both branches below refuse. A parent
        // such as a root-owned directory of mode 01777 passes, but as the last component it does
        // not.
        const bool othersWrite = fstat(current, &info) != 0 || (info.st_mode & 022) != 0;
        if (!safeOwner(info) ||
            (last ? (info.st_uid != geteuid() || othersWrite)
                  : (othersWrite && !((info.st_mode & S_ISVTX) && info.st_uid == 0)))) {
            ::close(current);
            return false;
        }
    }
    ::close(current);
    return true;
}

bool ProtectedStorageLinux::prepare() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once loaded, the key stays for the life of the object, and later calls do not look at the
    // disk again.
    if (key_.size() == kKeySize) return true;
    return prepareDirectory() && loadOrCreateKey();
}

namespace {

// Fills bytes to the size it already has. An interrupted read is repeated; an end of file before
// that size is a failure.
bool readAll(int fd, std::string& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t result = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return false;
        got += static_cast<std::size_t>(result);
    }
    return true;
}

// The key only ever appears under its name whole and on disk: it is written
// into an unnamed file of the directory and linked in afterwards. Creating
// the named file first and writing it next would leave a short key behind
// when the server dies or the disk is full in between, and every later start
// would refuse that key for good. Returns the linked file, or -1 with errno
// EEXIST when another process published its key first.
int publishNewKey(int directory, const std::string& key) {
    const int fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const Descriptor unnamed(fd);
    // The umask can take bits away from the mode given to openat, so it is set again. The fsync
    // comes before the link, so the name cannot appear ahead of the contents.
    if (fchmod(fd, 0600) != 0 || !utils::writeAllToDescriptor(fd, key) || fsync(fd) != 0) return -1;
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link to the unnamed file, hence AT_SYMLINK_FOLLOW. linkat does
    // not replace an existing name, so of two processes only one publishes its key.
    if (linkat(AT_FDCWD, procPath.c_str(), directory, "machine.key", AT_SYMLINK_FOLLOW) != 0) return -1;
    fsync(directory);
    return openat(directory, "machine.key", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool ProtectedStorageLinux::loadOrCreateKey() {
    const Descriptor directory(open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.fd < 0) return false;
    std::string key(kKeySize, '\0');
    bool created = false;
    int fd = openat(directory.fd, "machine.key", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing key leads to a new one. With any other error a key may well exist, and
        // replacing it would make the values sealed with it unreadable.
        if (errno != ENOENT || !bootstrapDirectory(directory.fd, ".")) return false;
        if (!utils::crypto::fillSecureRandom(key.data(), kKeySize)) return false;
        fd = publishNewKey(directory.fd, key);
        created = fd >= 0;
        // Another process was faster. created stays false, so its key is read below over the
        // random bytes made here.
        if (fd < 0 && errno == EEXIST) fd = openat(directory.fd, "machine.key", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
    }
    const Descriptor file(fd);
    struct stat info {};
    // Stricter than for the directory: 077 refuses even read access for others. A newly made key
    // goes through the same checks.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0 ||
        info.st_nlink != 1) {
        return false;
    }
    if (!created && (info.st_size != static_cast<off_t>(kKeySize) || !readAll(fd, key))) return false;
    key_ = std::move(key);
    return true;
}

bool ProtectedStorageLinux::protect(std::string_view value, std::string_view context, std::string& output) {
    std::lock_guard<std::mutex> lock(mutex_);
    output.clear();
    if (key_.size() != kKeySize) return false;
    // Drawn anew for each value, because GCM loses its protection when a nonce is used twice with
    // one key.
    unsigned char nonce[kNonceSize];
    if (!utils::crypto::fillSecureRandom(nonce, kNonceSize)) return false;
    try {
        CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
        cipher.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key_.data()), kKeySize, nonce, kNonceSize);
        const std::string associated = associatedData(context);
        std::string sealed;
        // The filter owns the sink and deletes it. The tag is appended to the ciphertext when the
        // default channel ends.
        CryptoPP::AuthenticatedEncryptionFilter filter(cipher, new CryptoPP::StringSink(sealed), false, kTagSize);
        // GCM takes the associated data before the message, so this channel has to be finished
        // first.
        filter.ChannelPut(CryptoPP::AAD_CHANNEL, reinterpret_cast<const CryptoPP::byte*>(associated.data()),
                          associated.size());
        filter.ChannelMessageEnd(CryptoPP::AAD_CHANNEL);
        filter.ChannelPut(CryptoPP::DEFAULT_CHANNEL, reinterpret_cast<const CryptoPP::byte*>(value.data()),
                          value.size());
        filter.ChannelMessageEnd(CryptoPP::DEFAULT_CHANNEL);
        output.assign(kHeader, kHeaderSize);
        output.append(reinterpret_cast<const char*>(nonce), kNonceSize);
        output.append(sealed);
        return true;
    } catch (const CryptoPP::Exception&) {
        output.clear();
        return false;
    }
}

bool ProtectedStorageLinux::unprotect(std::string_view sealed, std::string_view context, std::string& output) {
    std::lock_guard<std::mutex> lock(mutex_);
    output.clear();
    // The shortest sealed value is 18 + 12 + 16 = 46 bytes, that of an empty text. The check also
    // keeps the pointer arithmetic and substr below within range.
    if (key_.size() != kKeySize || sealed.size() < kHeaderSize + kNonceSize + kTagSize ||
        sealed.substr(0, kHeaderSize) != std::string_view(kHeader, kHeaderSize)) {
        return false;
    }
    try {
        CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
        cipher.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key_.data()), kKeySize,
                            reinterpret_cast<const CryptoPP::byte*>(sealed.data() + kHeaderSize), kNonceSize);
        const std::string associated = associatedData(context);
        const std::string_view body = sealed.substr(kHeaderSize + kNonceSize);
        // The filter hands out plain text before it has checked the tag at the end. It collects
        // here and reaches output only after the last call has not thrown.
        std::string value;
        CryptoPP::AuthenticatedDecryptionFilter filter(
            cipher, new CryptoPP::StringSink(value),
            CryptoPP::AuthenticatedDecryptionFilter::MAC_AT_END | CryptoPP::AuthenticatedDecryptionFilter::THROW_EXCEPTION,
            kTagSize);
        filter.ChannelPut(CryptoPP::AAD_CHANNEL, reinterpret_cast<const CryptoPP::byte*>(associated.data()),
                          associated.size());
        filter.ChannelMessageEnd(CryptoPP::AAD_CHANNEL);
        filter.ChannelPut(CryptoPP::DEFAULT_CHANNEL, reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
        filter.ChannelMessageEnd(CryptoPP::DEFAULT_CHANNEL);
        output = std::move(value);
        return true;
    } catch (const CryptoPP::Exception&) {
        output.clear();
        return false;
    }
}

}  // namespace platform
