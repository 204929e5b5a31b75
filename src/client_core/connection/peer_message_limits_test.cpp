/*
 * Checks that checkPeerMessage takes the largest messages an honest controlled side builds and
 * refuses those past their kind's limit in bytes or in parts. Small builders serialize one message
 * of a kind each, and many take a number that sets its padding or its count of entries. The tests
 * put these bytes in tables with a stream and an expected result, and withParts and sizedTo work
 * out the number that lands a message exactly on a limit. Expected limits are computed again here
 * from the shared constants, so a changed limit has to be changed in both places. The tests share
 * no state and can run in any order.
 */
#include "client_core/connection/peer_message_limits.h"

#include <string>

#include <gtest/gtest.h>

#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "shared/terminal/terminal_frame.h"

namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

// Fills only what surrounds the payload; the caller then picks the request's case, which may be a
// clipboard or a file transfer one. In a varint field INT64_MIN takes ten bytes, the longest a
// varint gets, so seq and timestamp use up as much of the allowance around a bulk field as they
// can.
qz_pb::Message clipRequest(int64_t id) {
    qz_pb::Message message;
    message.set_seq(INT64_MIN);
    message.set_timestamp(INT64_MIN);
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    return message;
}

// Sets no seq or timestamp, so the envelope is smaller than the one clipRequest builds. The caller
// still has to choose the response's case, or the kind would end at the envelope.
qz_pb::Message clipResponse(int64_t id) {
    qz_pb::Message message;
    message.mutable_rpc_response()->mutable_response_header()->set_request_id(id);
    return message;
}

// The largest message of each bulk kind as an honest controlled side builds
// it, with every id at its widest.
std::string dataBlock(size_t bytes) {
    qz_pb::Message message = clipRequest(INT64_MIN);
    auto* block = message.mutable_rpc_request()->mutable_clip_request()->mutable_data_block();
    // The key is 64 characters and a 20-digit number, 84 bytes in all. It has to fit, with the ids
    // and headers, into the 4 KiB that the limit grants beside the block's data.
    block->set_block_key(std::string(64, 'k') + "18446744073709551615");
    block->set_block_id(INT32_MIN);
    block->set_data(std::string(bytes, 'd'));
    return message.SerializeAsString();
}

std::string largestOffer() {
    qz_pb::Message message = clipRequest(INT64_MIN);
    auto* list = message.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    // Both the number of formats and the length of each name are at their maximum, so the list
    // itself has to stay within kClipboardMaxFormatListBytes and its allowances for the offer to
    // pass.
    for (size_t i = 0; i < qz_pb::kClipboardMaxOfferedFormats; ++i) {
        auto* format = list->add_formats();
        format->set_id(UINT32_MAX);
        format->set_name(std::string(qz_pb::kClipboardMaxFormatNameBytes, 'n'));
    }
    list->set_has_action(1);
    // The limit for an offer adds 4096 bytes for this path on top of the format list and the 4 KiB
    // around it. 4095 characters is the longest path under PATH_MAX once its closing null is
    // counted.
    list->mutable_auto_save()->set_dest_path(std::string(4095, 'p'));
    return message.SerializeAsString();
}

std::string largestSegment() {
    qz_pb::Message message = clipRequest(INT64_MIN);
    auto* segment = message.mutable_rpc_request()->mutable_clip_request()->mutable_desc_segment();
    segment->set_task_id(UINT32_MAX);
    segment->set_segment_id(UINT32_MAX);
    // The limit grants each descriptor 4096 bytes of path and 64 bytes for the rest. The widest
    // numbers are set to show that they, the tags and the lengths fit into those 64; a new
    // descriptor field should be added here at its widest too.
    for (size_t i = 0; i < qz_pb::kClipboardDescriptorsPerSegment; ++i) {
        auto* descriptor = segment->add_file_descs();
        descriptor->set_file_name(std::string(4096, 'f'));
        descriptor->set_file_attributes(UINT32_MAX);
        descriptor->set_last_write_time(UINT64_MAX);
        descriptor->set_file_size(UINT64_MAX);
        descriptor->set_unix_mode(0777);
    }
    return message.SerializeAsString();
}

