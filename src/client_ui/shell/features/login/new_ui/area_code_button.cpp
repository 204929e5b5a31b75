#include "client_ui/shell/features/login/new_ui/area_code_button.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>
#include <QSvgWidget>

#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::login {
namespace {
enum IconIndex { kNormal = 0, kHover = 1, kClicked = 2 };
}  // namespace

AreaCodeButton::AreaCodeButton(QWidget* parent)
    : QWidget(parent),
      label_(new ui_kit::ThemedLabel(this)),
      icon_(new QSvgWidget(this)),
      iconPaths_{QStringLiteral(":/login/history_phone_normal.svg"), QStringLiteral(":/login/history_phone_hover.svg"),
                 QStringLiteral(":/login/history_phone_clicked.svg")} {
    registerLoginResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(68, 24);
    ui_kit::applyLabelTextStyle(label_, client::theme::kTextGray98, 14, 400);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignHCenter);
    icon_->setFixedSize(24, 24);
    icon_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    showIcon(kNormal);
    setAreaCode(QStringLiteral("+86"));
}

void AreaCodeButton::setAreaCode(const QString& code) {
    const QString shown = code.startsWith(QLatin1Char('+')) ? code : QStringLiteral("+") + code;
    // A remembered entry's code comes from a file: its characters, never markup.
    label_->setPlainText(shown);
    label_->ensurePolished();
    const int textWidth = QFontMetrics(label_->font()).horizontalAdvance(shown);
    const int width = (textWidth + 3) / 4 * 4;
    label_->setGeometry(0, 2, width, 24);
    icon_->move(width, 0);
}

QString AreaCodeButton::areaCode() const { return label_->text(); }

bool AreaCodeButton::isMainlandCode() const { return label_->text() == QLatin1String("+86"); }

void AreaCodeButton::showIcon(int index) { icon_->load(iconPaths_[index]); }

bool AreaCodeButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) showIcon(kClicked);
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && rect().contains(mouse->pos())) Q_EMIT btnClicked();
            break;
        }
        case QEvent::Enter:
            showIcon(kHover);
            return true;
        case QEvent::Leave:
            showIcon(kNormal);
            return true;
        default: break;
    }
    return QWidget::event(event);
}

}  // namespace client_ui::login
