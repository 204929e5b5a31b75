#pragma once

// The controlled machine's end of TCP port mapping: takes the active
// controller's port-mapping frames, hands them to the rule registry and
// sends the rules' frames back on the connection's file-data channel. Every
// rule ends when the controller session does.
//
// Threading: frames arrive on the thread the server core delivers them on;
// initialize, deinitialize and state changes come from the main loop. The
// frame sender is called from the routing thread and every rule's io thread.

#include <atomic>
#include <memory>
#include <mutex>

#include "server_core/business/port_mapping/port_mapping_service.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::port_mapping {

class PortMappingModule final : public foundation::IBusinessModule {
public:
    PortMappingModule();
    ~PortMappingModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controlledStateTypes() const override;
    void onControlledStateChanged(foundation::SessionPhase phase) override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;

private:
    bool sendFrame(std::uint64_t ruleId, std::uint64_t streamId, int type, std::string_view payload);
    // `buffer`: the read bytes behind a room for their envelope's header.
    bool sendData(std::uint64_t ruleId, std::uint64_t streamId, std::string& buffer);

    std::atomic<foundation::BusinessContext*> context_{nullptr};
    std::shared_ptr<::port_mapping::PortMappingService> currentService();

    std::mutex serviceMutex_;  // guards service_ between the main loop and the delivering thread
    std::shared_ptr<::port_mapping::PortMappingService> service_;
};

}  // namespace host::business::port_mapping
