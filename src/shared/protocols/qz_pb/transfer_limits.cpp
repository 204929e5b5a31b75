/*
 * Computes how many blocks or segments a clipboard transfer needs and tests incoming messages
 * against the size limits. The predicates only read the message and return a verdict, so refusing
 * or failing the transfer is left to the caller.
 */
#include "shared/protocols/qz_pb/transfer_limits.h"

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"

namespace qz_pb {
namespace {

// Adds the remainder's unit after dividing, because value + unit - 1 could overflow near the top
// of the range. For 131073 bytes in blocks of 131072 this gives 1 + 1 = 2.
std::uint64_t ceilDiv(std::uint64_t value, std::uint64_t unit) {
    return value / unit + (value % unit != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t clipboardBlockCount(std::uint64_t dataBytes) {
    return ceilDiv(dataBytes, kClipboardBlockBytes);
}

std::uint64_t clipboardSegmentCount(std::uint64_t descriptorCount) {
    return ceilDiv(descriptorCount, kClipboardDescriptorsPerSegment);
}

bool clipboardDataBlockFits(const ClipboardDataBlock& block) {
    return block.data().size() <= kClipboardBlockBytes;
}

bool formatListFits(const ClipboardFormatListRequest& list) {
    // Checking the count first keeps the name loop to 512 passes at most.
    if (static_cast<std::size_t>(list.formats_size()) > kClipboardMaxOfferedFormats) return false;
    for (const ClipboardFormat& format : list.formats()) {
        if (format.name().size() > kClipboardMaxFormatNameBytes) return false;
    }
    return true;
}

bool descriptorSegmentFits(const ClipboardFileDescriptorSegment& segment) {
    return static_cast<std::size_t>(segment.file_descs_size()) <= kClipboardDescriptorsPerSegment;
}

bool unixModeFits(const ClipboardFileDescriptor& descriptor) {
    // For mode 04755 the mask leaves 04000, which is not zero, so the descriptor is refused.
    return !descriptor.has_unix_mode() || (descriptor.unix_mode() & ~kUnixPermissionBits) == 0;
}

bool contentsRequestFits(const ClipboardFileContentsRequest& request) {
    if (request.flags() != kClipboardContentsRange) return true;
    return request.requested_len() <= kClipboardMaxContentsRange;
}

bool fileBlockFits(const FileTransferBlock& block) {
    const std::size_t size = block.data().size();
    return size > 0 && size <= kFileTransferBlockBytes;
}

}  // namespace qz_pb
