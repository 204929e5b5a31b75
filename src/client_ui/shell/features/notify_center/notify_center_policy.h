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
    // True when the request's content may be made while the request still
    // waits in the queue: making it early starts nothing the user would
    // see or that is reported (no count-down, no preference read that may
    // change meanwhile), and it may be thrown away unseen.
    virtual bool makesContentAhead(const NotifyMessage& request) const {
        (void)request;
        return false;
    }
    virtual QString appTitle() const = 0;
    // An invalid rectangle means the primary screen.
    virtual QRect preferredArea() const = 0;
    virtual void requestDisconnect(const QString& controllerId) = 0;
};

}  // namespace client_ui::notify_center
