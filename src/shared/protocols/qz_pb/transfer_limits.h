#pragma once

#include <cstddef>
#include <cstdint>

namespace qz_pb {

class ClipboardDataBlock;
class ClipboardFormatListRequest;
class ClipboardFileContentsRequest;
class ClipboardFileDescriptor;
class ClipboardFileDescriptorSegment;
class FileTransferBlock;

// Sizes that the clipboard and file-transfer messages keep, and the checks
// a reader applies before it trusts a peer's message. Pure functions; any
// thread.

// Clipboard data travels in blocks of this size (the last one shorter).
inline constexpr std::size_t kClipboardBlockBytes = 131072;
// A format list offers at most this many formats with names of at most this
// many bytes: far more than any desktop program puts on its clipboard (a
// few dozen targets) and longer than any X11 target or registered format
// name. A larger offer is refused whole.
inline constexpr std::size_t kClipboardMaxOfferedFormats = 512;
inline constexpr std::size_t kClipboardMaxFormatNameBytes = 1024;
// The wire size of the largest offer: each format's id, name and framing.
inline constexpr std::size_t kClipboardMaxFormatListBytes =
    kClipboardMaxOfferedFormats * (kClipboardMaxFormatNameBytes + 16);
// At most this many file descriptors per desc_segment.
inline constexpr std::size_t kClipboardDescriptorsPerSegment = 1500;
// The largest byte range served for one file_contents_request.
inline constexpr std::uint32_t kClipboardMaxContentsRange = 512000;
inline constexpr std::uint32_t kClipboardContentsSize = 1;
inline constexpr std::uint32_t kClipboardContentsRange = 2;
// File-transfer senders read this many bytes per file_block.
inline constexpr std::size_t kFileTransferBlockBytes = 204800;
// A file list (an upload, a download) or a folder's listing holds at most
// this many entries and inflates to at most this many bytes: far more than
// one transfer or one folder of a desktop holds (an upload of 300000 files
// named by 40-character hashes is 20 MB). What a list costs once read grows
// with its entries, not with its compressed size (an empty entry is 2 bytes
// inflated, far less on the wire, and a record of tens of bytes kept), so
// both are checked while it is inflated, before anything is kept: a list at
// both bounds is kept in about 64 MB.
inline constexpr std::size_t kFileTransferMaxListEntries = 500000;
inline constexpr std::size_t kFileTransferMaxListBytes = std::size_t{32} << 20;
// A controlled device keeps at most this many unended transfers (uploads and
// downloads together): a controller runs five of each at a time. Each one
// costs a task and, for an upload, a saved record on disk.
inline constexpr std::size_t kFileTransferMaxLiveTasks = 256;
// ClipboardFileDescriptor.unix_mode carries permission bits only.
inline constexpr std::uint32_t kUnixPermissionBits = 0777;

// ceil(bytes / kClipboardBlockBytes); 0 for no data.
std::uint64_t clipboardBlockCount(std::uint64_t dataBytes);
// ceil(descriptors / kClipboardDescriptorsPerSegment); 0 for none.
std::uint64_t clipboardSegmentCount(std::uint64_t descriptorCount);

bool clipboardDataBlockFits(const ClipboardDataBlock& block);
bool formatListFits(const ClipboardFormatListRequest& list);
bool descriptorSegmentFits(const ClipboardFileDescriptorSegment& segment);
// An absent unix_mode fits; a present one must hold permission bits only.
bool unixModeFits(const ClipboardFileDescriptor& descriptor);
// A size request always fits; a range request up to the largest range.
// Any other flags value is the answering side's failure, not a size fault.
bool contentsRequestFits(const ClipboardFileContentsRequest& request);
// A block carries 1 to kFileTransferBlockBytes bytes.
bool fileBlockFits(const FileTransferBlock& block);

}  // namespace qz_pb
