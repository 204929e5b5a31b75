// The clipboard module's inputs from both sides: envelopes from the
// controller (text changes, clipboard requests and answers) and the GUI's
// IPC payloads with base64 clipboard text. The first byte picks the
// channel, the rest is the message.
//
// What must hold: a text change is answered exactly once with its request
// id and reaches the GUI as base64 of the very text; text sent on to the
// controller never carries a NUL (the GUI's text ends at the first one).

#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/clipboard/clipboard_module.h"
#include "server_core/business/testing/module_test_context.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "utils/string/encoding.h"

namespace {

using namespace host::business;

struct Harness {
    testing::ModuleTestContext test;
    clipboard::ClipboardModule module;

    Harness() {
        test.connection_.connect(7);
        test.connection_.setPeerClipboardLevel(3);
        module.initialize(test.context());
    }
};

void fromController(Harness& h, int32_t type, const std::string& bytes) {
    h.module.onControllerMessage(testing::controllerMessage(type, 7, bytes));
    qz_pb::Message envelope;
    if (type != qz_pb::Message::kRpcRequest || !envelope.ParseFromString(bytes) ||
        !envelope.rpc_request().has_text_change_request()) {
        return;
    }
    const auto answers = h.test.connection_.context_.sent();
    if (answers.size() != 1 || answers[0].rpc_response().response_header().request_id() !=
                                   envelope.rpc_request().request_header().request_id()) {
        __builtin_trap();
    }
    const std::string& text = envelope.rpc_request().text_change_request().data();
    const auto toGui = h.test.ipc_.sent();
    if (!text.empty() && (toGui.size() != 1 || utils::string::base64Decode(toGui[0].payload) != text)) {
        __builtin_trap();
    }
}

void fromGui(Harness& h, int32_t cmd, const std::string& payload) {
    h.module.onIpcMessage({cmd, 0, payload, false});
    if (cmd != 16) return;
    for (const qz_pb::Message& sent : h.test.connection_.context_.sent()) {
        if (sent.rpc_request().text_change_request().data().find('\0') != std::string::npos) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(utils::kLogOff), true);
    static Harness harness;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    harness.test.connection_.context_.clear();
    harness.test.ipc_.clear();
    switch (data[0] % 4) {
        case 0:
            fromController(harness, qz_pb::Message::kRpcRequest, rest);
            break;
        case 1:
            fromController(harness, qz_pb::Message::kRpcResponse, rest);
            break;
        case 2:
            fromGui(harness, 16, rest);
            break;
        default:
            fromGui(harness, 17, rest);
            break;
    }
    return 0;
}
