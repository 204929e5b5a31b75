/*
 * Turns a compressed list into one callback per entry, in layers: InflatingInput feeds inflated
 * pieces to a protobuf CodedInputStream, walkEntries steps over the fields read from it, and
 * readList runs two walks with a fresh pair of streams for each. The first walk settles the
 * verdict: refusal maps the stream's final state to a result and a log line, and `reserve` and
 * `take` run only after that. The second walk relies on this verdict and does not look at the
 * stream's state again.
 */
#include "shared/business/file_transfer/ftp_list_reader.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <zlib.h>

#include <array>
#include <string>

#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log.h"

namespace shared::file_transfer {
namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

constexpr char kFileListEvent[] = "ftp_file_list_decompress";
constexpr char kDirectoryEvent[] = "ftp_directory_decompress";

// Both list messages keep their entries in field 1.
constexpr std::uint32_t kEntryTag = WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);

// A zlib stream as a protobuf input: inflated a piece at a time as the
// parser asks for bytes, never more than `maxBytes` in all. The parser sees
// the end of its input at the stream's end and at any fault; state() tells
// them apart.
class InflatingInput final : public google::protobuf::io::ZeroCopyInputStream {
public:
    enum class State { Inflating, Finished, Corrupt, TooLarge };

    InflatingInput(std::string_view compressed, std::size_t maxBytes) : maxBytes_(maxBytes) {
        // The caller's bytes are read in place, so they must outlive this object. The cast is
        // there because next_in may not be const; inflate only reads through it.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
        stream_.avail_in = static_cast<uInt>(compressed.size());
        zlibCode_ = inflateInit(&stream_);
        if (zlibCode_ != Z_OK) state_ = State::Corrupt;
    }
    // Harmless when inflateInit failed: zlib then left no state behind.
    ~InflatingInput() override { inflateEnd(&stream_); }
    // zlib's inner state belongs to this one z_stream; a copy would run inflateEnd on it a second
    // time.
    InflatingInput(const InflatingInput&) = delete;
    InflatingInput& operator=(const InflatingInput&) = delete;

    bool Next(const void** data, int* size) override {
        // Bytes given back are handed out again before more is inflated: after BackUp(1) on a full
        // piece of 65536, the next call yields offset 65535 with size 1.
        if (backedUp_ == 0) {
            if (!inflatePiece()) return false;
            backedUp_ = pieceBytes_;
        }
        *data = piece_.data() + (pieceBytes_ - backedUp_);
        *size = static_cast<int>(backedUp_);
        backedUp_ = 0;
        return true;
    }
    void BackUp(int count) override { backedUp_ = static_cast<std::size_t>(count); }
    bool Skip(int count) override {
        const void* data = nullptr;
        int size = 0;
        while (count > 0 && Next(&data, &size)) {
            // Returns the piece's unread tail: skipping 10 bytes of a 65536-byte piece gives back
            // 65526. Without this the next entry's tag would be lost.
            if (size > count) BackUp(size - count);
            count -= std::min(size, count);
        }
        return count == 0;
    }
    std::int64_t ByteCount() const override { return static_cast<std::int64_t>(inflated_ - backedUp_); }

    // Inflates what the parser left, so that a stream whose bytes stop
    // parsing is still known to be whole (or not).
    void drain() {
        // The loop below overwrites the piece the coded stream may still point into, so nothing
        // may be parsed from that stream afterwards.
        backedUp_ = 0;
        while (inflatePiece()) {
        }
    }
    State state() const { return state_; }
    int zlibCode() const { return zlibCode_; }

private:
    // False once nothing more comes.
    bool inflatePiece() {
        pieceBytes_ = 0;
        // inflate may consume input, such as the stream's header, without giving output; looping
        // keeps an empty piece from passing for the end.
        while (state_ == State::Inflating && pieceBytes_ == 0) {
            stream_.next_out = piece_.data();
            stream_.avail_out = static_cast<uInt>(piece_.size());
            zlibCode_ = inflate(&stream_, Z_NO_FLUSH);
            pieceBytes_ = piece_.size() - stream_.avail_out;
            inflated_ += pieceBytes_;
            if (zlibCode_ == Z_STREAM_END) {
                state_ = State::Finished;
            } else if (zlibCode_ != Z_OK) {
                state_ = State::Corrupt;  // Z_BUF_ERROR: the input ended before the stream
                return false;
            }
            // Also checked after Z_STREAM_END, so a last piece that crosses the bound turns
            // Finished into TooLarge. Exactly maxBytes_ still passes.
            if (inflated_ > maxBytes_) {
                state_ = State::TooLarge;
                return false;
            }
        }
        return pieceBytes_ > 0;
    }

    // Zeroed because inflateInit reads zalloc, zfree and opaque; null selects zlib's own
    // allocator.
    z_stream stream_{};
    std::array<Bytef, 64 * 1024> piece_{};
    std::size_t pieceBytes_ = 0;
    // Bytes at the tail of piece_ that the parser has not consumed.
    std::size_t backedUp_ = 0;
    std::size_t inflated_ = 0;
    const std::size_t maxBytes_;
    int zlibCode_ = Z_OK;
    State state_ = State::Inflating;
};

struct Walked {
    std::size_t entries = 0;
    bool parseFault = false;
};

