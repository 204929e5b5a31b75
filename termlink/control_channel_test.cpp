// The control channel's parser over whole streams: each message must take
// exactly its own bytes, so that what follows it is read from its start.
#include "control_channel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace termlink {
namespace {

std::string drain(ControlParser& parser) {
    std::string seen;
    while (const auto message = parser.next()) {
        if (message->kind == ControlMessage::Kind::Close) {
            seen += "close;";
        } else {
            seen += "resize " + std::to_string(message->cols) + "x" + std::to_string(message->rows) + ";";
        }
    }
    return seen;
}

// A resize ends after its fifth byte even where that byte (the high byte of
// the rows) looks like the start of a message: 0x01 a resize, 0x02 a close.
TEST(ControlParserStream, EachMessageTakesExactlyItsOwnBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* messages;
    };
    const Case cases[] = {
        {"a resize whose last byte is 0x02", std::string("\x01\x50\x00\x00\x02", 5), "resize 80x512;"},
        {"a resize whose last byte is 0x01, then a close", std::string("\x01\x50\x00\x18\x01\x02", 6),
         "resize 80x280;close;"},
        {"two resizes back to back", std::string("\x01\x50\x00\x18\x01\x01\x78\x00\x28\x02", 10),
         "resize 80x280;resize 120x552;"},
        {"a resize of 0x0201 both ways, then junk and a close",
         std::string("\x01\x01\x02\x01\x02\x07\x02", 7), "resize 513x513;close;"},
        {"a close, then a resize", std::string("\x02\x01\x02\x00\x01\x00", 6), "close;resize 2x1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlParser whole;
        whole.append(c.bytes);
        EXPECT_EQ(drain(whole), c.messages);
        // The same stream a byte at a time gives the same messages.
        ControlParser split;
        std::string seen;
        for (char byte : c.bytes) {
            split.append(std::string(1, byte));
            seen += drain(split);
        }
        EXPECT_EQ(seen, c.messages);
    }
}

}  // namespace
}  // namespace termlink
