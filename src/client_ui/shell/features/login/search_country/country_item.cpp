#include "client_ui/shell/features/login/search_country/country_item.h"

#include <QMouseEvent>
#include <QPainter>

#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::login {
namespace {

ui_kit::HtmlLabel* rowLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::HtmlLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setTextColor(client::theme::kTextDeepPrimary);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::RichText);
    return label;
}

}  // namespace

CountryItem::CountryItem(const QString& name, const QString& code, QWidget* parent)
    : QWidget(parent),
      name_(name),
      code_(code),
      titleLabel_(rowLabel(this, "titleLabel", QRect(12, 0, 400, 40))),
      codeLabel_(rowLabel(this, "codeLabel", QRect(552, 0, 52, 40))) {
    setObjectName(QStringLiteral("CountryItemClass"));
    setFixedSize(616, 40);
    titleLabel_->setText(name_.toHtmlEscaped());
    codeLabel_->setText(QStringLiteral("+") + code_.toHtmlEscaped());
}

QString CountryItem::highlightMatch(const QString& source, const QString& text) {
    if (text.isEmpty()) return source.toHtmlEscaped();
    const QString span = QStringLiteral("<span style=\"%1\">%2</span>")
                             .arg(ui_kit::buildColorWeightStyle(client::theme::kTextBrand, 0, QString()),
                                  text.toHtmlEscaped());
    QString result;
    int from = 0;
    for (int at = source.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
         at = source.indexOf(text, from, Qt::CaseInsensitive)) {
        result += source.mid(from, at - from).toHtmlEscaped() + span;
        from = at + text.size();
    }
    return result + source.mid(from).toHtmlEscaped();
}

bool CountryItem::applyFilter(const QString& text) {
    if (text.isEmpty()) {
        titleLabel_->setText(name_.toHtmlEscaped());
        codeLabel_->setText(QStringLiteral("+") + code_.toHtmlEscaped());
        show();
        return true;
    }
    if (name_.contains(text, Qt::CaseInsensitive)) {
        titleLabel_->setText(highlightMatch(name_, text));
        show();
        return true;
    }
    // Users type calling codes with their plus sign as often as without.
    const QString codeText = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    if (!codeText.isEmpty() && code_.startsWith(codeText, Qt::CaseSensitive)) {
        codeLabel_->setText(QStringLiteral("+") + highlightMatch(code_, codeText));
        show();
        return true;
    }
    hide();
    return false;
}

bool CountryItem::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            state_ = 2;
            update();
            return true;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            if (rect().contains(mouse->pos())) {
                state_ = 1;
                Q_EMIT sendItemSelected(code_);
            } else {
                state_ = 0;
            }
            update();
            break;
        }
        case QEvent::Enter:
            state_ = 1;
            update();
            return true;
        case QEvent::Leave:
            state_ = 0;
            update();
            return true;
        default: break;
    }
    return QWidget::event(event);
}

void CountryItem::paintEvent(QPaintEvent*) {
    static constexpr client::theme::ThemeColorToken kFills[] = {client::theme::kBorderWhite, client::theme::kFillGray233,
                                                                client::theme::kFillGray224};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(kFills[state_]));
    painter.drawRoundedRect(rect(), 6, 6);
}

}  // namespace client_ui::login
