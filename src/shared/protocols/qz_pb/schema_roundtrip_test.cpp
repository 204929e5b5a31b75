// Every message of the schema, filled through reflection, survives
// serialising and parsing unchanged; and every schema file is registered
// with the imports and the number of types the peers rely on.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/util/message_differencer.h>

#include "shared/protocols/qz_pb/qz_pb_test_bytes.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// One row of the expected registry. The counts cover top-level types, so a nested type does not
// change them.
struct SchemaFile {
    const char* name;
    std::vector<std::string> imports;  // in declaration order
    int messages;                      // top-level messages
    int enums;                         // top-level enumerations
};

// Registration order: main first, port_mapping last.
const std::vector<SchemaFile> kSchemaFiles = {
    {"main.proto",
     {"general.proto", "pobo.proto", "notification.proto", "connect.proto", "input_event.proto",
      "rpc_main.proto", "port_mapping.proto"},
     1, 0},
    {"general.proto", {"defines.proto", "feature_flag.proto"}, 24, 0},
    {"defines.proto", {}, 1, 18},
    {"connect.proto", {"defines.proto", "feature_flag.proto"}, 7, 0},
    {"pobo.proto", {}, 17, 2},
    {"input_event.proto", {}, 3, 0},
    {"notification.proto", {"defines.proto"}, 8, 0},
    {"feature_flag.proto", {}, 1, 11},
    {"draw.proto", {}, 9, 0},
    {"rpc_main.proto", {"rpc_message.proto", "rpc_file_transfer.proto", "clipboard.proto", "draw.proto"}, 4, 0},
    {"rpc_message.proto", {"defines.proto"}, 47, 0},
    {"rpc_file_transfer.proto", {"defines.proto"}, 29, 0},
    {"clipboard.proto", {"defines.proto"}, 24, 0},
    {"port_mapping.proto", {}, 1, 0},
};

