#pragma once

// The process-wide owner of the notification boxes. Every notification goes
// through NotifyBoxManager::instance(). Created lazily on first use; GUI
// thread only.

namespace client_ui::notify_center {

class INotifyCenterPolicy;

class INotifyCenterManager {
public:
    virtual ~INotifyCenterManager() = default;
    // The policy is not owned; the shell installs one at start-up that lives
    // until the process ends.
    virtual void setPolicy(INotifyCenterPolicy* policy) = 0;
    virtual INotifyCenterPolicy* policy() const = 0;
};

class NotifyBoxManager : public INotifyCenterManager {
public:
    static INotifyCenterManager* instance();

    void setPolicy(INotifyCenterPolicy* policy) override { policy_ = policy; }
    INotifyCenterPolicy* policy() const override { return policy_; }

private:
    NotifyBoxManager() = default;

    INotifyCenterPolicy* policy_ = nullptr;
};

}  // namespace client_ui::notify_center
