// A hostile controller: messages no client of ours sends, each followed by
// keys typed on the controlled desktop, which show that the server is still
// up and handling the session.
//
// Each round sends its messages, then types "touch hN" and Enter, and runs
// the caller's check "hostile_N", which waits for the file hN on the desktop
// and records the server's memory. The first two rounds carry keys that must
// never arrive: "touch big" in input records past their size limit and
// "touch deep" in records nested past the JSON depth limit; the caller checks
// at the end that neither file was made.

#include <functional>
#include <string>
#include <vector>

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/session_demo/demo_steps.h"
#include "client_core/session_demo/session_demo.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace session_demo {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Windows key codes that type `text` (lower-case letters, digits, space)
// followed by Enter.
std::vector<int32_t> keysOf(const std::string& text) {
    std::vector<int32_t> keys;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') keys.push_back(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || c == ' ') keys.push_back(c);
    }
    keys.push_back(13);
    return keys;
}

// A key press and release as raw control records, each with `extra` added
// as a last member ("pad":...).
std::vector<std::string> keyRecords(const std::string& text, const std::string& extra) {
    std::vector<std::string> records;
    for (int32_t key : keysOf(text)) {
        for (const char* action : {"kbd_press", "kbd_release"}) {
            records.push_back(std::string(R"({"action":")") + action + R"(","key":)" + std::to_string(key) +
                              R"(,"pad":)" + extra + "}");
        }
    }
    return records;
}

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A JSON array of `bytes` bytes: [0,0,0,...].
std::string wideArray(std::size_t bytes) {
    std::string text = "[0";
    text.reserve(bytes);
    while (text.size() + 2 < bytes) text += ",0";
    text += ']';
    return text;
}

std::string envelopeWithArgs(const std::string& args) {
    qz_pb::Message message;
    message.mutable_simple_action()->set_args(args);
    return message.SerializeAsString();
}

}  // namespace

bool SessionDemo::runHostile() {
    if (!start()) return false;
    const bool answered = connectToServer() && signIn(options_.smsCode, true) && refusedDeviceList() &&
                          connectDevice() && showScreen() && sendHostileFrames();
    stop();
    return answered && allPassed_;
}

// The caller's backend nests the list past the depth limit: the reply is a
// failed one, and the client goes on.
bool SessionDemo::refusedDeviceList() {
    using shared::business_api::QueryDeviceListResponse;
    const auto list = waitReply<QueryDeviceListResponse>(
        [](auto done) { shared::business_api::queryAllDeviceList(done); }, options_.stepTimeout);
    const bool refused = list && list->code == -1;
    report("device_list_refused", refused, "code=" + std::to_string(list ? list->code : 0));
    return refused;
}

bool SessionDemo::sendHostileFrames() {
    ControlConnectionSession* session = connection_ ? connection_->session() : nullptr;
    if (!session) {
        report("hostile", false, "reason=no_session");
        return false;
    }
    ControllerWrapper* engine = core_->streamerController();
    const uint32_t handle = session->sessionHandle();
    using Send = std::function<void()>;
    auto control = [session](std::string bytes) { return Send([session, bytes] { session->sendControlData(bytes); }); };
    struct Round {
        const char* name;
        std::vector<Send> sends;
    };
    std::vector<Round> rounds;
    {
        Round oversized{"oversized_input", {}};
        for (std::string& record : keyRecords("touch big", "\"" + std::string(100 * 1024, 'p') + "\"")) {
            oversized.sends.push_back(control(std::move(record)));
        }
        rounds.push_back(std::move(oversized));
        Round deep{"deep_input", {}};
        for (std::string& record : keyRecords("touch deep", nested(1000)))
            deep.sends.push_back(control(std::move(record)));
        rounds.push_back(std::move(deep));
    }
    rounds.push_back({"deep_10mb_control", {control("{\"action\":" + nested(5 * kMiB) + "}")}});
    rounds.push_back(
        {"wide_60mb_control", {control("{\"action\":\"kbd_press\",\"key\":" + wideArray(60 * kMiB) + "}")}});
    rounds.push_back(
        {"wide_64kib_control", {control("{\"action\":\"kbd_press\",\"key\":" + wideArray(60 * 1024) + "}")}});
    rounds.push_back({"deep_1mib_text_envelope",
                      {[session] { session->sendSerializedMessage(envelopeWithArgs(nested(512 * 1024)), false); }}});
    rounds.push_back({"deep_64kib_text_envelope", {[session] {
                          session->sendSerializedMessage(envelopeWithArgs(nested(32 * 1024 - 16)), false);
                      }}});
    rounds.push_back({"wide_60mb_file_envelope",
                      {[session] { session->sendSerializedMessage(envelopeWithArgs(wideArray(60 * kMiB)), true); }}});
    rounds.push_back(
        {"wide_60mb_binary", {[engine, handle] { engine->sendBinaryData(handle, wideArray(60 * kMiB)); }}});
    bool all = runCheck("hostile_before");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        for (const Send& send : rounds[i].sends) send();
        for (int32_t key : keysOf("touch h" + std::to_string(i))) pressKey(key);
        const std::string step = "hostile_" + std::to_string(i);
        const bool answered = runCheck(step);
        report(step, answered, std::string("round=") + rounds[i].name + " " + checkField(step, answered));
        all = all && answered;
    }
    return all;
}

}  // namespace session_demo
