#include "client_ui/uikit/utils/text_fit_check.h"

#include "client_ui/uikit/utils/drawn_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>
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

// Whether a button's text holds an "&" that the style paints as a shortcut
// underline ("Copy & Share" as "Copy _Share"); the client's buttons have
// no shortcuts, so an "&" is meant as written ("&&").
bool showsShortcutUnderline(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// A button's size hint holds its text, icon and the style's padding.
bool checkButton(const QAbstractButton* button, QVector<ClippedText>& out) {
    if (button->text().isEmpty()) return false;
    if (showsShortcutUnderline(button->text())) {
        out.push_back({nameOf(button) + QStringLiteral(" (shortcut underline)"), button->text(), 0, 0});
        return true;
    }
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

// The ink of a one-line plain label's text, in its parent's coordinates.
QRect labelInk(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const QRect contents = label->contentsRect();
    const QRect ink = metrics.boundingRect(label->text());
    const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int x = contents.left();
    const int advance = metrics.horizontalAdvance(label->text());
    if (alignment & Qt::AlignRight)
        x = contents.right() + 1 - advance;
    else if (alignment & Qt::AlignHCenter)
        x = contents.left() + (contents.width() - advance) / 2;
    const QRect line(x + ink.left(), contents.top(), ink.width(), contents.height());
    return line.intersected(contents).translated(label->pos());
}

// A label's text covered by a sibling stacked above it (a button moved
// onto the end of a longer translation). A sibling over the whole label (a
// modal box's veil, a page laid on top) covers it on purpose.
bool checkCoveredLabel(const QLabel* label, QVector<ClippedText>& out) {
    const QWidget* parent = label->parentWidget();
    if (parent == nullptr || label->isWindow() || label->text().isEmpty() || label->wordWrap() ||
        label->text().contains(QLatin1Char('\n')) || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return false;
    const QRect ink = labelInk(label);
    const QObjectList& siblings = parent->children();
    for (int i = siblings.indexOf(const_cast<QLabel*>(label)) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above == nullptr || above->isWindow() || !above->isVisible() ||
            above->testAttribute(Qt::WA_TransparentForMouseEvents) || above->geometry().contains(label->geometry()))
            continue;
        const QRect covered = ink & above->geometry();
        if (covered.isEmpty()) continue;
        out.push_back({nameOf(label) + QStringLiteral(" (covered by %1)").arg(nameOf(above)), label->text(),
                       ink.width(), ink.width() - covered.width()});
        return true;
    }
    return false;
}

void check(QWidget* widget, const QWidget* root, QVector<ClippedText>& out) {
    bool found = false;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        found = checkLabel(label, out) || checkCoveredLabel(label, out);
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
        if (entry.needed == 0 && entry.available == 0) {
            lines << QStringLiteral("%1 \"%2\"").arg(entry.control, entry.text);
            continue;
        }
        lines << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(entry.control, entry.text).arg(entry.needed).arg(
                     entry.available);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ui_kit
