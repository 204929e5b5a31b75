// The encoding and merge rules the rest of the system relies on: unknown
// fields kept, open enumerations, UTF-8 checked in string fields only, the
// later oneof member winning, explicit presence, and merging.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/defines.pb.h"
#include "shared/protocols/qz_pb/draw.pb.h"
#include "shared/protocols/qz_pb/feature_flag.pb.h"
#include "shared/protocols/qz_pb/general.pb.h"
#include "shared/protocols/qz_pb/input_event.pb.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/notification.pb.h"
#include "shared/protocols/qz_pb/pobo.pb.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"
#include "shared/protocols/qz_pb/qz_pb_test_bytes.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/rpc_message.pb.h"

namespace qz_pb {
namespace {

using google::protobuf::util::MessageDifferencer;
using qz_pb_test::bytesFromHex;
using qz_pb_test::hexFromBytes;

// Creates a message from its full name, package included, so the case tables can name types as
// text. Returns null for a name that is not registered; otherwise the caller owns the result.
std::unique_ptr<google::protobuf::Message> newMessage(const std::string& fullName) {
    const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    if (type == nullptr) return nullptr;
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// Collects what the runtime logs while the object lives.
class CapturedProtobufLog {
public:
    // Replaces the process-wide log handler and remembers the earlier one. Create the object
    // before the call whose log is wanted, and keep one at a time, as the captured text is shared.
    CapturedProtobufLog() { previous_ = google::protobuf::SetLogHandler(&CapturedProtobufLog::handle); }
    ~CapturedProtobufLog() {
        // The old handler goes back first, so nothing more is added to the text once it has been
        // cleared for the next user.
        google::protobuf::SetLogHandler(previous_);
        text().clear();
    }
    // Static because the runtime takes a plain function pointer as its handler, which has no
    // object to store the text in.
    static std::string& text() {
        static std::string captured;
        return captured;
    }

private:
    static void handle(google::protobuf::LogLevel, const char*, int, const std::string& message) {
        text() += message + "\n";
    }
    // The handler to restore; the destructor passes it back unchanged.
    google::protobuf::LogHandler* previous_;
};

// `hex` is the complete message and `unknownCount` the number of unknown fields at its top level.
struct UnknownFieldCase {
    const char* type;
    const char* hex;
    int unknownCount;
};

TEST(QzPbRules, UnknownFieldsSurviveAndAreWrittenBackUnchanged) {
    // A tag is the field number times 8 plus the wire type. 60 is 12 * 8 + 0, so "60 07" is field
    // 12 as a varint; CA 01 decodes to 202 = 25 * 8 + 2, field 25 with a length. In the last row
    // 30 and 3A are fields 6 and 7, hence a count of 2.
    const UnknownFieldCase cases[] = {
        // A level family that a newer peer added.
        {"qz_pb.FeatureFlag", "08 05 60 07", 1},
        // RpcResponse has no member 25: it stays unknown and `which` unset.
        {"qz_pb.RpcResponse", "0A 02 08 03 CA 01 02 08 01", 1},
        // A member that a newer peer added to the envelope.
        {"qz_pb.Message", "08 01 EA 01 00", 1},
        {"qz_pb.UpdatePluginSettingResponse", "08 01 28 01", 1},
        {"qz_pb.ClipboardRequest", "4A 00", 1},
        {"qz_pb.PortMappingFrame", "08 01 30 09 3A 01 FF", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.hex);
        auto message = newMessage(c.type);
        ASSERT_NE(message, nullptr);
        const std::string bytes = bytesFromHex(c.hex);
        ASSERT_TRUE(message->ParseFromString(bytes));
        EXPECT_EQ(message->GetReflection()->GetUnknownFields(*message).field_count(), c.unknownCount);
        // The serialiser writes known fields first and unknown ones after them, so the bytes can
        // only match because each row has its unknown fields at the end.
        EXPECT_EQ(hexFromBytes(message->SerializeAsString()), hexFromBytes(bytes));
        message->Clear();
        EXPECT_EQ(message->ByteSizeLong(), 0u) << "Clear drops unknown fields";
    }

    // The same bytes as in the table, now read through the generated class: the header is usable
    // although the dispatch key is unset.
    RpcResponse response;
    ASSERT_TRUE(response.ParseFromString(bytesFromHex("0A 02 08 03 CA 01 02 08 01")));
    EXPECT_EQ(response.which_case(), RpcResponse::WHICH_NOT_SET);
    EXPECT_EQ(response.response_header().request_id(), 3);
}

TEST(QzPbRules, KnownFieldWithAnotherWireTypeIsKeptAsUnknown) {
    // ff_capture_setting 5, then field 1 again as a fixed32: the level keeps 5.
    FeatureFlag flag;
    // 08 is field 1 as a varint, while 0D is 1 * 8 + 5, field 1 again but as a fixed 32-bit value.
    // The mismatched one does not overwrite the level and is not an error.
    ASSERT_TRUE(flag.ParseFromString(bytesFromHex("08 05 0D 01 00 00 00")));
    EXPECT_EQ(flag.ff_capture_setting(), 5);
    EXPECT_EQ(flag.GetReflection()->GetUnknownFields(flag).field_count(), 1);
    EXPECT_EQ(hexFromBytes(flag.SerializeAsString()), "08 05 0D 01 00 00 00");
}

// `hex` holds just the one enum field, and `number` is the value it must read back as.
struct OpenEnumCase {
    const char* type;
    const char* field;
    const char* hex;
    int number;
};

TEST(QzPbRules, UndeclaredEnumNumbersAreKeptAsNumbers) {
    // "08 63" is field 1 with 0x63 = 99. The last row carries -1, which an enum field encodes like
    // a negative int32: sign-extended to 64 bits, nine FF bytes and then 01.
    const OpenEnumCase cases[] = {
        {"qz_pb.SimpleAction", "action", "08 63", 99},
        {"qz_pb.CaptureChange", "capture_type", "08 32", 50},
        {"qz_pb.PortMappingFrame", "type", "20 05", 5},
        {"qz_pb.DrawClearRequest", "clear_type", "08 07", 7},
        {"qz_pb.FileEntry", "entry_type", "08 01", 1},
        {"qz_pb.PoboControl", "type", "10 09", 9},
        {"qz_pb.PoboInfo", "run_status", "18 64", 100},
        {"qz_pb.QuerySystemState", "id", "08 05", 5},
        {"qz_pb.TouchEvent", "event_type", "08 07", 7},
        {"qz_pb.EnterSuperScreenRequest", "reason", "08 07", 7},
        {"qz_pb.SendFlipScreenRequest", "screen_orientation", "08 07", 7},
        {"qz_pb.CaptureSettingRequest", "fps", "08 07", 7},
        {"qz_pb.ConnectOptions", "client_type", "40 06", 6},
        {"qz_pb.ClipboardFormatDataConfirm", "err", "08 " "FF FF FF FF FF FF FF FF FF 01", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "." + c.field);
        auto message = newMessage(c.type);
        ASSERT_NE(message, nullptr);
        const auto* field = message->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(message->ParseFromString(bytesFromHex(c.hex)));
        EXPECT_EQ(message->GetReflection()->GetEnumValue(*message, field), c.number);
        // Guards the table itself: if a schema later declares one of these numbers, the row no
        // longer tests an open enumeration and needs another number.
        EXPECT_EQ(field->enum_type()->FindValueByNumber(c.number), nullptr) << "number must be undeclared";
        EXPECT_EQ(hexFromBytes(message->SerializeAsString()), hexFromBytes(bytesFromHex(c.hex)));
    }
}

TEST(QzPbRules, EnumerationValidityAndNames) {
    // FileType leaves 1 out; CaptureChange.Type jumps from 3 to 99.
    for (int n : {0, 2, 3, 4, 5}) EXPECT_TRUE(FileType_IsValid(n)) << n;
    // Covers the gap at 1, the first number past the end, and a negative one.
    for (int n : {1, 6, -1}) EXPECT_FALSE(FileType_IsValid(n)) << n;
    EXPECT_TRUE(CaptureChange_Type_IsValid(99));
    EXPECT_FALSE(CaptureChange_Type_IsValid(4));
    EXPECT_TRUE(DrawClearRequest_ClearType_IsValid(2));
    // Accepted and rejected neighbours such as 2 and 3 here mark where the declared range ends, so
    // adding a value to the schema means moving the pair.
    EXPECT_FALSE(DrawClearRequest_ClearType_IsValid(3));
    EXPECT_TRUE(PortMappingFrame_FrameType_IsValid(4));
    EXPECT_FALSE(PortMappingFrame_FrameType_IsValid(5));
    EXPECT_FALSE(CaptureConfig_ClientType_IsValid(4));
    EXPECT_TRUE(SimpleAction_ActionType_IsValid(27));
    EXPECT_FALSE(SimpleAction_ActionType_IsValid(28));

    // Only numbers travel: Linux is 5 although it is declared before Mac.
    EXPECT_EQ(ClientType_Name(Client_MAC), "Client_MAC");
    EXPECT_EQ(static_cast<int>(Client_LINUX), 5);
    EXPECT_EQ(static_cast<int>(Client_MAC), 4);
    // An undeclared number has an empty name, not an error, so code that prints names must expect
    // an empty string.
    EXPECT_EQ(FileType_Name(static_cast<FileType>(1)), "");
    // Two enumerations have an FPS_30, 0 inside CaptureConfig and 1 at namespace level. Casting
    // one type to the other by number would change the frame rate.
    EXPECT_EQ(static_cast<int>(CaptureConfig::FPS_30), 0);
    EXPECT_EQ(static_cast<int>(FPS_30), 1);
    // A result left at its default is "no result", not success.
    EXPECT_NE(FileTransferResult().file_error(), FT_SUCCEEDED);
    EXPECT_NE(ClipboardTextChangeResponse().err(), CB_SUCCEEDED);
}

// `parses` is the expected result of the parse: false when the bad bytes sit in a string field,
// true when they sit in a bytes field.
struct Utf8Case {
    const char* type;
    const char* hex;
    bool parses;
};

// The check reaches nested data. In the rename row AA 01 is field 21 with 8 bytes, EA 01 is field
// 29 with 5, and 12 03 is a three-byte string: 61, then C3 28. That one string fails the whole
// envelope, while C3 A4 in the same place parses. In the PoboSetting rows the bad bytes are first
// a map key and then a map value.
TEST(QzPbRules, InvalidUtf8FailsInStringFieldsOnly) {
    // C3 28: a lead byte without its continuation.
    const Utf8Case cases[] = {
        {"qz_pb.SimpleAction", "12 02 C3 28", false},
        {"qz_pb.RomMessage", "0A 02 C3 28", false},
        {"qz_pb.RomMessage", "22 02 C3 28", true},
        {"qz_pb.PoboSetting", "22 06 0A 02 C3 28 12 00", false},
        {"qz_pb.PoboSetting", "22 06 0A 00 12 02 C3 28", false},
        {"qz_pb.SettingRangePerformance", "3A 02 C3 28", false},
        {"qz_pb.ClipboardDataBlock", "1A 02 C3 28", true},
        {"qz_pb.ClipboardRequest", "3A 06 1A 04 0A 02 C3 28", false},  // desc_segment file_name
        {"qz_pb.ClipboardFileContentsResponse", "12 02 C3 28", true},
        {"qz_pb.PortMappingFrame", "2A 02 C3 28", true},
        {"qz_pb.QuickLaunchAppIconResponse", "22 02 C3 28", true},
        {"qz_pb.QuickLaunchAppIconResponse", "1A 02 C3 28", false},
        {"qz_pb.QueryPluginSettingRequest", "0A 02 C3 28", false},
        {"qz_pb.ConnectOptions", "4A 02 C3 28", false},
        {"qz_pb.ConnectOptions", "62 02 C3 28", false},
        {"qz_pb.FileDirectory", "1A 04 12 02 C3 28", false},  // entries[0].name
        {"qz_pb.FileDirectory", "2A 02 C3 28", true},         // dir_data
        // A rename carried all the way in the envelope fails as a whole.
        {"qz_pb.Message", "AA 01 08 EA 01 05 12 03 61 C3 28", false},
        {"qz_pb.Message", "AA 01 08 EA 01 05 12 03 61 C3 A4", true},
    };
    // The runtime logs rejected strings; this keeps the expected messages out of the test output
    // until the end of the scope.
    google::protobuf::LogSilencer quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.hex);
        auto message = newMessage(c.type);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->ParseFromString(bytesFromHex(c.hex)), c.parses);
    }
}

