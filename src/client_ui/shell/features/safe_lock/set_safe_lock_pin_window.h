#pragma once

// The box in which the user sets or changes the security password (the PIN
// of the client lock): two entries, the mismatch message, OK and Cancel. It
// is the set-PIN presenter's view and owns that presenter; the presenter
// checks the entries and stores the PIN.
//
// Threading: GUI thread only.

#include "client_core/safe_lock/presenter/safe_lock_views.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace client_core::safe_lock {
class SetSafeLockPinPresenter;
}
namespace ui_kit {
class LineEditWidget;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::safe_lock {

class SetSafeLockPinWindow : public QWidget, public client_core::safe_lock::ISetSafeLockPinView {
    Q_OBJECT
public:
    SetSafeLockPinWindow(std::unique_ptr<client_core::safe_lock::SetSafeLockPinPresenter> presenter,
                         QWidget* parent = nullptr);
    ~SetSafeLockPinWindow() override;

    // modify: the title offers a change; lockAfterSave: OK reads "save and
    // lock" (what follows a save is the caller's).
    void init(bool modify, bool lockAfterSave);

    // ISetSafeLockPinView
    void showPinState(const client_core::safe_lock::SetPinViewState& state) override;
    void onPinSet() override;
    void showPinSaveFailed(client_core::safe_lock::PinSaveFailure failure) override;

    ui_kit::LineEditWidget* pinEntry() const { return editPinEntry_; }
    ui_kit::LineEditWidget* pinConfirm() const { return editPinConfirm_; }
    ui_kit::TextPushButton* okButton() const { return okBtn_; }
    ui_kit::TextPushButton* cancelButton() const { return cancelBtn_; }
    ui_kit::SvgPushButton* entryToggleButton() const { return passwordToggleBtn1_; }
    ui_kit::SvgPushButton* confirmationToggleButton() const { return passwordToggleBtn2_; }
    ui_kit::ThemedLabel* errorLabel() const { return labelError_; }
    ui_kit::ThemedLabel* titleLabel() const { return titleLabel_; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigPinMsgSet();

public Q_SLOTS:
    void onTextChanged(const QString&);
    void onOkClicked();
    void onCancelClicked();
    void onPasswordToggle1();
    void onPasswordToggle2();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupEntry(ui_kit::LineEditWidget* entry);
    void toggle(ui_kit::LineEditWidget* entry, ui_kit::SvgPushButton* button);

    std::unique_ptr<client_core::safe_lock::SetSafeLockPinPresenter> presenter_;
    ui_kit::ThemedLabel* titleLabel_;
    ui_kit::ThemedLabel* labelPinEntry_;
    ui_kit::LineEditWidget* editPinEntry_;
    ui_kit::ThemedLabel* labelPinConfirm_;
    ui_kit::LineEditWidget* editPinConfirm_;
    ui_kit::SvgPushButton* passwordToggleBtn1_;
    ui_kit::SvgPushButton* passwordToggleBtn2_;
    ui_kit::ThemedLabel* labelError_;
    ui_kit::TextPushButton* okBtn_;
    ui_kit::TextPushButton* cancelBtn_;
};

// Opens the box over `host` (a window of the client) in the kit's message
// frame; `onSaved` runs once the PIN was stored and verified, while the box
// still exists. Returns the box (owned by its frame).
SetSafeLockPinWindow* openSetSafeLockPinWindow(bool modify, bool lockAfterSave, std::function<void()> onSaved,
                                               QWidget* host);

}  // namespace client_ui::safe_lock