std::string largestFileContents() {
    qz_pb::Message message = clipResponse(INT64_MIN);
    auto* contents = message.mutable_rpc_response()->mutable_clip_response()->mutable_file_contents_response();
    contents->set_task_id(UINT32_MAX);
    contents->set_err(qz_pb::CB_SUCCEEDED);
    // The data takes up the whole range that the limit names, so all other fields together have to
    // fit into the 4 KiB added to it.
    contents->set_data(std::string(qz_pb::kClipboardMaxContentsRange, 'c'));
    return message.SerializeAsString();
}

std::string largestFileBlock() {
    // The request header is the same for file transfers, so clipRequest serves here too.
    // mutable_file_transfer_ftp_request then makes this a file transfer message.
    qz_pb::Message message = clipRequest(INT64_MIN);
    auto* block = message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_file_block();
    block->mutable_id()->set_task_id(INT32_MIN);
    block->mutable_id()->set_file_index(-1);
    block->set_block_id(INT32_MIN);
    block->set_data(std::string(qz_pb::kFileTransferBlockBytes, 'b'));
    return message.SerializeAsString();
}

// The payload's size is free because the same builder makes the honest read at kReadChunkBytes,
// the refused frame of 16 MiB and the messages on the exact limit. The frame sits directly in the
// envelope, so its kind is a single name with no rpc part.
std::string portMappingData(size_t payload) {
    qz_pb::Message message;
    auto* frame = message.mutable_port_mapping_frame();
    frame->set_session_id(1);
    frame->set_rule_id(UINT64_MAX);
    frame->set_stream_id(UINT64_MAX);
    frame->set_type(qz_pb::PortMappingFrame::DATA);
    frame->set_payload(std::string(payload, 'x'));
    return message.SerializeAsString();
}

std::string directoryListing(size_t compressedBytes) {
    qz_pb::Message message = clipResponse(INT64_MIN);
    auto* directory = message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_file_directory();
    // The bytes are no zlib stream and need not be: the check judges the message by its kind, size
    // and parts, and what the list would inflate to is left to its readers.
    directory->set_dir_data(std::string(compressedBytes, 'z'));
    return message.SerializeAsString();
}

// What an upload of a folder whose files are all there already is answered
// with: every file again, as plain entries, with its size and time there.
std::string receiveAnswer(size_t files) {
    qz_pb::Message message = clipResponse(INT64_MIN);
    auto* answer = message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_receive_response();
    answer->mutable_id()->set_task_id(INT32_MIN);
    answer->mutable_id()->set_file_index(-1);
    for (size_t i = 0; i < files; ++i) {
        auto* file = answer->add_files();
        // The paths are long to make the plain list heavy. With a six-digit index a path has 36 +
        // 6 + 31 + 6 + 3 = 82 bytes, so 200000 files carry about 16 million bytes of paths alone.
        file->set_rel_path("project\\node_modules\\@scope\\package-" + std::to_string(i) +
                           "\\dist\\esm\\components\\component-" + std::to_string(i) + ".js");
        file->set_size(1u << 20);
        file->set_modified_time(1767000000);
    }
    return message.SerializeAsString();
}

std::string cursorShape(size_t pictureBytes) {
    qz_pb::Message message;
    message.mutable_system_state_change()->mutable_cursor_shape()->set_byte_value(std::string(pictureBytes, 'c'));
    return message.SerializeAsString();
}

// A cursor picture, then a permission notice that replaces it as the case.
std::string permissionAfterCursor(size_t pictureBytes) {
    qz_pb::Message notice;
    notice.mutable_system_state_change()->mutable_permission_state()->set_assistant(true);
    // Protobuf parses two messages written one after the other as their merge, and the last oneof
    // case wins. The result counts as permission_state and is held to 64 KiB, although the
    // picture's bytes are still in it; going by the first case would grant it the cursor's 4 MiB.
    return cursorShape(pictureBytes) + notice.SerializeAsString();
}

std::string terminalFrame(size_t payload,
                          shared::terminal::FrameType type = shared::terminal::FrameType::stdout_data) {
    shared::terminal::Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.payload.assign(payload, 'o');
    std::string wire;
    // EXPECT_TRUE records a failed encoding but does not stop the test, so a case built from a bad
    // frame runs on and may report a second failure.
    EXPECT_TRUE(shared::terminal::encodeFrame(frame, wire));
    return wire;
}