// Parsing and writing differ: the parser refuses invalid text, while the serialiser only logs it.
// A sender can thus produce a message that its peer will reject.
TEST(QzPbRules, InvalidUtf8IsLoggedWithTheFieldNameAndStillWritten) {
    CapturedProtobufLog log;
    SimpleAction bad;
    ASSERT_FALSE(bad.ParseFromString(bytesFromHex("12 02 C3 28")));
    EXPECT_NE(CapturedProtobufLog::text().find("qz_pb.SimpleAction.args"), std::string::npos)
        << CapturedProtobufLog::text();

    // Without this, the text from the failed parse would still be there and the last check would
    // pass even if writing logged nothing.
    CapturedProtobufLog::text().clear();
    SimpleAction outgoing;
    outgoing.set_args(std::string("\xC3\x28", 2));
    EXPECT_EQ(hexFromBytes(outgoing.SerializeAsString()), "12 02 C3 28");
    EXPECT_NE(CapturedProtobufLog::text().find("qz_pb.SimpleAction.args"), std::string::npos);
}

TEST(QzPbRules, MalformedInputFailsAsAWhole) {
    // In the first case 1A announces five bytes and one follows. In the last, the outer length
    // says 4 but three bytes remain, and the field inside is cut short as well.
    const char* cases[] = {
        "1A 05 08",                       // length runs past the end
        "08",                             // tag without value
        "08 FF FF FF FF FF FF FF FF FF FF 01",  // varint longer than ten bytes
        "00 00",                          // field number 0
        "AA 01 04 0A 02 08",              // truncated inside a nested carrier
    };
    for (const char* hex : cases) {
        Message envelope;
        EXPECT_FALSE(envelope.ParseFromString(bytesFromHex(hex))) << hex;
    }
}

