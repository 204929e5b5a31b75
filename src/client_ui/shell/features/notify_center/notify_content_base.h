#pragma once

// The base of every notification content: the one widget a notification box
// shows. A content gets its final size in its constructor (the box sizes
// itself to it once), asks its box to close with sigCloseWindow (the box acts
// on the first one only) and never deletes itself or its box. The manager
// asks `matches` only of boxes of the request's type. GUI thread only.

#include <QWidget>

namespace client_ui::notify_center {

struct NotifyMessage;

class NotifyContentBase : public QWidget {
    Q_OBJECT
public:
    explicit NotifyContentBase(QWidget* parent);

public Q_SLOTS:
    void closeWindow();
    // Whether this content already stands for the request.
    virtual bool matches(const NotifyMessage& request);
    // Applies a request to this content in place of a new box.
    virtual void updateContent(const NotifyMessage& request);
    // Reacts to a command addressed to this content; its box closes after.
    virtual void handleCommand(const NotifyMessage& request);
    // Its box is closing to make room for a different, later request: the
    // content goes without the user having seen it through.
    virtual void handleReplaced();

Q_SIGNALS:
    void sigCloseWindow();
};

}  // namespace client_ui::notify_center
