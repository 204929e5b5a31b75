#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/close_with_host.h"

#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>

namespace client_ui::upgrade {
namespace {

using client_core::upgrade::UpgradePromptViewData;

// Runs `closed` when the desktop closes `prompt` (a window manager's close,
// Alt+F4): the prompt is frameless, but the desktop can still close it, and
// the start-up must get an answer all the same.
class DesktopCloseWatch : public QObject {
public:
    DesktopCloseWatch(QWidget* prompt, std::function<void()> closed) : QObject(prompt), closed_(std::move(closed)) {
        prompt->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == parent() && closed_) closed_();
        return false;
    }

private:
    std::function<void()> closed_;
};

class WidgetUpgradeDialogs : public client_core::upgrade::IUpgradeDialogs {
public:
    bool confirmInstall(QWidget* parent, const std::string& version) override {
        // On the heap: a parent that goes during the question takes the box
        // with it, and the answer is then no.
        QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Question, ui_text::kUpgrade,
                            ui_text::kDownloadAndRestartToUpdate + QLatin1Char(' ') + QString::fromStdString(version),
                            QMessageBox::Yes | QMessageBox::No, parent);
        box->setTextFormat(Qt::PlainText);  // the version is the update server's text
        // A lock or a sign-out that hides the window closes the question
        // (answered no) instead of leaving it over the lock screen.
        new ui_kit::CloseWithHost(parent ? parent->window() : nullptr, box);
        const int answer = box->exec();
        const bool yes = box && answer == QMessageBox::Yes;
        delete box.data();
        return yes;
    }

    void showStartupPrompt(const UpgradePromptViewData& data, std::function<void(bool)> answer) override {
        delete startupPrompt_.data();
        auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
        const auto respond = [this, pending](bool accepted) {
            if (!*pending) return;  // one answer per prompt
            auto once = std::move(*pending);
            *pending = nullptr;
            if (startupPrompt_) startupPrompt_->deleteLater();
            once(accepted);
        };
        auto* prompt = UpgradePromptWidget::createStartupPrompt(data, nullptr, &context_, respond);
        // Closed from the desktop, it answers as its close button does.
        new DesktopCloseWatch(prompt, [respond] { respond(false); });
        startupPrompt_ = prompt;
        ui_kit::centerOnScreen(prompt);
        prompt->show();
        prompt->raise();
        prompt->activateWindow();
    }

    bool askRetryAfterStartupFailure() override {
        QMessageBox box(QMessageBox::Warning, ui_text::kUpgrade, ui_text::kInstallationFailedPleaseTryAgain,
                        QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        QPushButton* restart = box.addButton(ui_text::kUpdateNow2, QMessageBox::AcceptRole);
        box.addButton(ui_text::kClose2, QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == restart;
    }

    void showResultCard(bool success, const std::string& text, const std::string& version) override {
        notify_center::showUpgradeResult(&context_, success, QString::fromStdString(text),
                                         QString::fromStdString(version));
    }

private:
    // Bounds the queued answers and timers of the dialogs to this object.
    QObject context_;
    QPointer<UpgradePromptWidget> startupPrompt_;
};

}  // namespace

std::unique_ptr<client_core::upgrade::IUpgradeDialogs> makeWidgetUpgradeDialogs() {
    return std::make_unique<WidgetUpgradeDialogs>();
}

}  // namespace client_ui::upgrade
