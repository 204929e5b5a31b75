// The exact byte strings that peers depend on, checked both ways: building
// the message gives the bytes, and parsing the bytes gives the message. The
// same bytes are then read by protoc's own raw decoder as an outside check.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/connect.pb.h"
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
#include "tests/support/child_process.h"

namespace qz_pb {
namespace {

using qz_pb_test::bytesFromHex;
using qz_pb_test::hexFromBytes;
using MessagePtr = std::unique_ptr<google::protobuf::Message>;

// Protobuf parsers accept more encodings than the serializer writes. ParseOnly rows skip the
// comparison of built bytes, which could not match, but still go through parsing and the raw
// decoder.
enum class Direction {
    Both,       // the canonical encoding: built -> bytes and bytes -> built
    ParseOnly,  // another valid encoding of the same message (unpacked lists ...)
};

// One message and its wire form. The hex may be empty, which stands for a message that writes no
// bytes at all. A row that gives no direction is checked both ways.
struct WireCase {
    const char* name;
    std::function<MessagePtr()> build;
    std::string hex;
    Direction direction = Direction::Both;
};

// Wraps a function that sets fields into a factory for message type T. The fill function is
// captured by value because the factory is stored in the case table and runs long after this call
// returns. Returning the base pointer lets rows of different message types share one vector.
template <typename T, typename Fill>
std::function<MessagePtr()> make(Fill fill) {
    return [fill] {
        auto message = std::make_unique<T>();
        fill(*message);
        return MessagePtr(std::move(message));
    };
}

// Factory for a message with no field touched, for rows that need no fill function.
template <typename T>
std::function<MessagePtr()> empty() {
    return [] { return MessagePtr(std::make_unique<T>()); };
}

// Protobuf sign-extends a negative int32 or enum to 64 bits before writing it as a varint. At
// seven bits per byte that takes ten bytes: nine FF carry 63 bits and the final 01 carries the
// last one.
constexpr const char* kMinusOne = "FF FF FF FF FF FF FF FF FF 01";

// The prefix ends with the tag of the field that holds -1 and may carry earlier fields before it.
// Calls can be nested for two such fields: withMinusOne("18", withMinusOne("20")) writes -1 to
// field 3 and then to field 4.
std::string withMinusOne(const std::string& prefix, const std::string& suffix = "") {
    return prefix + " " + kMinusOne + (suffix.empty() ? "" : " " + suffix);
}

// Shared by the row for the bare message and the row that nests it in an envelope, so both must
// show the same 12 bytes. In the nested row they follow 22 0C, and the outer length is 0E: those
// two bytes plus the 12.
void fillSystemFeatureFlag(FeatureFlag& flag) {
    flag.set_ff_capture_setting(FF_CAPTURE_SETTING_DPI_SCALE);
    flag.set_ff_simple_action(FF_SIMPLE_ACTION_AUTO_LOCK);
    flag.set_ff_system_metrics(FF_SYSTEM_METRICS_SETTING_AUTO_LOCK);
    flag.set_ff_file_transfer_ftp(FF_FILE_TRANSFER_FTP_LIST_COMPRESS);
    flag.set_ff_file_transfer_ftp2(FF_FILE_TRANSFER_FTP2_RESUMABLE);
    flag.set_ff_clipboard(FF_CLIPBOARD_SUPPORT_TEXT_CHANGE);
}

// The table is built on the first call and then shared by both tests. Rows hold factories and not
// messages, so each test builds its own instance.
const std::vector<WireCase>& wireCases() {
    // To read the hex, split a tag into field number * 8 + wire type: 1A is 26, so field 3 with
    // wire type 2, a length-delimited value. Zero values of plain fields are not written, while a
    // sub-message that is present but empty is written as its tag and length 00.
    static const std::vector<WireCase> cases = {
        // Envelope and actions.
        {"envelope_echo_request_without_flags",
         make<Message>([](Message& m) { m.mutable_simple_action(); }), "1A 00"},
        {"envelope_terminal_session_changed",
         make<Message>([](Message& m) { m.mutable_terminal_session_changed(); }), "E2 01 00"},
        {"envelope_empty_pobo_operate", make<Message>([](Message& m) { m.mutable_pobo_operate(); }), "32 00"},
        {"envelope_seq_above_2_pow_31", make<Message>([](Message& m) { m.set_seq(int64_t{1} << 32); }),
         "08 80 80 80 80 10"},
        {"echo_request_with_system_flags",
         make<Message>([](Message& m) { fillSystemFeatureFlag(*m.mutable_simple_action()->mutable_feature_flag()); }),
         "1A 0E 22 0C 08 05 10 02 18 02 30 02 38 01 40 03"},
        {"feature_flag_sent_by_this_system", make<FeatureFlag>(fillSystemFeatureFlag),
         "08 05 10 02 18 02 30 02 38 01 40 03"},
        {"feature_flag_all_zero_still_selects_params",
         make<SimpleAction>([](SimpleAction& a) { a.mutable_feature_flag(); }), "22 00"},
        {"feature_flag_negative_level",
         make<FeatureFlag>([](FeatureFlag& f) { f.set_ff_capture_setting(-1); }), withMinusOne("08")},
        {"simple_action_value_zero_is_written", make<SimpleAction>([](SimpleAction& a) { a.set_value(0); }),
         "28 00"},

        // Screens, capture and metrics.
        {"screen_dpr_negative_zero", make<Screen>([](Screen& s) { s.set_dpr(-0.0); }),
         "41 00 00 00 00 00 00 00 80"},
        {"screen_dpr_positive_zero_not_written", make<Screen>([](Screen& s) { s.set_dpr(0.0); }), ""},
        {"dpi_scale_dpis_packed",
         make<DpiScale>([](DpiScale& d) {
             // Packed form: one tag 1A, a length of two bytes, then 64 and 7D for 100 and 125.
             d.add_dpis(100);
             d.add_dpis(125);
         }),
         "1A 02 64 7D"},
        {"dpi_scale_dpis_unpacked_and_mixed",
         make<DpiScale>([](DpiScale& d) {
             // Mixes both forms of field 3: 18 64 is a single value, 1A 01 7D a packed list of
             // one, and 18 96 01 a single value again. The parser must append them in wire order,
             // giving 100, 125, 150. 96 01 decodes as 22 + 1 * 128.
             d.add_dpis(100);
             d.add_dpis(125);
             d.add_dpis(150);
         }),
         "18 64 1A 01 7D 18 96 01", Direction::ParseOnly},
        {"win_rect_negative_left", make<WinRect>([](WinRect& r) { r.set_left(-1); }), withMinusOne("08")},
        {"capture_change_desktop_screen_zero_is_empty",
         make<CaptureChange>([](CaptureChange& c) { c.set_capture_type(CaptureChange::CT_DESKTOP); }), ""},
        {"report_error_update_notice",
         make<ReportError>([](ReportError& e) {
             // The action is the enum's zero value and leaves no bytes, so only the error code
             // appears. -6 takes ten bytes like any negative varint, with FA holding its low seven
             // bits.
             e.set_action(ReportError::RE_ACTION_CAPTURE_DESKTOP);
             e.set_error_code(-6);
         }),
         "10 FA FF FF FF FF FF FF FF FF 01"},
        {"capture_config_response_negative_seq",
         make<CaptureConfigResponse>([](CaptureConfigResponse& r) { r.set_request_seq(-1); }), withMinusOne("08")},
        {"system_metrics_query_packed",
         make<SystemMetrics>([](SystemMetrics& s) {
             // Repeated enum values are packed just like integers: one tag, a length of 2, then
             // the values 1 and 2.
             s.add_metrics(SystemMetrics::METRIC_GENERAL);
             s.add_metrics(SystemMetrics::METRIC_SETTING);
         }),
         "0A 02 01 02"},
        {"system_metrics_query_unpacked",
         make<SystemMetrics>([](SystemMetrics& s) {
             // The same two metrics with a tag before each value; the parser must accept this form
             // although the serializer writes the packed one.
             s.add_metrics(SystemMetrics::METRIC_GENERAL);
             s.add_metrics(SystemMetrics::METRIC_SETTING);
         }),
         "08 01 08 02", Direction::ParseOnly},
        {"general_metric_as_server_sends",
         make<GeneralMetric>([](GeneralMetric& g) {
             // The false flag and the zero enum value add nothing to the wire, so a peer sees only
             // field 3 with -1 and takes the other two from their defaults.
             g.set_support_touch(false);
             g.set_system_sound_support(SS_UNKOWN);
             g.set_win_os_ver(-1);
         }),
         withMinusOne("18")},

        // Connection options and notifications.
        {"connect_options_type_value_none",
         make<ConnectOptions>([](ConnectOptions& o) { o.set_type_value(-1); }), withMinusOne("10")},
        {"connect_options_empty_sub_messages_written",
         make<ConnectOptions>([](ConnectOptions& o) {
             // Calling a mutable accessor is enough to mark a sub-message as present, which gives
             // 1A 00 and 3A 00. The false flag and the zero client type set below are plain fields
             // and leave no trace.
             o.mutable_capture_params();
             o.mutable_virtual_display_init_resolution();
             o.set_force_virtual_display(false);
             o.set_client_type(Client_UNSPECIFIED);
         }),
         "1A 00 3A 00"},
        {"capture_params_zero_resolution_is_empty_sub_message",
         make<CaptureParams>([](CaptureParams& p) { p.mutable_local_resolution(); }), "2A 00"},
        {"secure_desktop_ui_ready_false_is_written",
         make<SecureDesktopState>([](SecureDesktopState& s) { s.set_is_client_ui_ready(false); }), "30 00"},
        {"secure_desktop_no_position",
         make<SecureDesktopState>([](SecureDesktopState& s) {
             // Each coordinate costs eleven bytes, a tag and a ten-byte varint, because -1 is not
             // zigzag-encoded here.
             s.set_pos_x(-1);
             s.set_pos_y(-1);
         }),
         withMinusOne("18", withMinusOne("20"))},
        {"cursor_shape_scale_negative_zero",
         make<CursorShape>([](CursorShape& c) { c.set_coordinate_x_scale(-0.0); }),
         "39 00 00 00 00 00 00 00 80"},
        {"input_event_empty_touch_event", make<InputEvent>([](InputEvent& e) { e.mutable_touch_event(); }),
         "0A 00"},
        {"touch_event_keeps_empty_point",
         make<TouchEvent>([](TouchEvent& e) { e.add_touch_points(); }), "12 00"},
        {"touch_point_negative_zero",
         make<TouchEventPoint>([](TouchEventPoint& p) { p.set_x(-0.0f); }), "15 00 00 00 80"},

        // Drawing.
        {"draw_point_half_quarter",
         make<DrawPoint>([](DrawPoint& p) {
             // Floats travel as four little-endian bytes: 0.5 is 3F000000 and 0.25 is 3E800000, so
             // both appear reversed after their tags 0D and 15.
             p.set_x(0.5f);
             p.set_y(0.25f);
         }),
         "0D 00 00 00 3F 15 00 00 80 3E"},
        {"draw_point_origin", make<DrawPoint>([](DrawPoint& p) { p.set_x(0.0f); }), ""},
        {"draw_point_negative_zero_x", make<DrawPoint>([](DrawPoint& p) { p.set_x(-0.0f); }), "0D 00 00 00 80"},
        {"draw_stroke_as_controller_sends",
         make<DrawStrokeRequest>([](DrawStrokeRequest& s) {
             // The point is nested with length 0A: two floats of five bytes each, tag included.
             // The color FFFF4444 is unsigned and needs a five-byte varint, C4 88 FD FF 0F.
             s.set_stroke_id(1);
             DrawPoint* point = s.add_points();
             point->set_x(0.5f);
             point->set_y(0.25f);
             // This field tracks presence, so a zero that was set is written as 18 00. A zero
             // point coordinate, in contrast, disappears from the wire.
             s.set_screen_id(0);
             s.set_line_width(3.0f);
             s.set_color(0xFFFF4444u);
         }),
         "08 01 12 0A 0D 00 00 00 3F 15 00 00 80 3E 18 00 25 00 00 40 40 28 C4 88 FD FF 0F"},
        {"draw_stroke_negative_screen",
         make<DrawStrokeRequest>([](DrawStrokeRequest& s) { s.set_screen_id(-1); }), withMinusOne("18")},
        {"draw_clear_screen_zero_present",
         make<DrawClearRequest>([](DrawClearRequest& c) { c.set_screen_id(0); }), "18 00"},
        {"draw_response_empty_stroke", make<DrawResponse>([](DrawResponse& r) { r.mutable_stroke_response(); }),
         "0A 00"},
        {"draw_response_stroke_code_4",
         make<DrawResponse>([](DrawResponse& r) { r.mutable_stroke_response()->set_error_code(4); }),
         "0A 02 08 04"},
        {"draw_request_without_member", empty<DrawRequest>(), ""},

        // RPC carriers and their members.
        {"rpc_request_draw_toggle",
         make<RpcRequest>([](RpcRequest& r) {
             // Field 27 gives the two-byte tag DA 01, since 27 * 8 + 2 is 218 and a single varint
             // byte holds at most 127.
             r.mutable_request_header()->set_request_id(1);
             r.mutable_draw_req()->mutable_toggle_request()->set_enable(true);
         }),
         "0A 02 08 01 DA 01 04 1A 02 08 01"},
        {"rpc_request_header_id_zero", make<RpcRequest>([](RpcRequest& r) { r.mutable_request_header(); }),
         "0A 00"},
        {"rpc_request_largest_id",
         make<RpcRequest>([](RpcRequest& r) {
             // The largest signed value has 63 bits and fits nine varint bytes, so with its tag
             // the header is 0A bytes long. An id of -1 needs ten, which is why the header in the
             // next row has length 0B.
             r.mutable_request_header()->set_request_id(std::numeric_limits<int64_t>::max());
         }),
         "0A 0A 08 FF FF FF FF FF FF FF FF 7F"},
        {"rpc_request_negative_id",
         make<RpcRequest>([](RpcRequest& r) { r.mutable_request_header()->set_request_id(-1); }),
         "0A 0B " + withMinusOne("08")},
        {"rpc_request_quit_super_screen",
         make<RpcRequest>([](RpcRequest& r) { r.mutable_quit_super_screen(); }), "72 00"},
        {"capture_setting_two_byte_tags",
         make<CaptureSettingRequest>([](CaptureSettingRequest& c) {
             // Fields 16, 17 and 18 are the first whose tags no longer fit one byte: 16 * 8 is
             // 128, written as 80 01.
             c.set_resolution_pixel_width(1);
             c.set_resolution_pixel_height(1);
             c.set_fpscount(1);
         }),
         "80 01 01 88 01 01 90 01 01"},
        {"capture_setting_screen_being_captured",
         make<CaptureSettingRequest>([](CaptureSettingRequest& c) { c.set_screen_id(-1); }), withMinusOne("20")},
        {"remove_virtual_display_packed_minus_one",
         make<RemoveVirtualDisplayRequest>([](RemoveVirtualDisplayRequest& r) { r.add_screen_id(-1); }),
         "0A 0A " + std::string(kMinusOne)},
        {"send_video_track_unpacked",
         make<SendVideoTrackRequest>([](SendVideoTrackRequest& r) {
             // A zero inside a repeated field is an element and keeps its place on the wire;
             // dropping it would shift the list.
             r.add_video_track_index(0);
             r.add_video_track_index(2);
         }),
         "08 00 08 02", Direction::ParseOnly},
        {"query_plugin_response_enable_only",
         make<QueryPluginSettingResponse>([](QueryPluginSettingResponse& r) { r.set_enable(true); }), "10 01"},
        {"update_plugin_response_field_order",
         make<UpdatePluginSettingResponse>([](UpdatePluginSettingResponse& r) {
             // The bytes follow the field numbers, so this row fixes which number belongs to which
             // member: code 1, size 2, id 3, enable 4. Swapping two numbers in the schema would
             // fail here.
             r.set_error_code(1);
             r.set_plugin_package_size(2);
             r.set_plugin_id("p");
             r.set_enable(true);
         }),
         "08 01 10 02 1A 01 70 20 01"},
        {"update_plugin_response_largest_size",
         make<UpdatePluginSettingResponse>([](UpdatePluginSettingResponse& r) {
             // All 64 bits are set, so an unsigned maximum has the same ten bytes as a signed -1;
             // only the field's type tells them apart.
             r.set_plugin_package_size(std::numeric_limits<uint64_t>::max());
         }),
         withMinusOne("10")},
        {"quick_launch_icon_raw_bytes",
         make<QuickLaunchAppIconResponse>([](QuickLaunchAppIconResponse& r) {
             // The explicit length is needed because the data starts with a zero byte, at which a
             // plain C string would end.
             r.set_byte_value(std::string("\x00\xFF\x10", 3));
         }),
         "22 03 00 FF 10"},
        {"quick_launch_scan_keeps_empty_app",
         make<QuickLaunchScanResponse>([](QuickLaunchScanResponse& r) { r.add_apps(); }), "1A 00"},
        {"enter_super_screen_for_fps",
         make<EnterSuperScreenRequest>([](EnterSuperScreenRequest& r) {
             // Covers several two-byte varints: 80 14 is 20 * 128 = 2560, A0 0B is 32 + 11 * 128 =
             // 1440, 96 01 is 150 and 90 01 is 144. The nested lengths 06 and 03 include the inner
             // tags.
             r.set_reason(EnterSuperScreenRequest::REASON_FPS_NOT_SUPPORT);
             r.mutable_resolution()->set_width(2560);
             r.mutable_resolution()->set_height(1440);
             r.set_dpi_scale(150);
             r.mutable_enter_fps()->set_fps_count(144);
         }),
         "08 02 12 06 08 80 14 10 A0 0B 18 96 01 22 03 08 90 01"},
        {"enter_super_screen_empty_resolution",
         make<EnterSuperScreenRequest>([](EnterSuperScreenRequest& r) { r.mutable_resolution(); }), "12 00"},
        {"enter_super_screen_empty_enter_fps",
         make<EnterSuperScreenRequest>([](EnterSuperScreenRequest& r) { r.mutable_enter_fps(); }), "22 00"},
        {"check_env_ok",
         make<CheckEnvResp>([](CheckEnvResp& r) {
             // Code 0 is the default and is not written, so success travels as the text alone. The
             // reader gets 0 from the missing field and needs the message "ok" to accept it.
             r.set_code(0);
             r.set_message("ok");
         }),
         "12 02 6F 6B"},
        {"rename_name_conflict",
         make<RenameSessionResp>([](RenameSessionResp& r) {
             // The length 15 is hexadecimal for the 21 characters of the text. This pair is the
             // one that readRenameSessionResult maps to SessionNameConflict, so a change to either
             // half breaks peers.
             r.set_session_id(7);
             r.set_code(3);
             r.set_message("session_name_conflict");
         }),
         "08 07 10 03 1A 15 73 65 73 73 69 6F 6E 5F 6E 61 6D 65 5F 63 6F 6E 66 6C 69 63 74"},
        {"rename_largest_session_id",
         make<RenameSessionReq>([](RenameSessionReq& r) { r.set_session_id(4294967295u); }), "08 FF FF FF FF 0F"},

        // File transfer.
        {"task_id_whole_task",
         make<TaskId>([](TaskId& t) {
             // File index -1 is sent as a full ten-byte varint; index 0 would leave the field out.
             t.set_task_id(1);
             t.set_file_index(-1);
         }),
         withMinusOne("08 01 10")},
        {"file_confirm_accepting_new_file",
         make<FileTransferConfirm>([](FileTransferConfirm& c) {
             // Skip false and resume point 0 add no bytes, although both are set. What remains is
             // the id, four bytes long, and the success status, whose value is 1 and therefore is
             // written.
             c.mutable_id()->set_task_id(3);
             c.mutable_id()->set_file_index(1);
             c.set_skip(false);
             c.set_err(FT_SUCCEEDED);
             c.set_resume_point(0);
         }),
         "0A 04 08 03 10 01 18 01"},

        // Clipboard.
        {"clipboard_request_empty_format_list",
         make<ClipboardRequest>([](ClipboardRequest& r) { r.mutable_format_list(); }), "0A 00"},
        {"clipboard_response_empty_format_list_response",
         make<ClipboardResponse>([](ClipboardResponse& r) { r.mutable_format_list_response(); }), "0A 00"},
        {"clipboard_format_unicode_text", make<ClipboardFormat>([](ClipboardFormat& f) { f.set_id(13); }), "08 0D"},
        {"clipboard_format_file_group",
         make<ClipboardFormat>([](ClipboardFormat& f) {
             // 49153 is C001 in hexadecimal and splits into 1, 0 and 3 in groups of seven bits,
             // low group first, giving 81 80 03. The name has 20 characters, hence the length 14.
             f.set_id(49153);
             f.set_name("FileGroupDescriptorW");
         }),
         "08 81 80 03 12 14 46 69 6C 65 47 72 6F 75 70 44 65 73 63 72 69 70 74 6F 72 57"},
        {"clipboard_descriptor_unix_mode_zero",
         make<ClipboardFileDescriptor>([](ClipboardFileDescriptor& d) { d.set_unix_mode(0); }), "28 00"},
        {"clipboard_ole_drop_off_screen",
         make<DragDropOleDrop>([](DragDropOleDrop& d) {
             // Negative zero is written because its sign bit is set, while the positive zero below
             // is dropped. The bytes therefore go straight from field 1 to field 3.
             d.set_target_x(-0.0);
             d.set_target_y(0.0);
             d.set_screen_id(-1);
         }),
         withMinusOne("09 00 00 00 00 00 00 00 80 18")},
        {"clipboard_auto_save_default_directory",
         make<ClipboardFormatListRequest>([](ClipboardFormatListRequest& r) { r.mutable_auto_save(); }), "1A 00"},
        {"clipboard_size_answer_for_five_bytes",
         make<ClipboardFileContentsResponse>([](ClipboardFileContentsResponse& r) {
             // The answer's data is the number 5 as eight little-endian bytes. The length argument
             // keeps the seven zero bytes that a plain C string would lose.
             r.set_data(std::string("\x05\0\0\0\0\0\0\0", 8));
             r.set_err(CB_SUCCEEDED);
         }),
         "12 08 05 00 00 00 00 00 00 00 18 01"},

        // Port mapping.
        {"port_mapping_fin",
         make<PortMappingFrame>([](PortMappingFrame& f) {
             // FIN has the value 1, so the type is written as 20 01 after the three ids.
             f.set_session_id(1);
             f.set_rule_id(5);
             f.set_stream_id(2);
             f.set_type(PortMappingFrame::FIN);
         }),
         "08 01 10 05 18 02 20 01"},
        {"port_mapping_syn_has_no_type_field",
         make<PortMappingFrame>([](PortMappingFrame& f) {
             // SYN is the zero value, so a frame that carries no type at all must be read as SYN.
             f.set_session_id(1);
             f.set_type(PortMappingFrame::SYN);
         }),
         "08 01"},

        // Emulator control.
        {"pobo_notify_defaults",
         make<PoboNotifySimple>([](PoboNotifySimple& n) {
             // Both values are zeros of their enums, so the whole notification is an empty byte
             // string, which is still a valid message.
             n.set_type(kPoboNotifyLaunch);
             n.set_error_code(kPoboErrorCodeSuccess);
         }),
         ""},
        {"pobo_info_index_minus_one", make<PoboInfo>([](PoboInfo& i) { i.set_vm_index(-1); }), withMinusOne("08")},
        {"pobo_control_two_indexes",
         make<PoboControl>([](PoboControl& c) {
             // The index list is packed into 0A 02 01 02, and the shutdown type follows as field 2
             // with value 1.
             c.add_list_vm_index(1);
             c.add_list_vm_index(2);
             c.set_type(PoboControl::kPoboControlShutdown);
         }),
         "0A 02 01 02 10 01"},
        {"pobo_control_unpacked_indexes",
         make<PoboControl>([](PoboControl& c) {
             // Same message as in the row above, but each index has its own tag 08; parsing must
             // give an equal list.
             c.add_list_vm_index(1);
             c.add_list_vm_index(2);
             c.set_type(PoboControl::kPoboControlShutdown);
         }),
         "08 01 08 02 10 01", Direction::ParseOnly},
        {"pobo_setting_empty_map_entry",
         make<PoboSetting>([](PoboSetting& s) { (*s.mutable_map_key_value())[""] = ""; }), "22 04 0A 00 12 00"},
        {"pobo_setting_zero_length_map_entry",
         make<PoboSetting>([](PoboSetting& s) { (*s.mutable_map_key_value())[""] = ""; }), "22 00",
         Direction::ParseOnly},
        {"pobo_setting_map_entries_in_key_order",
         make<PoboSetting>([](PoboSetting& s) {
             (*s.mutable_map_key_value())["b"] = "2";
             (*s.mutable_map_key_value())["a"] = "1";
         }),
         "22 06 0A 01 61 12 01 31 22 06 0A 01 62 12 01 32"},
        {"pobo_setting_repeated_key_later_wins",
         make<PoboSetting>([](PoboSetting& s) { (*s.mutable_map_key_value())["k"] = "b"; }),
         "22 06 0A 01 6B 12 01 61 22 06 0A 01 6B 12 01 62", Direction::ParseOnly},
        {"pobo_setting_empty_range_present",
         make<PoboSetting>([](PoboSetting& s) { s.mutable_setting_range(); }), "32 00"},
    };
    return cases;
}

// Creates an empty message of the prototype's concrete type, so callers need not know which type a
// row uses. Gives null when the bytes are malformed, and the caller has to check that before use.
std::unique_ptr<google::protobuf::Message> parseLike(const google::protobuf::Message& prototype,
                                                     const std::string& bytes) {
    std::unique_ptr<google::protobuf::Message> parsed(prototype.New());
    if (!parsed->ParseFromString(bytes)) return nullptr;
    return parsed;
}

// Compares bytes as hex text, so a mismatch prints readably, and then parses the row's bytes and
// not the serializer's output. A wrong row therefore shows up even when building and parsing agree
// with each other.
TEST(QzPbWireBytes, BuiltMessagesGiveTheExactBytesAndParseBack) {
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.name);
        const MessagePtr built = c.build();
        const std::string bytes = bytesFromHex(c.hex);
        if (c.direction == Direction::Both) {
            // Plain serialization may write map entries in any order. The deterministic form sorts
            // them by key, which the row that inserts "b" before "a" relies on.
            EXPECT_EQ(hexFromBytes(qz_pb_test::serializeDeterministic(*built)), hexFromBytes(bytes));
        }
        const auto parsed = parseLike(*built, bytes);
        // Has to stop the test, since the checks below dereference the pointer; the trace names
        // the row that failed.
        ASSERT_NE(parsed, nullptr) << "bytes do not parse";
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*built, *parsed))
            << "built: " << built->ShortDebugString() << "\nparsed: " << parsed->ShortDebugString();
        // A field number that the schema lacks does not make parsing fail; it lands in the unknown
        // fields. This looks at the outer message only, as nested messages keep their own sets.
        EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields(*parsed).empty());
    }
}

