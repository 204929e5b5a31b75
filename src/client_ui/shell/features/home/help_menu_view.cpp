#include "client_ui/shell/features/home/help_menu_view.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <utility>

#include "client_core/feedback/feedback_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/about/about_view.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_type.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

using client_core::help_menu::HelpMenuActionId;

constexpr const char* kTag = "Client.Home";
constexpr int kLatestVersionToastSeconds = 2;

bool isOfferedItem(const QString& name) {
    static const QStringList offered = {QStringLiteral("about"),          QStringLiteral("customer_service"),
                                        QStringLiteral("how_add_device"), QStringLiteral("help_safelock"),
                                        QStringLiteral("help_feedback"),  QStringLiteral("check_update")};
    return offered.contains(name);
}

// Shows a modal content in the kit's modal frame as the home window's
// message window.
ui_kit::GlobalMessageFrame* showModalContentInMainWindow(ui_kit::ModalContentBase* view, int frameType) {
    IMainWindowDelegate* home = mainWindowDelegate();
    if (!home) {
        delete view;
        return nullptr;
    }
    auto* frame = new ui_kit::ModalBoxFrame();
    frame->setContent(view);
    QObject::connect(view, &ui_kit::ModalContentBase::sigCloseWindow, frame, &ui_kit::ModalBoxFrame::sigCloseWindow);
    return home->showMessageWindow(frame, true, false, frameType, false);
}

}  // namespace

HelpMenuView::HelpMenuView(HomePageContent* content, QObject* parent) : QObject(parent), content_(content) {}

HelpMenuView::~HelpMenuView() { clearPresenter(); }

void HelpMenuView::setPresenter(std::unique_ptr<client_core::help_menu::HelpMenuPresenter>& presenter) {
    if (presenter_ || !presenter) return;
    presenter_ = std::move(presenter);
    presenter_->attachView(this);
}

void HelpMenuView::clearPresenter() {
    if (!presenter_) return;
    presenter_->detachView();
    presenter_.reset();
}

QPoint HelpMenuView::menuPosition(const QRect& anchor, int menuWidth) {
    return QPoint(anchor.left() - (menuWidth - anchor.width()) / 2, anchor.bottom() + 1);
}

void HelpMenuView::showHelpMenu(const QRect& anchor, double scale) {
    if (!presenter_) return;
    ui_kit::setMenuClosing(this, false);
    std::unique_ptr<ui_kit::NewMenuObject> tree(
        client_ui::common::createMenuFromResource(QStringLiteral("help_menu.xml"), this, scale));
    if (!tree) {
        ORVO_LOG_WARN(kTag) << "create root menu failed";
        return;
    }
    const std::optional<std::string> version = presenter_->pendingUpgradeVersion();
    QVariantMap update;
    update.insert(QStringLiteral("notice_text"),
                  version ? ui_text::kNewVersionFound.arg(QStringLiteral("V") + QString::fromStdString(*version))
                          : QString());
    update.insert(QStringLiteral("right_icon"), version ? QStringLiteral("new_version") : QString());
    tree->buildMenu({MenuItemSpec{update, ui_kit::kRestyle, QStringLiteral("check_update")}});
    ui_kit::CustomMenu* menu = tree.release()->createRootMenu(false, content_);
    for (QAction* action : menu->actions()) {
        if (isOfferedItem(action->objectName())) continue;
        action->setEnabled(false);
        if (ui_kit::NewMenuObject* node = ui_kit::NewMenuObject::nodeOf(action)) node->setEnabledState(false);
    }
    menu->exec(menuPosition(anchor, menu->sizeHint().width()));
    delete menu;
}

void HelpMenuView::requestSafeLock() {
    if (presenter_) presenter_->clickClientLock();
}

void HelpMenuView::requestFeedback(std::function<void()> bringClientForward) {
    bringClientForward_ = std::move(bringClientForward);
    if (presenter_) presenter_->clickFeedback();
}

void HelpMenuView::requestUpdateCheck(QWidget* answerWindow) {
    answerWindow_ = answerWindow;
    if (presenter_) presenter_->clickCheckUpdate();
}

void HelpMenuView::resetUpdateNotice() {
    if (presenter_) presenter_->clearNewVersion();
}

void HelpMenuView::userSafeLock(int, const QString&) { requestSafeLock(); }
void HelpMenuView::userFeedback(int, const QString&) { requestFeedback(); }

void HelpMenuView::customerService(int, const QString&) {
    if (presenter_) presenter_->clickCustomerService();
}

