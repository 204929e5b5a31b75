#pragma once

// The dialog that adds a partner from the recent connections to the
// favourites, with an optional note name. It only collects the name and
// reports it; its owner shows it over the home window. GUI thread only.

#include <QWidget>

namespace ui_kit {
class LineEditWidget;
}

namespace client_ui::remote_assist {

class EditHistoryPartnerWidget : public QWidget {
    Q_OBJECT
public:
    EditHistoryPartnerWidget(const QString& deviceId, const QString& name, QWidget* parent = nullptr);

    // Shows the dialog as the home window's message window; false (and the
    // dialog deleted) when there is no home window.
    bool showInMainWindow(int footerHeight, int messageWindowType);

    QString nameText() const;

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked(QString id, QString name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString deviceId_;
    ui_kit::LineEditWidget* nameEdit_ = nullptr;
};

}  // namespace client_ui::remote_assist
