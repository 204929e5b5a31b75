#pragma once

// Test-only: the controller connection's two interfaces with every operation
// doing nothing: sends are refused, media and audio calls answer 0, there is
// no feature helper and the three signals are plain members. Test doubles
// derive from them and override what they record or script.

#include <cstdint>
#include <string>

#include "server_core/foundation/i_controlled_connection.h"

namespace host::business::testing {

class ConnectionContextStub : public foundation::IConnectionContext {
public:
    int32_t joinType() const override { return 1; }
    bool isMobileController() const override { return false; }
    std::string controllerPlatform() const override { return "linux"; }
    bool supportsCliV2() const override { return false; }
    foundation::IConnectionMedia* media() override { return nullptr; }
    bool sendControlData(const std::string&) override { return false; }
    bool sendTextData(const std::string&) override { return false; }
    bool sendTextData(qz_pb::Message&) override { return false; }
    bool sendFileData(std::string_view) override { return false; }
    bool sendFileData(qz_pb::Message&) override { return false; }
    bool sendBinaryData(const std::string&) override { return false; }
};

class ControlledConnectionStub : public foundation::IControlledConnection {
public:
    bool setJoinType(int32_t) override { return false; }
    int32_t joinType() const override { return 1; }
    void setAssistanceControllable(bool) override {}
    void setControllerInfo(std::string, bool, const std::string&) override {}
    void disconnect() override {}
    bool sendCustomData(uint32_t, qz_pb::Message&) override { return false; }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return false; }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return 0; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return 0; }
    shared::feature_flags::FeatureHelper* featureHelper() override { return nullptr; }
    utils::Signal<const bool>& activeChangedSignal() override { return activeChanged_; }
    utils::Signal<const uint32_t>& currentHandleChangedSignal() override { return handleChanged_; }
    utils::Signal<const bool>& assistanceJoinChangedSignal() override { return assistanceChanged_; }

    utils::Signal<const bool> activeChanged_;
    utils::Signal<const uint32_t> handleChanged_;
    utils::Signal<const bool> assistanceChanged_;
};

// Both interfaces in one object, for doubles that are their own current
// connection.
class ControllerStub : public ConnectionContextStub, public ControlledConnectionStub {
public:
    int32_t joinType() const override { return 1; }
};

}  // namespace host::business::testing
