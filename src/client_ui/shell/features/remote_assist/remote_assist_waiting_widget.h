#pragma once

// The box shown while the partner's machine has to approve the control
// request. Its only action cancels the attempt. GUI thread only.

#include <QWidget>

namespace client_ui::remote_assist {

class RemoteAssistWaitingWidget : public QWidget {
    Q_OBJECT
public:
    RemoteAssistWaitingWidget(const QString& controlledId, QWidget* parent = nullptr);

    QString controlledId() const { return controlledId_; }

Q_SIGNALS:
    void sigCancelRemoteControl(QString controlled_id);
    void sigCloseWindow();

public Q_SLOTS:
    void onCancelClicked();

private:
    QString controlledId_;
};

}  // namespace client_ui::remote_assist
