/*
 * Pins the rounding of block and segment counts and the exact edge of each message limit. The
 * checks mostly go in pairs: a message filled to its limit must fit, and the same message grown by
 * one byte, entry or unit must not. Messages are reused between steps, so the order of the
 * statements matters.
 */
#include "shared/protocols/qz_pb/transfer_limits.h"

#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"

namespace qz_pb {
namespace {

TEST(QzPbTransferLimits, BlockAndSegmentCounts) {
    struct CountCase {
        uint64_t items;
        uint64_t blocks;    // of clipboard data bytes
        uint64_t segments;  // of descriptors
    };
    // Each count is fed to both functions as if it were bytes and descriptors. 131072 fills one
    // block exactly but needs 88 segments, since 87 * 1500 is 130500. The last row goes beyond 32
    // bits: 2^40 / 2^17 is 2^23 blocks.
    const CountCase cases[] = {
        {0, 0, 0},         {1, 1, 1},         {1500, 1, 1},       {1501, 1, 2},
        {131072, 1, 88},   {131073, 2, 88},   {3000, 1, 2},       {3001, 1, 3},
        {uint64_t{1} << 40, uint64_t{1} << 23, 733007752},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clipboardBlockCount(c.items), c.blocks) << c.items;
        EXPECT_EQ(clipboardSegmentCount(c.items), c.segments) << c.items;
    }
}

TEST(QzPbTransferLimits, ReaderChecksOfPeerMessages) {
    ClipboardDataBlock block;
    block.set_data(std::string(kClipboardBlockBytes, 'x'));
    EXPECT_TRUE(clipboardDataBlockFits(block));
    block.mutable_data()->push_back('x');
    EXPECT_FALSE(clipboardDataBlockFits(block));

    ClipboardFileDescriptorSegment segment;
    for (size_t i = 0; i < kClipboardDescriptorsPerSegment; ++i) segment.add_file_descs();
    EXPECT_TRUE(descriptorSegmentFits(segment));
    segment.add_file_descs();
    EXPECT_FALSE(descriptorSegmentFits(segment));

    ClipboardFileDescriptor descriptor;
    EXPECT_TRUE(unixModeFits(descriptor)) << "absent";
    descriptor.set_unix_mode(0);
    EXPECT_TRUE(unixModeFits(descriptor));
    descriptor.set_unix_mode(0777);
    EXPECT_TRUE(unixModeFits(descriptor));
    descriptor.set_unix_mode(04755);  // set-uid bit is not a permission bit
    EXPECT_FALSE(unixModeFits(descriptor));

    ClipboardFileContentsRequest contents;
    contents.set_flags(kClipboardContentsRange);
    contents.set_requested_len(kClipboardMaxContentsRange);
    EXPECT_TRUE(contentsRequestFits(contents));
    contents.set_requested_len(kClipboardMaxContentsRange + 1);
    EXPECT_FALSE(contentsRequestFits(contents));
    // The length is still one over the range limit from the step before, so this passes only
    // because the flags changed.
    contents.set_flags(kClipboardContentsSize);  // size asks ignore the length
    EXPECT_TRUE(contentsRequestFits(contents));

    FileTransferBlock fileBlock;
    EXPECT_FALSE(fileBlockFits(fileBlock)) << "no block is empty";
    fileBlock.set_data("y");
    EXPECT_TRUE(fileBlockFits(fileBlock)) << "the smallest block";
    fileBlock.set_data(std::string(kFileTransferBlockBytes, 'y'));
    EXPECT_TRUE(fileBlockFits(fileBlock));
    fileBlock.mutable_data()->push_back('y');
    EXPECT_FALSE(fileBlockFits(fileBlock));

    ClipboardFormatListRequest offer;
    for (size_t i = 0; i < kClipboardMaxOfferedFormats; ++i) {
        offer.add_formats()->set_name(std::string(kClipboardMaxFormatNameBytes, 'n'));
    }
    EXPECT_TRUE(formatListFits(offer));
    // Each name costs 1024 bytes plus a tag and a two-byte length, 1027 in all, which leaves 13 of
    // the 1040 bytes allowed per format for the outer framing and the id.
    EXPECT_LE(offer.ByteSizeLong(), kClipboardMaxFormatListBytes) << "the largest offer's wire size";
    offer.mutable_formats(3)->mutable_name()->push_back('n');
    EXPECT_FALSE(formatListFits(offer)) << "one name too long";
    // Restores the full-size valid offer, so the next refusal can come only from the 513th format.
    offer.mutable_formats(3)->mutable_name()->pop_back();
    offer.add_formats()->set_id(13);
    EXPECT_FALSE(formatListFits(offer)) << "one format too many";
}

}  // namespace
}  // namespace qz_pb