void HelpMenuView::howToAddDevice(int, const QString&) {
    if (presenter_) presenter_->clickAddDeviceGuide();
}

void HelpMenuView::about(int, const QString&) { showAbout(); }

void HelpMenuView::checkUpdate(int, const QString&) {
    ORVO_LOG_INFO(kTag) << "manual_update_check requested source=help_menu";
    requestUpdateCheck();
}

// ---- IHelpMenuView

void HelpMenuView::showLoginRequired(HelpMenuActionId action) {
    UserLoginMessageOptions options;
    switch (action) {
        case HelpMenuActionId::ClientLock:
            options.title = ui_text::kSignInToEnableClientLock;
            options.content = ui_text::kLockTheClientToPreventUnauthorizedChanges;
            options.loginSource = QStringLiteral("SoftwareLock");
            break;
        case HelpMenuActionId::Feedback:
            options.title = ui_text::kSignInToSubmitFeedback;
            options.content = ui_text::kTrackYourFeedbackStatusAnytime;
            break;
        case HelpMenuActionId::CustomerService:
            options.title = ui_text::kSignInToContactSupport;
            options.content = ui_text::kGetFastAccessToHumanSupport;
            break;
        case HelpMenuActionId::AddDeviceGuide:
            options.title = ui_text::kSignInToAddDevices;
            options.content = ui_text::kAccessYourDevicesAnytimeForWorkGaming;
            break;
    }
    options.confirmText = ui_text::kLogIn;
    options.onConfirm = [self = QPointer<HelpMenuView>(this), action] {
        if (self && self->presenter_) self->presenter_->runAction(action);
    };
    showUserLoginMessageBox(options);
}

void HelpMenuView::showEnableClientLockPrompt() {
    auto* box = new ui_kit::CommandMessageBox();
    box->setMessage(ui_text::kEnableClientLock, ui_text::kPreventChangesToClientSettingsAndProtect, ui_text::kOK);
    box->setLoadingOnConfirm(false);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this] {
        if (presenter_) presenter_->enableClientLock();
    });
    showCommandMessageBox(box, 80, kPromptMessageWindow);
}

void HelpMenuView::showSetSafeLockPinWindow() {
    if (content_) content_->openSetSafeLockPinWindow();
}

void HelpMenuView::lockClient() {
    if (content_) content_->lockClient();
}

void HelpMenuView::openFeedbackPage(const std::string& token, const client_core::feedback::FeedbackContext& context) {
    if (!content_) return;
    const std::function<void()> bring = std::exchange(bringClientForward_, nullptr);
    const QWidget* home = content_->window();
    // Without a token there is no page, only the home window's toast.
    if (token.empty() && bring && (!home->isVisible() || home->isMinimized())) bring();
    content_->openFeedbackPage(token, context);
}

void HelpMenuView::openCustomerService() {
    if (content_) QDesktopServices::openUrl(content_->customerServiceUrl());
}

void HelpMenuView::showAddDeviceGuide() {
    if (content_) content_->showAddDeviceGuide();
}

void HelpMenuView::showAbout() { showModalContentInMainWindow(new about::AboutView(), kPromptMessageWindow); }

QWidget* HelpMenuView::answerWindowInPlaceOfHome() const {
    if (!answerWindow_ || !answerWindow_->isVisible() || answerWindow_->isMinimized()) return nullptr;
    const QWidget* home = content_->window();
    return home->isVisible() && !home->isMinimized() ? nullptr : answerWindow_.data();
}

void HelpMenuView::showNoUpdateFound() {
    if (!content_) return;
    const int kind = static_cast<int>(ui_kit::ToastType::kNoIcon);
    if (QWidget* shown = answerWindowInPlaceOfHome()) {
        content_->showToastOn(shown, ui_text::kAlreadyLatestVersion, kind, kLatestVersionToastSeconds);
    } else {
        content_->showToastFor(ui_text::kAlreadyLatestVersion, kind, kLatestVersionToastSeconds);
    }
}

void HelpMenuView::showManualUpdateConfirm(const client_core::help_menu::ManualUpdateConfirm& confirm) {
    if (content_) {
        content_->showManualUpdateConfirm(confirm.useReadyVersion, QString::fromStdString(confirm.version),
                                          confirm.info, answerWindowInPlaceOfHome());
    }
}

void HelpMenuView::notifyManualUpdateFound(const std::string& version) {
    Q_EMIT manualUpdateFound(QString::fromStdString(version));
}

bool HelpMenuView::isUpgradeRunning() { return content_ && content_->isUpgradeRunning(); }

}  // namespace client_ui::home
