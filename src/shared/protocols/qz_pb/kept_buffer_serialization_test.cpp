/*
 * Checks that serializeIntoKeptBuffer returns a view of exactly one message's bytes while a single
 * string keeps its storage between calls. The tests build file-block envelopes of a chosen payload
 * size and pass them one after another through the same buffer, so the order of calls is what is
 * being tested. They cover reuse below the limit, release after a message above it, and the
 * boundary at exactly the kept size.
 */
#include "shared/protocols/qz_pb/kept_buffer_serialization.h"

#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/main.pb.h"

namespace qz_pb {
namespace {

// The serialised size is a little more than `bytes`, for the block id, tags and length prefixes.
// With `bytes` 0 the message is still not empty, because the block id is set.
Message blockMessage(std::size_t bytes, char fill) {
    Message message;
    auto* block = message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_file_block();
    block->set_block_id(7);
    block->set_data(std::string(bytes, fill));
    return message;
}

// Each view holds exactly its message's bytes, also after a larger message
// left more in the buffer; the buffer's room is reused, not made again.
TEST(KeptBufferSerialization, EachMessageGetsExactlyItsBytesInTheKeptRoom) {
    std::string buffer;
    const Message large = blockMessage(204800, 'a');
    const auto first = serializeIntoKeptBuffer(large, buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, large.SerializeAsString());
    // Taken after the largest message, so the later sizes all fit and a changed pointer means the
    // string was reallocated.
    const char* room = buffer.data();

    for (const std::size_t bytes : {std::size_t{1}, std::size_t{0}, std::size_t{204800}, std::size_t{1000}}) {
        const Message message = blockMessage(bytes, 'b');
        const auto view = serializeIntoKeptBuffer(message, buffer);
        ASSERT_TRUE(view) << bytes;
        EXPECT_EQ(*view, message.SerializeAsString()) << bytes;
        Message parsed;
        ASSERT_TRUE(parsed.ParseFromArray(view->data(), static_cast<int>(view->size()))) << bytes;
        EXPECT_EQ(parsed.rpc_request().file_transfer_ftp_request().file_block().data().size(), bytes);
        EXPECT_EQ(buffer.data(), room) << bytes;
    }
    EXPECT_EQ(*serializeIntoKeptBuffer(Message(), buffer), std::string_view());
}

TEST(KeptBufferSerialization, ARareLargeMessageGivesItsRoomBackAtTheNextSmallOne) {
    std::string buffer;
    // The payload alone is one byte over the limit, so the result does not depend on the framing.
    const Message huge = blockMessage(kKeptSerializationBytes + 1, 'h');
    ASSERT_EQ(*serializeIntoKeptBuffer(huge, buffer), huge.SerializeAsString());
    EXPECT_GT(buffer.size(), kKeptSerializationBytes);
    const Message small = blockMessage(100, 's');
    EXPECT_EQ(*serializeIntoKeptBuffer(small, buffer), small.SerializeAsString());
    EXPECT_LE(buffer.capacity(), kKeptSerializationBytes);
}

// A buffer grown to exactly the kept size stays for the next message.
TEST(KeptBufferSerialization, ABufferOfExactlyTheKeptSizeStays) {
    constexpr std::size_t kKept = std::size_t{1} << 20;
    // Framing puts the first try over the limit. In this range one payload byte less makes the
    // message one byte shorter, so the loop lands exactly on the kept size.
    std::size_t data = kKept;
    Message largest = blockMessage(data, 'k');
    while (largest.ByteSizeLong() > kKept) largest = blockMessage(--data, 'k');
    ASSERT_EQ(largest.ByteSizeLong(), kKept);
    std::string buffer;
    ASSERT_EQ(*serializeIntoKeptBuffer(largest, buffer), largest.SerializeAsString());
    ASSERT_EQ(buffer.size(), kKept);
    const Message small = blockMessage(100, 's');
    EXPECT_EQ(*serializeIntoKeptBuffer(small, buffer), small.SerializeAsString());
    EXPECT_EQ(buffer.size(), kKept) << "the room is kept";

    std::string grown;
    ASSERT_TRUE(serializeIntoKeptBuffer(blockMessage(kKept + 1, 'h'), grown));
    ASSERT_GT(grown.size(), kKept);
    EXPECT_EQ(*serializeIntoKeptBuffer(largest, grown), largest.SerializeAsString());
    EXPECT_EQ(grown.size(), kKept) << "a message of exactly the kept size gives the extra room back";
}

}  // namespace
}  // namespace qz_pb