// protoc's raw decoder is an independent reader of the wire format: it
// must accept every byte string and see the same fields that the runtime
// sees when it reads the bytes without a schema.
TEST(QzPbWireBytes, ProtocRawDecoderAgrees) {
    const std::string protoc = QZ_PB_PROTOC;
    // A machine without an executable protoc at this path skips the test and does not fail it.
    if (access(protoc.c_str(), X_OK) != 0) GTEST_SKIP() << "protoc not found at " << protoc;
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = bytesFromHex(c.hex);
        orvo_test::ProcessOptions options;
        // The decoder reads the message from standard input, so the raw bytes, zeros included, are
        // passed without a temporary file.
        options.standardInput = bytes;
        const orvo_test::ProcessResult result = orvo_test::runProcess({protoc, "--decode_raw"}, options);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        // With no schema, every field is unknown, so the set holds just numbers, wire types and
        // values, the same view that the raw decoder has.
        google::protobuf::UnknownFieldSet fields;
        ASSERT_TRUE(fields.ParseFromString(bytes));
        std::string expected;
        google::protobuf::TextFormat::PrintUnknownFieldsToString(fields, &expected);
        // Compares the printed text exactly, so both readers must also agree on whether a
        // length-delimited value is shown as a nested message or as a string.
        EXPECT_EQ(result.out, expected);
    }
}

}  // namespace
}  // namespace qz_pb
