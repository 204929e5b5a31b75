/*
 * Turns input calls from one session window into JSON records and hands them to the session peer.
 * The geometry calls come first: they create and size the pair of translation devices that later
 * lookups need, and input for a screen without a pair is dropped, except for relative mouse moves
 * and for keys to a peer that is not a Mac, which go out untranslated. Mouse, wheel and annotation
 * points, drop positions and Mac keys run through TransformEvent with that pair. Lock-key state
 * travels separately as a protobuf message, and a timer posts heartbeats to the GUI thread.
 */
#include "client_core/video/model/submodel/video_input_model.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/util/control_define.h"
#include "client_core/video/input_diag/input_diag.h"
#include "input_translation/input_translator.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"
#include "utils/thread_runtime/timer.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.VideoIn";
constexpr int64_t kHeartbeatMs = 15;
// A state word counts as known when its low 16 bits exceed this, that is, when some bit from 8 to
// 15 is set. So 0x101 is known and on, 0x100 is known and off, while 0x001 and 0 are unknown.
constexpr uint32_t kUnknownLockStateAtMost = 0xFF;

bool isLockKey(int32_t key) { return key == kCapsLockKey || key == kNumLockKey || key == kScrollLockKey; }

const char* mouseAction(int32_t kind) {
    switch (static_cast<MouseEventKind>(kind)) {
        case MouseEventKind::kMoveAbsolute:
            return "mouse_move_absolute";
        case MouseEventKind::kPress:
            return "mouse_press";
        case MouseEventKind::kRelease:
            return "mouse_release";
        case MouseEventKind::kClick:
            return "mouse_click";
        case MouseEventKind::kScroll:
            return "mouse_scroll";
        case MouseEventKind::kMoveRelative:
            return "mouse_move_relative";
    }
    // A value outside the enumerators can still be cast, as the enum has a fixed underlying type;
    // it matches no case and ends here, and buildMouseRecord turns the null into "{}".
    return nullptr;
}

// The "abs_x" and "abs_y" numbers of a translated absolute position.
bool readAbsolutePosition(const std::string& text, double& x, double& y) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text, object, error)) return false;
    const nlohmann::json* absX = utils::json::findMember(object, "abs_x");
    const nlohmann::json* absY = utils::json::findMember(object, "abs_y");
    return absX && absY && utils::json::readNumber(*absX, x, error, utils::json::ReadMode::Strict) &&
           utils::json::readNumber(*absY, y, error, utils::json::ReadMode::Strict);
}

// The translated record with "screen_id" set, written compactly with its
// members in ascending key order. RapidJSON keeps this per-event step cheap.
bool withScreenId(const std::string& translated, int32_t screen, std::string& out) {
    // Records are a handful of members: the document lives in buffers on
    // the stack, so the per-event path does not go to the heap for it.
    using Allocator = rapidjson::MemoryPoolAllocator<>;
    // The buffers come before the allocators and the allocators before the document: destruction
    // runs in reverse, so nothing outlives the memory it uses.
    char valueBuffer[2048];
    char parseBuffer[1024];
    Allocator valueAllocator(valueBuffer, sizeof valueBuffer);
    Allocator parseAllocator(parseBuffer, sizeof parseBuffer);
    rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator> document(&valueAllocator, sizeof parseBuffer,
                                                                                 &parseAllocator);
    document.Parse(translated.data(), translated.size());
    // On failure `out` is left untouched and the caller drops the event.
    if (document.HasParseError() || !document.IsObject()) return false;
    auto found = document.FindMember("screen_id");
    if (found != document.MemberEnd()) {
        // An existing id is overwritten instead of added again, since AddMember does not look for
        // duplicates and the record would then carry the key twice.
        found->value.SetInt(screen);
    } else {
        document.AddMember("screen_id", screen, document.GetAllocator());
    }
    using Member = decltype(document)::Member;
    // Sorts pointers and leaves the members in place. They point into the document, so nothing may
    // be added to it from here on. For screen 2, {"action":"mouse_press","abs_x":5} comes out as
    // {"abs_x":5,"action":"mouse_press","screen_id":2}.
    std::vector<const Member*> members;
    members.reserve(document.MemberCount());
    for (const auto& member : document.GetObject()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) {
        return std::string_view(a->name.GetString(), a->name.GetStringLength()) <
               std::string_view(b->name.GetString(), b->name.GetStringLength());
    });
    rapidjson::StringBuffer buffer(nullptr, 128);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const Member* member : members) {
        writer.Key(member->name.GetString(), member->name.GetStringLength());
        member->value.Accept(writer);
    }
    writer.EndObject();
    out.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace

// The id is used twice in one argument list, whose evaluation order is unspecified, so it is
// copied for both uses; a move could leave the other one with an empty string.
VideoInputModel::VideoInputModel(std::string deviceId, bool remoteAssist)
    : VideoInputModel(deviceId, std::make_shared<ConnectionModelPeer>(deviceId, remoteAssist)) {}

// The peer must not be null: the methods call through it without a check. Tests pass their own
// implementation here.
VideoInputModel::VideoInputModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer)
    : device_id_(std::move(deviceId)), peer_(std::move(peer)) {}

// Stops the ticks first, then gives back both devices of each pair, which this model owns.
// Heartbeat sends already posted run on the GUI thread, as this destructor does, so they can't
// interleave with it; invalidating the callbacks keeps them from reaching the model afterwards.
VideoInputModel::~VideoInputModel() {
    stopKbdHeartBeat();
    for (const auto& [key, pair] : input_devices_) {
        destroyInputDevice(pair.sourceId);
        destroyInputDevice(pair.targetId);
    }
    input_devices_.clear();
    kb_heart_timer_.reset();
    invalidateWeakCallbacks();
}

// A connection may exist before its engine session does, so both are checked; a handle of 0 means
// no session.
bool VideoInputModel::liveSession() const { return peer_->available() && peer_->sessionHandle() != 0; }

// Creates the pair for a key once; later calls return early. The target kind therefore follows the
// peer's platform as it was at the first geometry call and is not looked at again. The source is
// created as the Windows kind whatever the peer is.
void VideoInputModel::ensureInputDevices(int32_t key) {
    if (input_devices_.count(key)) return;
    InputDevicePair& pair = input_devices_[key];
    const bool macPeer = peer_->available() && util::isMacPlatform(peer_->platform());
    pair.sourceId = createInputDevice(true, kDeviceKindWindows);
    pair.targetId = createInputDevice(false, macPeer ? kDeviceKindMac : kDeviceKindWindows);
}

std::optional<InputDevicePair> VideoInputModel::findInputDevices(int32_t screen, bool perScreen) const {
    // Looks up only and never creates, so input that arrives before any geometry call finds
    // nothing. Without perScreen each screen number maps to key 0, which is also the key of screen
    // 0 with perScreen.
    auto found = input_devices_.find(deviceKey(screen, perScreen));
    if (found == input_devices_.end()) {
        ORVO_LOG_WARN(kTag) << "input_manager_lookup result=failed reason=screen_missing";
        return std::nullopt;
    }
    return found->second;
}

void VideoInputModel::setScreenSize(int32_t screen, int32_t width, int32_t height, bool perScreen) {
    const int32_t key = deviceKey(screen, perScreen);
    // Kept for setRenderRect, which needs the view size for the target device. There is one size
    // for the whole model, so the latest call counts, whichever screen it named.
    view_width_ = width;
    view_height_ = height;
    ensureInputDevices(key);
    setInputDeviceSize(input_devices_[key].sourceId, {width, height}, {width, height});
}

