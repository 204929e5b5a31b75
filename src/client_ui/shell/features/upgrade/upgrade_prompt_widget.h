#pragma once

// The panel that offers a new version: the version, its change log and two
// buttons (upgrade now; close or later). It is the view of an
// UpgradePromptPresenter, which it owns. Two factories place it: as the
// start-up prompt of a forced update (a window of its own, answering once
// through a callback) and as the home window's confirmation (a child of the
// home window, at most one per parent, deleting itself after an answer).
// GUI thread only.

#include "client_core/upgrade/presenter/upgrade_prompt_presenter.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace ui_kit {
class SvgLabel;
class TextPushButton;
class ThemedLabel;
class ThemedPushButton;
}  // namespace ui_kit

namespace client_ui::upgrade {

class LogPageViewPort;

class UpgradePromptWidget : public QWidget, public client_core::upgrade::IUpgradePromptView {
    Q_OBJECT
public:
    UpgradePromptWidget(const client_core::upgrade::UpgradePromptViewData& data, QWidget* parent);
    ~UpgradePromptWidget() override;

    // A top-level prompt, not shown yet: closing answers false, upgrading
    // true; the answer is queued and dropped once `context` is gone.
    static UpgradePromptWidget* createStartupPrompt(const client_core::upgrade::UpgradePromptViewData& data,
                                                    QWidget* parent, QObject* context,
                                                    std::function<void(bool)> answer);
    // Shows the prompt (entry 1) centred over `parent`, reusing the one
    // already there for the same version. Upgrading calls `upgrade` with the
    // click source and the version; either button closes and deletes it.
    static UpgradePromptWidget* showHomeConfirmation(client_core::upgrade::UpgradePromptViewData data, QWidget* parent,
                                                     QObject* context,
                                                     std::function<void(const QString&, const QString&)> upgrade);

    // IUpgradePromptView
    void showUpgradeInfo(const client_core::upgrade::UpgradePromptViewData& data) override;
    void requestUpgrade(const std::string& clickSource, const std::string& toVersion) override;
    void requestClose() override;

    client_core::upgrade::UpgradePromptPresenter* presenter() const { return presenter_.get(); }
    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    ui_kit::ThemedLabel* messageLabel() const { return message_; }
    ui_kit::TextPushButton* okButton() const { return ok_; }
    ui_kit::ThemedPushButton* cancelButton() const { return cancel_; }
    LogPageViewPort* changeLog() const { return log_; }

Q_SIGNALS:
    void sendUpgradeAppClicked(const QString& click_source, const QString& to_version);
    void sendCloseAppClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Both tell the client-wide notify centre: event 10, value 0 when
    // shown and 1 when closed, with the prompt as the sender.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::TextPushButton* ok_;
    ui_kit::SvgLabel* rocket_;
    ui_kit::ThemedLabel* message_;
    ui_kit::ThemedPushButton* cancel_;
    LogPageViewPort* log_;
    std::unique_ptr<client_core::upgrade::UpgradePromptPresenter> presenter_;
};

}  // namespace client_ui::upgrade
