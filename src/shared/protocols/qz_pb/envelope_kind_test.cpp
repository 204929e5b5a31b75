#include "shared/protocols/qz_pb/envelope_kind.h"

#include <string>

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/notification.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace qz_pb {
namespace {

std::string bytesOf(const Message& message) { return message.SerializeAsString(); }

void addUnknownText(google::protobuf::Message& message, int number) {
    message.GetReflection()->MutableUnknownFields(&message)->AddLengthDelimited(number, "newer");
}

Message clipBlock() {
    Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(7);
    message.mutable_rpc_request()->mutable_clip_request()->mutable_data_block()->set_data(std::string(300, 'd'));
    return message;
}

Message fileDirectory() {
    Message message;
    message.set_seq(3);
    message.mutable_rpc_response()->mutable_response_header()->set_request_id(2);
    message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_file_directory();
    return message;
}

// The parsed message is the oracle the peek must agree with.
TEST(QzPbEnvelopeKind, AgreesWithTheParser) {
    Message echo;
    echo.mutable_simple_action()->set_args("{ \"seq\" : 1 }");
    Message frame;
    frame.mutable_port_mapping_frame()->set_payload(std::string(1000, 'p'));
    Message headerOnly;
    headerOnly.mutable_rpc_response()->mutable_response_header()->set_request_id(9);
    Message emptyCarrier;
    emptyCarrier.mutable_rpc_request()->mutable_clip_request();
    Message cursor;
    cursor.mutable_system_state_change()->mutable_cursor_shape()->set_byte_value("png");
    Message screens;
    screens.set_timestamp(5);
    screens.mutable_screens()->add_screens()->set_display_name("TEST-1");

    // Bytes a peer may put together that no serialiser writes: the same or
    // another case twice.
    Message otherFirst;
    otherFirst.mutable_system_metrics();
    // Field 99 as a varint, then field 7 (screens) written as a varint.
    const std::string unknownFields("\x98\x06\x01\x38\x01", 5);
    const std::string twoCases = bytesOf(otherFirst) + bytesOf(clipBlock());
    Message contentsResponse;
    contentsResponse.mutable_rpc_response()->mutable_clip_response()->mutable_file_contents_response();
    const std::string rpcThenOtherRpc = bytesOf(fileDirectory()) + bytesOf(contentsResponse);
    Message bareResponse;
    bareResponse.mutable_rpc_response()->mutable_response_header()->set_request_id(4);
    const std::string repeatWithoutInner = bytesOf(fileDirectory()) + bytesOf(bareResponse);
    const std::string envelopeChangeClearsInner = bytesOf(clipBlock()) + bytesOf(otherFirst);
    // A newer peer's fields of numbers this schema does not know, written
    // after the known ones at each level: the parser keeps them as unknown
    // fields and the cases stay.
    Message blockWithUnknown = clipBlock();
    addUnknownText(blockWithUnknown, 99);
    addUnknownText(*blockWithUnknown.mutable_rpc_request(), 30);
    addUnknownText(*blockWithUnknown.mutable_rpc_request()->mutable_clip_request(), 20);
    Message directoryWithUnknown = fileDirectory();
    addUnknownText(*directoryWithUnknown.mutable_rpc_response(), 25);
    // Field 9 of a file-transfer response is unused, while a request's is
    // its complete: each carrier is read with its own message.
    Message directoryWithNewerField = fileDirectory();
    addUnknownText(*directoryWithNewerField.mutable_rpc_response()->mutable_file_transfer_ftp_response(), 9);
    // Field 9 of a clipboard request is unused too, while a file-transfer
    // request's is its complete.
    Message blockWithNewerField = clipBlock();
    addUnknownText(*blockWithNewerField.mutable_rpc_request()->mutable_clip_request(), 9);
    Message complete;
    complete.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_complete();
    Message cursorWithUnknown = cursor;
    addUnknownText(*cursorWithUnknown.mutable_system_state_change(), 7);

    struct Case {
        const char* name;
        std::string bytes;
        EnvelopeKind expected;
    };
    const Case cases[] = {
        {"empty", "", {0, 0, 0}},
        {"echo", bytesOf(echo), {Message::kSimpleAction, 0, 0}},
        {"screens after timestamp", bytesOf(screens), {Message::kScreens, 0, 0}},
        {"port mapping frame", bytesOf(frame), {Message::kPortMappingFrame, 0, 0}},
        {"clipboard block", bytesOf(clipBlock()),
         {Message::kRpcRequest, RpcRequest::kClipRequest, ClipboardRequest::kDataBlock}},
        {"file directory", bytesOf(fileDirectory()),
         {Message::kRpcResponse, RpcResponse::kFileTransferFtpResponse, FileTransferFtpResponse::kFileDirectory}},
        {"header only", bytesOf(headerOnly), {Message::kRpcResponse, 0, 0}},
        {"cursor", bytesOf(cursor), {Message::kSystemStateChange, SystemStateChange::kCursorShape, 0}},
        {"empty carrier", bytesOf(emptyCarrier), {Message::kRpcRequest, RpcRequest::kClipRequest, 0}},
        {"unknown fields", unknownFields, {0, 0, 0}},
        {"last case wins", twoCases,
         {Message::kRpcRequest, RpcRequest::kClipRequest, ClipboardRequest::kDataBlock}},
        {"later carrier case wins", rpcThenOtherRpc,
         {Message::kRpcResponse, RpcResponse::kClipResponse, ClipboardResponse::kFileContentsResponse}},
        {"repeated case keeps what it held", repeatWithoutInner,
         {Message::kRpcResponse, RpcResponse::kFileTransferFtpResponse, FileTransferFtpResponse::kFileDirectory}},
        {"other case clears the levels below", envelopeChangeClearsInner, {Message::kSystemMetrics, 0, 0}},
        {"unknown fields after the cases", bytesOf(blockWithUnknown),
         {Message::kRpcRequest, RpcRequest::kClipRequest, ClipboardRequest::kDataBlock}},
        {"unused number of the response carrier", bytesOf(directoryWithUnknown),
         {Message::kRpcResponse, RpcResponse::kFileTransferFtpResponse, FileTransferFtpResponse::kFileDirectory}},
        {"newer field of the file-transfer response", bytesOf(directoryWithNewerField),
         {Message::kRpcResponse, RpcResponse::kFileTransferFtpResponse, FileTransferFtpResponse::kFileDirectory}},
        {"newer field of the clipboard request", bytesOf(blockWithNewerField),
         {Message::kRpcRequest, RpcRequest::kClipRequest, ClipboardRequest::kDataBlock}},
        {"file-transfer complete", bytesOf(complete),
         {Message::kRpcRequest, RpcRequest::kFileTransferFtpRequest, FileTransferFtpRequest::kComplete}},
        {"unknown field after the cursor", bytesOf(cursorWithUnknown),
         {Message::kSystemStateChange, SystemStateChange::kCursorShape, 0}},
    };
    for (const Case& c : cases) {
        Message parsed;
        ASSERT_TRUE(parsed.ParseFromString(c.bytes)) << c.name;
        EXPECT_EQ(envelopeKindOf(parsed), c.expected) << c.name;
        const auto peeked = peekEnvelopeKind(c.bytes);
        ASSERT_TRUE(peeked.has_value()) << c.name;
        EXPECT_EQ(*peeked, c.expected) << c.name << ": " << peeked->envelope << "." << peeked->inner << "."
                                       << peeked->feature;
    }
}

TEST(QzPbEnvelopeKind, BytesTheParserRefusesAreNotRead) {
    const std::string block = bytesOf(clipBlock());
    const std::string cases[] = {
        block.substr(0, block.size() - 1),  // the block's data cut short
        block.substr(0, 2),                 // inside the carrier's length
        std::string("\xA2\x01\xFF\xFF\xFF\xFF\x0F", 7),  // rpc_request longer than the bytes
        std::string("\xAA\x01\x03\x08\x01", 5),  // rpc_request one byte longer than the bytes left
        std::string("\x0C", 1),             // an end-group tag with no group
        std::string("\x00", 1),             // tag 0
        std::string("\xAA\x01\x01\x00", 4),  // tag 0 inside rpc_request
    };
    for (const std::string& bytes : cases) {
        Message parsed;
        EXPECT_FALSE(parsed.ParseFromString(bytes)) << testing::PrintToString(bytes);
        EXPECT_FALSE(peekEnvelopeKind(bytes).has_value()) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace qz_pb
