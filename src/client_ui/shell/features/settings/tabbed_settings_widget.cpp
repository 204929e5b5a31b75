// The settings views bring the client core's headers, whose signal type
// has a member named like Qt's "emit" keyword: they come before Qt's.
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/settings/keyboard_settings_content.h"
#include "client_ui/shell/features/settings/network_settings_content.h"
#include "client_ui/shell/features/settings/security_settings_content.h"
#include "client_ui/shell/features/settings/settings_content.h"
#include "client_ui/shell/features/settings/tabbed_settings_widget.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::settings {
namespace {
constexpr int kTabGap = 32;
constexpr int kWidth = 680;
}  // namespace

void UnderlineIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderBrand));
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(rect(), radius, radius, Qt::AbsoluteSize);
}

TabbedSettingsWidget::TabbedSettingsWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, 560);
    auto* tabBar = new QWidget(this);
    tabBar->move(40, 0);
    tabBar->setFixedSize(600, 44);
    const QString texts[kTabCount] = {::ui_text::kGeneral, ::ui_text::kSecurity, ::ui_text::kKeyboard,
                                      ::ui_text::kNetwork};
    for (int i = 0; i < kTabCount; ++i) {
        auto* label = new ui_kit::StatefulLabel(texts[i], tabBar);
        label->setTextColor(client::theme::kTextBlackAlpha154);
        label->setTextPixelSize(14);
        label->setFontWeight(400);
        label->setHoverTextColor(client::theme::kTextBlackAlpha230);
        label->setSelectedTextColor(client::theme::kTextBlackAlpha230);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        labels_[i] = label;
    }
    underline_ = new UnderlineIndicator(tabBar);
    underline_->setFixedSize(16, 3);
    int x = 0;
    for (ui_kit::StatefulLabel* label : labels_) {
        label->adjustSize();
        label->move(x, 10);
        x += label->width() + kTabGap;
    }
    placeUnderline();

    scrollArea_ = new ui_kit::VerticalScrollArea(false, this);
    scrollArea_->setGeometry(0, 56, kWidth, 504);
    scrollArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scrollArea_->useDefaultVerticalPolicy();
    separator_ = new QFrame(this);
    separator_->setFrameShape(QFrame::NoFrame);
    separator_->setGeometry(0, 56, width(), 1);
    separator_->setStyleSheet(
        ui_kit::resolveThemeColorTokens(QStringLiteral("background-color: @ThemeColor(kBorderBlackAlpha24);")));
    separator_->hide();
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, separator_,
            [this](int value) { separator_->setVisible(value > 0); });
    container_ = new QWidget();
    containerLayout_ = new QVBoxLayout(container_);
    containerLayout_->setContentsMargins(0, 0, 0, 0);
    containerLayout_->setSpacing(0);
    containerLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    scrollArea_->setWidget(container_);
    ensureContent(kGeneral);
    current_ = kGeneral;
    updateTabSelection();
    updateContentVisibility();
}

QWidget* TabbedSettingsWidget::content(int index) const {
    return index >= 0 && index < kTabCount ? contents_[index] : nullptr;
}

void TabbedSettingsWidget::ensureContent(int index) {
    if (index < 0 || index >= kTabCount || contents_[index]) return;
    QWidget* content = nullptr;
    switch (index) {
        case kGeneral: {
            auto* general = new SettingsContent(container_);
            connect(general, &SettingsContent::preventSleep, this, &TabbedSettingsWidget::preventSleep);
            content = general;
            break;
        }
        case kSecurity: content = new SecuritySettingsContent(container_); break;
        case kKeyboard:
            content = new KeyboardSettingsContent(keyboard::applicationKeyboardManager(), container_);
            break;
        case kNetwork: content = new NetworkSettingsContent(container_); break;
        default: return;
    }
    contents_[index] = content;
    containerLayout_->addWidget(content);
    content->hide();
}

void TabbedSettingsWidget::onTabClicked(int tab_index) {
    if (tab_index == current_ || tab_index < 0 || tab_index >= kTabCount) return;
    ensureContent(tab_index);
    if (tab_index == kSecurity) static_cast<SecuritySettingsContent*>(contents_[kSecurity])->scheduleRefresh();
    if (tab_index == kKeyboard) static_cast<KeyboardSettingsContent*>(contents_[kKeyboard])->refresh();
    scrollPositions_[current_] = scrollArea_->verticalScrollBar()->value();
    current_ = tab_index;
    updateContentVisibility();
    updateTabSelection();
    if (isVisible()) logShownTab();
}

void TabbedSettingsWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    logShownTab();
}

void TabbedSettingsWidget::logShownTab() const {
    ORVO_LOG_INFO("Client.Settings") << "settings_tab result=shown tab=" << current_;
}

void TabbedSettingsWidget::showTab(int index, const QString& section) {
    if (index != current_) onTabClicked(index);
    if (index == kKeyboard && contents_[kKeyboard])
        static_cast<KeyboardSettingsContent*>(contents_[kKeyboard])->scrollToSection(scrollArea_, section);
}

void TabbedSettingsWidget::refreshContents() {
    if (auto* general = qobject_cast<SettingsContent*>(contents_[kGeneral])) general->refresh();
    if (contents_[kSecurity]) static_cast<SecuritySettingsContent*>(contents_[kSecurity])->refresh();
    if (contents_[kKeyboard]) static_cast<KeyboardSettingsContent*>(contents_[kKeyboard])->refresh();
}

void TabbedSettingsWidget::refreshAuthInfo() {
    if (auto* general = qobject_cast<SettingsContent*>(contents_[kGeneral])) general->refreshAuthInfo();
}

void TabbedSettingsWidget::updateContentVisibility() {
    for (int i = 0; i < kTabCount; ++i)
        if (contents_[i]) contents_[i]->setVisible(i == current_);
    containerLayout_->activate();
    container_->adjustSize();
    container_->setFixedWidth(kWidth);
    container_->resize(kWidth, container_->height());
    container_->updateGeometry();
    scrollArea_->verticalScrollBar()->setValue(scrollPositions_[current_]);
}

void TabbedSettingsWidget::updateTabSelection() {
    for (int i = 0; i < kTabCount; ++i) labels_[i]->setSelected(i == current_);
    placeUnderline();
}

void TabbedSettingsWidget::placeUnderline() {
    const ui_kit::StatefulLabel* label = labels_[current_];
    underline_->move(label->x() + (label->width() - underline_->width()) / 2, label->y() + 27);
}

bool TabbedSettingsWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < kTabCount; ++i) {
            if (watched != labels_[i]) continue;
            onTabClicked(i);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::settings
