/*
 * Builds the plain Qt widgets a settings card consists of and places them at fixed pixel
 * positions. Each function makes its widgets as children of the given parent, so the parent
 * deletes them and the returned pointers are only borrowed. Texts with a description go through
 * setCardInfoText, for the first text as well as for later ones, so the one-line and two-line
 * layouts are decided in a single place. Nothing is kept between calls.
 */
#include "client_ui/shell/features/settings/settings_cards.h"

#include <QFrame>

#include <algorithm>

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::settings {
namespace {

// A row's title and one-line description; two lines lift both by 8.
constexpr int kTitleY = 16;
constexpr int kInfoY = 40;
constexpr int kInfoLineHeight = 18;
constexpr int kTwoLineRaise = 8;

}  // namespace

QWidget* settingsCard(QWidget* parent, const char* name, int height, const QString& icon) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setFixedSize(kSettingsCardWidth, height);
    // The border and background are bound to the object name, so child labels do not pick them up.
    // The name therefore has to work as a style sheet id, without spaces or dots.
    widget->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#%1{border-radius:4px;background-color:@ThemeColor(kFillSolidWhite);"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha24);}")
            .arg(QLatin1String(name))));
    if (!icon.isEmpty()) {
        auto* iconLabel = new ui_kit::SvgLabel(widget);
        iconLabel->setGeometry(16, 20, 32, 32);
        iconLabel->setSvg(icon);
    }
    return widget;
}

ui_kit::ThemedLabel* cardTitle(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, y, 420, 22);
    label->setPlainText(text);
    return label;
}

ui_kit::ThemedLabel* cardInfo(QWidget* parent, const char* name, const QString& text, ui_kit::ThemedLabel* title,
                              int width) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    ui_kit::applyLabelTextStyle(label, client::theme::kTextBlackAlpha154, 12, 400);
    label->setWordWrap(true);
    label->setGeometry(60, kInfoY, width, kInfoLineHeight);
    // Runs last: it measures with the font and width set above.
    setCardInfoText(label, title, text);
    return label;
}

void setCardInfoText(ui_kit::ThemedLabel* info, ui_kit::ThemedLabel* title, const QString& text) {
    info->setPlainText(text);
    // Applies pending style first, otherwise the height would be measured with the wrong font.
    info->ensurePolished();
    const int height = std::max(kInfoLineHeight, info->heightForWidth(info->width()));
    const int raise = height > kInfoLineHeight ? kTwoLineRaise : 0;
    // Both positions come from the constants, not from where the labels are now, so repeated calls
    // do not drift. A height of 34 gives a raise of 8: description at 32, title at 8. Back at 18
    // they return to 40 and 16.
    info->setGeometry(info->x(), kInfoY - raise, info->width(), height);
    if (title) title->move(title->x(), kTitleY - raise);
}

std::pair<ui_kit::ToggleSwitch*, ui_kit::ThemedLabel*> cardSwitch(QWidget* parent, const char* switchName,
                                                                  const char* stateName, int y, int x) {
    auto* state = new ui_kit::ThemedLabel(parent);
    state->setObjectName(QLatin1String(stateName));
    // Right-aligned against the switch and wide enough for "Off".
    state->setGeometry(x - kStateExtraWidth, y + 24, 18 + kStateExtraWidth, 24);
    state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* toggle = new ui_kit::ToggleSwitch(parent);
    toggle->setObjectName(QLatin1String(switchName));
    toggle->setGeometry(x + 26, y + 26, 40, 20);
    return {toggle, state};
}

QFrame* cardLine(QWidget* parent, const char* name, int y) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setGeometry(0, y, kSettingsCardWidth, 1);
    line->setStyleSheet(
        ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kShadowBlackAlpha26);")));
    return line;
}

}  // namespace client_ui::settings