// Gives null when no linked-in generated code registered the name. The pool owns the descriptor,
// so callers must not delete it.
const FileDescriptor* findFile(const std::string& name) {
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

// Compares the descriptors built into the program with the table above. A new schema file needs
// its own row there, since files outside the table are not looked at.
TEST(QzPbSchema, EveryFileIsRegisteredWithItsImportsAndTypes) {
    for (const SchemaFile& expected : kSchemaFiles) {
        SCOPED_TRACE(expected.name);
        const FileDescriptor* file = findFile(expected.name);
        // An assertion rather than an expectation, because the lines below dereference the
        // pointer; the first absent file therefore ends the test.
        ASSERT_NE(file, nullptr) << "not in the generated pool";
        EXPECT_EQ(file->package(), "qz_pb");
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        // An options message with nothing set serialises to zero bytes, so this one check covers
        // every option at file level.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "schema files set no options";
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
        // Vector equality also compares order, so swapping two imports fails just as dropping one
        // does.
        EXPECT_EQ(imports, expected.imports);
        EXPECT_EQ(file->message_type_count(), expected.messages);
        EXPECT_EQ(file->enum_type_count(), expected.enums);
    }
}

// The expected members of one oneof, listed in declaration order because the test compares them as
// a sequence.
struct OneofLayout {
    const char* message;
    const char* oneof;
    std::vector<std::pair<int, std::string>> members;  // field number, name
};

// The case numbers are the dispatch keys of both peers; a renumbered member
// would silently route a message to the wrong handler.
TEST(QzPbSchema, OneofMembersKeepTheirNumbers) {
    // Numbers need not be contiguous: the RpcResponse row goes from 24 to 26, and 25 must stay
    // unused for the comparison to hold. A member added to a schema has to be added here too, as
    // the whole list is compared and not just the entries named.
    const std::vector<OneofLayout> layouts = {
        {"qz_pb.Message", "which",
         {{3, "simple_action"}, {4, "launch_app"}, {5, "show_app"}, {6, "pobo_operate"}, {7, "screens"},
          {8, "capture_change"}, {9, "capture_config"}, {10, "rom_message"}, {11, "send_to_rom"},
          {12, "report_error"}, {13, "system_metrics"}, {14, "report_qos_stats"}, {15, "system_state_change"},
          {16, "query_system_state"}, {17, "clipboard_change"}, {18, "codec_negotiation"},
          {19, "capture_config_response"}, {20, "input_event"}, {21, "rpc_request"}, {22, "rpc_response"},
          {23, "active_window_change"}, {24, "launch_cloud_pc_app"}, {25, "capture_setting_sync"},
          {26, "remote_download_path"}, {27, "port_mapping_frame"}, {28, "terminal_session_changed"}}},
        {"qz_pb.RpcRequest", "which",
         {{2, "capture_setting"}, {3, "fps_setting"}, {4, "video_quality_setting"}, {5, "cursor_setting"},
          {6, "resolution_setting"}, {7, "private_screen_setting"}, {8, "file_transfer_ftp_request"},
          {9, "clip_request"}, {10, "text_change_request"}, {11, "mouse_switch_request"},
          {12, "create_virtual_display_req"}, {13, "remove_virtual_display_req"}, {14, "quit_super_screen"},
          {15, "send_video_track_req"}, {16, "query_plugin_setting_req"}, {17, "update_plugin_setting_req"},
          {18, "start_download_and_install_plugin_req"}, {19, "plugin_enable_notification_req"},
          {20, "plugin_notification_req"}, {21, "virtual_audio_driver_policy_req"}, {22, "flip_screen_req"},
          {23, "quick_launch_scan_req"}, {24, "quick_launch_app_icon_req"}, {25, "update_screen_saver_req"},
          {26, "enter_super_screen_req"}, {27, "draw_req"}, {28, "terminal_check_env_req"},
          {29, "terminal_rename_session_req"}}},
        {"qz_pb.RpcResponse", "which",
         {{2, "capture_setting"}, {3, "private_screen_setting"}, {4, "file_transfer_ftp_response"},
          {5, "clip_response"}, {6, "text_change_response"}, {7, "mouse_switch_response"},
          {8, "create_virtual_display_rsp"}, {9, "remove_virtual_display_rsp"}, {10, "quit_super_screen"},
          {11, "send_video_track_rsp"}, {12, "query_plugin_setting_rsp"}, {13, "update_plugin_setting_rsp"},
          {14, "start_download_and_install_plugin_rsp"}, {15, "plugin_enable_notification_rsp"},
          {16, "plugin_notification_rsp"}, {17, "virtual_audio_driver_policy_rsp"}, {18, "flip_screen_rsp"},
          {19, "quick_launch_scan_rsp"}, {20, "quick_launch_app_icon_rsp"}, {21, "update_screen_saver_rsp"},
          {22, "enter_super_screen_rep"}, {23, "draw_resp"}, {24, "terminal_check_env_resp"},
          {26, "terminal_rename_session_resp"}}},
        {"qz_pb.FileTransferFtpRequest", "which",
         {{1, "receive_request"}, {2, "send_request"}, {3, "file_ask"}, {4, "file_block"}, {5, "rename"},
          {6, "dir_create"}, {7, "remove_file"}, {8, "remove_dir"}, {9, "complete"}, {10, "read_dir"},
          {11, "file_exist"}, {12, "clear_send_temp"}, {13, "dir_size_read"}}},
        {"qz_pb.FileTransferFtpResponse", "which",
         {{1, "receive_response"}, {2, "send_response"}, {3, "file_confirm"}, {4, "block_confirm"},
          {5, "operation_result"}, {6, "result"}, {7, "file_directory"}, {8, "file_exist_response"}}},
        {"qz_pb.ClipboardRequest", "which",
         {{1, "format_list"}, {2, "format_data_ask"}, {3, "data_block"}, {4, "file_desc_list_request"},
          {5, "file_contents_request"}, {6, "cancel_request"}, {7, "desc_segment"}, {8, "auto_save_complete"}}},
        {"qz_pb.ClipboardResponse", "which",
         {{1, "format_list_response"}, {2, "format_data_confirm"}, {3, "data_block_confirm"},
          {4, "file_desc_list_response"}, {5, "file_contents_response"}, {6, "cancel_response"},
          {7, "desc_segment_confirm"}, {8, "auto_save_complete_response"}}},
        {"qz_pb.SystemStateChange", "which",
         {{1, "sd_state"}, {2, "cursor_shape"}, {3, "permission_state"}, {4, "remote_assist_file_transfer_state"},
          {5, "private_screen_state"}, {6, "client_ui_ready_state"}}},
        {"qz_pb.PoboOperate", "which",
         {{1, "player_list"}, {2, "control"}, {3, "setting"}, {4, "setting_range"}, {5, "notify_process"},
          {6, "notify_result"}}},
        {"qz_pb.DrawRequest", "which", {{1, "stroke_request"}, {2, "clear_request"}, {3, "toggle_request"}}},
        {"qz_pb.DrawResponse", "which", {{1, "stroke_response"}, {2, "clear_response"}, {3, "toggle_response"}}},
        {"qz_pb.SimpleAction", "params", {{3, "key_toggle"}, {4, "feature_flag"}, {5, "value"}}},
        {"qz_pb.InputEvent", "which", {{1, "touch_event"}}},
        {"qz_pb.EnterSuperScreenRequest", "params", {{4, "enter_fps"}}},
        {"qz_pb.ClipboardFormatListRequest", "drag_drop_action", {{3, "auto_save"}, {4, "ole_drop"}}},
    };
    for (const OneofLayout& layout : layouts) {
        SCOPED_TRACE(layout.message);
        // Looked up by full name, package included; a renamed message gives null and stops the
        // test here.
        const Descriptor* type = DescriptorPool::generated_pool()->FindMessageTypeByName(layout.message);
        ASSERT_NE(type, nullptr);
        const auto* oneof = type->FindOneofByName(layout.oneof);
        ASSERT_NE(oneof, nullptr);
        std::vector<std::pair<int, std::string>> members;
        for (int i = 0; i < oneof->field_count(); ++i) {
            members.emplace_back(oneof->field(i)->number(), oneof->field(i)->name());
        }
        // Number and name are compared together, so giving a member's old number to another member
        // fails even though the count is the same.
        EXPECT_EQ(members, layout.members);
    }
}

// Appends a type before its nested types, recursively. Map entry types are synthetic messages that
// the compiler nests in the owner of the map, and they are left out so that they are not counted
// as schema messages.
void collectMessages(const Descriptor* type, std::vector<const Descriptor*>& out) {
    if (type->options().map_entry()) return;  // reached through its map field
    out.push_back(type);
    for (int i = 0; i < type->nested_type_count(); ++i) collectMessages(type->nested_type(i), out);
}

// An unregistered file is skipped instead of dereferenced; the shortfall then shows up as a wrong
// total in the round-trip test.
std::vector<const Descriptor*> allMessages() {
    std::vector<const Descriptor*> out;
    for (const SchemaFile& schema : kSchemaFiles) {
        const FileDescriptor* file = findFile(schema.name);
        if (file == nullptr) continue;
        for (int i = 0; i < file->message_type_count(); ++i) collectMessages(file->message_type(i), out);
    }
    return out;
}

// Fills every field with a value that is not its default and exercises the
// encoding: negative 32-bit numbers (ten-byte varints), the top of unsigned
// ranges, non-ASCII text, bytes that are not UTF-8, undeclared enum numbers
// in lists. In each real oneof only member `variant % size` is set.
class Filler {
public:
    // `variant` selects the oneof member and `depth` is 0 for the outermost message. The remainder
    // lets one variant number serve oneofs of different sizes: variant 1 on the single-member
    // oneof of InputEvent gives 1 % 1 = 0, so touch_event is still set.
    void fill(Message& message, int variant, int depth) const {
        const Descriptor* type = message.GetDescriptor();
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            // For a proto3 optional field this returns null, since its oneof is synthetic. Such
            // fields are therefore set in every variant and do not compete with one another.
            if (const auto* oneof = field->real_containing_oneof()) {
                if (oneof->field(variant % oneof->field_count()) != field) continue;
            }
            // Must be tested before is_repeated(), which is also true for maps; otherwise the
            // entries would be filled as ordinary list elements.
            if (field->is_map()) {
                // Two different keys give two entries, which makes the output depend on entry
                // order and so needs the deterministic serialiser. A repeated key would collapse
                // into one entry.
                fillMapEntry(message, field, "k1", depth);
                fillMapEntry(message, field, "k2", depth);
            } else if (field->is_repeated()) {
                addValue(message, field, 0, depth);
                addValue(message, field, 1, depth);
            } else {
                setValue(message, field, depth);
            }
        }
    }

private:
    // Ends the recursion for message types that contain themselves. Messages at depths 0 to 4 get
    // their fields filled; a submessage below depth 4 is created but left empty.
    static constexpr int kMaxDepth = 4;

    // Reflection presents a map as a repeated field of entry messages, so an entry is added first
    // and its key and value are set on it. The key is written with SetString, so this works for
    // string keys only. The entry itself counts as one level of depth.
    void fillMapEntry(Message& message, const FieldDescriptor* field, const std::string& key, int depth) const {
        Message* entry = message.GetReflection()->AddMessage(&message, field);
        const Reflection* reflection = entry->GetReflection();
        reflection->SetString(entry, field->message_type()->map_key(), key);
        setValue(*entry, field->message_type()->map_value(), depth + 1);
    }

    // Sets a singular field. A proto3 field without explicit presence is not written when it holds
    // its default, so a zero here would make the round trip pass without encoding anything.
    void setValue(Message& message, const FieldDescriptor* field, int depth) const {
        const Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
        // A negative int32 is sign-extended to 64 bits before encoding, hence ten bytes; a reader
        // that stopped at five would lose it.
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(&message, field, -123456); break;
        // The magnitude is beyond 32 bits, so a truncation to int32 on the way would change the
        // value.
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(&message, field, -(int64_t{1} << 40)); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&message, field, 0xFFFFFFF0u); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(&message, field, 0xFFFFFFFFFFFFFFF0ull); break;
        // This and the double below are exact in binary, so the comparison after parsing needs no
        // tolerance.
        case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(&message, field, -0.5f); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(&message, field, 1234.5); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&message, field, true); break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const auto* values = field->enum_type();
            // The first value of a proto3 enumeration must be zero, so the last one is normally a
            // number that really gets written.
            r->SetEnumValue(&message, field, values->value(values->value_count() - 1)->number());
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING: r->SetString(&message, field, textOrBytes(field)); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            // Taking the mutable pointer already marks the submessage as present, so even at the
            // depth limit an empty one is encoded as a tag and length 0. Nested oneofs use variant
            // 0 here.
            Message* sub = r->MutableMessage(&message, field);
            if (depth < kMaxDepth) fill(*sub, 0, depth + 1);
            break;
        }
        }
    }

    // Adds one list element: index 0 takes mostly the edge value, index 1 an ordinary one. Zero is
    // useful here, unlike in setValue, because list elements are written even when they equal the
    // default.
    void addValue(Message& message, const FieldDescriptor* field, int index, int depth) const {
        const Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
        // -1 takes ten varint bytes and 150 takes two (96 01), so elements of different width sit
        // side by side in one list.
        case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(&message, field, index == 0 ? -1 : 150); break;
        case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(&message, field, index == 0 ? -1 : 1); break;
        // 300 is encoded as AC 02, next to a zero that takes a single byte.
        case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(&message, field, index == 0 ? 0 : 300); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(&message, field, index == 0 ? 0 : 300); break;
        // Negative zero compares equal to positive zero, so a lost sign would be noticed by the
        // byte comparison in the test and not by comparing values.
        case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(&message, field, index == 0 ? -0.0f : 1.0f); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(&message, field, index == 0 ? -0.0 : 1.0); break;
        // Gives true and then false; the false must survive as an element of its own.
        case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(&message, field, index == 0); break;
        case FieldDescriptor::CPPTYPE_ENUM:
            // The second element is a number no enumeration declares.
            r->AddEnumValue(&message, field, index == 0 ? 0 : 77);
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            r->AddString(&message, field, index == 0 ? std::string() : textOrBytes(field));
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            // An empty element still counts: list lengths survive.
            Message* element = r->AddMessage(&message, field);
            // Uses variant 1, whereas setValue uses 0, so a oneof inside a list element is filled
            // with its second member if it has one.
            if (index == 1 && depth < kMaxDepth) fill(*element, 1, depth + 1);
            break;
        }
        }
    }

    // The length 4 is given explicitly because the first byte is a null, which would otherwise end
    // the literal at once. Those bytes go into bytes fields only; in a string field the parser
    // would reject them.
    static std::string textOrBytes(const FieldDescriptor* field) {
        if (field->type() == FieldDescriptor::TYPE_BYTES) return std::string("\x00\xFF\xC3\x28", 4);
        // Mixes two-byte and three-byte UTF-8 sequences. The field name at the end makes sibling
        // fields differ, so two swapped strings would be noticed.
        return "n\xC3\xA4me \xE2\x9C\x93 " + field->name();
    }
};