TEST(QzPbRules, LaterOneofMemberWinsAndSameMemberMerges) {
    // Two envelopes back to back read as one: the later member, seq and
    // timestamp win.
    Message first;
    first.set_seq(1);
    first.set_timestamp(100);
    first.mutable_simple_action()->set_action(SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP);
    Message second;
    second.set_seq(2);
    second.mutable_capture_config()->set_screen_id(3);
    Message joined;
    // Concatenating serialised messages has the same effect as merging them, which is why scalars
    // are overwritten and a field absent from the second part keeps its value.
    ASSERT_TRUE(joined.ParseFromString(first.SerializeAsString() + second.SerializeAsString()));
    EXPECT_EQ(joined.which_case(), Message::kCaptureConfig);
    EXPECT_EQ(joined.seq(), 2);
    EXPECT_EQ(joined.timestamp(), 100);  // not written by the second, so kept

    ClipboardRequest clip;
    // Members 1 and 2, both with length 0: an empty submessage is enough to select a member.
    ASSERT_TRUE(clip.ParseFromString(bytesFromHex("0A 00 12 00")));
    EXPECT_EQ(clip.which_case(), ClipboardRequest::kFormatDataAsk);

    SimpleAction action;
    // Field 5 arrives first with an explicit 0, then field 4 holding a FeatureFlag. The order on
    // the wire decides, not the field number or whether the value is a default.
    ASSERT_TRUE(action.ParseFromString(bytesFromHex("28 00 22 02 08 05")));
    EXPECT_EQ(action.params_case(), SimpleAction::kFeatureFlag);
    EXPECT_EQ(action.feature_flag().ff_capture_setting(), 5);

    // The same member twice merges into one sub-message.
    PoboOperate operate;
    ASSERT_TRUE(operate.ParseFromString(bytesFromHex("0A 04 1A 02 01 02  12 02 10 01")));
    ASSERT_EQ(operate.which_case(), PoboOperate::kControl);
    // ParseFromString clears the object first, so the control member from the previous parse has
    // no influence. The first part carries the packed list 1, 2; the second sets get_all and adds
    // 3, which gives three elements.
    ASSERT_TRUE(operate.ParseFromString(bytesFromHex("0A 04 1A 02 01 02  0A 05 08 01 1A 01 03")));
    ASSERT_EQ(operate.which_case(), PoboOperate::kPlayerList);
    EXPECT_TRUE(operate.player_list().get_all());
    EXPECT_EQ(operate.player_list().list_vm_index_size(), 3);
}

