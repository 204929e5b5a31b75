#include "client_ui/uikit/utils/text_fit_check.h"

#include "client_ui/uikit/utils/drawn_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace ui_kit {
namespace {

// How far a painted line may reach past its widget's top or bottom: the
// CJK fonts' ascent and descent exceed the line height of a tight label.
constexpr double kLineSlack = 3.0;

QString nameOf(const QWidget* widget) {
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

// A word-wrapped label needs the height of all its lines: the lines that do
// not fit are not painted at all.
bool checkWrappedLabel(const QLabel* label, QVector<ClippedText>& out) {
    const int needed = label->heightForWidth(label->width());
    if (needed <= label->height() + 2) return false;
    out.push_back({nameOf(label), label->text(), needed, label->height()});
    return true;
}

// A label needs its widest line's advance inside its frame, margins and
// indent; a word-wrapped one the height of its lines; a rich one wraps.
bool checkLabel(const QLabel* label, QVector<ClippedText>& out) {
    if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull()) return false;
    if (label->wordWrap()) return checkWrappedLabel(label, out);
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return false;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int frame = label->width() - label->contentsRect().width();
    const int needed = widest + frame + 2 * label->margin() + std::max(0, label->indent());
    if (needed <= label->width()) return false;
    out.push_back({nameOf(label), label->text(), needed, label->width()});
    return true;
}

// A button's size hint holds its text, icon and the style's padding.
bool checkButton(const QAbstractButton* button, QVector<ClippedText>& out) {
    if (button->text().isEmpty()) return false;
    const int needed = button->sizeHint().width();
    if (needed <= button->width()) return false;
    out.push_back({nameOf(button), button->text(), needed, button->width()});
    return true;
}

bool checkComboBox(const QComboBox* combo, QVector<ClippedText>& out) {
    if (combo->count() == 0 || combo->isEditable()) return false;
    const int needed = neededComboWidth(combo);
    if (needed <= combo->width()) return false;
    out.push_back({nameOf(combo), combo->currentText(), needed, combo->width()});
    return true;
}

// The part of `widget` its ancestors up to `root` leave on screen, in the
// widget's coordinates.
QRectF shownArea(const QWidget* widget, const QWidget* root) {
    QRect area = widget->rect();
    for (const QWidget* ancestor = widget; ancestor != root && ancestor->parentWidget();) {
        ancestor = ancestor->parentWidget();
        area &= QRect(widget->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
    }
    return QRectF(area);
}

// What the widget paints: a text shortened with "…", or one that runs past
// the widget or past an ancestor that cuts it (a line of a wrapped text
// below the widget's bottom too), whatever its text() says. Texts an
// ancestor scrolled out of sight above or below are not looked at.
bool checkDrawnTexts(QWidget* widget, const QWidget* root, QVector<ClippedText>& out) {
    const QRectF area = shownArea(widget, root);
    bool found = false;
    for (const DrawnText& drawn : drawnTexts(widget)) {
        const double middle = drawn.rect.center().y();
        if (drawn.text.trimmed().isEmpty() || middle < area.top() || middle > area.bottom() + 1) continue;
        // An edit scrolls its own text; only what it shortens is cut.
        // A line may reach a little past a tight label's top or bottom; a
        // line cut in half or pushed out by a wrapped text may not.
        const bool cutVertically = drawn.rect.top() < -kLineSlack || drawn.rect.bottom() > widget->height() + kLineSlack;
        const bool runsOut = !qobject_cast<const QLineEdit*>(widget) &&
                             (drawn.rect.left() < area.left() - 1 || drawn.rect.right() > area.right() + 2 ||
                              cutVertically);
        if (!isElided(drawn.text) && !runsOut) continue;
        out.push_back({nameOf(widget) + (runsOut ? QStringLiteral(" (runs out)") : QStringLiteral(" (elided)")),
                       drawn.text, int(drawn.rect.width() + 0.5), int(area.width())});
        found = true;
    }
    return found;
}

void check(QWidget* widget, const QWidget* root, QVector<ClippedText>& out) {
    bool found = false;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        found = checkLabel(label, out);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        found = checkButton(button, out);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        found = checkComboBox(combo, out);
    }
    if (!found) checkDrawnTexts(widget, root, out);
}

}  // namespace

int neededComboWidth(const QComboBox* combo) {
    // The size hint holds the widest entry, the arrow and the padding.
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    return combo->sizeHint().width() - widest + metrics.horizontalAdvance(combo->currentText());
}

QVector<ClippedText> findClippedTexts(QWidget* root) {
    QVector<ClippedText> clipped;
    if (root == nullptr || !root->isVisible()) return clipped;
    check(root, root, clipped);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->isVisible()) check(child, root, clipped);
    }
    return clipped;
}

QString describeClippedTexts(const QVector<ClippedText>& clipped) {
    QStringList lines;
    for (const ClippedText& entry : clipped) {
        lines << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(entry.control, entry.text).arg(entry.needed).arg(
                     entry.available);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ui_kit
