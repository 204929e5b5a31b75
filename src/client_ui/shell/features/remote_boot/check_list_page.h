#pragma once

// The Wake-on-LAN wizard's check list: the title row and the three setting
// rows on two painted boxes, the no-adapter notice in their place when no
// wired adapter is usable, and the Re-test and Next buttons. While a check
// runs the title row counts a percentage up to 99 and holds there until
// the presenter's result arrives.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_core::remote_boot {
struct RemoteBootCheckResult;
}
namespace ui_kit {
class TextPushButton;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::remote_boot {

class CheckErrorWidget;
class CheckItemWidget;

class CheckListPage : public QWidget {
    Q_OBJECT
public:
    explicit CheckListPage(QWidget* parent = nullptr);

    void startChecking();
    void showResult(const client_core::remote_boot::RemoteBootCheckResult& result);
    int progress() const { return progress_; }
    bool isChecking() const { return checking_; }

Q_SIGNALS:
    void sigReTestBtnClicked();
    void sigNextBtnClicked();
    void sigOneClickAutoActivate();
    void sigReferTutorial(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setErrorVisible(bool visible);
    void advanceProgress();
    CheckItemWidget* rowWidget(int row) const;

    CheckItemWidget* title_;
    CheckItemWidget* powerOff_;
    CheckItemWidget* magicPacket_;
    CheckItemWidget* wakeup_;
    CheckErrorWidget* error_;
    ui_kit::TransparentTextButton* reTest_;
    ui_kit::TextPushButton* next_;
    bool errorShown_ = false;
    int progress_ = 1;
    bool checking_ = false;
};

}  // namespace client_ui::remote_boot
