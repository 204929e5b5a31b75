#include "client_ui/shell/features/terminal/terminal_session_list_page.h"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/terminal/terminal_widgets.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::terminal {
namespace {

using namespace client::theme;

constexpr int kDeviceNameWidth = 350;
constexpr int kListRightGutter = 20;

QString statusText(int status) {
    switch (status) {
        case 0: return ui_text::kTerminalConnectionStatusConnecting;
        case 1: return ui_text::kTerminalConnectionStatusConnected;
        case 2: return ui_text::kTerminalConnectionStatusFailed;
        default: return QString();
    }
}

}  // namespace

TerminalSessionItem::TerminalSessionItem(QWidget* parent) : QWidget(parent) {
    initTerminalResources();
    setObjectName(QStringLiteral("TerminalSessionItem"));
    setFixedHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_StyledBackground);
    setProperty("terminalSessionItem", true);
    setStyleSheet(QStringLiteral("QWidget[terminalSessionItem=\"true\"]{background:%1;border:1px solid %2;"
                                 "border-radius:4px;}")
                      .arg(tokenCss(kFillSolidWhite), tokenCss(kBorderBlackAlpha26)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(32);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    nameLabel_ = makeTerminalLabel(this, QStringLiteral("sessionNameLabel"), kTextBlackAlpha230, 14, 400);
    nameLabel_->setFixedHeight(20);
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nameLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    createdAtLabel_ = makeTerminalLabel(this, QStringLiteral("sessionCreatedAtLabel"), kTextBlackAlpha115, 12, 400);
    createdAtLabel_->setFixedHeight(16);
    column->addWidget(nameLabel_);
    column->addWidget(createdAtLabel_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    openButton_ = new ui_kit::TextPushButton(this);
    openButton_->setObjectName(QStringLiteral("sessionOpenButton"));
    openButton_->setButtonType(ui_kit::TextPushButton::kSecondary);
    openButton_->setTextPixelSize(12);
    openButton_->setText(ui_text::kTerminalSessionOpen);
    // As wide as the English text needs, never narrower than the design.
    openButton_->setFixedSize(std::max(88, openButton_->sizeHint().width()), 25);
    moreButton_ = new ui_kit::SvgPushButton(this);
    moreButton_->setObjectName(QStringLiteral("sessionMoreButton"));
    moreButton_->setFixedSize(32, 32);
    moreButton_->setIconPrefix(QStringLiteral("cloud_device/cloud_disk/btn_more"));
    moreButton_->setToolTipText(ui_text::kTerminalSessionMoreActions);
    buttons->addWidget(openButton_, 0, Qt::AlignVCenter);
    buttons->addWidget(moreButton_, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    row->addLayout(buttons, 0);
    connect(openButton_, &QPushButton::clicked, this, [this] { Q_EMIT openRequested(sessionId_); });
    connect(moreButton_, &ui_kit::SvgPushButton::btnClicked, this, [this] {
        Q_EMIT moreRequested(sessionId_, moreButton_->mapToGlobal(QPoint(moreButton_->width(), moreButton_->height())));
    });
}

void TerminalSessionItem::setSession(uint32_t sessionId, const QString& name, const QString& createdAtText) {
    sessionId_ = sessionId;
    fullName_ = name;
    updateNameElision();
    // The label's final width is known only once the layout ran.
    QTimer::singleShot(0, this, [this] { updateNameElision(); });
    // Tool tips render markup: peer names go in escaped.
    nameLabel_->setToolTip(Qt::convertFromPlainText(name));
    createdAtLabel_->setText(createdAtText);
}

void TerminalSessionItem::updateNameElision() {
    const int width = nameLabel_->width();
    if (width <= 0) {
        nameLabel_->setText(fullName_);
        return;
    }
    nameLabel_->setText(QFontMetrics(nameLabel_->font()).elidedText(fullName_, Qt::ElideMiddle, width));
}

void TerminalSessionItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateNameElision();
    QTimer::singleShot(0, this, [this] { updateNameElision(); });
}

TerminalSessionListPage::TerminalSessionListPage(QWidget* parent) : QWidget(parent) {
    initTerminalResources();
    setObjectName(QStringLiteral("terminalSessionListPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 0, 20);
    page->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 20, 0);
    header->setSpacing(12);
    deviceNameLabel_ = makeTerminalLabel(this, QStringLiteral("terminalDeviceName"), kTextBlackAlpha230, 16, 500);
    auto* status = new QWidget(this);
    status->setObjectName(QStringLiteral("terminalConnectionStatus"));
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusDot_ = new QWidget(status);
    statusDot_->setObjectName(QStringLiteral("terminalConnectionStatusDot"));
    statusDot_->setFixedSize(8, 8);
    statusDot_->setAttribute(Qt::WA_StyledBackground);
    statusLabel_ =
        makeTerminalLabel(status, QStringLiteral("terminalConnectionStatusLabel"), kTextBlackAlpha153, 12, 400);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusLabel_);
    createButton_ = new ui_kit::TextPushButton(this);
    createButton_->setObjectName(QStringLiteral("terminalCreateButton"));
    createButton_->setButtonType(ui_kit::TextPushButton::kSecondary);
    createButton_->setText(ui_text::kTerminalSessionCreate);
    createButton_->setFixedSize(std::max(152, createButton_->sizeHint().width()), 32);
    header->addWidget(deviceNameLabel_);
    header->addWidget(status);
    header->addStretch();
    header->addWidget(createButton_);
    page->addLayout(header);

    scrollArea_ = new ui_kit::VerticalScrollArea(true, this);
    scrollArea_->setObjectName(QStringLiteral("terminalSessionList"));
    scrollArea_->useDefaultVerticalPolicy();
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setStyleSheet(QStringLiteral("QScrollArea#terminalSessionList{background:transparent;border:0;}"));
    const QString handle = tokenCss(kFillBlackAlpha115);
    scrollArea_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:14px;background:transparent;margin:0;padding:0;}"
                       "QScrollBar::handle:vertical{width:4px;min-height:50px;margin-left:10px;border-radius:2px;"
                       "background:%1;}"
                       "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{width:6px;"
                       "margin-left:8px;border-radius:3px;background:%2;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
            .arg(handle, handle));
    scrollArea_->viewport()->setObjectName(QStringLiteral("terminalSessionListViewport"));
    scrollArea_->viewport()->setStyleSheet(
        QStringLiteral("QWidget#terminalSessionListViewport{background:transparent;}"));
    listContent_ = new QWidget;
    listContent_->setObjectName(QStringLiteral("terminalSessionListContent"));
    listContent_->setStyleSheet(QStringLiteral("QWidget#terminalSessionListContent{background:transparent;}"));
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(0, 0, kListRightGutter, 0);
    listLayout_->setSpacing(4);
    listLayout_->setAlignment(Qt::AlignTop);
    scrollArea_->setWidget(listContent_);
    page->addWidget(scrollArea_, 1);

    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("terminalEmptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(0);
    auto* icon = new ui_kit::SvgLabel(emptyState_);
    icon->setObjectName(QStringLiteral("terminalEmptyIcon"));
    icon->setFixedSize(140, 100);
    icon->setSvg(QStringLiteral("terminal/empty_sessions"));
    auto* body = makeTerminalLabel(emptyState_, QStringLiteral("terminalEmptyBody"), kTextBlackAlpha154, 12, 400);
    body->setAlignment(Qt::AlignCenter);
    body->setText(ui_text::kTerminalSessionEmpty);
    empty->addStretch();
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    empty->addSpacing(8);
    empty->addWidget(body, 0, Qt::AlignHCenter);
    empty->addStretch();
    page->addWidget(emptyState_, 1);
    scrollArea_->hide();

    connect(createButton_, &QPushButton::clicked, this, [this] { Q_EMIT createRequested(); });
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TerminalSessionListPage::onScrollRangeChanged);
}

