#pragma once

// The lowest layer of the transfer metadata files: a binary stream that
// reads only files it can trust and writes through a temporary file renamed
// over the target, the test that a path is a file of the machine's
// "ftp_metadata" folder, and the removal of one such file.
//
// A stream reads, replaces or removes only regular, single-link files owned
// by the effective uid, reached from "/" without following any symbolic
// link. As root every directory on the way must be root-owned and not
// writable by group or others (unless sticky), so an unprivileged user can
// neither swap a directory nor plant a file that root then trusts.
//
// Threading: a MetadataFile belongs to one thread; the free functions are
// safe on any thread. Two writers of one target each write their own
// temporary file and the later rename wins.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace shared::file_transfer {

// Files above this size are never read, and a stream writes no more.
inline constexpr std::uint64_t kMaxMetadataFileBytes = 536870912;

// A path directly inside <machine data root>/ftp_metadata whose name is
// "svr_<id>.metadata", "task_<key>.metadata" or "<name>.list".
bool isMetaDataFilePath(const std::filesystem::path& path);

// The directory opened component by component with O_NOFOLLOW; -1 on any
// failure (a link, ".", "..", an empty component, or as root a directory
// another user could change).
int openDirectoryNoFollow(const std::filesystem::path& directory);

// True when the metadata file is gone afterwards (a missing file counts).
bool removeMachineMetadata(const std::filesystem::path& path);

class MetadataFile {
public:
    MetadataFile() = default;
    ~MetadataFile();
    MetadataFile(const MetadataFile&) = delete;
    MetadataFile& operator=(const MetadataFile&) = delete;

    // Opens once; a second call on an open stream does nothing. A failed
    // open leaves errno as the failing call set it.
    void open(const std::filesystem::path& path, bool forWriting);
    bool isOpen() const { return stream_ != nullptr; }
    bool good() const;

    // Exactly `size` bytes, or the good flag is cleared.
    void read(void* buffer, std::size_t size);
    void write(const void* data, std::size_t size);

    // True when the written content became the target file.
    bool commit();

private:
    void openForReading();
    void openForWriting();
    void close();

    std::FILE* stream_ = nullptr;
    int directory_ = -1;
    std::string targetName_;
    std::string tempName_;
    std::uint64_t written_ = 0;
    bool good_ = true;
};

}  // namespace shared::file_transfer
