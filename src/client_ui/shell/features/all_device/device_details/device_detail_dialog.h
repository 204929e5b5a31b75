#pragma once

// The details of one device, over the home window: its name, the rows the
// backend reports (shown as plain text, never as markup), and the rename and
// remove operations with their second steps (a name field with "Save", a
// confirmation). It only asks; the all-devices presenter decides and
// answers through the page.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui_kit {
class VerticalScrollArea;
}

namespace client_ui::all_device {

class DeviceDetailDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 40;
    // The system information scrolls above this height.
    static constexpr int kMaxRowsHeight = 206;

    DeviceDetailDialog(const QString& deviceId, const QString& name, bool removeAble, QWidget* host);

    const QString& deviceId() const { return deviceId_; }
    // The name as shown: one line, cut at the right when too wide.
    QString shownName() const;
    QWidget* rowsArea() const;
    QStringList shownRows() const;
    bool isRenaming() const;
    bool isConfirmingRemove() const;
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* confirmButton() const { return confirm_; }

    void setDeviceName(const QString& name);
    void setRows(const std::vector<std::pair<QString, QString>>& rows);
    void showRenameStep();
    void showRemoveStep();
    // Back to the plain details (a step ended or failed).
    void closeStep();

Q_SIGNALS:
    void renameRequested();
    void removeRequested();
    void renameConfirmed(const QString& name);
    void removeConfirmed();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Step { None, Rename, Remove };
    void setStep(Step step);
    void fitRowsArea();

    QString deviceId_;
    QString fullName_;
    QLabel* name_ = nullptr;
    ui_kit::VerticalScrollArea* rowsArea_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* removeText_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    Step step_ = Step::None;
    // Removing is offered once the details arrived.
    bool detailsLoaded_ = false;
};

}  // namespace client_ui::all_device
