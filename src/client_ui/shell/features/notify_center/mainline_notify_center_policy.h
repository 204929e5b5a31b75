#pragma once

// The client's notification policy: which content each request type gets,
// the product name as every card's title, the primary screen as the boxes'
// area, and the shell's handlers for disconnecting the controller and for
// starting an upgrade. GUI thread only.

#include "client_ui/shell/features/notify_center/notify_center_policy.h"

#include <QHash>
#include <functional>

namespace client_ui::notify_center {

class MainlineNotifyCenterPolicy : public INotifyCenterPolicy {
public:
    using Handler = std::function<void(const QString&)>;
    // Makes the content of a request type whose widgets live in another
    // feature (the drop overlay and its confirmation); the shell registers
    // them at start-up.
    using ContentFactory = std::function<NotifyContentBase*(const NotifyMessage&, QWidget*)>;

    // Either handler may be empty.
    MainlineNotifyCenterPolicy(Handler disconnectHandler, Handler upgradeHandler);

    NotifyContentBase* createContent(const NotifyMessage& request, QWidget* parent) override;
    // The controlled-session notices and the file-transfer cards: their
    // widgets show the request and nothing else.
    bool makesContentAhead(const NotifyMessage& request) const override;
    QString appTitle() const override;
    QRect preferredArea() const override { return {}; }
    void requestDisconnect(const QString& controllerId) override;

    void setContentFactory(int type, ContentFactory factory);

private:
    Handler disconnect_handler_;
    // Called with the version the upgrade box asks to install.
    Handler upgrade_handler_;
    QHash<int, ContentFactory> factories_;
};

}  // namespace client_ui::notify_center