void VideoInputModel::setRenderRect(int32_t screen, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool perScreen) {
    const int32_t key = deviceKey(screen, perScreen);
    // An empty rectangle changes nothing: the devices keep their earlier geometry, and no pair is
    // created for it.
    if (width == 0 || height == 0) return;
    ensureInputDevices(key);
    const InputDevicePair& pair = input_devices_[key];
    // Uses the size from the last setScreenSize, so that call has to come first; before it the
    // view size is 0 by 0.
    setInputDeviceSize(pair.targetId, {view_width_, view_height_}, {width, height});
    // Wrapping sums, as the view reports them; the translation refuses
    // corners that make no area.
    const auto sum = [](int32_t a, int32_t b) {
        // Signed overflow would be undefined, so the addition is done unsigned: 2147483647 + 1
        // gives -2147483648.
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    // The corners go round from top left through top right and bottom right to bottom left. A 100
    // by 50 rectangle at (10, 20) gives (10, 20), (110, 20), (110, 70), (10, 70).
    setInputDeviceArea(pair.sourceId, {x, y}, {sum(x, width), y}, {sum(x, width), sum(y, height)}, {x, sum(y, height)});
}

// x and y serve as a position for absolute moves and as deltas for scrolls and relative moves;
// presses, releases and clicks leave them out. Kind 2 with button 1 and mousetype 0 gives
// {"action":"mouse_press","button":1,"mousetype":0}.
std::string VideoInputModel::buildMouseRecord(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t mousetype) {
    // Written by hand on this per-event path: the members are fixed and
    // already in ascending key order.
    const char* action = mouseAction(kind);
    if (!action) return "{}";
    std::string record;
    record.reserve(96);
    const auto member = [&record](const char* key, int32_t value) {
        // The longest int32_t, -2147483648, takes 11 characters, so the conversion always fits and
        // its error code needs no check.
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, value).ptr;
        record += '"';
        record += key;
        record += "\":";
        record.append(digits, written);
        record += ',';
    };
    record += '{';
    // The position goes ahead of the action because "abs_x" sorts before "action"; the other
    // members sort after it, hence the second switch.
    switch (static_cast<MouseEventKind>(kind)) {
        case MouseEventKind::kMoveAbsolute:
            member("abs_x", x);
            member("abs_y", y);
            break;
        default:
            break;
    }
    record += "\"action\":\"";
    record += action;
    record += "\",";
    switch (static_cast<MouseEventKind>(kind)) {
        case MouseEventKind::kPress:
        case MouseEventKind::kRelease:
        case MouseEventKind::kClick:
            member("button", button);
            break;
        case MouseEventKind::kScroll:
        case MouseEventKind::kMoveRelative:
            member("delta_x", x);
            member("delta_y", y);
            break;
        default:
            break;
    }
    // Stays last and is written for each valid kind: like the other members it ends in a comma,
    // and the next line turns that comma into the closing brace.
    member("mousetype", mousetype);
    record.back() = '}';
    return record;
}

void VideoInputModel::recordKeySent(uint64_t kseq, const std::string& action, bool heat, bool sent) const {
    InputDiag::recordEvent("[InputDiag] side=client stage=send_kbd_session kseq=" + std::to_string(kseq) +
                           " action=" + action + " heat=" + (heat ? "1" : "0") + " send_result=" + (sent ? "1" : "0"));
}

void VideoInputModel::sendKeyboardEvent(bool release, int32_t key, bool heat, int32_t screen, bool perScreen,
                                        uint32_t lockState) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "sendKeyboardEvent failed, connection handle invalid";
        return;
    }
    // A closed gate stops releases as well as presses, before a sequence number is taken.
    if (!shortcut_gate_) {
        InputDiag::recordEvent("[InputDiag] side=client stage=send_kbd_session decision=shortcut_disabled");
        return;
    }
    const std::string action = release ? "kbd_release" : "kbd_press";
    nlohmann::json record = nlohmann::json::object();
    record["action"] = action;
    record["key"] = key;
    if (heat) record["interrept"] = "i";
    // Taken before the lock-state check, so a skipped lock key still uses up a number and leaves a
    // gap in the kseq values sent.
    const uint64_t kseq = InputDiag::nextSequence();
    record["kseq"] = kseq;
    if (InputDiag::diagnosticsWindowOpen().second) record["diag_id"] = InputDiag::diagId();
    if (isLockKey(key)) {
        // A lock key is not sent without its state. The log is rate limited, as a held key can
        // repeat this quickly.
        if ((lockState & 0xFFFF) <= kUnknownLockStateAtMost) {
            ORVO_LOG_EVERY(::utils::kLogWarn, kTag, 100)
                << "keyboard_input result=skipped reason=unknown_lock_state key=" << key;
            return;
        }
        // Num Lock reports under a member name of its own, Caps and Scroll Lock share the other.
        // With state 0x101 Num Lock adds "lockkeysstatus":128, with 0x100 it adds 0.
        record[key == kNumLockKey ? "lockkeysstatus" : "status_key_value"] = (lockState & kLockStateOn) ? 128 : 0;
    }
    const std::string text = utils::json::dump(record);

    // Other peers get the record as built, so their keys need no device pair, and `screen` and
    // `perScreen` play no part.
    if (!util::isMacPlatform(peer_->platform())) {
        recordKeySent(kseq, action, heat, peer_->sendControlData(text));
        return;
    }
    // Only logged; the key still goes on to the translation.
    if (key == 0) {
        ORVO_LOG_ERROR(kTag) << "Unexpected key code 0";
    }
    const auto pair = findInputDevices(screen, perScreen);
    if (!pair) {
        ORVO_LOG_WARN(kTag) << "keyboard_input result=skipped reason=input_manager_missing";
        InputDiag::recordEvent(
            "[InputDiag] side=client stage=send_kbd_session decision=mac_input_manager_missing kseq=" +
            std::to_string(kseq));
        return;
    }
    const std::string out = TransformEvent(pair->sourceId, pair->targetId, text);
    bool sent = false;
    // An empty translation means there is nothing to send; the attempt is still recorded below,
    // with send_result=0.
    if (out.empty()) {
        ORVO_LOG_ERROR(kTag) << "keyboard_input result=failed reason=input_manager_missing";
    } else {
        sent = peer_->sendControlData(out);
    }
    recordKeySent(kseq, action, heat, sent);
}

