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
#include "client_core/session_demo/hostile_lists.h"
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

std::string fileTransferRequest(const qz_pb::FileTransferFtpRequest& request) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(1);
    *message.mutable_rpc_request()->mutable_file_transfer_ftp_request() = request;
    return message.SerializeAsString();
}

std::string uploadRequest(int task, const std::string& listData) {
    qz_pb::FileTransferFtpRequest request;
    auto* receive = request.mutable_receive_request();
    receive->mutable_id()->set_task_id(task);
    receive->mutable_id()->set_file_index(-1);
    receive->set_path(":/Default");
    receive->set_file_op_strategy(qz_pb::FOS_DUPLICATE);
    receive->set_task_unique_id("hostile-upload-" + std::to_string(task));
    receive->set_list_data(listData);
    return fileTransferRequest(request);
}

std::string downloadRequest(int task, const std::string& listData) {
    qz_pb::FileTransferFtpRequest request;
    auto* send = request.mutable_send_request();
    send->mutable_id()->set_task_id(task);
    send->mutable_id()->set_file_index(-1);
    send->set_path("\\tmp");
    send->set_list_data(listData);
    return fileTransferRequest(request);
}

std::string fileExistRequest(int names) {
    qz_pb::FileTransferFtpRequest request;
    request.mutable_file_exist()->set_path("\\tmp");
    for (int i = 0; i < names; ++i) request.mutable_file_exist()->add_names(std::to_string(i));
    return fileTransferRequest(request);
}

std::string trackRequest(int indexes) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(2);
    auto* request = message.mutable_rpc_request()->mutable_send_video_track_req();
    for (int i = 0; i < indexes; ++i) request->add_video_track_index(i);
    return message.SerializeAsString();
}

std::string metricsRequest(int count, int metric) {
    qz_pb::Message message;
    for (int i = 0; i < count; ++i)
        message.mutable_system_metrics()->add_metrics(static_cast<qz_pb::SystemMetrics::Metric>(metric));
    return message.SerializeAsString();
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
    // Lists that cost far more than they carry: a few KiB inflating to
    // millions of entries, and long lists of per-element work.
    auto envelope = [session](std::string bytes) {
        return Send([session, bytes] { session->sendSerializedMessage(bytes, false); });
    };
    rounds.push_back({"upload_4m_empty_entries", {envelope(uploadRequest(901, compressedFileList(4'000'000, "")))}});
    rounds.push_back({"upload_4m_named_entries", {envelope(uploadRequest(902, compressedFileList(4'000'000, "a")))}});
    rounds.push_back({"upload_16m_empty_entries", {envelope(uploadRequest(903, compressedFileList(16'000'000, "")))}});
    rounds.push_back(
        {"download_4m_named_entries", {envelope(downloadRequest(904, compressedFileList(4'000'000, "a")))}});
    rounds.push_back({"video_tracks_330000_distinct", {envelope(trackRequest(330'000))}});
    rounds.push_back({"metrics_65000_settings", {envelope(metricsRequest(65'000, 2))}});
    rounds.push_back({"metrics_65000_unknown", {envelope(metricsRequest(65'000, 9))}});
    rounds.push_back({"file_exist_150000_names", {envelope(fileExistRequest(150'000))}});
    // The same kinds at their bounds, accepted, each in place of the one
    // before (one task id): the desktop's folders hold a file "a", so every
    // entry named so is looked at.
    constexpr std::size_t kListBound = 500'000;
    constexpr int kBoundTask = 905;
    const std::string deepList = deepNamesFileList();
    rounds.push_back(
        {"upload_at_bound_existing", {envelope(uploadRequest(kBoundTask, compressedFileList(kListBound, "a")))}});
    rounds.push_back(
        {"upload_at_bound_unsafe", {envelope(uploadRequest(kBoundTask, compressedFileList(kListBound, "../a")))}});
    rounds.push_back(
        {"download_at_bound_existing", {envelope(downloadRequest(kBoundTask, compressedFileList(kListBound, "a")))}});
    rounds.push_back({"upload_270000_deep_names", {envelope(uploadRequest(kBoundTask, deepList))}});
    rounds.push_back({"download_270000_deep_names", {envelope(downloadRequest(kBoundTask, deepList))}});
    {
        // Many uploads at the bound beside the one above, none of which the
        // controller goes on with.
        Round many{"uploads_at_bound_8_tasks", {}};
        const std::string list = compressedFileList(kListBound, "a");
        for (int task = 910; task < 918; ++task) many.sends.push_back(envelope(uploadRequest(task, list)));
        rounds.push_back(std::move(many));
    }
    rounds.push_back({"metrics_at_bound_settings", {envelope(metricsRequest(64, 2))}});
    rounds.push_back({"file_exist_at_bound", {envelope(fileExistRequest(4096))}});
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
