/*
 * Stacks a title bar over the tabbed settings views and hands tab changes and refreshes on to
 * them, keeping only the initial section as state of its own until the first showContent uses it.
 */
#include "client_ui/shell/features/settings/settings_page.h"

#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/settings/tabbed_settings_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"

namespace client_ui::settings {

SettingsPage::SettingsPage(QWidget* parent, const QString& initialSection)
    : client_ui::home::ContentBaseView(client_ui::home::kSettingsContent, parent),
      tabs_(nullptr),
      initialSection_(initialSection) {
    setObjectName(QStringLiteral("SettingsPage"));
    // The height is the sum of the parts stacked below: 56 for the title bar, 16 of spacing and
    // 560 for the tabs.
    setFixedSize(680, 632);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* titleBar = new QWidget(this);
    titleBar->setFixedSize(680, 56);
    titleBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* title = new ui_kit::SingleLineOpticallyAlignedLabel(titleBar);
    title->move(40, 20);
    title->setFixedSize(600, 36);
    title->setTextPixelSize(24);
    title->setFontWeight(700);
    title->setPlainText(::ui_text::kSetUp);
    layout->addWidget(titleBar);
    layout->addSpacing(16);
    tabs_ = new TabbedSettingsWidget(this);
    layout->addWidget(tabs_);
    connect(tabs_, &TabbedSettingsWidget::preventSleep, this, &SettingsPage::preventSleep);
}

void SettingsPage::showContent(bool animated) {
    client_ui::home::ContentBaseView::showContent(animated);
    if (initialSection_.isEmpty()) return;
    const QString section = initialSection_;
    // Cleared before the tab opens, so a later show keeps whichever tab the user left open.
    initialSection_.clear();
    showTab(TabbedSettingsWidget::kKeyboard, section);
}

// An index outside 0 to kTabCount - 1 leaves the shown tab as it is; the tabs decide that, not
// this page.
void SettingsPage::showTab(int index, const QString& section) { tabs_->showTab(index, section); }
void SettingsPage::refreshContents() { tabs_->refreshContents(); }
void SettingsPage::refreshAuthInfo() { tabs_->refreshAuthInfo(); }

}  // namespace client_ui::settings