void VideoInputModel::sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen,
                                     int32_t mousetype, bool perScreen) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "sendMouseEvent failed, connection handle invalid";
        return;
    }
    const std::string record = buildMouseRecord(kind, button, x, y, mousetype);
    // Mouse input also needs the protocol connection, which sendKeyboardEvent does not ask for.
    if (!peer_->isPbConnected()) {
        ORVO_LOG_INFO(kTag) << "Pb is not connect";
        return;
    }
    // A relative move carries deltas and no position in the view, so it skips the translation and
    // goes out without a "screen_id".
    if (kind == static_cast<int32_t>(MouseEventKind::kMoveRelative)) {
        peer_->sendControlData(record);
        return;
    }
    const auto pair = findInputDevices(screen, perScreen);
    if (!pair) return;
    const std::string out = TransformEvent(pair->sourceId, pair->targetId, record);
    if (out.empty()) return;
    // The id is the caller's screen number even when the devices were looked up under the shared
    // key 0.
    std::string withScreen;
    if (!withScreenId(out, screen, withScreen)) {
        ORVO_LOG_ERROR(kTag) << "input_event_transform result=failed reason=invalid_json";
        return;
    }
    peer_->sendControlData(withScreen);
}

// Unlike a scroll through sendMouseEvent, this record has no "mousetype" and gets no "screen_id";
// the screen serves only to pick the device pair.
void VideoInputModel::sendMouseWheel(int32_t screen, int32_t deltaX, int32_t deltaY, bool perScreen) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "sendMouseWheel failed, connection handle invalid";
        return;
    }
    if (!peer_->isPbConnected()) {
        ORVO_LOG_INFO(kTag) << "Pb is not connect";
        return;
    }
    const auto pair = findInputDevices(screen, perScreen);
    if (!pair) {
        ORVO_LOG_WARN(kTag) << "mouse_wheel result=skipped reason=input_manager_missing";
        return;
    }
    nlohmann::json record = nlohmann::json::object();
    record["action"] = "mouse_scroll";
    record["delta_x"] = deltaX;
    record["delta_y"] = deltaY;
    const std::string out = TransformEvent(pair->sourceId, pair->targetId, utils::json::dump(record));
    if (!out.empty()) peer_->sendControlData(out);
}

// Runs the point through the translation as if the mouse had moved there and reads the result
// back. Nothing is sent, and no live session is needed, only a device pair for the screen.
std::optional<std::pair<float, float>> VideoInputModel::mapAnnotationPoint(int32_t screen, int32_t localX,
                                                                           int32_t localY, bool perScreen,
                                                                           const std::string& source) {
    // Logs the reason with the original point and returns nullopt, so each failing step below can
    // return its result directly.
    const auto rejected = [&](const char* reason) {
        ORVO_LOG_WARN(kTag) << "view_mode_annotation result=stroke_point_rejected reason=" << reason
                            << " source=" << source << " screen_id=" << screen << " local_x=" << localX
                            << " local_y=" << localY;
        return std::nullopt;
    };
    const auto pair = findInputDevices(screen, perScreen);
    if (!pair) return rejected("input_manager_missing");
    const std::string out =
        TransformEvent(pair->sourceId, pair->targetId,
                       buildMouseRecord(static_cast<int32_t>(MouseEventKind::kMoveAbsolute), 0, localX, localY, 0));
    if (out.empty()) return rejected("transform_failed");
    double x = 0;
    double y = 0;
    if (!readAbsolutePosition(out, x, y)) return rejected("invalid_transform_output");
    return std::pair{static_cast<float>(x), static_cast<float>(y)};
}