void TerminalSessionListPage::setSessions(const QString& deviceName, int connectionStatus,
                                          const std::vector<terminal_management::TerminalSessionViewItem>& sessions) {
    deviceNameLabel_->setText(
        QFontMetrics(deviceNameLabel_->font()).elidedText(deviceName, Qt::ElideRight, kDeviceNameWidth));
    deviceNameLabel_->setToolTip(Qt::convertFromPlainText(deviceName));
    statusLabel_->setText(statusText(connectionStatus));
    QColor dot = ui_kit::themeColor(connectionStatus == 1   ? kFillGreenAlpha77
                                    : connectionStatus == 2 ? kTextRed201
                                                            : kTextBlackAlpha153);
    dot.setAlpha(255);
    statusDot_->setStyleSheet(QStringLiteral("QWidget#terminalConnectionStatusDot{background:%1;border-radius:4px;}")
                                  .arg(ui_kit::cssRgba(dot)));
    clearSessions();
    int index = 0;
    for (const auto& session : sessions) {
        auto* item = new TerminalSessionItem(listContent_);
        item->setObjectName(QStringLiteral("terminalSessionItem%1").arg(index++));
        const QDateTime created =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(session.created_at_ms), Qt::UTC).toLocalTime();
        item->setSession(session.session_id, QString::fromStdString(session.name),
                         created.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        connect(item, &TerminalSessionItem::openRequested, this, &TerminalSessionListPage::openRequested);
        connect(item, &TerminalSessionItem::moreRequested, this, &TerminalSessionListPage::showSessionMenu);
        listLayout_->addWidget(item);
    }
    scrollArea_->setVisible(!sessions.empty());
    emptyState_->setVisible(sessions.empty());
}

