/*
 * Builds a compressed list message one entry at a time. `add` frames an entry as tag, length and
 * body in a reused buffer, and `deflateBytes` pushes that through a single zlib stream into the
 * growing output. `finish` ends the stream, so it is called once, after the last `add`. The first
 * failure sets a flag that turns later `add` calls into no-ops and makes `finish` return an empty
 * vector.
 */
#include "shared/business/file_transfer/ftp_list_writer.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include "utils/log/log.h"

namespace shared::file_transfer {
namespace {

// Field 1, length-delimited: the entries of both list messages.
constexpr char kEntryTag = 0x0a;
constexpr std::size_t kOutputPiece = 64 * 1024;

}  // namespace

CompressedListWriter::CompressedListWriter(const char* event) : event_(event) {
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) failed_ = true;
}

// Harmless when deflateInit failed: zlib then left no state behind.
CompressedListWriter::~CompressedListWriter() { deflateEnd(&stream_); }

void CompressedListWriter::add(const google::protobuf::MessageLite& entry) {
    if (failed_) return;
    entryBytes_.assign(1, kEntryTag);
    const std::size_t size = entry.ByteSizeLong();
    std::uint8_t length[5];  // a 32-bit varint
    // The low seven bits come first, with the high bit set while more follow: a size of 300
    // becomes the bytes 0xac 0x02.
    const std::uint8_t* end =
        google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<std::uint32_t>(size), length);
    entryBytes_.append(reinterpret_cast<const char*>(length), static_cast<std::size_t>(end - length));
    if (!entry.AppendToString(&entryBytes_)) {
        ORVO_LOG_ERROR("") << event_ << " result=failed stage=serialize";
        failed_ = true;
        return;
    }
    deflateBytes(entryBytes_, Z_NO_FLUSH);
}

std::vector<std::uint8_t> CompressedListWriter::finish() {
    if (!failed_) deflateBytes({}, Z_FINISH);
    if (failed_) return {};
    return std::move(out_);
}

void CompressedListWriter::deflateBytes(const std::string& bytes, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    Bytef piece[kOutputPiece];
    do {
        stream_.next_out = piece;
        stream_.avail_out = static_cast<uInt>(kOutputPiece);
        const int result = deflate(&stream_, flush);
        out_.insert(out_.end(), piece, piece + (kOutputPiece - stream_.avail_out));
        // Z_BUF_ERROR is not a failure: it can come back when the previous round filled the piece
        // exactly and nothing is left to write.
        if (result == Z_STREAM_ERROR) {
            ORVO_LOG_ERROR("") << event_ << " result=failed stage=compress code=" << result;
            failed_ = true;
            return;
        }
        if (result == Z_STREAM_END) return;
    } while (stream_.avail_out == 0 || stream_.avail_in > 0);
}

}  // namespace shared::file_transfer