// Steps over the list's fields; `onEntry` gets each entry's serialisation
// (or nothing when `bytes` is null: the counting walk skims) and returns
// false to stop. A field that does not parse ends the walk as a fault.
template <typename OnEntry>
Walked walkEntries(CodedInputStream& input, std::string* bytes, OnEntry&& onEntry) {
    Walked walked;
    for (std::uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
        // The tag is 1 << 3 | 2 = 0x0a, so field 1 with another wire type is stepped over like an
        // unknown field.
        if (tag != kEntryTag) {
            if (WireFormatLite::SkipField(&input, tag)) continue;
            walked.parseFault = true;
            return walked;
        }
        std::uint32_t length = 0;
        const bool whole = input.ReadVarint32(&length) &&
                           (bytes ? input.ReadString(bytes, static_cast<int>(length)) : input.Skip(static_cast<int>(length)));
        // The bytes 0x0a 0x05 "ab" announce 5 bytes but hold 2: a fault, and the entry is not
        // counted.
        if (!whole) {
            walked.parseFault = true;
            return walked;
        }
        // Counted before the callback, so the entry that stops the walk is included; readList
        // needs that to see the bound passed.
        ++walked.entries;
        if (!onEntry()) return walked;
    }
    // ReadTag gives 0 both at the input's end and for a tag it cannot read; ConsumedEntireMessage
    // separates the two.
    walked.parseFault = !input.ConsumedEntireMessage();
    return walked;
}

ListRead refusal(const InflatingInput& input, const char* event) {
    switch (input.state()) {
        case InflatingInput::State::TooLarge:
            ORVO_LOG_ERROR("") << event << " result=rejected reason=too_large limit_bytes="
                               << qz_pb::kFileTransferMaxListBytes;
            return ListRead::TooLarge;
        case InflatingInput::State::Corrupt:
            ORVO_LOG_ERROR("") << event << " result=failed stage=inflate code=" << input.zlibCode();
            return ListRead::Unreadable;
        default:
            return ListRead::Read;
    }
}

template <typename Entry>
ListRead readList(std::string_view compressed, const char* event, const ListReserve& reserve,
                  const std::function<void(Entry&)>& take) {
    if (compressed.empty()) return ListRead::Read;
    std::size_t count = 0;
    bool parseFault = false;
    {
        InflatingInput inflating(compressed, qz_pb::kFileTransferMaxListBytes);
        CodedInputStream input(&inflating);
        // Stops one entry past the bound.
        std::size_t seen = 0;
        const Walked walked =
            walkEntries(input, nullptr, [&] { return ++seen <= qz_pb::kFileTransferMaxListEntries; });
        if (walked.entries > qz_pb::kFileTransferMaxListEntries) {
            ORVO_LOG_ERROR("") << event << " result=rejected reason=too_many_entries limit="
                               << qz_pb::kFileTransferMaxListEntries;
            return ListRead::TooMany;
        }
        // A fault leaves the stream part-way. Without inflating the rest, a cut or oversized
        // stream would still be Inflating, and refusal would let it through.
        if (walked.parseFault) inflating.drain();
        if (const ListRead refused = refusal(inflating, event); refused != ListRead::Read) return refused;
        count = walked.entries;
        parseFault = walked.parseFault;
    }
    if (reserve) reserve(count);
    // A lone 0xff byte ends here: `reserve` gets 0, the fault is logged and the result is Read.
    if (count == 0) {
        if (parseFault) {
            ORVO_LOG_ERROR("") << event << " result=failed stage=parse";
        }
        return ListRead::Read;
    }
    InflatingInput inflating(compressed, qz_pb::kFileTransferMaxListBytes);
    CodedInputStream input(&inflating);
    std::string bytes;
    Entry entry;
    std::size_t handed = 0;
    walkEntries(input, &bytes, [&] {
        entry.Clear();
        if (!entry.ParseFromString(bytes)) {
            // The counting walk does not look inside entries, so a bad one shows only here. With
            // "one", "two", an invalid name and "four", `reserve` got 4 but two are handed over.
            parseFault = true;
            return false;
        }
        take(entry);
        // Stopping at the count keeps this walk off the bytes where the first met a fault, which
        // is why parseFault is carried over.
        return ++handed < count;
    });
    if (parseFault) {
        ORVO_LOG_ERROR("") << event << " result=failed stage=parse";
    }
    return ListRead::Read;
}

}  // namespace

ListRead readFileList(std::string_view compressed, const ListReserve& reserve,
                      const std::function<void(qz_pb::FileInfo&)>& take) {
    return readList(compressed, kFileListEvent, reserve, take);
}

ListRead readDirectoryListing(std::string_view compressed, const ListReserve& reserve,
                              const std::function<void(qz_pb::FileEntry&)>& take) {
    return readList(compressed, kDirectoryEvent, reserve, take);
}

bool admitListCount(std::size_t count, const char* event) {
    if (count <= qz_pb::kFileTransferMaxListEntries) return true;
    ORVO_LOG_ERROR("") << event << " result=rejected reason=too_many_entries count=" << count
                       << " limit=" << qz_pb::kFileTransferMaxListEntries;
    return false;
}

}  // namespace shared::file_transfer
