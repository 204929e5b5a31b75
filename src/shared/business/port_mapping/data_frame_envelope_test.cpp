#include "shared/business/port_mapping/data_frame_envelope.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shared/protocols/qz_pb/main.pb.h"

namespace shared::port_mapping {
namespace {

qz_pb::Message dataMessage(std::uint64_t rule, std::uint64_t stream, const std::string& payload) {
    qz_pb::Message message;
    auto* frame = message.mutable_port_mapping_frame();
    frame->set_session_id(1);
    frame->set_rule_id(rule);
    frame->set_stream_id(stream);
    frame->set_type(qz_pb::PortMappingFrame::DATA);
    frame->set_payload(payload);
    return message;
}

// The header written in front of a payload, followed by the payload.
std::string envelopeAround(std::uint64_t rule, std::uint64_t stream, const std::string& payload) {
    std::string buffer(kDataFrameHeadroom, '\0');
    buffer += payload;
    const std::size_t header = writeDataFrameHeader(rule, stream, payload.size(), buffer.data() + kDataFrameHeadroom);
    return buffer.substr(kDataFrameHeadroom - header);
}

TEST(DataFrameEnvelope, HeaderAndPayloadAreTheWholeMessagesBytesAndReadBack) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t rule;
        std::uint64_t stream;
        std::size_t bytes;
    } cases[] = {{0, 0, 1}, {1, 1, 127}, {3, 300, 128}, {kMax, kMax, 16384}, {7, 42, 524160}, {2, 9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << "/" << c.stream << "/" << c.bytes);
        std::string payload(c.bytes, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
        const std::string bytes = envelopeAround(c.rule, c.stream, payload);
        EXPECT_EQ(bytes, dataMessage(c.rule, c.stream, payload).SerializeAsString());

        const std::optional<DataFrameView> view = readDataFrame(bytes);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->ruleId, c.rule);
        EXPECT_EQ(view->streamId, c.stream);
        EXPECT_EQ(view->payload, payload);
        if (!payload.empty()) {
            EXPECT_EQ(view->payload.data(), bytes.data() + bytes.size() - payload.size());
        }
    }
}

TEST(DataFrameEnvelope, LeavesEverythingButAPlainDataFrameToTheFullParse) {
    qz_pb::Message syn = dataMessage(1, 2, "{}");
    syn.mutable_port_mapping_frame()->set_type(qz_pb::PortMappingFrame::SYN);
    qz_pb::Message withSeq = dataMessage(1, 2, "abc");
    withSeq.set_seq(5);
    qz_pb::Message other;
    other.mutable_simple_action();
    const std::string data = dataMessage(1, 2, "abcdef").SerializeAsString();
    std::string unknownField = data;
    unknownField[2] = static_cast<char>(unknownField[2] + 2);  // the frame grows by a field 6 the reader does not know
    unknownField += std::string{0x30, 0x01};
    std::string trailing = data + std::string{0x08, 0x01};
    // The frame's own bytes under field 1000 of the envelope, which the
    // schema does not have (c2 3e): no frame, though a full parse takes it.
    std::string underAnotherField = data;
    underAnotherField.replace(0, 2, "\xc2\x3e");
    // The payload's own length one past, or one short of, the bytes the
    // frame holds.
    const std::size_t payloadLength = data.size() - 7;
    ASSERT_EQ(data[payloadLength], 6);
    std::string payloadPastTheEnd = data, payloadShort = data;
    ++payloadPastTheEnd[payloadLength];
    --payloadShort[payloadLength];
    // The frame's length one past the bytes that follow, its fields whole.
    std::string framePastTheEnd = data;
    ++framePastTheEnd[2];
    // Encodings the full parse refuses: a tag in ten bytes (session id 42,
    // then type DATA), and a frame length in ten bytes whose low 32 bits
    // would be the frame's true length.
    const std::string longTag("\xda\x01\x0d\x88\x80\x80\x80\x80\x80\x80\x80\x80\x00\x2a\x20\x02", 16);
    std::string longLength = data;
    const auto frameLength = static_cast<unsigned char>(data[2]);
    longLength.replace(2, 1, std::string{static_cast<char>(frameLength | 0x80), '\x80', '\x80', '\x80', '\x80',
                                         '\x80', '\x80', '\x80', '\x80', '\x01'});

    for (const std::string& bytes :
         {syn.SerializeAsString(), withSeq.SerializeAsString(), other.SerializeAsString(),
          data.substr(0, data.size() - 1), unknownField, trailing, underAnotherField, std::string(),
          std::string("\xff\xff\xff", 3), longTag, longLength, payloadPastTheEnd, payloadShort, framePastTheEnd}) {
        EXPECT_FALSE(readDataFrame(bytes)) << testing::PrintToString(bytes);
        qz_pb::Message full;
        if (bytes == longTag || bytes == longLength || bytes == payloadPastTheEnd || bytes == payloadShort ||
            bytes == framePastTheEnd) {
            EXPECT_FALSE(full.ParseFromString(bytes));
        }
    }
    qz_pb::Message parsed;
    ASSERT_TRUE(parsed.ParseFromString(unknownField));  // a full parse still takes it
    ASSERT_TRUE(parsed.ParseFromString(underAnotherField));
    EXPECT_FALSE(parsed.has_port_mapping_frame());
}

