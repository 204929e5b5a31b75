#include "server_core/business/port_mapping/port_mapping_module.h"

#include <array>

#include "server_core/business/port_mapping/port_mapping_envelope.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/business/port_mapping/data_frame_envelope.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::port_mapping {
namespace {

constexpr std::array<int32_t, 5> kStates = {0, 1, 2, 3, 4};
constexpr std::array<int32_t, 1> kMessageTypes = {qz_pb::Message::kPortMappingFrame};
constexpr uint64_t kFrameSessionId = 1;

foundation::IConnectionContext* activeConnection(foundation::BusinessContext* context) {
    return context && context->connection ? context->connection->currentConnection() : nullptr;
}

// One message per sending thread (routing thread, each io thread): its
// payload buffer is reused, so large frames map no fresh pages. The frame's
// fields are set here, its payload is left to the caller.
qz_pb::Message& frameMessage(uint64_t ruleId, uint64_t streamId, int type) {
    thread_local qz_pb::Message message;
    qz_pb::PortMappingFrame* frame = message.mutable_port_mapping_frame();
    frame->set_session_id(kFrameSessionId);
    frame->set_rule_id(ruleId);
    frame->set_stream_id(streamId);
    frame->set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
    return message;
}

}  // namespace

PortMappingModule::PortMappingModule() = default;

PortMappingModule::~PortMappingModule() { deinitialize(); }

void PortMappingModule::initialize(foundation::BusinessContext& context) {
    context_.store(&context);
    auto service = std::make_shared<::port_mapping::PortMappingService>();
    service->setFrameSender(
        [this](uint64_t rule, uint64_t stream, int type, std::string_view payload) {
            return sendFrame(rule, stream, type, payload);
        },
        [this](uint64_t rule, uint64_t stream, std::string& payload) { return sendData(rule, stream, payload); });
    std::lock_guard lock(serviceMutex_);
    service_ = std::move(service);
}

std::shared_ptr<::port_mapping::PortMappingService> PortMappingModule::currentService() {
    std::lock_guard lock(serviceMutex_);
    return service_;
}

void PortMappingModule::deinitialize() {
    std::shared_ptr<::port_mapping::PortMappingService> service;
    {
        std::lock_guard lock(serviceMutex_);
        service.swap(service_);
    }
    if (service) service->disableAll();
    context_.store(nullptr);
}

std::span<const int32_t> PortMappingModule::controlledStateTypes() const { return kStates; }

void PortMappingModule::onControlledStateChanged(foundation::SessionPhase phase) {
    if (phase == foundation::SessionPhase::Controlled) return;
    if (std::shared_ptr<::port_mapping::PortMappingService> service = currentService()) service->disableAll();
}

std::span<const int32_t> PortMappingModule::controllerMessageTypes() const { return kMessageTypes; }

bool PortMappingModule::onControllerMessage(const foundation::ControllerMessage& message) {
    std::shared_ptr<::port_mapping::PortMappingService> service = currentService();
    if (!service || !activeConnection(context_.load())) return false;
    // One envelope per delivering thread: its payload buffer is reused, so a
    // stream of large frames does not map fresh pages for every frame. DATA
    // frames, nearly all of the traffic, are handled in the bytes that
    // carried them.
    thread_local qz_pb::Message envelope;
    const PortMappingDelivery delivery =
        readPortMappingMessage(std::string_view(reinterpret_cast<const char*>(message.data), message.size), envelope);
    switch (delivery.kind) {
        case PortMappingDelivery::Kind::Data:
            service->handleData(delivery.data.ruleId, delivery.data.streamId, delivery.data.payload);
            return true;
        case PortMappingDelivery::Kind::Frame:
            service->handleFrame(*delivery.frame);
            return true;
        case PortMappingDelivery::Kind::None:
            break;
    }
    return false;
}

bool PortMappingModule::sendFrame(uint64_t ruleId, uint64_t streamId, int type, std::string_view payload) {
    foundation::IConnectionContext* connection = activeConnection(context_.load());
    if (!connection) return false;
    qz_pb::Message& message = frameMessage(ruleId, streamId, type);
    qz_pb::PortMappingFrame* frame = message.mutable_port_mapping_frame();
    if (payload.empty()) {
        frame->clear_payload();
    } else {
        frame->mutable_payload()->assign(payload.data(), payload.size());
    }
    return connection->sendFileData(message);
}

bool PortMappingModule::sendData(uint64_t ruleId, uint64_t streamId, std::string& buffer) {
    foundation::IConnectionContext* connection = activeConnection(context_.load());
    if (!connection) return false;
    // The envelope's header goes into the room in front of the read bytes,
    // which are sent where they are.
    const std::size_t payloadBytes = buffer.size() - shared::port_mapping::kDataFrameHeadroom;
    char* const payload = buffer.data() + shared::port_mapping::kDataFrameHeadroom;
    const std::size_t header = shared::port_mapping::writeDataFrameHeader(ruleId, streamId, payloadBytes, payload);
    return connection->sendFileData(std::string_view(payload - header, header + payloadBytes));
}

}  // namespace host::business::port_mapping
