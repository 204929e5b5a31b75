#include "client_ui/uikit/utils/text_fit_check.h"

#include "client_ui/uikit/utils/drawn_texts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

namespace ui_kit {
namespace {

// Each control in a window of its own size; the check names those whose
// text needs more than the width they have.
TEST(TextFitCheck, NamesTheControlsThatCutTheirText) {
    QWidget window;
    window.resize(600, 400);
    int top = 0;  // the labels one below the other, right of the other controls
    const auto label = [&](const char* name, const QString& text, int width, bool wrap = false) {
        auto* widget = new QLabel(text, &window);
        widget->setObjectName(QLatin1String(name));
        widget->setWordWrap(wrap);
        widget->setGeometry(200, top, width, wrap ? 200 : 40);  // a wrapped one with room for its lines
        top += widget->height();
    };
    label("fits", QStringLiteral("On"), 40);
    label("cut", QStringLiteral("Off"), 12);
    label("wraps", QStringLiteral("a long text that wraps onto more lines"), 60, true);
    label("empty", QString(), 1);
    auto* button = new QPushButton(QStringLiteral("Verify Now"), &window);
    button->setObjectName(QStringLiteral("narrowButton"));
    button->setGeometry(0, 50, 30, 24);
    auto* combo = new QComboBox(&window);
    combo->setObjectName(QStringLiteral("narrowCombo"));
    combo->addItems({QStringLiteral("Minimize to Tray"), QStringLiteral("Quit")});
    combo->setGeometry(0, 80, 50, 24);
    auto* hidden = new QLabel(QStringLiteral("never shown"), &window);
    hidden->setGeometry(0, 120, 5, 20);
    window.show();
    hidden->hide();

    QStringList names;
    for (const ClippedText& entry : findClippedTexts(&window)) {
        names << entry.control.section(QLatin1Char('#'), 1);
        EXPECT_GT(entry.needed, entry.available);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("cut"), QStringLiteral("narrowButton"), QStringLiteral("narrowCombo")}));

    combo->setFixedWidth(neededComboWidth(combo));
    EXPECT_EQ(findClippedTexts(&window).size(), 2) << "a combo as wide as it needs fits";
    EXPECT_TRUE(describeClippedTexts(findClippedTexts(&window)).contains(QStringLiteral("\"Off\"")));

    // A window not on the screen cuts nothing the user sees, even its own text.
    QLabel lone(QStringLiteral("Off"));
    lone.setObjectName(QStringLiteral("lone"));
    lone.setFixedWidth(12);
    EXPECT_TRUE(findClippedTexts(&lone).isEmpty()) << describeClippedTexts(findClippedTexts(&lone)).toStdString();
    lone.show();
    EXPECT_EQ(findClippedTexts(&lone).size(), 1) << "once shown, its text is cut";
}

// A label or button exactly as wide as its text needs fits, a pixel less
// cuts it; a label whose text Qt takes for markup is measured as drawn.
TEST(TextFitCheck, ExactlyTheNeededWidthFits) {
    const QString text = QStringLiteral("Remote desktop");
    const int advance = QFontMetrics(QLabel().font()).horizontalAdvance(text);
    QPushButton probe(text);
    const int hint = probe.sizeHint().width();
    const struct {
        const char* what;
        bool button;
        QString text;
        int width;
        bool named;
        int margin = 0;
        int indent = -1;
    } rows[] = {
        {"a label as wide as its text", false, text, advance, false},
        {"a label a pixel narrower", false, text, advance - 1, true},
        {"a button as wide as its size hint", true, text, hint, false},
        {"a button a pixel narrower", true, text, hint - 1, true},
        {"markup narrower than its source", false, QStringLiteral("<b>On</b>"),
         QFontMetrics(QLabel().font()).horizontalAdvance(QStringLiteral("<b>On</b>")) - 10, false},
        {"margins on both sides and an indent", false, text, advance + 2 * 3 + 5, false, 3, 5},
        {"a pixel less for them", false, text, advance + 2 * 3 + 5 - 1, true, 3, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QWidget window;
        window.resize(400, 100);
        QWidget* control = row.button ? static_cast<QWidget*>(new QPushButton(row.text, &window))
                                      : static_cast<QWidget*>(new QLabel(row.text, &window));
        control->setObjectName(QStringLiteral("control"));
        control->setGeometry(10, 10, row.width, 40);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setMargin(row.margin);
            label->setIndent(row.indent);
        }
        window.show();
        bool named = false;
        for (const ClippedText& entry : findClippedTexts(&window))
            named = named || entry.control.section(QLatin1Char('#'), 1).startsWith(QStringLiteral("control"));
        EXPECT_EQ(named, row.named) << describeClippedTexts(findClippedTexts(&window)).toStdString();
    }
}

// A combo showing its widest entry needs its whole size hint; showing a
// shorter one it needs less, though still more than that text alone.
TEST(TextFitCheck, AComboNeedsRoomForTheEntryItShows) {
    QComboBox combo;
    combo.addItems({QStringLiteral("Off"), QStringLiteral("Remote desktop")});
    const QFontMetrics metrics(combo.font());
    combo.setCurrentIndex(1);
    EXPECT_EQ(neededComboWidth(&combo), combo.sizeHint().width());
    combo.setCurrentIndex(0);
    EXPECT_LT(neededComboWidth(&combo), combo.sizeHint().width());
    EXPECT_GT(neededComboWidth(&combo), metrics.horizontalAdvance(QStringLiteral("Off")));
}