int VideoInputModel::startDragDropTransfer(const std::vector<std::wstring>& files, int32_t screen, int32_t x, int32_t y,
                                           bool perScreen) {
    // Only the connection is required here, not an engine session.
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "startDragDropTransfer failed, connection_model_ is nullptr";
        return 0;
    }
    bool valid = false;
    double dropX = 0;
    double dropY = 0;
    // A position that can't be translated does not cancel the drop: the files are still handed
    // over, with `valid` false to say that dropX and dropY mean nothing.
    if (const auto pair = findInputDevices(screen, perScreen); !pair) {
        ORVO_LOG_WARN(kTag) << "drag_drop_input result=failed reason=input_manager_missing";
    } else {
        nlohmann::json record = nlohmann::json::object();
        record["abs_x"] = x;
        record["abs_y"] = y;
        record["action"] = "mouse_move_absolute";
        valid = readAbsolutePosition(TransformEvent(pair->sourceId, pair->targetId, utils::json::dump(record)), dropX,
                                     dropY);
        if (!valid) {
            ORVO_LOG_WARN(kTag) << "TransformEvent output invalid for drag-drop coordinates";
        }
    }
    return peer_->startDragDropTransfer(files, valid, screen, dropX, dropY);
}

void VideoInputModel::syncKeyStatus(int32_t key) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "syncKeyStatus failed, connection handle invalid";
        return;
    }
    qz_pb::ActionKeyToggle::KeyType type;
    switch (key) {
        case kCapsLockKey:
            type = qz_pb::ActionKeyToggle::CAPS_LOCK;
            break;
        case kNumLockKey:
            type = qz_pb::ActionKeyToggle::NUM_LOCK;
            break;
        case kScrollLockKey:
            type = qz_pb::ActionKeyToggle::SCROLL_LOCK;
            break;
        // Other keys have no toggle to report. Returning here also means that `type` is set on
        // each path that goes on.
        default:
            return;
    }
    // Reads the state of this machine at the moment of the call. Without a display it is 0, which
    // counts as unknown, so no made-up OFF is sent to the peer.
    const uint32_t state = readLocalLockKeyState(key);
    if ((state & 0xFFFF) <= kUnknownLockStateAtMost) {
        ORVO_LOG_WARN(kTag) << "sync_key_status result=skipped reason=local_state_unavailable key=" << key;
        return;
    }
    qz_pb::Message message;
    auto* action = message.mutable_simple_action();
    action->set_action(qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE);
    action->mutable_key_toggle()->set_key_type(type);
    action->mutable_key_toggle()->set_toggle((state & kLockStateOn) ? qz_pb::ActionKeyToggle::ON
                                                                    : qz_pb::ActionKeyToggle::OFF);
    const bool sent = peer_->sendDomainMessage(message);
    ORVO_LOG_INFO(kTag) << "sync_key_status result=" << (sent ? "sent" : "failed");
}

// Each key is checked and sent on its own, so one with an unknown state does not hold back the
// others.
void VideoInputModel::syncKeysStatus() {
    syncKeyStatus(kCapsLockKey);
    syncKeyStatus(kNumLockKey);
    syncKeyStatus(kScrollLockKey);
}

void VideoInputModel::setShortcutGate(bool enabled) {
    shortcut_gate_ = enabled;
    InputDiag::recordEvent(std::string("[InputDiag] side=client stage=shortcut_gate enabled=") + (enabled ? "1" : "0"));
}

void VideoInputModel::startKbdHeartBeat() {
    // The timer is created on the first start and reused after a stop.
    if (!kb_heart_timer_) {
        ORVO_LOG_INFO(kTag) << "init kb heart timer";
        kb_heart_timer_ = std::make_unique<utils::Timer>(kHeartbeatMs, kHeartbeatMs);
    }
    ORVO_LOG_INFO(kTag) << "start kb heart timer";
    kb_heart_timer_->start(weakCallback([this](utils::Timer&) {
        ClientCore* core = ClientCore::instance();
        // The tick runs on a pool thread, so it only posts. The posted task is bound to the model
        // a second time because the model may be gone before the GUI thread gets to it; without a
        // client core the tick is dropped.
        if (core) core->postMainThreadTask(weakCallback([this] { sendKbdHeartBeat(); }));
    }));
}

void VideoInputModel::stopKbdHeartBeat() {
    if (!kb_heart_timer_) return;
    ORVO_LOG_INFO(kTag) << "stop kb heart timer";
    // Keeps the timer object for the next start. A send already posted to the GUI thread may still
    // go out after this.
    kb_heart_timer_->stop();
}

void VideoInputModel::sendKbdHeartBeat() {
    // Checks the connection only: neither the session handle nor the shortcut gate holds a
    // heartbeat back.
    if (peer_->available()) peer_->sendControlData(R"({"heartbeat":"kbd_heartbeat"})");
}

}  // namespace client_core::video
