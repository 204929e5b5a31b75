// Arbitrary bytes as a server metadata file, a client metadata file and a
// compressed file list or listing from a peer.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/protocols/qz_pb/transfer_limits.h"

namespace {

std::filesystem::path metadataDirectory() {
    // The initialiser runs once per process, so all runs share one temporary directory and
    // overwrite the same two files.
    static const std::filesystem::path directory = [] {
        // Memory-backed when possible: every run rewrites two files.
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "orvo-ftp-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // The exit handler cannot capture, and it runs long after `pattern` is gone, so it reads
        // this static copy.
        static const std::string removeAtExit = pattern;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        shared::business_state::setMachineDataDirectoryOverride(pattern);
        std::filesystem::create_directory(std::filesystem::path(pattern) / "ftp_metadata");
        return std::filesystem::path(pattern) / "ftp_metadata";
    }();
    return directory;
}

}  // namespace

// Gives the same input to both metadata loaders, through files, and to both decompressors, from
// memory. Rejected input is a normal outcome; a result beyond its limit aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path server = metadataDirectory() / "svr_fuzz.metadata";
    const std::filesystem::path client = metadataDirectory() / "task_1.metadata";
    for (const auto& path : {server, client}) {
        // The temporary stream closes at the end of the statement, so the bytes are flushed before
        // a loader opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    shared::file_transfer::ServerMetaData serverRecord;
    // A load may fail on arbitrary bytes, but one that succeeds must not yield more than 10
    // entries.
    if (shared::file_transfer::loadServerMetadata(server, serverRecord) && serverRecord.entries.size() > 10) {
        std::abort();
    }
    shared::file_transfer::ClientMetaData clientRecord;
    shared::file_transfer::loadClientMetadata(client, clientRecord);

    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto files = shared::file_transfer::decompressFileList(bytes).files_size();
    const auto entries = shared::file_transfer::decompressDirectoryListing(bytes).entries_size();
    if (static_cast<std::size_t>(std::max(files, entries)) > qz_pb::kFileTransferMaxListEntries) std::abort();
    // What decoded as a file list is compressed again and read as a directory listing. The result
    // is dropped: this step exercises the code for crashes.
    shared::file_transfer::decompressDirectoryListing(
        shared::file_transfer::compressFileList(shared::file_transfer::decompressFileList(bytes)));
    return 0;
}
