// What a peer's control messages (and a backend's lists) cost their readers: each reader gets its
// worst input of at most 1 MB and, beside it, an ordinary input of the same
// kind, each read in a child process of its own (tests/support/
// outside_input_bench.h). The server's readers run as the main loop runs
// them, on a video module and a system state module of a connected
// controller; the controller's readers as its protocol model runs them, and
// a backend reply as the reply pipeline hands it to its reader.
//
// The web page's posts to the web-view host are not here: they need the
// real host, whose pages test posts a 4 MB typed array and a million-member
// object and checks the host's peak.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/video/model/submodel/video_protocol_model.h"
#include "server_core/business/system_state/system_state_module.h"
#include "server_core/business/testing/module_test_context.h"
#include "server_core/business/video/video_fuzz_harness.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/negotiation/negotiation_helper.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/fuzz_scratch_folder.h"
#include "tests/support/outside_input_bench.h"

namespace {

using orvo_bench::OutsideInput;
using orvo_bench::OutsideInputCase;

// The module harnesses are built once, before the children are forked, so
// that their folders go when this process ends.
host::business::video::testing::VideoFuzzHarness& videoHarness() {
    static host::business::video::testing::VideoFuzzHarness harness;
    return harness;
}

struct SystemStateHarness {
    SystemStateHarness() {
        shared::business_state::setMachineDataDirectoryOverride(
            orvo_test::makeScratchFolder("orvo-message-bench-"));
        test.connection_.connect(2);
        module.initialize(test.context());
    }
    host::business::testing::ModuleTestContext test;
    host::business::system_state::SystemStateModule module{std::make_shared<host::AutoLockSettingManager>(),
                                                           [] { return true; }, [] { return 1; }};
};

SystemStateHarness& systemStateHarness() {
    static SystemStateHarness harness;
    return harness;
}

std::string trackRequest(int count, bool distinct) {
    qz_pb::Message message;
    auto* rpc = message.mutable_rpc_request();
    rpc->mutable_request_header()->set_request_id(1);
    auto* request = rpc->mutable_send_video_track_req();
    for (int i = 0; i < count; ++i) request->add_video_track_index(distinct ? i : 0);
    return message.SerializeAsString();
}

std::string metricsRequest(const std::vector<int>& metrics) {
    qz_pb::Message message;
    for (const int metric : metrics) message.mutable_system_metrics()->add_metrics(static_cast<qz_pb::SystemMetrics::Metric>(metric));
    return message.SerializeAsString();
}

// The controller's request, carrying `padding` bytes of text in its answer
// field, which a request's reader skips.
std::string paddedMetricsRequest(std::size_t padding) {
    qz_pb::Message message;
    message.mutable_system_metrics()->add_metrics(qz_pb::SystemMetrics::METRIC_GENERAL);
    message.mutable_system_metrics()->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
    message.mutable_system_metrics()->set_response(std::string(padding, 'a'));
    return message.SerializeAsString();
}

std::string decoderCaps(int count) {
    qz_pb::ConnectOptions options;
    for (int i = 0; i < count; ++i) {
        qz_pb::DecoderCap* cap = options.add_decoder_cap_list();
        if (count > 8) continue;  // the worst: empty entries, two bytes each
        cap->set_codec_type(i % 2 ? qz_pb::CodecType_H265 : qz_pb::CodecType_H264);
        cap->set_resolution_width(3840);
        cap->set_resolution_height(2160);
        cap->set_fps(60);
    }
    return options.SerializeAsString();
}

// 4 decoders and a client version of `padding` bytes.
std::string paddedDecoderCaps(std::size_t padding) {
    qz_pb::ConnectOptions options;
    options.ParseFromString(decoderCaps(4));
    options.set_client_version(std::string(padding, '1'));
    return options.SerializeAsString();
}

std::string combinationKeys(int keys) {
    std::string list;
    for (int i = 0; i < keys; ++i) {
        list += i == 0 ? "[" : ",";
        list += R"({\"input_device\":\"keyboard\",\"input_code\":)" + std::to_string(i < 2 ? 17 + i : 46) + "}";
    }
    return R"({"action":"combination_keys_press","input_keys":")" + list + R"(]"})";
}

