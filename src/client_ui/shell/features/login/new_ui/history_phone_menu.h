#pragma once

// The popup list of remembered phone numbers under the phone row of the SMS
// page: one row per entry ("+86 13800001234"), each with a delete button.
// The menu deletes itself when closed and closes after any click in it.
// GUI thread only.

#include <QStringList>
#include <QWidget>

#include "client_ui/uikit/controls/background_frame.h"

namespace ui_kit {
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::login {

// A remembered entry ("+44 7700900123", or a bare number) as area code and
// number: the parts before and after the first space when there are at
// least two parts (empty parts kept), else no area code and the whole entry.
struct HistoryEntryParts {
    QString areaCode;
    QString number;
};
HistoryEntryParts splitHistoryEntry(const QString& entry);

class HistoryPhoneMenuItem : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPhoneMenuItem(const QString& entry, QWidget* parent = nullptr);
    // The row shows the number without its area code.
    QString shownText() const;
    ui_kit::SvgPushButton* deleteButton() const { return deleteBtn_; }

Q_SIGNALS:
    void menuItemClicked(QString phone_number);
    void deleteBtnClicked(QString phone_number);

public Q_SLOTS:
    void onDeleteBtnClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString entry_;
    ui_kit::ThemedLabel* textLabel_;
    ui_kit::SvgPushButton* deleteBtn_;
    int state_ = 0;  // 0 normal, 1 hover, 2 pressed
};

class HistoryPhoneMenu : public ui_kit::BackgroundFrame {
    Q_OBJECT
public:
    HistoryPhoneMenu(const QStringList& entries, QWidget* parent = nullptr);
    // Places the content's top-left corner at `globalPoint`.
    void showAt(const QPoint& globalPoint);
    QList<HistoryPhoneMenuItem*> items() const { return items_; }

Q_SIGNALS:
    void menuItemClicked(QString phone_number);
    void deleteBtnClicked(QString phone_number);
    void sigCloseWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QList<HistoryPhoneMenuItem*> items_;
};

}  // namespace client_ui::login