// The number of fills needed to set each real oneof member at least once: the size of the largest
// real oneof, or 1 without any. DrawRequest gives 3 and InputEvent gives 1.
int variantCount(const Descriptor* type) {
    int count = 1;
    for (int i = 0; i < type->real_oneof_decl_count(); ++i) {
        // Synthetic oneofs of proto3 optional fields come after the real ones.
        count = std::max(count, type->oneof_decl(i)->field_count());
    }
    return count;
}

TEST(QzPbSchema, EveryMessageFilledThroughReflectionRoundTrips) {
    const std::vector<const Descriptor*> types = allMessages();
    // 176 is also the sum of the top-level message counts in the table, so a nested type that is
    // not a map entry would raise the total and fail here.
    ASSERT_EQ(types.size(), 176u);  // every message type of the fourteen files
    const Filler filler;
    // Each of the 176 types gives one round, and the oneofs in the layout test add 125 more, such
    // as 25 for Message and 27 for RpcRequest. That makes at least 301, just above the bound
    // checked at the end.
    int checked = 0;
    for (const Descriptor* type : types) {
        // The prototype belongs to the factory and is shared, so it is only used to create new
        // objects, which the unique_ptrs below own.
        const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        ASSERT_NE(prototype, nullptr) << type->full_name();
        for (int variant = 0; variant < variantCount(type); ++variant) {
            SCOPED_TRACE(type->full_name() + " variant " + std::to_string(variant));
            std::unique_ptr<Message> original(prototype->New());
            filler.fill(*original, variant, 0);

            // With two entries in each map, plain serialisation could order them differently on
            // the two sides and make equal messages look unequal.
            const std::string bytes = qz_pb_test::serializeDeterministic(*original);
            EXPECT_EQ(bytes.size(), original->ByteSizeLong());
            std::unique_ptr<Message> parsed(prototype->New());
            ASSERT_TRUE(parsed->ParseFromString(bytes));
            // Compares field by field and prints both messages on failure. The byte comparison
            // that follows is stricter, as it also sees the sign of a zero.
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *parsed))
                << "before: " << original->ShortDebugString() << "\nafter: " << parsed->ShortDebugString();
            EXPECT_EQ(qz_pb_test::serializeDeterministic(*parsed), bytes);
            // Had enumerations been closed, the undeclared number 77 that Filler puts in lists
            // would have ended up among the unknown fields instead of in its list.
            EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields(*parsed).empty());
            ++checked;
        }
    }
    // Message alone has 26 members and both carriers more than 20.
    EXPECT_GT(checked, 300);
}

}  // namespace