// A pasted text of `bytes` bytes.
std::string textInput(std::size_t bytes) {
    return R"({"action":"text_input","content":")" + std::string(bytes, 'a') + R"("})";
}

std::string capabilityReport(int candidates, bool empty) {
    std::string text = "{\"frame_quality_capability\":[";
    for (int i = 0; i < candidates; ++i) {
        if (i) text += ",";
        text += empty ? "{}"
                      : "{\"chroma_sampling\":" + std::to_string(1 + i % 3) +
                            ",\"max_frame_quality\":3,\"result\":0,\"bit_depth\":8,\"video_codec\":" +
                            std::to_string(1 + i % 2) + ",\"max_width\":3840,\"max_height\":2160}";
    }
    text += "],\"local_display_info\":[{\"id\":1,\"fps\":60,\"hdr\":0},{\"id\":2,\"fps\":60,\"hdr\":0}]}";
    return text;
}

// An ordinary report with an unknown member of `padding` bytes of text.
std::string paddedCapabilityReport(std::size_t padding) {
    std::string text = capabilityReport(12, false);
    text.insert(1, "\"engine_notes\":\"" + std::string(padding, 'a') + "\",");
    return text;
}

std::string screenReport(int screens, int modes, std::size_t nameBytes = 0) {
    qz_pb::Message message;
    for (int s = 0; s < screens; ++s) {
        qz_pb::Screen* screen = message.mutable_screens()->add_screens();
        screen->set_id(s);
        if (nameBytes > 0) screen->set_display_name(std::string(nameBytes, 'a'));
        for (int i = 0; i < modes; ++i) {
            qz_pb::WinRect* mode = screen->add_resolutions();
            if (modes > 1000) continue;  // the worst: empty modes, two bytes each
            mode->set_width(640 + 16 * i);
            mode->set_height(480 + 9 * i);
        }
    }
    return message.SerializeAsString();
}

// A backend reply listing `count` applications, each named in `nameBytes`.
std::string appListReply(int count, std::size_t nameBytes) {
    std::string entries;
    for (int i = 0; i < count; ++i) {
        entries += i ? "," : "";
        entries += nameBytes == 0 ? "{}" : R"({"dapp_id":"a)" + std::to_string(i) + R"(","name":")" +
                                               std::string(nameBytes, 'n') + "\"}";
    }
    return R"({"code":0,"msg":"ok","data":{"device_app_list":[)" + entries + "]}}";
}