// A tag or a length may take up to five bytes, as the full parse allows
// (padded with continuation bytes); a sixth byte makes the bytes no frame.
TEST(DataFrameEnvelope, TagsAndLengthsAreReadInUpToFiveBytes) {
    const std::string data = dataMessage(1, 2, "abcdef").SerializeAsString();
    ASSERT_EQ(static_cast<unsigned char>(data[0]), 0xda);  // the frame's tag in two bytes
    const auto padded = [&](std::size_t at, std::size_t bytes, std::size_t total) {
        std::string out = data;
        std::string varint(1, static_cast<char>(data[at] | 0x80));
        if (bytes == 2) varint += static_cast<char>(data[at + 1] | 0x80);
        while (varint.size() < total - 1) varint += '\x80';
        varint += '\x00';
        return out.replace(at, bytes, varint);
    };
    const struct {
        const char* what;
        std::string bytes;
        bool frame;
    } cases[] = {
        {"tag in five bytes", padded(0, 2, 5), true},
        {"tag in six bytes", padded(0, 2, 6), false},
        {"length in five bytes", padded(2, 1, 5), true},
        {"length in six bytes", padded(2, 1, 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qz_pb::Message full;
        EXPECT_EQ(full.ParseFromString(c.bytes), c.frame);
        const std::optional<DataFrameView> view = readDataFrame(c.bytes);
        ASSERT_EQ(view.has_value(), c.frame);
        if (!view) continue;
        EXPECT_EQ(view->ruleId, 1u);
        EXPECT_EQ(view->streamId, 2u);
        EXPECT_EQ(view->payload, "abcdef");
    }
}

// A length of five bytes past 2^31 is refused by the full parse; its low 32
// bits must not be taken for the length.
TEST(DataFrameEnvelope, LengthsPastTwoToTheThirtyFirstAreNoFrame) {
    const std::string data = dataMessage(1, 2, "abcdef").SerializeAsString();
    const std::size_t payloadLength = data.size() - 7;
    ASSERT_EQ(data[payloadLength], 6);
    // Bit 32 set in the fifth byte, the low bits those of the true length.
    const auto wrapped = [](unsigned char length) { return std::string{static_cast<char>(length | 0x80), '\x80', '\x80', '\x80', '\x10'}; };
    std::string payloadWrapped = data;
    payloadWrapped.replace(payloadLength, 1, wrapped(6));
    payloadWrapped[2] = static_cast<char>(payloadWrapped[2] + 4);
    std::string frameWrapped = data;
    frameWrapped.replace(2, 1, wrapped(static_cast<unsigned char>(data[2])));
    for (const std::string& bytes : {payloadWrapped, frameWrapped}) {
        qz_pb::Message full;
        EXPECT_FALSE(full.ParseFromString(bytes));
        EXPECT_FALSE(readDataFrame(bytes)) << testing::PrintToString(bytes);
    }
}

// Bytes the full parse refuses after a DATA type was read: a tag 0 before
// the frame's end, a session, rule or stream id or a second type cut short.
TEST(DataFrameEnvelope, FieldsThatEndEarlyAreNoFrame) {
    std::string zeroTag = dataMessage(1, 2, "abcdef").SerializeAsString() + std::string(1, '\0');
    zeroTag[2] = static_cast<char>(zeroTag[2] + 1);
    for (const std::string& bytes : {zeroTag, std::string("\xda\x01\x04\x20\x02\x08\x81", 7),
                                     std::string("\xda\x01\x04\x20\x02\x10\x81", 7),
                                     std::string("\xda\x01\x04\x20\x02\x18\x81", 7),
                                     std::string("\xda\x01\x04\x20\x02\x20\x82", 7)}) {
        qz_pb::Message full;
        EXPECT_FALSE(full.ParseFromString(bytes));
        EXPECT_FALSE(readDataFrame(bytes)) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace shared::port_mapping
