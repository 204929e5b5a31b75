#include "server_core/business/port_mapping/port_mapping_service.h"

#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/port_mapping.pb.h"

namespace {

// Only a SYN makes a rule: any other frame, or data, for a rule the side
// does not know is dropped and sends nothing.
TEST(PortMappingService, OnlyASynMakesARuleForAnUnknownId) {
    port_mapping::PortMappingService service;
    int sent = 0;
    service.setFrameSender([&](std::uint64_t, std::uint64_t, int, std::string_view) { return ++sent > 0; },
                           [&](std::uint64_t, std::uint64_t, std::string&) { return ++sent > 0; });
    for (const auto type : {qz_pb::PortMappingFrame::DATA, qz_pb::PortMappingFrame::FIN,
                            qz_pb::PortMappingFrame::SYN_ACK, qz_pb::PortMappingFrame::DATA_ACK}) {
        qz_pb::PortMappingFrame frame;
        frame.set_type(type);
        frame.set_rule_id(7);
        frame.set_stream_id(1);
        service.handleFrame(frame);
        EXPECT_EQ(service.ruleCount(), 0u) << qz_pb::PortMappingFrame::FrameType_Name(type);
    }
    service.handleData(7, 1, "payload");
    EXPECT_EQ(service.ruleCount(), 0u);
    EXPECT_EQ(sent, 0);
}

}  // namespace
