#pragma once

// Turns the server's push messages (the push text of IPC notification 10)
// into typed events for the client's models. While attached to the IPC
// proxy's push-text signal, each text is decoded and one event is published
// on the signal of its type, with the model as the sender; a text that
// cannot be decoded is logged and published as a parse failure; an
// unsupported type is logged and dropped. Nothing of a message is kept.
// A subscriber that throws does not keep the event from the others (see
// PushSignal).
//
// Threading: attach, detach and onPushPayload on the GUI thread, where the
// IPC proxy publishes; every slot has run when onPushPayload returns.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "client_core/push/push_events.h"
#include "client_core/push/push_signal.h"

namespace client_core::push {

class PushModel {
public:
    PushModel() = default;
    ~PushModel();
    PushModel(const PushModel&) = delete;
    PushModel& operator=(const PushModel&) = delete;

    PushSignal<DeviceChangedEvent> deviceChanged;
    PushSignal<DevicePreferencesChangedEvent> devicePreferencesChanged;
    PushSignal<TerminalUpgradeEvent> terminalUpgrade;
    PushSignal<ReleaseUpdateEvent> releaseUpdate;
    PushSignal<MessageCenterUserPushEvent> messageCenterUserPush;
    PushSignal<PushParseFailedEvent> parseFailed;

    // Connects to the client core's IPC proxy once; detach undoes it.
    void attach();
    void detach();
    bool attached() const { return attached_; }

    void onPushPayload(const std::string& payload);
    void reportParseFailure(const std::string& type, const std::string& payload, const std::string& reason);

private:
    void decodeAndPublish(const std::string& type, const nlohmann::json& data, const std::string& payload);

    bool attached_ = false;
};

}  // namespace client_core::push
