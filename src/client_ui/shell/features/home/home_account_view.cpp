#include "client_ui/shell/features/home/home_account_view.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::home {
namespace {

constexpr int kPopupWidth = 240;
constexpr int kPopupMargin = 16;

// Under the anchor, right edges aligned, kept inside the available area of
// the screen that holds the anchor's centre.
QPoint popupPosition(const QRect& anchor, const QSize& size) {
    QPoint at(anchor.right() - size.width() + 1, anchor.bottom() + 2);
    if (QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - size.width() + 1)));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - size.height() + 1)));
    }
    return at;
}

}  // namespace

HomeAccountView::HomeAccountView(QWidget* hostWindow) : QObject(hostWindow), hostWindow_(hostWindow) {
    setObjectName(QStringLiteral("HomeAccountView"));
}

HomeAccountView::~HomeAccountView() {
    presenter_.reset();
    delete popup_;
}

void HomeAccountView::setPresenter(std::unique_ptr<client_core::account::AccountPresenter> presenter) {
    if (!presenter || presenter_) return;
    presenter_ = std::move(presenter);
}

QString HomeAccountView::shownName() const { return name_ ? name_->text() : QString(); }

void HomeAccountView::onUserInfoClicked(const QRect& globalRect) {
    anchor_ = globalRect;
    if (presenter_) presenter_->onAccountEntryRequested();
}

void HomeAccountView::build(bool userMode) {
    if (popup_ && userMode_ == userMode) return;
    delete popup_;
    userMode_ = userMode;
    popup_ = new QWidget(hostWindow_, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup_->setObjectName(QStringLiteral("HomeAccountPopup"));
    popup_->setFixedWidth(kPopupWidth);
    popup_->setStyleSheet(
        QStringLiteral("#HomeAccountPopup{background:@ThemeColor(kFillSolidWhite);"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha15);border-radius:8px;}"
                       "QPushButton{height:32px;border-radius:6px;font-size:14px;"
                       "background:@ThemeColor(kFillBrand);color:@ThemeColor(kTextInversePrimary);}"));
    popup_->installEventFilter(this);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(kPopupMargin, kPopupMargin, kPopupMargin, kPopupMargin);
    layout->setSpacing(12);
    name_ = new QLabel(popup_);
    name_->setObjectName(QStringLiteral("nameLabel"));
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    QFont font = name_->font();
    font.setPixelSize(userMode ? 16 : 14);
    font.setBold(userMode);
    name_->setFont(font);
    name_->setText(userMode ? ui_text::kKerrowinUser : ui_text::kSignInToAccessAllKerrowinFeatures);
    layout->addWidget(name_);
    action_ = new QPushButton(userMode ? ui_text::kQuit : ui_text::kLogIn, popup_);
    action_->setObjectName(QString::fromLatin1(userMode ? "logoutBtn" : "loginBtn"));
    action_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (!presenter_) return;
        if (userMode_) {
            presenter_->requestLogoutConfirmation();
        } else {
            presenter_->openLoginWindow();
        }
    });
}

void HomeAccountView::showGuestAccount() {
    build(false);
    if (!popup_) return;
    popup_->adjustSize();
    popup_->move(popupPosition(anchor_, popup_->size()));
    popup_->show();
}

void HomeAccountView::showUserAccount() {
    build(true);
    if (!popup_) return;
    popup_->adjustSize();
    popup_->move(popupPosition(anchor_, popup_->size()));
    popup_->show();
    if (presenter_) presenter_->onUserAccountShown();
}

void HomeAccountView::showUserInfo(const client_core::account::AccountViewModel& model) {
    if (!name_ || !userMode_) return;
    const QString name = model.name.empty() ? ui_text::kKerrowinUser : QString::fromStdString(model.name);
    // One line, cut at the right; the whole name (as plain text) in the tip.
    name_->setWordWrap(false);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, kPopupWidth - 2 * kPopupMargin));
    name_->setToolTip(Qt::convertFromPlainText(name, Qt::WhiteSpaceNoWrap));
}

void HomeAccountView::closeAccountPopup() {
    if (popup_) popup_->hide();
}

// The presenter closes the popup first: the question is the home window's
// message box, which stays until it is answered.
void HomeAccountView::showLogoutConfirmation() {
    auto* box = new ui_kit::CommandMessageBox(hostWindow_);
    box->setObjectName(QStringLiteral("logoutConfirmBox"));
    box->setLoadingOnConfirm(false);
    box->setMessage(ui_text::kLogOut, ui_text::kLoggingOutWillInterruptActiveSessionsAnd, ui_text::kOK, 400);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, &HomeAccountView::logoutConfirmed);
    showCommandMessageBox(box, 80, kPromptMessageWindow);
}

void HomeAccountView::requestLoginWindow() {
    closeAccountPopup();
    Q_EMIT loginRequested();
}

bool HomeAccountView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && event->type() == QEvent::Hide) Q_EMIT collapsed();
    return QObject::eventFilter(watched, event);
}

}  // namespace client_ui::home