// `bytes` as the length-delimited field whose tag is `tag`.
std::string delimited(const std::string& tag, const std::string& bytes) {
    std::string length;
    std::size_t value = bytes.size();
    do {
        length.push_back(static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value != 0);
    return tag + length + bytes;
}

// An upload whose request repeats its strategy, a number, `count` times: two
// bytes each, none of them a part, so the count reads all of them.
std::string uploadOfNumbers(std::size_t count) {
    std::string request;
    for (std::size_t i = 0; i < count; ++i) request += std::string("\x20\x00", 2);
    // rpc_request (21), its file-transfer request (8), its receive_request (1).
    return delimited("\xaa\x01", delimited("\x42", delimited("\x0a", request)));
}

std::string uploadOfFiles(int count) {
    qz_pb::Message message;
    auto* upload = message.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_receive_request();
    for (int i = 0; i < count; ++i) upload->add_files()->set_rel_path("photos/2026/holiday-" + std::to_string(i) + ".jpg");
    return message.SerializeAsString();
}

void readControllerMessage(const std::string& bytes) {
    qz_pb::Message message;
    if (!message.ParseFromString(bytes)) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (message.has_system_metrics()) {
        systemStateHarness().module.onControllerMessage({qz_pb::Message::kSystemMetrics, 2, bytes.size(), data});
        return;
    }
    videoHarness().module->onControllerMessage({static_cast<std::int32_t>(message.which_case()), 5, bytes.size(), data});
    videoHarness().runtime.main_.runAll();
}

std::vector<OutsideInputCase> cases() {
    return {
        {"video.track_request",
         {"330000 distinct track indexes", [] { return trackRequest(330000, true); }},
         {"330000 repeats of track 0", [] { return trackRequest(330000, false); }},
         readControllerMessage},
        {"system.metrics",
         {"65000 settings metrics", [] { return metricsRequest(std::vector<int>(65000, 2)); }},
         {"the controller's request with 65000 bytes of text", [] { return paddedMetricsRequest(65000); }},
         readControllerMessage},
        {"system.metrics_unknown",
         {"65000 unknown metrics", [] { return metricsRequest(std::vector<int>(65000, 9)); }},
         {"the controller's request with 65000 bytes of text", [] { return paddedMetricsRequest(65000); }},
         readControllerMessage},
        {"envelope.parts",
         {"an upload repeating a number 500000 times", [] { return uploadOfNumbers(500000); }},
         {"an upload of 30000 named files", [] { return uploadOfFiles(30000); }},
         [](const std::string& bytes) {
             const std::optional<qz_pb::EnvelopeKind> kind = qz_pb::peekEnvelopeKind(bytes);
             if (kind) qz_pb::countEnvelopeParts(bytes, qz_pb::maxEnvelopeParts(*kind));
         }},
        {"connect.decoder_caps",
         {"500000 empty decoder entries", [] { return decoderCaps(500000); }},
         {"4 decoders and a client version of 1000000 bytes", [] { return paddedDecoderCaps(1000000); }},
         [](const std::string& bytes) {
             qz_pb::ConnectOptions options;
             if (!options.ParseFromString(bytes)) return;
             std::vector<support::protocol::DecoderCapability> caps;
             support::protocol::pbReadDecoderCaps(options, caps);
         }},
        {"input.combination_keys",
         {"20000 keys in one combination", [] { return combinationKeys(20000); }},
         {"a pasted text of 1000000 bytes", [] { return textInput(1000000); }},
         [](const std::string& text) {
             support::protocol::InputCommand command;
             std::string error;
             support::protocol::parseInputCommand(text, command, error);
         }},
        {"negotiation.capability",
         {"330000 empty candidates", [] { return capabilityReport(330000, true); }},
         {"12 candidates, 2 displays and a text of 990000 bytes", [] { return paddedCapabilityReport(990000); }},
         [](const std::string& text) {
             shared::streaming::StreamCapability capability;
             shared::streaming::parseStreamCapability(capability, text);
         }},
        {"client.screen_report",
         {"one screen of 480000 empty modes", [] { return screenReport(1, 480000); }},
         {"2 screens of 40 modes named in 480000 bytes each", [] { return screenReport(2, 40, 480000); }},
         [](const std::string& bytes) {
             qz_pb::Message message;
             if (!message.ParseFromString(bytes)) return;
             client_core::video::VideoProtocolModel model;
             model.handleMessage(message);
         }},
        {"backend.device_apps",
         {"330000 empty applications", [] { return appListReply(330000, 0); }},
         {"100 applications named in 10000 bytes each", [] { return appListReply(100, 10000); }},
         [](const std::string& body) {
             shared::business_api::ZrbHttpResponse reply;
             reply.status = 200;
             reply.body = body;
             shared::business_api::parseDeviceAppList(reply, [](const auto&) {});
         }},
    };
}

}  // namespace

int main() {
    videoHarness();
    systemStateHarness();
    return orvo_bench::runOutsideInputCases(cases());
}
