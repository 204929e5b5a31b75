#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"

#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/title_bar/child_window_title_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace client_ui::video_ui {
namespace {

constexpr int kHeight = 40;
constexpr int kTabsGap = 6;
constexpr int kBlankMinimum = 40;

int widthIfShown(const QWidget* widget) { return widget && !widget->isHidden() ? widget->width() : 0; }

}  // namespace

VideoContentTitle::VideoContentTitle(int windowKind, QWidget* parent) : QWidget(parent), windowKind_(windowKind) {
    setObjectName(QStringLiteral("VideoContentTitle"));
    resize(parent ? parent->width() : 0, kHeight);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);

    tabWidget_ = new TabWidget(this);
    tabWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tabWidget_->setFixedHeight(kHeight);
    connect(tabWidget_, &TabWidget::tabClose, this, &VideoContentTitle::tabClose);
    connect(tabWidget_, &TabWidget::tabChanged, this, &VideoContentTitle::tabChanged);
    connect(tabWidget_, &TabWidget::addTabClick, this, &VideoContentTitle::addTabClick);
    // The tabs' wanted width changes with their texts and style.
    tabWidget_->installEventFilter(this);

    privacyStatus_ = new PrivacyStatusWidget(this);
    privacyStatus_->setObjectName(QStringLiteral("PrivacyStatusWidget"));
    privacyStatus_->hide();
    connect(privacyStatus_, &PrivacyStatusWidget::privacyBtnClicked, this, &VideoContentTitle::onPrivacyIconClicked);

    titleSection_ = new TitleSectionWidget(windowKind_, this);
    titleSection_->setFixedSize(0, kHeight);
    titleSection_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleSection_->move(0, 0);

    childTitle_ = new ChildWindowTitleWidget(this);
    childTitle_->setFixedSize(0, kHeight);
    childTitle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    childTitle_->move(0, 0);
    childTitle_->hide();

    separator_ = new QWidget(this);
    separator_->setObjectName(QStringLiteral("TitleSeparator"));
    separator_->setFixedHeight(kHeight);
    separator_->hide();

    blankArea_ = new QWidget(this);
    blankArea_->setObjectName(QStringLiteral("TitleBlankArea"));
    blankArea_->setMinimumWidth(kBlankMinimum);
    blankArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connectionStatus_ = new ConnectionStatusWidget(windowKind_, this);
    connectionStatus_->setObjectName(QStringLiteral("ConnectionStatusWidget"));
    connectionStatus_->setFixedHeight(kHeight);
    connectionStatus_->hide();
    connect(connectionStatus_, &ConnectionStatusWidget::signalBtnClicked, this, &VideoContentTitle::onSignIconClicked);

    titleTool_ = new TitleToolWidget(this);
    titleTool_->move(width() - titleTool_->width(), 0);
    titleTool_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(titleTool_, &TitleToolWidget::minBtnClicked, this, &VideoContentTitle::minBtnClicked);
    connect(titleTool_, &TitleToolWidget::maxBtnClicked, this, &VideoContentTitle::maxBtnClicked);
    connect(titleTool_, &TitleToolWidget::closeBtnClicked, this, &VideoContentTitle::closeBtnClicked);
    connect(titleTool_, &TitleToolWidget::showMenuEntryBtn, this, &VideoContentTitle::showMenuEntryBtn);
    connect(titleTool_, &TitleToolWidget::btnMicrophoneClicked, this, &VideoContentTitle::btnMicrophoneClicked);

    setNormalTitleVisible(false);
}

QWidget* VideoContentTitle::visibleTitle() const {
    if (childTitle_ && !childTitle_->isHidden()) return childTitle_;
    return titleSection_;
}

int VideoContentTitle::tabsMinimumWidth() const {
    return tabWidget_ && !tabWidget_->isHidden() ? tabWidget_->minimumSizeHint().width() : 0;
}

int VideoContentTitle::fittedTabsWidth(int available) const {
    if (!tabWidget_) return 0;
    return std::max(0, std::min(tabWidget_->sizeHint().width(), available));
}

