// Feeds peer bytes of the control, text, file and signalling streams and the
// engine's texts through the controller's parsers: the protocol envelope of
// each stream, the statistics, capability, decoder and track texts, and the
// copy of an engine buffer (a null pointer with a non-zero length is an
// empty text). Nothing may crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/connection/controller_wrapper.h"
#include "client_core/connection/engine_texts.h"
#include "client_core/connection/guest_text_message_handler.h"
#include "client_core/connection/statistics_parser.h"
#include "shared/business/negotiation/negotiation_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string copied = engineText(text, static_cast<int>(size));
    if (!engineText(nullptr, static_cast<int>(size) + 1).empty()) __builtin_trap();
    qz_pb::Message message;
    if (message.ParseFromString(copied) && message.which_case() == qz_pb::Message::kSimpleAction) {
        qz_pb::Message answer = message;
        answer.mutable_simple_action()->set_args("{ \"seq\" : " + std::to_string(message.seq()) + " }");
        (void)answer.SerializeAsString();
    }
    // The controlled side's reports, at every feature level a peer claims.
    SystemMetricsData metrics;
    GuestTextMessageHandler::handleSystemMetrics(message, static_cast<int32_t>(size % 4) - 1, metrics,
                                                 static_cast<int32_t>(size % 3) - 1);
    if (metrics.privateScreenType < -1 || metrics.privateScreenType > 3) __builtin_trap();
    ReportErrorInfo report;
    GuestTextMessageHandler::handleRemoteError(message, report);
    ConnectionStatistics statistics;
    parseConnectionStatistics(1, copied, statistics);
    shared::streaming::StreamCapability capability;
    shared::streaming::parseStreamCapability(capability, copied);
    std::vector<qz_pb::DecoderCap> decoders;
    bool trueColor = false;
    parseDecoderCapabilities(copied, 60, decoders, trueColor);
    for (const auto& cap : decoders) {
        if (cap.resolution_width() <= 0 || cap.resolution_height() <= 0) __builtin_trap();
    }
    (void)parseMediaTrack(1, copied);
    return 0;
}
