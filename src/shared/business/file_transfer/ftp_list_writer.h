#pragma once

// Writes a file list (qz_pb::FileList) or a folder's listing
// (qz_pb::DirectoryData) in the form the list readers take, the zlib stream
// of the message's serialisation, one entry at a time: a long list is never
// held as a message beside the records it is made from.
//
// Threading: one owner; any thread.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace google::protobuf {
class MessageLite;
}

namespace shared::file_transfer {

class CompressedListWriter {
public:
    // `event` names the log line of a failure.
    explicit CompressedListWriter(const char* event);
    ~CompressedListWriter();
    CompressedListWriter(const CompressedListWriter&) = delete;
    CompressedListWriter& operator=(const CompressedListWriter&) = delete;

    // Appends one entry (a FileInfo or a FileEntry).
    void add(const google::protobuf::MessageLite& entry);
    // The whole stream; empty after a failure, which writes one error line.
    std::vector<std::uint8_t> finish();

private:
    void deflateBytes(const std::string& bytes, int flush);

    const char* event_;
    z_stream stream_{};
    bool failed_ = false;
    std::string entryBytes_;
    std::vector<std::uint8_t> out_;
};

}  // namespace shared::file_transfer