// The answer to a resumed download: the whole list of the task's files.
std::string sendAnswer(size_t files) {
    qz_pb::Message message = clipResponse(INT64_MIN);
    auto* answer = message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_send_response();
    answer->mutable_id()->set_task_id(INT32_MIN);
    for (size_t i = 0; i < files; ++i) {
        auto* file = answer->add_files();
        file->set_rel_path("project\\build\\objects-" + std::to_string(i) + "\\unit-" + std::to_string(i) + ".o");
        file->set_size(1u << 20);
    }
    return message.SerializeAsString();
}

// A screen list whose one screen's name pads it to about `bytes`.
std::string screenList(size_t bytes) {
    qz_pb::Message message;
    message.mutable_screens()->add_screens()->set_display_name(std::string(bytes, 's'));
    return message.SerializeAsString();
}

// clipboard_change has no row in kLimits, so this message falls to the 64 KiB of kSmallMessage. It
// is also sent on the binary stream, where bytes that do not look like a terminal frame have to go
// through the envelope check.
std::string continuedText(size_t bytes) {
    qz_pb::Message message;
    auto* change = message.mutable_clipboard_change();
    change->set_content_id(1);
    change->set_content(std::string(bytes, 't'));
    change->set_to_be_continued(true);
    return message.SerializeAsString();
}

// Builds many short formats instead of a few long ones. At 100000 the names alone come to nearly
// 1.5 MB, so the size check refuses the offer before its parts are counted.
std::string hugeOffer(size_t formats) {
    qz_pb::Message message = clipRequest(1);
    auto* list = message.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    for (size_t i = 0; i < formats; ++i) list->add_formats()->set_name("x-hostile-" + std::to_string(i));
    return message.SerializeAsString();
}

// The padding sits in a real field of a kind with no row in kLimits, which makes this the probe
// for the default limit: 60 KiB of spaces pass and 65 KiB do not.
std::string paddedEcho(size_t bytes) {
    qz_pb::Message message;
    message.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    message.mutable_simple_action()->set_args(std::string(bytes, ' '));
    return message.SerializeAsString();
}

