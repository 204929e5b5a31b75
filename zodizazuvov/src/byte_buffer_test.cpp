#include "byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace zodizazuvov {
namespace {

// Writes `text` through prepare and commit.
void append(ByteBuffer& buffer, const std::string& text) {
    char* room = buffer.prepare(text.size());
    std::memcpy(room, text.data(), text.size());
    buffer.commit(text.size());
}

std::string pattern(std::size_t size, char first) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
    return text;
}

// After the front was consumed, a read that needs more than the tail holds
// gets all the room it asked for: by moving the partial frame to the front
// when that frees enough, else by growing. The sanitized run sees any write
// past the room.
TEST(ByteBuffer, ARequestLargerThanTheTailGetsAllItsRoom) {
    struct Case {
        const char* name;
        std::size_t consumed;  // of the first 1000 bytes
        std::size_t asked;
    };
    const Case cases[] = {
        {"moving the rest to the front frees enough", 900, 3500},
        {"moving frees too little, so it grows", 10, 3500},
        {"nothing consumed, so it grows", 0, 4000},
        {"all consumed", 1000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer;
        buffer.prepare(1000);  // a capacity of 4000
        const std::string first = pattern(1000, 'a');
        append(buffer, first);
        buffer.consume(c.consumed);
        const std::string second = pattern(c.asked, 'A');
        append(buffer, second);
        EXPECT_EQ(buffer.view(), first.substr(c.consumed) + second);
    }
}

// Where moving the held bytes to the front frees exactly the room asked for,
// they move within the same storage; one byte more and it grows.
TEST(ByteBuffer, MovingToTheFrontServesARequestThatFitsExactly) {
    struct Case {
        std::size_t consumed;  // of the first 1000 bytes
        std::size_t asked;
        bool moves;
    };
    const Case cases[] = {{500, 3500, true}, {500, 3501, false}, {1, 3001, true}, {1, 3002, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.consumed << " consumed, " << c.asked << " asked");
        ByteBuffer buffer;
        char* front = buffer.prepare(1000);  // a capacity of 4000
        const std::string held = pattern(1000, 'a');
        append(buffer, held);
        buffer.consume(c.consumed);
        char* room = buffer.prepare(c.asked);
        EXPECT_EQ(room == front + (1000 - c.consumed), c.moves);
        const std::string more = pattern(c.asked, 'A');
        std::memcpy(room, more.data(), more.size());
        buffer.commit(more.size());
        EXPECT_EQ(buffer.view(), held.substr(c.consumed) + more);
    }
}

// Growing takes four times the request where that leaves room for it behind
// the held bytes, even when it leaves no more than that.
TEST(ByteBuffer, GrowingToFourRequestsStopsWhereTheRequestJustFits) {
    ByteBuffer buffer;
    buffer.prepare(1000);  // a capacity of 4000
    const std::string held = pattern(3003, 'a');
    append(buffer, held);
    char* room = buffer.prepare(1001);  // grows to 4004, which leaves exactly 1001
    const std::string more = pattern(1001, 'A');
    std::memcpy(room, more.data(), more.size());
    buffer.commit(more.size());
    EXPECT_EQ(buffer.view(), held + more);
    EXPECT_NE(buffer.prepare(1), room + more.size()) << "the grown storage is full";
}

// Consuming more than is held empties the buffer and no more.
TEST(ByteBuffer, ConsumingPastTheEndEmptiesIt) {
    ByteBuffer buffer;
    append(buffer, pattern(10, 'a'));
    buffer.consume(4);
    EXPECT_EQ(buffer.size(), 6u);
    buffer.consume(25);
    EXPECT_EQ(buffer.size(), 0u);
    append(buffer, "next");
    EXPECT_EQ(buffer.view(), "next");
}

// A read into an empty buffer reserves several reads' worth, so the next few
// reads of that size land behind it without moving anything; and once all is
// consumed the next read starts at the front again.
TEST(ByteBuffer, ReservesSeveralReadsAndReusesTheFrontOnceEmpty) {
    ByteBuffer buffer;
    char* front = buffer.prepare(100);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer.prepare(100), front + i * 100) << "read " << i;
        buffer.commit(100);
    }
    EXPECT_NE(buffer.prepare(100), front + 400) << "a fifth read no longer fits";
    ByteBuffer drained;
    front = drained.prepare(100);
    append(drained, pattern(60, 'a'));
    drained.consume(60);
    EXPECT_EQ(drained.prepare(100), front);
}

// A tail one byte short of the request, with nothing consumed, grows the
// buffer: the room comes from new storage and the held bytes go along.
TEST(ByteBuffer, ATailOneByteShortGrows) {
    ByteBuffer buffer;
    char* front = buffer.prepare(1000);  // a capacity of 4000
    const std::string held = pattern(3501, 'a');
    append(buffer, held);
    char* room = buffer.prepare(500);
    EXPECT_NE(room, front + held.size()) << "499 bytes were left where 500 were asked for";
    const std::string more = pattern(500, 'A');
    std::memcpy(room, more.data(), more.size());
    buffer.commit(more.size());
    EXPECT_EQ(buffer.view(), held + more);
    // What is left behind the held bytes is less than 4000 bytes, so a
    // request that large grows it again.
    EXPECT_NE(buffer.prepare(4000), room + more.size());
}

}  // namespace
}  // namespace zodizazuvov