void TerminalSessionListPage::clearSessions() {
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void TerminalSessionListPage::onScrollRangeChanged(int minimum, int maximum) {
    const int right =
        maximum <= minimum ? kListRightGutter
                           : std::max(0, kListRightGutter - scrollArea_->verticalScrollBar()->sizeHint().width());
    listLayout_->setContentsMargins(0, 0, right, 0);
}

void TerminalSessionListPage::showSessionMenu(uint32_t sessionId, const QPoint& globalPosition) {
    auto* popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setObjectName(QStringLiteral("terminalSessionMoreMenu"));
    popup->setFixedSize(248, 78);
    auto* surface = new QFrame(popup);
    surface->setObjectName(QStringLiteral("terminalSessionMoreMenuSurface"));
    surface->setGeometry(4, 4, 240, 70);
    surface->setAttribute(Qt::WA_StyledBackground);
    surface->setStyleSheet(
        QStringLiteral("QFrame#terminalSessionMoreMenuSurface{background:%1;border:1px solid %2;border-radius:7px;}")
            .arg(tokenCss(kFillAlmostWhiteAlpha250), tokenCss(kBorderBlackAlpha15)));
    auto* shadow = new QGraphicsDropShadowEffect(surface);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 77));
    surface->setGraphicsEffect(shadow);
    auto* entries = new QVBoxLayout(surface);
    entries->setContentsMargins(6, 6, 6, 6);
    entries->setSpacing(6);
    entries->addWidget(createMenuItem(surface, true, sessionId, popup));
    entries->addWidget(createMenuItem(surface, false, sessionId, popup));
    popup->move(globalPosition.x() - 244, globalPosition.y() - 4);
    sessionMenu_ = popup;
    popup->show();
    popup->raise();
}

void TerminalSessionListPage::closeSessionMenu() {
    if (sessionMenu_) sessionMenu_->close();
}

QWidget* TerminalSessionListPage::createMenuItem(QWidget* surface, bool rename, uint32_t sessionId, QWidget* popup) {
    auto* button = new QPushButton(surface);
    button->setObjectName(rename ? QStringLiteral("terminalRenameMenuItem") : QStringLiteral("terminalKillMenuItem"));
    button->setFixedSize(228, 26);
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:0;border-radius:3px;padding:0;}"
                                         "QPushButton:hover{background:%1;}QPushButton:pressed{background:%1;}")
                              .arg(tokenCss(kFillBlackAlpha15)));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(11, 3, 5, 3);
    row->setSpacing(12);
    auto* icon = new ui_kit::SvgLabel(button);
    icon->setObjectName(rename ? QStringLiteral("terminalRenameMenuIcon") : QStringLiteral("terminalKillMenuIcon"));
    icon->setFixedSize(16, 16);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setSvg(rename ? QStringLiteral("terminal/session_rename") : QStringLiteral("terminal/session_terminate"));
    auto* text = makeTerminalLabel(
        button, rename ? QStringLiteral("terminalRenameMenuLabel") : QStringLiteral("terminalKillMenuLabel"),
        rename ? kTextBlackAlpha230 : kTextRed201, 14, 400);
    text->setFixedHeight(20);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setText(rename ? ui_text::kTerminalSessionRename : ui_text::kTerminalSessionKill);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this, rename, sessionId, popup] {
        popup->close();
        if (rename) {
            Q_EMIT renameRequested(sessionId);
        } else {
            Q_EMIT killRequested(sessionId);
        }
    });
    return button;
}

}  // namespace client_ui::terminal
