#pragma once

// The presenter of the port-mapping window of one remote device. Owns the
// device's port-mapping model, keeps a record of the device from the
// my-device model, renders model and device changes on the view, and puts
// the window's policy around the model: when to connect or offer a
// take-over, at most 50 rules, rule checks before a save, the
// connection-lost end state, and when the window closes.
//
// Threading: everything runs on the GUI thread. The window calls the
// operations there and the five subscribed signals (the model's, the home
// frame model's disconnect request, the my-device model's changed and
// removed) are emitted there, so the presenter calls the view directly,
// holds no lock and posts nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client_core/port_mapping/model/port_mapping_model.h"
#include "client_core/port_mapping/presenter/port_mapping_view.h"

namespace client_core::homeframe {
class HomeFrameModel;
struct HomeFrameDeviceDisconnectRequest;
}  // namespace client_core::homeframe
namespace client_core::my_device {
class MyDeviceModel;
struct DeviceSnapshot;
struct MyDeviceChangedEvent;
struct MyDeviceDeviceListChangedEvent;
struct MyDeviceRemovedEvent;
}  // namespace client_core::my_device

namespace port_mapping {

inline constexpr std::int32_t kMaxPortMappingRules = 50;

// The device as the presenter needs it, taken from a my-device snapshot.
struct PortMappingDeviceInfo {
    std::wstring displayName;
    std::string connectName;
    std::int32_t platform = 1;
    bool offline = false;
    bool controllable = false;
    bool inUseByOther = false;
    bool otherIsSecondScreen = false;
    bool sessionFromThisMachine = false;
};

PortMappingDeviceInfo makePortMappingDeviceInfo(const client_core::my_device::DeviceSnapshot& snapshot);

class PortMappingPresenter {
public:
    // Creates the device's model when the device has a live connection model.
    PortMappingPresenter(std::string deviceId, std::int32_t refreshRate);
    ~PortMappingPresenter();
    PortMappingPresenter(const PortMappingPresenter&) = delete;
    PortMappingPresenter& operator=(const PortMappingPresenter&) = delete;

    void attachView(IPortMappingView* view);
    void detachView();

    void open(bool takeOver, const std::string& source);
    void retry();
    void takeOverConfirmed();
    void addRule();
    void editRule(std::uint64_t ruleId);
    void saveRule(const PortMappingRuleDraft& draft);
    void onRuleEditorClosed();
    void setRuleActive(std::uint64_t ruleId, bool active);
    void retryRule(std::uint64_t ruleId);
    void duplicateRule(std::uint64_t ruleId);
    void requestDeleteRule(std::uint64_t ruleId);
    void deleteRule(std::uint64_t ruleId);
    void closeRequested();
    void disableConfirmed();
    void connectionLostAcknowledged();
    void windowClosing();

    void onModelChanged();
    void onRuleActivationFailed(const PortMappingRuleActivationFailedEvent& event);
    void onDeviceDisconnectRequest(const void* sender,
                                   const client_core::homeframe::HomeFrameDeviceDisconnectRequest& request);
    void onMyDeviceChanged(const void* sender, const client_core::my_device::MyDeviceChangedEvent& event);
    void onMyDeviceRemoved(const void* sender, const client_core::my_device::MyDeviceRemovedEvent& event);
    void onMyDeviceListChanged(const void* sender, const client_core::my_device::MyDeviceDeviceListChangedEvent& event);

    // Null when the device had no live connection model at construction.
    PortMappingModel* model() const { return model_.get(); }
    const std::optional<PortMappingDeviceInfo>& deviceInfo() const { return deviceInfo_; }

private:
    void subscribe(bool connect);
    void refreshView();
    void connectDevice(bool takeOver, const std::string& source);
    void applyDeviceSnapshot(const client_core::my_device::DeviceSnapshot& snapshot);
    void forgetRemovedDevice();
    // Shuts the model down for good and tells the user once.
    void enterConnectionLost();
    void reportRuleCount();
    bool atRuleLimit();

    IPortMappingView* view_ = nullptr;
    std::unique_ptr<PortMappingModel> model_;
    std::shared_ptr<client_core::homeframe::HomeFrameModel> homeFrameModel_;
    std::shared_ptr<client_core::my_device::MyDeviceModel> myDeviceModel_;
    const std::string deviceId_;
    const std::int32_t refreshRate_;
    std::optional<PortMappingDeviceInfo> deviceInfo_;
    std::uint64_t editingRuleId_ = 0;
    bool editing_ = false;
    bool connectionLostShown_ = false;
};

}  // namespace port_mapping
