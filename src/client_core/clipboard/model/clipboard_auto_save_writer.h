#pragma once

// Writes the files and folders of an auto save below one destination
// folder. Names come from the peer: each is walked component by component
// from the destination, never leaving it and never following a symbolic
// link. A file's content is staged in a hidden file beside its target and
// renamed into place only when complete, so an existing file of the same
// name is never truncated, written into or removed by a failed or
// cancelled transfer.
//
// Threading: one worker thread uses a writer for one run.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

// The peer's relative name ("\" or "/" separated) split into components,
// or nothing when it could leave the destination or is malformed.
bool splitRelativeName(std::string_view name, std::vector<std::string>& components);
// No mode beyond the 0777 bits and no negative time.
bool isAcceptableEntry(const qz_pb::ClipboardFileDescriptor& entry);

class ClipboardAutoSaveWriter {
public:
    explicit ClipboardAutoSaveWriter(const std::filesystem::path& destination);
    ~ClipboardAutoSaveWriter();
    ClipboardAutoSaveWriter(const ClipboardAutoSaveWriter&) = delete;
    ClipboardAutoSaveWriter& operator=(const ClipboardAutoSaveWriter&) = delete;

    bool usable() const { return rootFd_ >= 0; }
    bool createDirectory(const qz_pb::ClipboardFileDescriptor& entry);
    bool openFile(const qz_pb::ClipboardFileDescriptor& entry);
    bool writeAll(size_t size, const char* bytes);
    // Applies mode and time and puts the staged content in place.
    bool finishFile(const qz_pb::ClipboardFileDescriptor& entry);
    // Closes the file; content not yet put in place is discarded.
    void closeFile();
    // Discards the staged content; a file that existed keeps its content.
    void removePartialFile();
    void restoreDirectoryAttributes();

    // Descriptor of the parent directory of `name` (the caller closes it) and
    // its last component, or -1.
    int openParentDirectory(std::string_view name, std::string& last, bool createMissing);

private:
    void discardStaging();

    int rootFd_ = -1;
    int parentFd_ = -1;
    int fileFd_ = -1;
    int existingFd_ = -1;  // the file being replaced, locked while we write
    std::string fileName_;
    std::string stagingName_;
    std::vector<qz_pb::ClipboardFileDescriptor> createdDirectories_;
};

bool applyFileAttributes(int fd, const qz_pb::ClipboardFileDescriptor& entry);

}  // namespace client_core::clipboard
