#pragma once

// What the product decides about notifications: which content a request
// gets, the title on every card, the screen area of the boxes, and what a
// request to end the controlled session does. GUI thread only.

#include <QRect>
#include <QString>

class QWidget;

namespace client_ui::notify_center {

class NotifyContentBase;
struct NotifyMessage;

class INotifyCenterPolicy {
public:
    virtual ~INotifyCenterPolicy() = default;
    // The content for a request, a child of `parent`, or null for a type the
    // policy shows nothing for.
    virtual NotifyContentBase* createContent(const NotifyMessage& request, QWidget* parent) = 0;
    virtual QString appTitle() const = 0;
    // An invalid rectangle means the primary screen.
    virtual QRect preferredArea() const = 0;
    virtual void requestDisconnect(const QString& controllerId) = 0;
};

}  // namespace client_ui::notify_center