// Paints its text at a fixed place, whatever its width.
class PaintedText : public QWidget {
public:
    PaintedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawText(QPoint(4, 16), text_); }

private:
    QString text_;
};

// What is painted counts: a label holding an already shortened text, a
// widget painting past its edge, a label its parent cuts and a wrapped
// label too low for its lines, all of which pass a check of their text().
TEST(TextFitCheck, NamesWhatIsPaintedShortenedOrPastAnEdge) {
    QWidget window;
    window.resize(600, 400);
    const QString longText = QStringLiteral("Detect remote assistance invitations and start control faster");
    auto* shortened = new QLabel(&window);
    shortened->setObjectName(QStringLiteral("shortened"));
    shortened->setGeometry(0, 0, 120, 20);
    shortened->setText(shortened->fontMetrics().elidedText(longText, Qt::ElideRight, 120));
    auto* painted = new PaintedText(longText, &window);
    painted->setObjectName(QStringLiteral("painted"));
    painted->setGeometry(0, 30, 80, 20);
    auto* card = new QWidget(&window);
    card->setGeometry(0, 60, 100, 30);
    auto* pastCard = new QLabel(QStringLiteral("Port Forwarding"), card);
    pastCard->setObjectName(QStringLiteral("pastCard"));
    pastCard->setGeometry(60, 0, 200, 20);
    auto* squeezed = new QLabel(longText, &window);
    squeezed->setObjectName(QStringLiteral("squeezed"));
    squeezed->setWordWrap(true);
    squeezed->setGeometry(200, 0, 160, 18);
    auto* fits = new PaintedText(QStringLiteral("On"), &window);
    fits->setGeometry(0, 100, 80, 20);
    window.show();

    QStringList names;
    for (const ClippedText& entry : findClippedTexts(&window)) names << entry.control.section(QLatin1Char('#'), 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("shortened (elided)"), QStringLiteral("painted (runs out)"),
                                  QStringLiteral("pastCard (runs out)"), QStringLiteral("squeezed")}));

    const QVector<DrawnText> drawn = drawnTexts(painted);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0].text, longText);
    EXPECT_DOUBLE_EQ(drawn[0].rect.left(), 4.0);
    EXPECT_GT(drawn[0].rect.right(), 80.0);
}

// A control laid over the end of a label's text, and an "&" that a button
// paints as a shortcut underline. A sibling beneath the label, one over the
// whole label (a veil) and an "&&" are meant so.
TEST(TextFitCheck, NamesTextsCoveredBySiblingsAndShortcutUnderlines) {
    QWidget window;
    window.resize(600, 300);
    const auto label = [&](const char* name, int y) {
        auto* widget = new QLabel(QStringLiteral("Verification Method:"), &window);
        widget->setObjectName(QLatin1String(name));
        widget->move(10, y);
        widget->adjustSize();
        return widget;
    };
    const auto cover = [&](QWidget* under, int from, int width) {
        auto* widget = new QWidget(&window);
        widget->setGeometry(under->x() + from, under->y(), width, under->height());
        return widget;
    };
    QLabel* covered = label("covered", 0);
    cover(covered, covered->width() - 6, 80);
    QLabel* beneath = label("beneath", 30);
    cover(beneath, beneath->width() - 6, 80)->lower();
    QLabel* veiled = label("veiled", 60);
    cover(veiled, -2, veiled->width() + 4);
    QLabel* beside = label("beside", 90);
    cover(beside, beside->width() + 4, 80);
    auto* shortcut = new QPushButton(QStringLiteral("Copy & Share"), &window);
    shortcut->setObjectName(QStringLiteral("shortcut"));
    auto* written = new QPushButton(QStringLiteral("Copy && Share"), &window);
    written->setObjectName(QStringLiteral("written"));
    shortcut->setGeometry(300, 0, 200, 30);
    written->setGeometry(300, 40, 200, 30);
    auto* writtenLast = new QPushButton(QStringLiteral("Copy &&"), &window);
    writtenLast->setGeometry(300, 80, 200, 30);
    // Lines or markup are not measured for what covers them.
    QLabel* lines = label("lines", 170);
    lines->setText(QStringLiteral("Verification\nMethod:"));
    lines->adjustSize();
    cover(lines, lines->width() - 6, 80);
    QLabel* markup = label("markup", 220);
    markup->setText(QStringLiteral("<b>Verification</b> Method:"));
    markup->adjustSize();
    cover(markup, markup->width() - 6, 80);
    // Plain text that only looks like markup is shown as it is written.
    QLabel* shownTags = label("shownTags", 250);
    shownTags->setTextFormat(Qt::PlainText);
    shownTags->setText(QStringLiteral("<b>Verification</b> Method:"));
    shownTags->adjustSize();
    cover(shownTags, shownTags->width() - 6, 80);
    QLabel* coveredLast = label("coveredLast", 130);  // by the topmost of all
    cover(coveredLast, coveredLast->width() - 6, 80);
    window.show();

    QStringList names;
    for (const ClippedText& entry : findClippedTexts(&window)) names << entry.control;
    EXPECT_EQ(names, (QStringList{QStringLiteral("QLabel#covered (covered by QWidget#)"),
                                  QStringLiteral("QPushButton#shortcut (shortcut underline)"),
                                  QStringLiteral("QLabel#shownTags (covered by QWidget#)"),
                                  QStringLiteral("QLabel#coveredLast (covered by QWidget#)")}));
}

}  // namespace
}  // namespace ui_kit