void VideoContentTitle::updateTitleLayout() {
    const int toolWidth = titleTool_ ? titleTool_->width() : 0;
    // The status widget keeps its place in the sums while it is hidden.
    const int statusWidth = connectionStatus_ ? connectionStatus_->width() : 0;
    const int blankMinimum = blankArea_ ? blankArea_->minimumWidth() : kBlankMinimum;
    const int barWidth = width();
    const int toolX = std::max(0, barWidth - toolWidth);

    const bool childShown = childTitle_ && !childTitle_->isHidden();
    int preferred = 0;
    if (childShown) {
        childTitle_->setAvailableWidth(std::max(0, toolX - 40));
        preferred = childTitle_->preferredWidth();
    } else if (titleSection_ && !titleSection_->isHidden()) {
        preferred = titleSection_->preferredWidth();
    }
    QWidget* title = childShown ? static_cast<QWidget*>(childTitle_) : titleSection_;

    const int titleWidth =
        std::max(0, std::min(preferred, std::max(0, barWidth - toolWidth - statusWidth - blankMinimum) -
                                            tabsMinimumWidth()));
    const int x = titleWidth + widthIfShown(privacyStatus_);
    const int tabsSpace = std::max(0, toolX - (statusWidth + blankMinimum + x));

    if (!childShown && titleSection_ && !titleSection_->isHidden()) {
        titleSection_->setAvailableTextWidth(std::max(0, titleWidth - titleSection_->titleTextLeft()));
        // The section sizes itself to its text; the bar's grant holds, so a
        // narrow bar never lets the title run under the tabs or tools.
        titleSection_->setFixedWidth(titleWidth);
    }
    if (titleTool_) titleTool_->move(toolX, 0);
    if (title) title->move(0, 0);

    if (separator_) {
        if (!childShown || !titleTool_) {
            separator_->hide();
        } else {
            const int childX = childTitle_->x() + childTitle_->textLeft();
            separator_->setGeometry(childX, 0, std::max(0, titleTool_->x() - childX), kHeight);
            separator_->show();
            separator_->raise();
        }
    }
    if (privacyStatus_ && !privacyStatus_->isHidden()) privacyStatus_->move(titleWidth, 0);

    int afterTabs = x + kTabsGap;
    if (tabWidget_ && !tabWidget_->isHidden()) {
        tabWidget_->setGeometry(x, 0, fittedTabsWidth(tabsSpace), kHeight);
        afterTabs = x + tabWidget_->width() + kTabsGap;
    }
    if (connectionStatus_) connectionStatus_->move(afterTabs, 0);
    const int blankX = afterTabs + statusWidth;
    if (blankArea_) {
        blankArea_->move(blankX, 0);
        blankArea_->resize(std::max(blankMinimum, toolX - blankX), kHeight);
    }
}

void VideoContentTitle::updateStatusIcons() {
    const bool tabsShown = tabWidget_ && !tabWidget_->isHidden();
    if (connectionStatus_) connectionStatus_->setVisible(tabsShown && showConnectionStatus_);
    if (privacyStatus_) privacyStatus_->setVisible(tabsShown && showPrivacyStatus_);
}

void VideoContentTitle::setNormalTitleVisible(bool visible) {
    if (tabWidget_) tabWidget_->setVisible(visible);
    if (titleSection_) titleSection_->setVisible(visible);
    if (childTitle_) childTitle_->hide();
    if (titleTool_) titleTool_->setMenuButtonVisible(visible);
    updateTitleLayout();
    updateStatusIcons();
    updateTitleLayout();
}

void VideoContentTitle::setTabsVisible(bool visible) {
    if (tabWidget_) tabWidget_->setVisible(visible);
    updateStatusIcons();
    updateTitleLayout();
}

void VideoContentTitle::setShowConnectionStatus(bool show) {
    showConnectionStatus_ = show;
    updateStatusIcons();
    updateTitleLayout();
}

void VideoContentTitle::setShowPrivacyStatus(bool show) {
    showPrivacyStatus_ = show;
    updateStatusIcons();
    updateTitleLayout();
}

void VideoContentTitle::setSectionVisible(bool visible) {
    if (QWidget* title = visibleTitle()) title->setVisible(visible);
    updateTitleLayout();
}

void VideoContentTitle::showNormalTitle(const QString& name) {
    if (childTitle_) childTitle_->hide();
    if (!titleSection_) return;
    titleSection_->show();
    titleSection_->showAppTitle(name);
    updateTitleLayout();
}

void VideoContentTitle::showChildTitle(const QString& name, const QString& suffix, bool virtualScreen,
                                       bool superScreen) {
    if (titleSection_) titleSection_->hide();
    if (!childTitle_) return;
    childTitle_->show();
    childTitle_->setTitle(name, suffix, virtualScreen, superScreen);
    updateTitleLayout();
}

void VideoContentTitle::setMenuButtonVisible(bool visible) {
    if (!titleTool_) return;
    titleTool_->setMenuButtonVisible(visible);
    updateTitleLayout();
}

void VideoContentTitle::setMenuButtonEnabled(bool enabled) {
    if (titleTool_) titleTool_->setMenuButtonEnabled(enabled);
}

QPoint VideoContentTitle::menuButtonAnchor() const { return titleTool_ ? titleTool_->menuButtonAnchor() : QPoint(); }

void VideoContentTitle::onMenuClosed() {
    if (titleTool_) titleTool_->onMenuClosed();
}

void VideoContentTitle::setMaxState(bool maximized) {
    if (titleTool_) titleTool_->setMaxState(maximized);
}

void VideoContentTitle::setCloseIcon(const QString& prefix) {
    if (titleTool_) titleTool_->setCloseIcon(prefix);
}

void VideoContentTitle::setMicrophoneSupported(bool supported) {
    if (titleTool_) titleTool_->setMicrophoneSupported(supported);
}

void VideoContentTitle::applyMicrophoneState(int) {
    // The microphone is not offered in a session window, whatever the
    // peer reports.
    if (titleTool_) titleTool_->hideMicrophone();
    updateTitleLayout();
}

