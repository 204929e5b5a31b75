#pragma once

// One row of the Wake-on-LAN check list: either the title row (the overall
// state, the checking percentage and the one-click enabling button) or one
// setting row (wake from shutdown, magic-packet wake, permission to wake)
// with its pass/fail mark and the button that opens the system network
// settings.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_core::remote_boot {
struct RemoteBootCheckItem;
}
namespace ui_kit {
class SpinIconWidget;
class SvgLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_boot {

class CheckItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit CheckItemWidget(QWidget* parent = nullptr);

    // `settingType`: 1 magic packet, 2 permission to wake, 3 wake from shutdown.
    void setup(bool isSettingRow, int settingType = 0);
    void startChecking();
    // The title row's percentage; setting rows ignore it.
    void setProgress(int percent);
    void applyState(const client_core::remote_boot::RemoteBootCheckItem& item, int disabledCount);

    bool isSettingRow() const { return isSettingRow_; }
    int settingType() const { return settingType_; }

Q_SIGNALS:
    void sigOnClickAutoActivate();
    void sigReferTutorial(int index);

public Q_SLOTS:
    void onCommandBtnClicked();

private:
    void setLabelText(const QString& text, int labelWidth);

    ui_kit::ThemedLabel* label_;
    ui_kit::SpinIconWidget* loading_;
    ui_kit::SvgLabel* state_;
    ui_kit::TextPushButton* command_;
    bool isSettingRow_ = false;
    int settingType_ = 0;
    const bool wideButtons_;
};

}  // namespace client_ui::remote_boot