TEST(PeerMessageLimits, EveryHonestMessageFitsAndWhatNoPeerSendsIsRefused) {
    struct Case {
        const char* name;
        PeerStream stream;
        std::string bytes;
        bool fits;
        const char* kind;
    };
    // The rows above the blank line must be taken and those below it refused. Each row names its
    // kind as well, so a message that gets the right answer under the wrong row of limits still
    // fails. The terminal type is at offset 5: a frame cut to 5 bytes has none and is named
    // plainly, one cut to 6 bytes still has its type.
    const Case cases[] = {
        {"clipboard block", PeerStream::Text, dataBlock(qz_pb::kClipboardBlockBytes), true, "rpc_request.clip_request.data_block"},
        {"offer", PeerStream::Text, largestOffer(), true, "rpc_request.clip_request.format_list"},
        {"descriptor segment", PeerStream::Text, largestSegment(), true, "rpc_request.clip_request.desc_segment"},
        {"file contents", PeerStream::File, largestFileContents(), true,
         "rpc_response.clip_response.file_contents_response"},
        {"file block", PeerStream::File, largestFileBlock(), true,
         "rpc_request.file_transfer_ftp_request.file_block"},
        {"port-mapping read", PeerStream::File, portMappingData(shared::port_mapping::kReadChunkBytes), true, "port_mapping_frame"},
        {"listing", PeerStream::Text, directoryListing(16 * MiB - 64), true,
         "rpc_response.file_transfer_ftp_response.file_directory"},
        // As many hashed names as a listing may hold compress to about 20 MB.
        {"listing of 500000 hashed names", PeerStream::Text, directoryListing(20 * MiB), true,
         "rpc_response.file_transfer_ftp_response.file_directory"},
        {"answer to an upload of 200000 files already there", PeerStream::Text, receiveAnswer(200000), true,
         "rpc_response.file_transfer_ftp_response.receive_response"},
        {"answer to a resumed download of 200000 files", PeerStream::Text, sendAnswer(200000), true,
         "rpc_response.file_transfer_ftp_response.send_response"},
        {"screen list of 200 KiB", PeerStream::Control, screenList(200 * KiB), true, "screens"},
        {"cursor", PeerStream::Control, cursorShape(4 * MiB), true, "system_state_change.cursor_shape"},
        {"terminal output", PeerStream::Binary, terminalFrame(shared::terminal::kMaxFramePayload), true,
         "terminal_frame.stdout"},
        {"terminal session list", PeerStream::Binary,
         terminalFrame(shared::terminal::kMaxFramePayload, shared::terminal::FrameType::list_sessions_resp), true,
         "terminal_frame.list_sessions_resp"},
        {"terminal answer", PeerStream::Binary, terminalFrame(64 * 1024, shared::terminal::FrameType::open_resp),
         true, "terminal_frame.open_resp"},
        // A frame cut inside its header is left for the frame reader to refuse.
        {"terminal frame cut before its type", PeerStream::Binary, terminalFrame(0).substr(0, 5), true,
         "terminal_frame"},
        {"terminal frame cut after its type", PeerStream::Binary, terminalFrame(0).substr(0, 6), true,
         "terminal_frame.stdout"},
        {"echo", PeerStream::Control, paddedEcho(60 * 1024), true, "simple_action"},
        {"control json", PeerStream::Control, "{\"action\":\"cursor_change\"}", true, "json_text"},
        {"nothing", PeerStream::Text, "", true, "empty"},

        {"offer of 100000 formats", PeerStream::Text, hugeOffer(100000), false,
         "rpc_request.clip_request.format_list"},
        {"continued text of 1 MB", PeerStream::Text, continuedText(MiB), false, "clipboard_change"},
        {"screen list of 300 KiB", PeerStream::Control, screenList(300 * KiB), false, "screens"},
        {"port-mapping frame of 16 MB", PeerStream::File, portMappingData(16 * MiB), false, "port_mapping_frame"},
        {"clipboard block of 1 MB", PeerStream::Text, dataBlock(MiB), false, "rpc_request.clip_request.data_block"},
        {"state change padded past its kind", PeerStream::Control, permissionAfterCursor(65 * 1024), false,
         "system_state_change.permission_state"},
        {"echo padded past its kind", PeerStream::Control, paddedEcho(65 * 1024), false, "simple_action"},
        {"listing longer than its reader inflates", PeerStream::Text,
         directoryListing(qz_pb::kFileTransferMaxListBytes + 2 * MiB), false,
         "rpc_response.file_transfer_ftp_response.file_directory"},
        {"terminal answer of 1 MB", PeerStream::Binary, terminalFrame(MiB, shared::terminal::FrameType::unlock_resp),
         false, "terminal_frame.unlock_resp"},
        {"terminal envelope of 1 MB", PeerStream::Binary, continuedText(MiB), false, "clipboard_change"},
        {"control json of 1 MB", PeerStream::Control, "{\"a\":\"" + std::string(MiB, 'j') + "\"}", false,
         "json_text"},
        {"garbage of 1 MB", PeerStream::Signal, std::string(MiB, '\xFF'), false, "unreadable"},
    };
    for (const Case& c : cases) {
        const PeerMessageCheck check = checkPeerMessage(c.stream, c.bytes);
        // EXPECT is used instead of ASSERT, so one failing row does not hide the ones after it;
        // the case's name, size and limit tell which it was.
        EXPECT_EQ(check.fits, c.fits) << c.name << ": " << c.bytes.size() << " bytes, limit " << check.limit;
        EXPECT_EQ(check.kind, c.kind) << c.name;
    }
}

// An answer whose files are all empty entries: two bytes each on the wire.
std::string emptyReceiveAnswer(size_t files) {
    qz_pb::Message message = clipResponse(1);
    auto* answer = message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_receive_response();
    // An entry with no field set is still written, as a tag and a zero length. The parts can
    // therefore run into the hundreds of thousands while the message stays far below its limit in
    // bytes.
    for (size_t i = 0; i < files; ++i) answer->add_files();
    return message.SerializeAsString();
}

