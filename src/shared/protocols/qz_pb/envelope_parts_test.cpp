#include "shared/protocols/qz_pb/envelope_parts.h"

#include <cstdint>
#include <string>

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/parsed_parts_for_tests.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"

namespace qz_pb {
namespace {

using qz_pb_test::partsOf;

constexpr std::size_t kNoStop = SIZE_MAX - 1;

Message uploadOf(std::size_t files) {
    Message message;
    auto* upload = message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_receive_request();
    upload->mutable_id()->set_task_id(1);
    upload->set_path(":/Default");
    for (std::size_t i = 0; i < files; ++i) upload->add_files()->set_rel_path("dir/file-" + std::to_string(i));
    return message;
}

Message existenceCheck(int names) {
    Message message;
    auto* check = message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_file_exist();
    check->set_path("/home/user");
    for (int i = 0; i < names; ++i) check->add_names("name-" + std::to_string(i));
    return message;
}

Message withUnknownFields(Message message, int count) {
    auto* unknown = message.GetReflection()->MutableUnknownFields(&message);
    for (int i = 0; i < count; ++i) unknown->AddVarint(1000 + i, 1);
    return message;
}

// The parser is the oracle: the count read from the wire is what parsing
// the same bytes makes.
TEST(QzPbEnvelopeParts, CountWhatTheParserMakes) {
    Message echo;
    echo.mutable_simple_action()->set_args(std::string(5000, 'a'));
    Message segment;
    auto* descriptors = segment.mutable_rpc_request()->mutable_clip_request()->mutable_desc_segment();
    for (int i = 0; i < 7; ++i) descriptors->add_file_descs()->set_file_name("f" + std::to_string(i));
    Message listing;
    auto* directory = listing.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_file_directory();
    directory->set_dir_data(std::string(100, 'z'));
    Message screens;
    screens.mutable_screens()->add_screens()->add_resolutions();
    screens.mutable_screens()->add_screens();

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"an echo with a long text", echo.SerializeAsString()},
        {"three files of an upload", uploadOf(3).SerializeAsString()},
        {"seven descriptors", segment.SerializeAsString()},
        {"a compressed listing", listing.SerializeAsString()},
        {"screens with a mode", screens.SerializeAsString()},
        {"five names to look for", existenceCheck(5).SerializeAsString()},
        {"unknown fields beside an echo", withUnknownFields(echo, 4).SerializeAsString()},
        // Field 7 (screens, a message) written as a number: kept unknown.
        {"a message field with the wrong wire type", std::string("\x38\x01", 2)},
        // Track indexes written one by one, as a repeated number may come.
        {"numbers of a packed list written unpacked", std::string("\xaa\x01\x08\x7a\x06\x08\x05\x08\x06\x08\x07", 11)},
        // The echo's action, a number, written as a fixed32: kept unknown.
        {"a number with the wrong wire type", std::string("\x1a\x05\x0d\x01\x00\x00\x00", 7)},
        // Groups: field 1000 opened (c3 3e) and closed (c4 3e), holding
        // numbers, texts and groups of its own; field 7 written as a group.
        {"an unknown group holding three numbers", std::string("\xc3\x3e\x08\x01\x10\x02\x18\x03\xc4\x3e", 10)},
        {"groups inside an unknown group",
         std::string("\xc3\x3e\x0b\x0c\x0b\x08\x01\x12\x01x\x0c\xc4\x3e", 13)},
        {"a message field written as a group", std::string("\x3b\x08\x01\x08\x02\x3c", 6)},
        // Field 3 (a message) as a fixed64 and as a fixed32, then a number.
        {"fixed-size values kept unknown", std::string("\x19\x01\x02\x03\x04\x05\x06\x07\x08\x1d\x01\x02\x03\x04"
                                                        "\x18\x01",
                                                        16)},
    };
    for (const Case& c : cases) {
        Message parsed;
        ASSERT_TRUE(parsed.ParseFromString(c.bytes)) << c.name;
        EXPECT_EQ(countEnvelopeParts(c.bytes, kNoStop), partsOf(parsed)) << c.name;
    }
}

TEST(QzPbEnvelopeParts, PackedNumbersCountByTheirBytesAndCountingStopsPastTheBound) {
    Message tracks;
    auto* request = tracks.mutable_rpc_request()->mutable_send_video_track_req();
    for (int i = 0; i < 64; ++i) request->add_video_track_index(i);
    // rpc_request and its request: 2, then 64 one-byte numbers: 8.
    EXPECT_EQ(countEnvelopeParts(tracks.SerializeAsString(), kNoStop), 10u);
    // The packed list passes the bound by several parts at once; the count
    // still says one past the bound.
    EXPECT_EQ(countEnvelopeParts(tracks.SerializeAsString(), 3), 4u);
    // A part per whole 8 bytes: 63 bytes make 7, 8 make 1, 7 none.
    for (const auto& [numbers, parts] : {std::pair{63, 9u}, std::pair{8, 3u}, std::pair{7, 2u}}) {
        Message some;
        for (int i = 0; i < numbers; ++i) some.mutable_rpc_request()->mutable_send_video_track_req()->add_video_track_index(i);
        EXPECT_EQ(countEnvelopeParts(some.SerializeAsString(), kNoStop), parts) << numbers;
    }

    const std::string upload = uploadOf(100).SerializeAsString();
    // rpc_request, ftp request, receive request, task id, 100 files.
    EXPECT_EQ(countEnvelopeParts(upload, kNoStop), 104u);
    EXPECT_EQ(countEnvelopeParts(upload, 104), 104u);
    EXPECT_EQ(countEnvelopeParts(upload, 103), 104u);
    EXPECT_EQ(countEnvelopeParts(upload, 10), 11u);
    // Counting stops at the bound: what lies after it is not read, even
    // bytes that would not parse, in a message or in a group.
    EXPECT_EQ(countEnvelopeParts(upload + std::string("\x00", 1), 10), 11u);
    EXPECT_EQ(countEnvelopeParts(std::string("\xc3\x3e\x08\x01\x10\x02\x18\x03\x00", 9), 1), 2u);

    // A carrier written twice is merged by the parser into one; each time
    // it is written counts, as a peer may write it as often as it likes.
    const std::string split = uploadOf(2).SerializeAsString() + uploadOf(3).SerializeAsString();
    EXPECT_EQ(countEnvelopeParts(split, kNoStop), 13u);
}

