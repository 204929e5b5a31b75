/*
 * Asks and informs the user during an upgrade with plain Qt message boxes, handed out through a
 * factory as an IUpgradeDialogs. Two of the questions block and return the answer directly. The
 * other boxes are shown without blocking, live on the heap and delete themselves on closing, and
 * pass a choice on through a callback where the caller gave one.
 */
#include "client_core/upgrade/coordinator/upgrade_dialogs.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace client_core::upgrade {
namespace {

class MessageBoxUpgradeDialogs : public IUpgradeDialogs {
public:
    // Blocks in a nested event loop until answered, so other GUI events still run meanwhile.
    // Dismissing the box counts as No.
    bool confirmInstall(QWidget* parent, const std::string& version) override {
        const QString text = QStringLiteral("下载并重启更新 ") + QString::fromStdString(version);
        return QMessageBox::question(parent, QStringLiteral("更新"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton) == QMessageBox::Yes;
    }

    void showStartupPrompt(const UpgradePromptViewData& data, std::function<void(bool)> answer) override {
        // Stands in for the prompt widget: the version and its change log.
        QString text = QStringLiteral("发现新版本 ") + QString::fromStdString(data.displayVersion);
        for (const std::string& line : data.changeLogs) text += "\n" + QString::fromStdString(line);
        auto* box =
            new QMessageBox(QMessageBox::Information, QStringLiteral("更新"), text, QMessageBox::Yes | QMessageBox::No);
        // The box has no parent and show() returns at once, so this attribute is what frees it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // A dismissed box also emits finished and yields false. The callback moves into the lambda
        // because this method has returned by then.
        QObject::connect(box, &QMessageBox::finished, box,
                         [answer = std::move(answer)](int result) { answer(result == QMessageBox::Yes); });
        box->show();
    }

    bool askRetryAfterStartupFailure() override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("更新"), QStringLiteral("安装失败，请重试"),
                        QMessageBox::NoButton);
        // Custom buttons have no standard result code, so the choice is told by comparing the
        // clicked pointer. Closing the box selects the reject button and gives false.
        QPushButton* restart = box.addButton(QStringLiteral("重启软件"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("关闭应用"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == restart;
    }

    void showResultCard(bool success, const std::string& text, const std::string& version) override {
        QString message = QStringLiteral("更新失败");
        if (success) {
            // With empty text and version 2.1.0 the card reads V2.1.0.
            message =
                text.empty() ? QStringLiteral("V") + QString::fromStdString(version) : QString::fromStdString(text);
        }
        auto* box = new QMessageBox(success ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("更新"),
                                    message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }

    void showForcedUpgradeNotice(QWidget* parent, std::function<void()> updateNow) override {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("发起远控失败"),
                                    QStringLiteral("本机版本过低，建议更新至最新版，体验更多特性。"),
                                    QMessageBox::NoButton, parent);
        QPushButton* update = box->addButton(QStringLiteral("立即更新"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("以后再说"), QMessageBox::RejectRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(update, &QPushButton::clicked, box, [updateNow = std::move(updateNow)] { updateNow(); });
        box->show();
    }
};

}  // namespace

std::unique_ptr<IUpgradeDialogs> makeMessageBoxUpgradeDialogs() { return std::make_unique<MessageBoxUpgradeDialogs>(); }

}  // namespace client_core::upgrade