void VideoContentTitle::setMicrophoneActive(bool active) {
    if (titleTool_) titleTool_->setMicrophoneActive(active);
}

void VideoContentTitle::setMicrophoneCurrentIndex(int index) {
    if (titleTool_) titleTool_->setMicrophoneCurrentIndex(index);
}

void VideoContentTitle::resetHoverStates() {
    if (titleTool_) titleTool_->resetWindowButtons();
    if (tabWidget_) tabWidget_->clearHover();
}

void VideoContentTitle::setConnectedSeconds(unsigned seconds) {
    if (!connectionStatus_) return;
    connectionStatus_->setConnectedSeconds(seconds);
    updateTitleLayout();
}

void VideoContentTitle::onCurrentDelay(int delayMs, double lossRatio) {
    if (connectionStatus_) connectionStatus_->onCurrentDelay(delayMs, lossRatio);
}

void VideoContentTitle::setPrivacyState(bool unsafe) {
    if (privacyStatus_) privacyStatus_->setPrivacyState(unsafe ? 1 : 0);
}

int VideoContentTitle::freeTitleWidth() const {
    if (!tabWidget_ || tabWidget_->isHidden()) return 0;
    const int toolWidth = titleTool_ ? titleTool_->width() : 0;
    const int statusWidth = connectionStatus_ ? connectionStatus_->width() : 0;
    const int blankMinimum = blankArea_ ? blankArea_->minimumWidth() : kBlankMinimum;
    return std::max(0, width() - widthIfShown(visibleTitle()) - widthIfShown(privacyStatus_) - toolWidth -
                           statusWidth - blankMinimum);
}

bool VideoContentTitle::isSeparatorVisible() const { return separator_ && separator_->isVisible(); }

int VideoContentTitle::separatorWidth() const { return separator_ ? separator_->width() : 0; }

void VideoContentTitle::onSignIconClicked() {
    Q_EMIT signIconClicked(connectionStatus_ ? connectionStatus_->signalButtonAnchor() : QPoint(0, 0));
}

void VideoContentTitle::onPrivacyIconClicked() {
    Q_EMIT privacyIconClicked(privacyStatus_ ? privacyStatus_->popupAnchor() : QPoint(0, 0));
}

void VideoContentTitle::onNetworkWindowClosed() {
    if (connectionStatus_) connectionStatus_->refreshSignalButtonHover();
}

void VideoContentTitle::onPrivacyPopupClosed() {
    if (privacyStatus_) privacyStatus_->refreshHover();
}

int VideoContentTitle::tabCount() const { return tabWidget_ ? tabWidget_->tabCount() : 0; }

std::vector<TabInfo> VideoContentTitle::tabs() const { return tabWidget_ ? tabWidget_->tabs() : std::vector<TabInfo>{}; }

int VideoContentTitle::currentScreenId() const { return tabWidget_ ? tabWidget_->currentScreenId() : -1; }

bool VideoContentTitle::tabInfo(int screenId, TabInfo* out) const {
    return tabWidget_ && tabWidget_->tabInfo(screenId, out);
}

bool VideoContentTitle::addOrUpdateTab(const TabInfo& info, bool select) {
    if (!tabWidget_) return false;
    const bool added = tabWidget_->addOrUpdateTab(info, select);
    updateTitleLayout();
    return added;
}

bool VideoContentTitle::setTabs(const std::vector<TabInfo>& tabs, bool select) {
    if (!tabWidget_) return false;
    const std::vector<TabInfo> before = tabWidget_->tabs();
    const bool sameScreens = before.size() == tabs.size() &&
                             std::equal(before.begin(), before.end(), tabs.begin(),
                                        [](const TabInfo& a, const TabInfo& b) { return a.screenId == b.screenId; });
    tabWidget_->setTabs(tabs, select);
    updateTitleLayout();
    return !sameScreens;
}

bool VideoContentTitle::removeTab(int screenId, bool silent) {
    if (!tabWidget_) return false;
    const bool removed = tabWidget_->removeTab(screenId, silent);
    updateTitleLayout();
    return removed;
}

bool VideoContentTitle::switchToScreen(int screenId, bool notify) {
    return tabWidget_ && tabWidget_->switchToScreen(screenId, notify);
}

void VideoContentTitle::selectAdjacentTab(bool previous) {
    if (tabWidget_) tabWidget_->selectAdjacentTab(previous);
}

void VideoContentTitle::refitTabs() { updateTitleLayout(); }

void VideoContentTitle::setTabsEnabled(bool enabled) {
    if (tabWidget_) tabWidget_->setEnabled(enabled);
}

void VideoContentTitle::stopScreenRender(VideoPresenter* presenter) {
    if (tabWidget_) tabWidget_->stopScreenRender(presenter);
}

bool VideoContentTitle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabWidget_ && event->type() == QEvent::LayoutRequest) updateTitleLayout();
    return QWidget::eventFilter(watched, event);
}

void VideoContentTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateTitleLayout();
}

void VideoContentTitle::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderCoolGray));
    painter.drawRect(rect());
}

}  // namespace client_ui::video_ui
