#pragma once

// The Wake-on-LAN wizard's first page: its title, the check list and a
// loading overlay. It passes the list's button signals on to the wizard.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_core::remote_boot {
struct RemoteBootCheckResult;
}
namespace ui_kit {
class SpinIconWidget;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_boot {

class CheckListPage;

class CheckPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit CheckPageWidget(QWidget* parent = nullptr);

    void showChecking(bool withOverlay);
    void showCheckResult(const client_core::remote_boot::RemoteBootCheckResult& result);
    CheckListPage* checkList() const { return list_; }

Q_SIGNALS:
    void sigNextBtnClicked();
    void sigReferTutorial(int index);
    void sigReTestBtnClicked();
    void sigOneClickAutoActivate();

public Q_SLOTS:
    void onReTestBtnClicked() { Q_EMIT sigReTestBtnClicked(); }
    void onOneClickAutoActivate() { Q_EMIT sigOneClickAutoActivate(); }

private:
    void setOverlayVisible(bool visible);

    ui_kit::ThemedLabel* title_;
    CheckListPage* list_;
    ui_kit::SpinIconWidget* overlayIcon_;
    ui_kit::ThemedLabel* overlayLabel_;
};

}  // namespace client_ui::remote_boot