TEST(QzPbRules, SettingOrMergingAnotherMemberReplacesTheFirst) {
    Message envelope;
    envelope.mutable_simple_action()->set_args("{}");
    envelope.mutable_capture_config()->set_fps(CaptureConfig::FPS_60);
    // The case value is the member's field number, here 9 for capture_config, so it can be
    // compared with a number directly.
    EXPECT_EQ(envelope.which_case(), 9);
    EXPECT_FALSE(envelope.has_simple_action());

    Message other;
    other.mutable_system_metrics()->add_metrics(SystemMetrics::METRIC_GENERAL);
    // Merging in a different member drops the current one with its contents; there is no mix of
    // the two.
    envelope.MergeFrom(other);
    EXPECT_EQ(envelope.which_case(), Message::kSystemMetrics);

    RpcRequest request;
    request.mutable_capture_setting()->set_screen_id(-1);
    // Reaching for the nested message is enough to switch the outer oneof, even though no scalar
    // is ever set in it.
    request.mutable_draw_req()->mutable_clear_request();
    EXPECT_EQ(request.which_case(), RpcRequest::kDrawReq);
    EXPECT_FALSE(request.has_capture_setting());
}

TEST(QzPbRules, ExplicitPresenceSurvivesParsingMergingAndClearing) {
    SecureDesktopState unsetState;
    SecureDesktopState parsed;
    // Field 6 written with value 0. For a field with explicit presence this differs from leaving
    // it out, and the next checks separate the two.
    ASSERT_TRUE(parsed.ParseFromString(bytesFromHex("30 00")));
    EXPECT_TRUE(parsed.has_is_client_ui_ready());
    EXPECT_FALSE(parsed.is_client_ui_ready());
    // Empty input is a valid message with nothing set.
    ASSERT_TRUE(unsetState.ParseFromString(""));
    EXPECT_FALSE(unsetState.has_is_client_ui_ready());

    SecureDesktopState target;
    target.set_is_client_ui_ready(true);
    target.MergeFrom(parsed);  // false is copied because the source has it
    EXPECT_TRUE(target.has_is_client_ui_ready());
    EXPECT_FALSE(target.is_client_ui_ready());
    // A source without the field leaves the target alone, so merging can set presence but cannot
    // take it away; that needs Clear.
    target.MergeFrom(unsetState);
    EXPECT_TRUE(target.has_is_client_ui_ready());
    target.Clear();
    EXPECT_FALSE(target.has_is_client_ui_ready());

    DrawStrokeRequest stroke;
    // Fields 3 and 5, both sent as 0. Code that picks a fallback must ask has_color() and not test
    // the colour for zero.
    ASSERT_TRUE(stroke.ParseFromString(bytesFromHex("18 00 28 00")));
    EXPECT_TRUE(stroke.has_screen_id());
    EXPECT_TRUE(stroke.has_color());
    EXPECT_EQ(stroke.color(), 0u) << "a transparent colour, not the default";
    EXPECT_FALSE(stroke.has_line_width());

    ClipboardFileDescriptor descriptor;
    ASSERT_TRUE(descriptor.ParseFromString(""));
    EXPECT_FALSE(descriptor.has_unix_mode());

    PoboSetting withRange;
    // Creates an empty submessage. It has no content, yet it counts as present and is carried over
    // by the merge below as tag 32 and length 0.
    withRange.mutable_setting_range();
    PoboSetting target2;
    target2.MergeFrom(PoboSetting());
    EXPECT_FALSE(target2.has_setting_range());
    target2.MergeFrom(withRange);
    EXPECT_TRUE(target2.has_setting_range());
    EXPECT_EQ(hexFromBytes(target2.SerializeAsString()), "32 00");
}

