// The terminal connection's host inside the client: the device's
// ControlConnectionModel behind ITerminalControlLink, the my-device model's
// records, the business API's room takeover and ClientCore's main thread.

#include <utility>

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/terminal/terminal_connection_host.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace terminal_connection {
namespace {

constexpr const char* kTag = "Client.Terminal";

// Looked up anew on each use and not stored, as there may be no core. Callers have to handle null.
client_core::model::ModelContext* modelContext() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

// Forwards the events of one ControlConnectionModel and its session to a
// terminal connection. Holds the model weakly: the model context owns it.
class ControlConnectionLink final : public ITerminalControlLink {
public:
    explicit ControlConnectionLink(std::weak_ptr<ControlConnectionModel> model) : model_(std::move(model)) {}
    // The slots are bound to this object, so they have to leave the model's signals before it
    // goes. If the model went first, its signals went with it and there is nothing to undo.
    ~ControlConnectionLink() override { setEventSink(nullptr); }

    // A model that still exists but is no longer live counts as dead too.
    bool isAlive() const override {
        const auto model = model_.lock();
        return model && model->isLive();
    }
    // 0 means no session, both here and in sendBinaryData().
    uint32_t sessionHandle() const override {
        const auto model = model_.lock();
        return model ? model->sessionHandle() : 0;
    }
    bool isPbConnected() const override {
        const auto model = model_.lock();
        return model && model->isPbConnected();
    }
    bool isPeerConnected() const override {
        const auto model = model_.lock();
        return model && model->isPeerConnected();
    }
    // Does nothing once the model is gone, and the caller is not told; closeChannel() behaves the
    // same.
    void addConnectFlags(uint32_t bits) override {
        if (const auto model = model_.lock()) model->addConnectFlags(bits);
    }
    void closeChannel(uint32_t bits) override {
        if (const auto model = model_.lock()) model->closeChannel(bits);
    }
    void startControlSession(const std::string& attemptId) override {
        const auto model = model_.lock();
        // The model can exist without a session. A refused start leaves only a log line: no sink
        // event is raised from here.
        if (!model || !model->session()) {
            ORVO_LOG_WARN(kTag) << "home_control_session_start result=failed reason=session_unavailable";
            return;
        }
        ControlConnectionStartRequest request;
        request.force_join = true;
        request.need_real_connect = true;
        request.source = "terminal_attach";
        // Carries the caller's attempt id along with the request, while the source is the same for
        // every start made through this link.
        request.source_id = attemptId;
        request.connect_flag = kConnectFlagTerminal;
        model->startControlSession(request);
    }
    bool sendBinaryData(const std::string& bytes) override {
        const auto model = model_.lock();
        // Refused before the model is asked. False can also come from the model itself, in which
        // case this warning is not logged.
        if (!model || model->sessionHandle() == 0) {
            ORVO_LOG_WARN(kTag) << "binary_data_send result=failed reason=session_unavailable";
            return false;
        }
        return model->sendBinaryData(bytes);
    }
    // The link doesn't own the sink: its owner has to pass null here, or destroy the link, before
    // the sink goes away. Old slots are removed before the pointer changes, so replacing one sink
    // with another leaves a single set of connections. Setting the same sink again changes
    // nothing.
    void setEventSink(ITerminalLinkEvents* sink) override {
        if (sink == sink_) return;
        if (sink_) subscribe(false);
        sink_ = sink;
        if (sink_) subscribe(true);
    }

private:
    // Connects or disconnects all six signals through one list, so the two directions can't drift
    // apart. Slots are built afresh on each call, so removal relies on a slot matching by object
    // and method. A new event needs a line here and a handler below.
    void subscribe(bool connect) {
        const auto model = model_.lock();
        if (!model) return;
        using utils::makeSignalSlot;
        using L = ControlConnectionLink;
        // Generic because the signals carry different argument types. Without the isConnected()
        // check a second connect could deliver each event twice.
        auto link = [connect](auto& signal, const auto& slot) {
            if (!connect) {
                signal.disconnect(slot);
            } else if (!signal.isConnected(slot)) {
                signal.connect(slot);
            }
        };
        link(model->peerConnectedSignal, makeSignalSlot<const uint32_t>(this, &L::peerConnected));
        link(model->sessionHandleChangedSignal, makeSignalSlot<const uint32_t>(this, &L::handleChanged));
        link(model->connectionClosedSignal, makeSignalSlot<const ConnectionClosedNotification>(this, &L::closed));
        link(model->connectFailedSignal, makeSignalSlot<const NotifyConnectedError>(this, &L::connectFailed));
        link(model->binaryChannelOpenedSignal, makeSignalSlot<>(this, &L::binaryChannelOpened));
        link(model->binaryDataSignal, makeSignalSlot<const ConnectionData>(this, &L::binaryData));
    }
    void peerConnected(const uint32_t& handle) {
        // Null before a sink is set and after it is taken away, so every handler checks before
        // passing its event on unchanged.
        if (sink_) sink_->onPeerConnected(handle);
    }
    void handleChanged(const uint32_t& handle) {
        if (sink_) sink_->onSessionHandleChanged(handle);
    }
    void closed(const ConnectionClosedNotification& closed) {
        if (sink_) sink_->onConnectionClosed(closed);
    }
    void connectFailed(const NotifyConnectedError& error) {
        if (sink_) sink_->onConnectFailed(error);
    }
    void binaryChannelOpened() {
        if (sink_) sink_->onBinaryChannelOpened();
    }
    void binaryData(const ConnectionData& data) {
        if (sink_) sink_->onBinaryDataReceived(data);
    }

    std::weak_ptr<ControlConnectionModel> model_;
    ITerminalLinkEvents* sink_ = nullptr;
};

// Keeps nothing but the optional callback. The context and its models are fetched on each call, so
// a host may be made before they exist and gives empty answers until they do.
class ClientTerminalConnectionHost final : public ITerminalConnectionHost {
public:
    explicit ClientTerminalConnectionHost(std::function<bool()> controlledByRemote)
        : controlledByRemote_(std::move(controlledByRemote)) {}

    bool isControlledByRemote() override {
        // A given callback decides alone; the session model is asked only when there is none.
        if (controlledByRemote_) return controlledByRemote_();
        client_core::model::ModelContext* context = modelContext();
        const auto incoming = context ? context->homeControlledSessionModel() : nullptr;
        return incoming && incoming->isControlledByRemote();
    }

    TerminalDeviceLookup lookupDevice(const std::string& deviceId) override {
        TerminalDeviceLookup lookup;
        client_core::model::ModelContext* context = modelContext();
        const auto devices = context ? context->myDeviceModel() : nullptr;
        // The defaults then tell the caller that nothing is known yet, as opposed to a device that
        // is not listed.
        if (!devices) return lookup;
        lookup.deviceModelAvailable = true;
        lookup.deviceListReceived = devices->queryState() == client_core::my_device::MyDeviceQueryState::Loaded;
        // Status stays unset for an id that isn't in the list. Together with deviceListReceived
        // this separates "not loaded yet" from "loaded, but no such device".
        if (const auto device = devices->findDevice(deviceId)) lookup.status = device->status;
        return lookup;
    }

    std::shared_ptr<ITerminalControlLink> controlLink(const std::string& deviceId, bool create) override {
        client_core::model::ModelContext* context = modelContext();
        if (!context) return nullptr;
        std::weak_ptr<ControlConnectionModel> model = context->findConnectionModel(deviceId, false);
        // An existing model is reused whatever create says; without one, create set to false ends
        // in null and leaves the context unchanged.
        if (model.expired() && create) {
            // A device missing from the list still gets a model, with platform 0 and an empty
            // name.
            int32_t platform = 0;
            std::string name;
            if (const auto devices = context->myDeviceModel()) {
                if (const auto device = devices->findDevice(deviceId)) {
                    platform = device->platform;
                    utils::string::wideToUtf8(device->alias, name);
                }
            }
            // Only a weak pointer is kept here, so the context has to hold the new model;
            // otherwise the next check returns null.
            model = context->ensureControlConnectionModel(deviceId, platform, name);
        }
        if (model.expired()) return nullptr;
        // Each call makes a new link, even for the same device. Links share the model, but each
        // has its own sink and its own connections.
        return std::make_shared<ControlConnectionLink>(std::move(model));
    }

    void requestRoomTakeover(const std::string& deviceId,
                             std::function<void(const RoomTakeoverReply&)> onReply) override {
        // The reply is copied into the terminal's own type and handed over on whatever thread the
        // business API calls back; nothing here moves it to the main thread.
        shared::business_api::connectMyDevice(
            deviceId, true, [onReply = std::move(onReply)](const shared::business_api::RoomResponse& room) {
                onReply(RoomTakeoverReply{room.http_code, room.code, room.msg});
            });
    }

    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override {
        // Without a core the task is dropped and never runs, so callers can't count on it for
        // cleanup.
        if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
            core->postMainThreadTask(std::move(task), delayMs);
        }
    }

private:
    std::function<bool()> controlledByRemote_;
};

}  // namespace

// An empty callback selects the session model's answer. The host keeps the callback for as long as
// it lives, so whatever it captures has to last that long.
std::shared_ptr<ITerminalConnectionHost> makeClientTerminalConnectionHost(std::function<bool()> controlledByRemote) {
    return std::make_shared<ClientTerminalConnectionHost>(std::move(controlledByRemote));
}

}  // namespace terminal_connection
