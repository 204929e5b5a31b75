#include "client_ui/shell/features/login/new_ui/history_phone_menu.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::login {

HistoryEntryParts splitHistoryEntry(const QString& entry) {
    const QStringList parts = entry.split(QLatin1Char(' '));
    if (parts.size() >= 2) return {parts.at(0), parts.at(1)};
    return {QString(), entry};
}

HistoryPhoneMenuItem::HistoryPhoneMenuItem(const QString& entry, QWidget* parent)
    : QWidget(parent), entry_(entry), textLabel_(new ui_kit::ThemedLabel(this)),
      deleteBtn_(new ui_kit::SvgPushButton(this)) {
    registerLoginResources();
    setObjectName(QStringLiteral("HistoryPhoneMenuItemClass"));
    resize(208, 26);
    textLabel_->setObjectName(QStringLiteral("textLabel"));
    textLabel_->setGeometry(12, 3, 168, 20);
    deleteBtn_->setObjectName(QStringLiteral("deleteBtn"));
    deleteBtn_->setGeometry(182, 5, 16, 16);
    deleteBtn_->setIconPrefix(QStringLiteral("login/clear_phone_history"));
    textLabel_->setPlainText(shownText());
    connect(deleteBtn_, &ui_kit::SvgPushButton::btnClicked, this, &HistoryPhoneMenuItem::onDeleteBtnClicked);
}

QString HistoryPhoneMenuItem::shownText() const { return splitHistoryEntry(entry_).number; }

void HistoryPhoneMenuItem::onDeleteBtnClicked() { Q_EMIT deleteBtnClicked(entry_); }

bool HistoryPhoneMenuItem::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            state_ = 2;
            update();
            return true;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !rect().contains(mouse->pos())) break;
            Q_EMIT menuItemClicked(entry_);
            return true;
        }
        case QEvent::Enter:
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        default: break;
    }
    return QWidget::event(event);
}

void HistoryPhoneMenuItem::paintEvent(QPaintEvent*) {
    static constexpr client::theme::ThemeColorToken kFills[] = {client::theme::kFillSolidWhite,
                                                                client::theme::kFillGray233, client::theme::kFillGray224};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(kFills[state_]));
    painter.drawRoundedRect(rect(), 4, 4);
}

HistoryPhoneMenu::HistoryPhoneMenu(const QStringList& entries, QWidget* parent)
    : ui_kit::BackgroundFrame(parent, true) {
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    for (int i = 0; i < entries.size(); ++i) {
        auto* item = new HistoryPhoneMenuItem(entries.at(i), this);
        item->setFixedSize(208, 26);
        item->move(25, 26 + 32 * i);
        items_.append(item);
        connect(item, &HistoryPhoneMenuItem::menuItemClicked, this, [this](const QString& entry) {
            Q_EMIT menuItemClicked(entry);
            close();
        });
        connect(item, &HistoryPhoneMenuItem::deleteBtnClicked, this, [this](const QString& entry) {
            Q_EMIT deleteBtnClicked(entry);
            close();
        });
    }
    setContentSize(218, 6 + 32 * static_cast<int>(entries.size()));
    setAttribute(Qt::WA_DeleteOnClose);
}

void HistoryPhoneMenu::showAt(const QPoint& globalPoint) {
    move(globalPoint - QPoint(20, 20));
    show();
    raise();
}

void HistoryPhoneMenu::closeEvent(QCloseEvent* event) {
    Q_EMIT sigCloseWindow();
    ui_kit::BackgroundFrame::closeEvent(event);
}

}  // namespace client_ui::login
