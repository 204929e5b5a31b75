#include "client_ui/uikit/labels/stateful_label.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTest>

namespace {

using namespace client::theme;

void enter(QWidget* w) {
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(w, &event);
}
void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

TEST(StatefulLabel, ColourFollowsHoverPressAndSelection) {
    ui_kit::StatefulLabel label("Tag");
    enter(&label);
    EXPECT_TRUE(label.styleSheet().isEmpty() || label.styleSheet().contains("color:rgba(0, 0, 0, 230);"));
    label.setHoverTextColor(kTextBrandHover);
    label.setPressedTextColor(kTextBrandPressed);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(11, 102, 221, 255);"));
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(23, 64, 176, 255);"));
    QTest::mouseRelease(&label, Qt::LeftButton);
    EXPECT_EQ(label.interactionState(), 1);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(label.interactionState(), 1);

    label.setSelectedTextColor(kTextRed201);
    label.setSelected(true);
    leave(&label);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(201, 64, 50, 255);"));
    label.setSelected(false);
    EXPECT_EQ(label.interactionState(), 1);  // the hover before the selection
}

TEST(StatefulLabel, CornersPaddingsAndToolTip) {
    ui_kit::StatefulLabel label;
    label.setTopLeftRadius(-3);
    EXPECT_EQ(label.topLeftRadius(), 0);
    label.setBorderRadius(6);
    EXPECT_TRUE(label.styleSheet().contains("border-radius:6px;"));
    label.setTopRightRadius(4);
    EXPECT_TRUE(label.styleSheet().contains(
        "border-top-left-radius:0px;border-top-right-radius:4px;border-bottom-left-radius:0px;"
        "border-bottom-right-radius:0px;"));
    label.setHorizontalPadding(12);
    EXPECT_TRUE(label.styleSheet().contains("padding:0px 12px 0px 12px;"));
    // Each side in its place; a side below zero is none, leaving the
    // horizontal padding.
    label.setPaddings(1, 2, 3, 4);
    EXPECT_TRUE(label.styleSheet().contains("padding:1px 2px 3px 4px;")) << label.styleSheet().toStdString();
    label.setPaddings(-1, -2, -3, -4);
    EXPECT_TRUE(label.styleSheet().contains("padding:0px 12px 0px 12px;")) << label.styleSheet().toStdString();
    label.setPaddings(0, 0, 5, 0);
    label.setVerticalPadding(-2);
    EXPECT_TRUE(label.styleSheet().contains("padding:0px 12px 0px 12px;")) << label.styleSheet().toStdString();
    EXPECT_FALSE(label.styleSheet().contains("QToolTip"));
    label.setTooltipTextColor(kTextPrimary);
    EXPECT_TRUE(label.styleSheet().endsWith("QToolTip{color:rgba(0, 0, 0, 229);}"));
    EXPECT_FALSE(ui_kit::isWindows11OrLater());
    EXPECT_FALSE(ui_kit::isWindows11ByBuild());
}

// Each setting lands in its own place of the sheet, down to one pixel.
TEST(StatefulLabel, EachSettingShowsInTheSheet) {
    const struct {
        const char* setting;
        std::function<void(ui_kit::StatefulLabel&)> apply;
        QString shows;
    } rows[] = {
        {"paddings per side", [](auto& l) { l.setPaddings(1, 2, 3, 4); }, "padding:1px 2px 3px 4px;"},
        {"vertical padding", [](auto& l) { l.setVerticalPadding(3); }, "padding:3px 0px 3px 0px;"},
        {"horizontal padding fills unset sides",
         [](auto& l) {
             l.setHorizontalPadding(5);
             l.setPaddings(1, 0, 2, 7);
         },
         "padding:1px 5px 2px 7px;"},
        {"one pixel on the top alone", [](auto& l) { l.setPaddings(1, 0, 0, 0); }, "padding:1px 0px 0px 0px;"},
        {"one pixel on the right alone", [](auto& l) { l.setPaddings(0, 1, 0, 0); }, "padding:0px 1px 0px 0px;"},
        {"one pixel on the bottom alone", [](auto& l) { l.setPaddings(0, 0, 1, 0); }, "padding:0px 0px 1px 0px;"},
        {"one pixel on the left alone", [](auto& l) { l.setPaddings(0, 0, 0, 1); }, "padding:0px 0px 0px 1px;"},
        {"one-pixel top left", [](auto& l) { l.setTopLeftRadius(1); },
         "border-top-left-radius:1px;border-top-right-radius:0px;"},
        {"one-pixel top right", [](auto& l) { l.setTopRightRadius(1); }, "border-top-right-radius:1px;"},
        {"a corner taken back leaves the whole radius",
         [](auto& l) {
             l.setBorderRadius(3);
             l.setBottomLeftRadius(2);
             l.setBottomLeftRadius(0);
         },
         "border-radius:3px;"},
        {"bottom left corner", [](auto& l) { l.setBottomLeftRadius(2); },
         "border-top-left-radius:0px;border-top-right-radius:0px;border-bottom-left-radius:2px;"
         "border-bottom-right-radius:0px;"},
        {"bottom right corner", [](auto& l) { l.setBottomRightRadius(1); }, "border-bottom-right-radius:1px;"},
        {"one-pixel radius", [](auto& l) { l.setBorderRadius(1); }, "border-radius:1px;"},
        {"no border unless given one", [](auto& l) { l.setTextColor(kTextBrand); }, "border:none;"},
        {"border", [](auto& l) { l.setBorderColor(kBorderBrand); }, "border:1px solid rgba(58, 123, 252, 255);"},
        {"background", [](auto& l) { l.setBackgroundColor(kFillSolidWhite); },
         "background-color:rgba(255, 255, 255, 255);"},
        {"tooltip border", [](auto& l) { l.setTooltipBorderColor(kBorderBrand); },
         "QToolTip{border:1px solid rgba(58, 123, 252, 255);}"},
        {"tooltip background", [](auto& l) { l.setTooltipBackgroundColor(kFillSolidWhite); },
         "QToolTip{background:rgba(255, 255, 255, 255);}"},
        // The colour the tooltip had before, yet set: it is written out.
        {"tooltip text in the default colour", [](auto& l) { l.setTooltipTextColor(kTextBlackAlpha230); },
         "QToolTip{color:rgba(0, 0, 0, 230);}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        ui_kit::StatefulLabel label;
        row.apply(label);
        EXPECT_TRUE(label.styleSheet().contains(row.shows)) << label.styleSheet().toStdString();
    }
    ui_kit::StatefulLabel plain;
    plain.setTextColor(kTextBrand);
    EXPECT_FALSE(plain.styleSheet().contains("background")) << plain.styleSheet().toStdString();
    EXPECT_FALSE(plain.styleSheet().contains("padding"));
    EXPECT_FALSE(plain.styleSheet().contains("radius"));
}

class CountingStatefulLabel : public ui_kit::StatefulLabel {
public:
    void applyStyle() override {
        ++applied;
        StatefulLabel::applyStyle();
    }
    int applied = 0;
};

TEST(StatefulLabel, RestylesOnlyOnChange) {
    CountingStatefulLabel label;
    label.setPaddings(2, 0, 5, 0);
    label.setTopLeftRadius(3);
    label.setSelected(false);
    label.applied = 0;
    label.setPaddings(2, 0, 5, 0);
    label.setTopLeftRadius(3);
    label.setSelected(false);
    EXPECT_EQ(label.applied, 0);
    // The same top yet another bottom: both sides take the padding.
    label.setVerticalPadding(2);
    EXPECT_TRUE(label.styleSheet().contains("padding:2px 0px 2px 0px;")) << label.styleSheet().toStdString();
}

// Without a colour of its own, hover, press and selection keep the text
// colour; only the left button presses and releases; leaving ends a hover.
TEST(StatefulLabel, UnsetStateColoursKeepTheTextColour) {
    ui_kit::StatefulLabel label("Tag");
    label.setTextColor(kTextBrand);
    const QString brand = "color:rgba(58, 123, 252, 255);";
    enter(&label);
    EXPECT_TRUE(label.styleSheet().contains(brand)) << "hover";
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(label.interactionState(), 2);
    EXPECT_TRUE(label.styleSheet().contains(brand)) << "press";
    QTest::mouseRelease(&label, Qt::RightButton);
    EXPECT_EQ(label.interactionState(), 2) << "a right release ends no press";
    QTest::mouseRelease(&label, Qt::LeftButton);
    leave(&label);
    EXPECT_EQ(label.interactionState(), 0);
    label.setSelected(true);
    EXPECT_TRUE(label.styleSheet().contains(brand)) << "selected";
}

}  // namespace