// Adds plain entries where directoryListing fills the compressed dir_data, since only plain
// entries become parts when the envelope is parsed.
std::string emptyListingEntries(size_t entries) {
    qz_pb::Message message = clipResponse(1);
    auto* directory = message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_file_directory();
    for (size_t i = 0; i < entries; ++i) directory->add_entries();
    return message.SerializeAsString();
}

std::string stateChangeWithUnknownFields(size_t count) {
    qz_pb::Message message;
    message.mutable_system_state_change()->mutable_permission_state()->set_assistant(true);
    auto* unknown = message.GetReflection()->MutableUnknownFields(&message);
    // Protobuf keeps fields it does not know when it parses, so they cost memory like known ones
    // and must count as parts. Each takes three bytes here, two for the tag of field 1000 and one
    // for the value 0.
    for (size_t i = 0; i < count; ++i) unknown->AddVarint(1000, 0);
    return message.SerializeAsString();
}

template <typename Build>
std::string withParts(Build build, size_t parts) {
    // Counts the parts the message has with nothing added. The bound is set out of reach so that
    // it cannot affect the count. The result is read without a test, so build(0) has to be an
    // envelope that can be counted.
    const size_t around = *qz_pb::countEnvelopeParts(build(0), SIZE_MAX - 1);
    // Holds only if each unit given to build adds exactly one part, and if parts is not below
    // around, as the subtraction would wrap. With 5 parts around, a target of 100 calls build(95).
    return build(parts - around);
}

// What a message costs once parsed grows with its parts: each kind is held
// to the parts it may have, also well within its size.
TEST(PeerMessageLimits, EnvelopesAreHeldToThePartsTheirKindMayHave) {
    // The kinds that carry a file list may have its entries and the ordinary parts on top; other
    // kinds, such as the state change, have only the ordinary ones.
    const size_t list = qz_pb::kFileTransferMaxListEntries + qz_pb::kEnvelopeMaxParts;
    const size_t small = qz_pb::kEnvelopeMaxParts;
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
        const char* reason;
        size_t limit;
    };
    // A message that fits keeps the default reason too_large, which is why the passing rows name
    // it; their limit of 0 is not compared. The last row breaks the limit in bytes, and that one
    // is reported because it is checked first.
    const Case cases[] = {
        {"answer at its parts", withParts(emptyReceiveAnswer, list), true, "too_large", 0},
        {"answer one part past", withParts(emptyReceiveAnswer, list + 1), false, "too_many_parts", list},
        {"listing at its parts", withParts(emptyListingEntries, list), true, "too_large", 0},
        {"listing one part past", withParts(emptyListingEntries, list + 1), false, "too_many_parts", list},
        {"state change at its parts", withParts(stateChangeWithUnknownFields, small), true, "too_large", 0},
        {"state change one part past", withParts(stateChangeWithUnknownFields, small + 1), false, "too_many_parts",
         small},
        {"offer of 100000 formats", hugeOffer(100000), false, "too_large",
         qz_pb::kClipboardMaxFormatListBytes + 4096 + 4096},
    };
    for (const Case& c : cases) {
        const PeerMessageCheck check = checkPeerMessage(PeerStream::Text, c.bytes);
        EXPECT_EQ(check.fits, c.fits) << c.name;
        EXPECT_STREQ(check.reason, c.reason) << c.name;
        if (!c.fits) {
            EXPECT_EQ(check.limit, c.limit) << c.name;
        }
    }
}

}  // namespace

