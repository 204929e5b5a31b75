#include "client_ui/uikit/utils/text_fit_check.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace ui_kit {
namespace {

// Each control in a window of its own size; the check names those whose
// text needs more than the width they have.
TEST(TextFitCheck, NamesTheControlsThatCutTheirText) {
    QWidget window;
    window.resize(600, 400);
    const auto label = [&](const char* name, const QString& text, int width, bool wrap = false) {
        auto* widget = new QLabel(text, &window);
        widget->setObjectName(QLatin1String(name));
        widget->setWordWrap(wrap);
        widget->setGeometry(0, 0, width, 40);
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
}

}  // namespace
}  // namespace ui_kit