TEST(QzPbRules, MergeAppendsListsAndMapsTakeTheSourceValue) {
    ConnectOptions first;
    first.add_decoder_cap_list()->set_fps(60);
    first.add_virtual_display_modes()->set_width(1920);
    ConnectOptions second;
    second.add_decoder_cap_list()->set_fps(144);
    // Elements are appended after the existing ones and are not matched or deduplicated, so the 60
    // stays at index 0 and the 144 follows.
    first.MergeFrom(second);
    ASSERT_EQ(first.decoder_cap_list_size(), 2);
    EXPECT_EQ(first.decoder_cap_list(0).fps(), 60);
    EXPECT_EQ(first.decoder_cap_list(1).fps(), 144);
    EXPECT_EQ(first.virtual_display_modes_size(), 1);

    PoboSetting target;
    (*target.mutable_map_key_value())["a"] = "old";
    (*target.mutable_map_key_value())["b"] = "kept";
    PoboSetting source;
    (*source.mutable_map_key_value())["a"] = "new";
    // Maps merge key by key: "a" is in both and takes the source's value, while "b" exists in the
    // target alone and stays.
    target.MergeFrom(source);
    EXPECT_EQ(target.map_key_value().at("a"), "new");
    EXPECT_EQ(target.map_key_value().at("b"), "kept");
    // CopyFrom clears the target before merging, so "b" disappears and one entry is left.
    target.CopyFrom(source);
    EXPECT_EQ(target.map_key_value_size(), 1);

    // Merging decides by bit pattern: -0.0 is copied, +0.0 is not.
    TouchEventPoint point;
    point.set_x(5.0f);
    point.set_y(5.0f);
    TouchEventPoint zeros;
    zeros.set_x(-0.0f);
    zeros.set_y(0.0f);
    point.MergeFrom(zeros);
    // -0.0 == 0.0 holds, so the equality below could not tell which zero arrived; the sign bit
    // shows that it was the source's.
    EXPECT_TRUE(std::signbit(point.x()));
    EXPECT_EQ(point.x(), 0.0f);
    EXPECT_EQ(point.y(), 5.0f);

    // Merging never clears what the source leaves at its default.
    EnterSuperScreenRequest enter;
    enter.set_dpi_scale(150);
    enter.mutable_enter_fps()->set_fps_count(144);
    // The source is entirely at its defaults, so this merge must change nothing. To reset a field
    // through a merge, the field needs explicit presence.
    enter.MergeFrom(EnterSuperScreenRequest());
    EXPECT_EQ(enter.dpi_scale(), 150);
    EXPECT_TRUE(enter.has_enter_fps());
    EXPECT_FALSE(enter.has_resolution());
}

}  // namespace
}  // namespace qz_pb