// `build(n)` padded with bytes until its message is exactly `size` long.
template <typename Build>
std::string sizedTo(Build build, size_t size) {
    const size_t base = build(0).size();
    // This first guess is usually a little too long, because the length prefixes grow with the
    // padding. If two nested lengths go from one byte to three, the message comes out four bytes
    // over and the loop takes four steps down. A size below the base gives no padding and fails
    // the check below.
    size_t pad = size > base ? size - base : 0;
    while (pad > 0 && build(pad).size() > size) --pad;
    std::string bytes = build(pad);
    // Dropping one byte of padding can also shorten a length prefix, so some sizes cannot be
    // reached. Without this check such a case would test a message beside the limit and not on it.
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// Each kind's limit is the last size taken: one byte more is refused.
TEST(PeerMessageLimits, EachKindsLimitIsItsLastSizeTaken) {
    const size_t around = 4 * KiB;
    // The middle term is the room for zlib's overhead. It grants 64 bytes for each 64 KiB of list,
    // well above the 5 bytes that a stored block adds.
    const size_t list = qz_pb::kFileTransferMaxListBytes + qz_pb::kFileTransferMaxListBytes / 1024 + around;
    // Grows one path by single bytes, where sendAnswer grows by whole files and could not be
    // brought to an exact size. The lambda captures nothing, so it converts to the plain function
    // pointer the table holds beside the named builders.
    std::string (*sendAnswerOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipResponse(1);
        message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_send_response()->add_files()
            ->set_rel_path(std::string(pad, 'p'));
        return message.SerializeAsString();
    };
    // One descriptor carries all the padding, far beyond a real path. The limit bounds the whole
    // segment and not each path in it, so this is still taken up to the last byte.
    std::string (*descriptorsOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipRequest(1);
        message.mutable_rpc_request()->mutable_clip_request()->mutable_desc_segment()->add_file_descs()
            ->set_file_name(std::string(pad, 'f'));
        return message.SerializeAsString();
    };
    std::string (*receiveAnswerOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipResponse(1);
        message.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_receive_response()->add_files()
            ->set_rel_path(std::string(pad, 'p'));
        return message.SerializeAsString();
    };
    // As with the descriptors, a single name takes all the padding: the size check does not hold a
    // format's name to kClipboardMaxFormatNameBytes.
    std::string (*offerOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipRequest(1);
        message.mutable_rpc_request()->mutable_clip_request()->mutable_format_list()->add_formats()->set_name(
            std::string(pad, 'n'));
        return message.SerializeAsString();
    };
    std::string (*contentsOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipResponse(1);
        message.mutable_rpc_response()->mutable_clip_response()->mutable_file_contents_response()->set_data(
            std::string(pad, 'c'));
        return message.SerializeAsString();
    };
    std::string (*fileBlockOf)(size_t) = [](size_t pad) {
        qz_pb::Message message = clipRequest(1);
        message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_file_block()->set_data(
            std::string(pad, 'b'));
        return message.SerializeAsString();
    };
    struct Case {
        const char* name;
        PeerStream stream;
        std::string (*build)(size_t);
        size_t limit;
    };
    // Has one row for each row of kLimits, and the echo for the default. A kind added to kLimits
    // needs its row here, or its exact limit goes untested.
    const Case cases[] = {
        {"echo", PeerStream::Control, paddedEcho, 64 * KiB},
        {"screens", PeerStream::Control, screenList, 256 * KiB},
        {"cursor", PeerStream::Control, cursorShape, 4 * MiB + around},
        {"port mapping", PeerStream::File, portMappingData, shared::port_mapping::kReadChunkBytes + around},
        {"offer", PeerStream::Text, offerOf, qz_pb::kClipboardMaxFormatListBytes + 4096 + around},
        {"clipboard block", PeerStream::Text, dataBlock, qz_pb::kClipboardBlockBytes + around},
        {"descriptor segment", PeerStream::Text, descriptorsOf,
         qz_pb::kClipboardDescriptorsPerSegment * (4096 + 64) + around},
        {"file block", PeerStream::File, fileBlockOf, qz_pb::kFileTransferBlockBytes + around},
        {"file contents", PeerStream::File, contentsOf, qz_pb::kClipboardMaxContentsRange + around},
        {"resumed download", PeerStream::Text, sendAnswerOf, list},
        {"upload answer", PeerStream::Text, receiveAnswerOf, list},
        {"listing", PeerStream::Text, directoryListing, list},
    };
    for (const Case& c : cases) {
        const std::string last = sizedTo(c.build, c.limit);
        const PeerMessageCheck taken = checkPeerMessage(c.stream, last);
        EXPECT_TRUE(taken.fits) << c.name;
        EXPECT_EQ(taken.limit, c.limit) << c.name;
        // Built anew at one byte more, so it is still a well-formed message of the same kind and
        // only its size can be the cause of the refusal.
        const PeerMessageCheck refused = checkPeerMessage(c.stream, sizedTo(c.build, c.limit + 1));
        EXPECT_FALSE(refused.fits) << c.name;
        EXPECT_STREQ(refused.reason, "too_large") << c.name;
        // A refused message must still report its envelope's case, so that the caller can tell
        // what was turned away.
        EXPECT_EQ(refused.envelope, qz_pb::peekEnvelopeKind(last)->envelope) << c.name;
    }
}

TEST(PeerMessageLimits, TerminalFramesAreHeldToTheirTypesLimit) {
    using shared::terminal::FrameType;
    const size_t header = shared::terminal::kFrameHeaderSize;
    const size_t whole = header + shared::terminal::kMaxFramePayload;
    const std::string list = terminalFrame(shared::terminal::kMaxFramePayload, FrameType::list_sessions_resp);
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
        size_t limit;
    };
    // The frames one byte past a whole frame are made by adding a byte to a full one, so the
    // encoder is never asked for a payload above its maximum. The check goes by the bytes received
    // and not by the length in the header, so the extra byte counts.
    const Case cases[] = {
        {"output at a whole frame", terminalFrame(shared::terminal::kMaxFramePayload), true, whole},
        {"output one byte past", terminalFrame(shared::terminal::kMaxFramePayload) + "o", false, whole},
        {"session list one byte past", list + "o", false, whole},
        {"answer at its limit", terminalFrame(64 * KiB, FrameType::open_resp), true, header + 64 * KiB},
        {"answer one byte past", terminalFrame(64 * KiB + 1, FrameType::open_resp), false, header + 64 * KiB},
    };
    for (const Case& c : cases) {
        const PeerMessageCheck check = checkPeerMessage(PeerStream::Binary, c.bytes);
        EXPECT_EQ(check.fits, c.fits) << c.name;
        EXPECT_EQ(check.limit, c.limit) << c.name;
        EXPECT_EQ(check.envelope, 0) << c.name;
    }
    // Only the binary stream carries terminal frames.
    const PeerMessageCheck onText = checkPeerMessage(PeerStream::Text, terminalFrame(64 * KiB + 1, FrameType::open_resp));
    // On the text stream the frame test is skipped and the bytes do not parse as an envelope. The
    // limit is then a flat 64 KiB, without the frame header that is added on the binary stream.
    EXPECT_EQ(onText.kind, "unreadable");
    EXPECT_EQ(onText.limit, 64 * KiB);
}

