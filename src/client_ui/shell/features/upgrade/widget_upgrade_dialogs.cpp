#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

namespace client_ui::upgrade {
namespace {

using client_core::upgrade::UpgradePromptViewData;

std::string displayVersionOf(const std::string& version) {
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.mid(0, 3).join(QLatin1Char('.')).toStdString();
}

// A kit command box in a frame over `host`, or in a window of its own.
ui_kit::CommandMessageBox* showCommandBox(QWidget* host, const QString& title, const QString& content,
                                          const QString& confirm, const QString& cancel) {
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    box->setObjectName(QStringLiteral("upgradeCommandBox"));
    box->setLoadingOnConfirm(false);
    box->setMessage(title, content, confirm, 400);
    box->setCancelText(cancel);  // after setMessage, which restores the default
    auto* content_box = new ui_kit::CommonContentBox(box->size());
    content_box->setContentWidget(box, 80);
    auto* frame = host != nullptr ? new ui_kit::GlobalMessageFrame(false, false, host->size(), host)
                                  : new ui_kit::GlobalMessageFrame(true, true, content_box->size(), nullptr);
    QObject::connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
    frame->setContentWidget(content_box, true, false);
    if (host == nullptr) ui_kit::centerOnScreen(frame);
    return box;
}

// Runs `closed` when the desktop closes `prompt` (a window manager's close,
// Alt+F4): the prompt is frameless, but the desktop can still close it, and
// its caller must get an answer all the same.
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
        UpgradePromptViewData data;
        data.entry = 2;
        data.version = version;
        data.displayVersion = displayVersionOf(version);
        auto* prompt = new UpgradePromptWidget(data, parent);
        if (parent != nullptr) {
            prompt->move((parent->width() - prompt->width()) / 2, (parent->height() - prompt->height()) / 2);
        } else {
            ui_kit::centerOnScreen(prompt);
        }
        QPointer<UpgradePromptWidget> guarded(prompt);
        QEventLoop loop;
        bool accepted = false;
        QObject::connect(prompt, &UpgradePromptWidget::sendUpgradeAppClicked, &loop, [&] {
            accepted = true;
            loop.quit();
        });
        QObject::connect(prompt, &UpgradePromptWidget::sendCloseAppClicked, &loop, &QEventLoop::quit);
        QObject::connect(prompt, &QObject::destroyed, &loop, &QEventLoop::quit);
        new DesktopCloseWatch(prompt, [&loop] { loop.quit(); });
        prompt->show();
        prompt->raise();
        prompt->activateWindow();
        loop.exec();
        delete guarded.data();
        return accepted;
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
        ui_kit::CommandMessageBox* box = showCommandBox(nullptr, ui_text::kInstallationFailedPleaseTryAgain, QString(),
                                                        ui_text::kUpdateNow2, ui_text::kClose2);
        QEventLoop loop;
        bool retry = false;
        QObject::connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, &loop, [&] {
            retry = true;
            loop.quit();
        });
        QObject::connect(box, &ui_kit::CommandMessageBox::sigCancelClicked, &loop, &QEventLoop::quit);
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        return retry;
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