TEST(QzPbEnvelopeParts, BytesThatDoNotParseAreNotCounted) {
    const std::string upload = uploadOf(3).SerializeAsString();
    for (const std::string& bytes :
         {upload.substr(0, upload.size() - 1), std::string("\x00", 1), std::string("\x0a\x05\x01", 3),
          // A group never closed, closed by another field, or a close alone.
          std::string("\xc3\x3e\x08\x01", 4), std::string("\xc3\x3e\x08\x01\xcc\x3e", 6),
          std::string("\xc4\x3e", 2),
          std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
          // A number, a fixed64 and a fixed32 cut short.
          std::string("\x18\xff", 2), std::string("\x19\x01\x02", 3), std::string("\x1d\x01", 2),
          // An inner group closed by another field's end, then the outer
          // one closed as it should: the inner failure holds.
          std::string("\xc3\x3e\x0b\x14\xc4\x3e", 6),
          // A request whose inside does not parse, then a valid field.
          std::string("\xaa\x01\x01\x00\x18\x01", 6)}) {
        Message parsed;
        EXPECT_FALSE(parsed.ParseFromString(bytes));
        EXPECT_EQ(countEnvelopeParts(bytes, kNoStop), std::nullopt);
    }
}

// Groups nested at the parser's depth limit count; one deeper does not
// parse and is not counted.
TEST(QzPbEnvelopeParts, GroupNestingFollowsTheParsersDepthLimit) {
    const auto nested = [](int depth) {
        std::string bytes;
        for (int i = 0; i < depth; ++i) bytes += "\xc3\x3e";
        for (int i = 0; i < depth; ++i) bytes += "\xc4\x3e";
        return bytes;
    };
    int deepestParsed = 0;
    for (int depth = 95; depth <= 105; ++depth) {
        const std::string bytes = nested(depth);
        Message parsed;
        const bool parses = parsed.ParseFromString(bytes);
        if (parses) deepestParsed = depth;
        const std::optional<std::size_t> expected =
            parses ? std::optional<std::size_t>(depth) : std::optional<std::size_t>();
        EXPECT_EQ(countEnvelopeParts(bytes, kNoStop), expected) << depth;
    }
    EXPECT_GE(deepestParsed, 95);
    EXPECT_LT(deepestParsed, 105);
}

TEST(QzPbEnvelopeParts, OnlyFileListsMayHaveAListsEntries) {
    const std::size_t kList = kFileTransferMaxListEntries + kEnvelopeMaxParts;
    using M = Message;
    using Rq = RpcRequest;
    using Rs = RpcResponse;
    using Fq = FileTransferFtpRequest;
    using Fs = FileTransferFtpResponse;
    struct Case {
        EnvelopeKind kind;
        std::size_t parts;
    };
    const Case cases[] = {
        {{M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, Fq::kReceiveRequestFieldNumber}, kList},
        {{M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, Fq::kSendRequestFieldNumber}, kList},
        {{M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kReceiveResponseFieldNumber}, kList},
        {{M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kSendResponseFieldNumber}, kList},
        {{M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kFileDirectoryFieldNumber}, kList},
        // Their siblings, and the same numbers under another carrier.
        {{M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, Fq::kFileExistFieldNumber},
         kEnvelopeMaxParts},
        {{M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, Fq::kFileBlockFieldNumber},
         kEnvelopeMaxParts},
        {{M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kFileExistResponseFieldNumber},
         kEnvelopeMaxParts},
        {{M::kRpcRequestFieldNumber, Rq::kClipRequestFieldNumber, Fq::kReceiveRequestFieldNumber}, kEnvelopeMaxParts},
        {{M::kRpcResponseFieldNumber, Rs::kClipResponseFieldNumber, Fs::kFileDirectoryFieldNumber}, kEnvelopeMaxParts},
        {{M::kSimpleActionFieldNumber, 0, 0}, kEnvelopeMaxParts},
        {{M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, 0}, kEnvelopeMaxParts},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maxEnvelopeParts(c.kind), c.parts) << c.kind.envelope << "." << c.kind.inner << "." << c.kind.feature;
    }
}

}  // namespace
}  // namespace qz_pb