TEST(PeerMessageLimits, StreamNames) {
    // The last row is a value outside the enumerators, which a cast can produce. It passes through
    // the switch without a match and has to give a name, not a null pointer, as the result is used
    // as text.
    const std::pair<PeerStream, const char*> names[] = {{PeerStream::Control, "control"},
                                                        {PeerStream::Text, "text"},
                                                        {PeerStream::File, "file"},
                                                        {PeerStream::Binary, "binary"},
                                                        {PeerStream::Signal, "signal"},
                                                        {static_cast<PeerStream>(99), "unknown"}};
    for (const auto& [stream, name] : names) EXPECT_STREQ(peerStreamName(stream), name);
}

// The control stream's JSON records run to 64 KiB; other streams' bytes that
// are no envelope are held to the same.
TEST(PeerMessageLimits, TextsThatAreNoEnvelopeRunTo64KiB) {
    // The text around the padding has 8 characters, 6 before it and 2 after, so the result is
    // exactly size bytes long: 65536 gives 65528 times j. A size below 8 would wrap.
    const auto json = [](size_t size) { return "{\"a\":\"" + std::string(size - 8, 'j') + "\"}"; };
    // The two streams take their limit from separate constants, kMaxControlText and kSmallMessage,
    // which are equal now. Raising just one of them makes its half of this loop fail.
    for (const PeerStream stream : {PeerStream::Control, PeerStream::Signal}) {
        const std::string kind = stream == PeerStream::Control ? "json_text" : "unreadable";
        const PeerMessageCheck last = checkPeerMessage(stream, json(64 * KiB));
        EXPECT_TRUE(last.fits) << kind;
        EXPECT_EQ(last.limit, 64 * KiB) << kind;
        EXPECT_EQ(last.kind, kind);
        EXPECT_FALSE(checkPeerMessage(stream, json(64 * KiB + 1)).fits) << kind;
    }
}
