#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";

}  // namespace

TabWidget::TabWidget(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)), addItem_(new TabAddItem(this)) {
    setObjectName("TabWidget");
    setFixedHeight(40);
    bar_->setObjectName("screen_tab_bar");
    bar_->setTabsClosable(true);
    bar_->setMovable(false);
    bar_->setExpanding(false);
    bar_->setDrawBase(false);
    bar_->setElideMode(Qt::ElideRight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    addItem_->setToolTip(ui_text::kCreateVirtualScreen);
    addItem_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QToolTip{font-family:Microsoft YaHei UI;font-size:12px;font-weight:400;line-height:18px;"
        "background:@ThemeColor(kFillSolidWhite);color:@ThemeColor(kFillBlackAlpha230); "
        "border:1px solid @ThemeColor(kBorderBlackAlpha35);}")));
    layout->addWidget(addItem_);
    layout->addStretch(1);
    connect(addItem_, &TabAddItem::addClicked, this, &TabWidget::addTabClick);
    bar_->installEventFilter(this);
    connect(bar_, &QTabBar::currentChanged, this, &TabWidget::onCurrentChanged);
    connect(bar_, &QTabBar::tabCloseRequested, this, &TabWidget::onCloseRequested);
}

// Only a virtual screen can be closed from its tab: a real monitor of the
// remote machine is not ours to remove.
void TabWidget::keepCloseButtonFor(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    if (tabs_[index].virtualScreen && !tabs_[index].noClose) return;
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar_->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar_));
    bar_->setTabButton(index, side, nullptr);
}

void TabWidget::setAddTabVisible(bool visible) { addItem_->setVisible(visible); }

void TabWidget::setAddTabEnabled(bool enabled) {
    addItem_->setEnabled(enabled);
    if (!enabled) addItem_->resetState();
}

void TabWidget::setAddTabBusy(bool busy) { addItem_->setLoading(busy); }

int TabWidget::indexOf(int32_t screenId) const {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].screenId == screenId) return static_cast<int>(i);
    }
    return -1;
}

bool TabWidget::addOrUpdateTab(const TabInfo& info, bool select) {
    const int at = indexOf(info.screenId);
    if (at >= 0) {
        tabs_[at] = info;
        bar_->setTabText(at, info.name);
        if (select) switchToScreen(info.screenId, true);
        return false;
    }
    tabs_.push_back(info);
    {
        const QSignalBlocker blocker(bar_);
        keepCloseButtonFor(bar_->addTab(info.name));
        bar_->setCurrentIndex(indexOf(current_));
    }
    if (select || current_ < 0) switchToScreen(info.screenId, true);
    return true;
}

void TabWidget::setTabs(const std::vector<TabInfo>& tabs, bool select) {
    if (tabs.size() == tabs_.size()) ORVO_LOG_INFO(kTag) << "Tab count is same as screen count, cnt: " << tabs.size();
    const int32_t keep = current_;
    // A list from the peer may name a screen twice: it gets one tab.
    std::vector<TabInfo> unique;
    for (const TabInfo& tab : tabs) {
        const bool seen =
            std::any_of(unique.begin(), unique.end(), [&](const TabInfo& t) { return t.screenId == tab.screenId; });
        if (seen) {
            ORVO_LOG_WARN(kTag) << "screen_tabs result=duplicate_dropped screen_id=" << tab.screenId;
        } else {
            unique.push_back(tab);
        }
    }
    {
        const QSignalBlocker blocker(bar_);
        while (bar_->count() > 0) bar_->removeTab(0);
        tabs_ = std::move(unique);
        for (const TabInfo& tab : tabs_) keepCloseButtonFor(bar_->addTab(tab.name));
        bar_->setCurrentIndex(-1);
    }
    current_ = -1;
    if (tabs_.empty()) return;
    if (indexOf(keep) >= 0) {
        // The screen shown stays: nothing to switch, nothing to report.
        current_ = keep;
        const QSignalBlocker blocker(bar_);
        bar_->setCurrentIndex(indexOf(keep));
        return;
    }
    notify_ = select;
    switchToScreen(tabs_.front().screenId, select);
    notify_ = true;
}

bool TabWidget::removeTab(int32_t screenId, bool silent) {
    const int at = indexOf(screenId);
    if (at < 0) return false;
    const TabInfo removed = tabs_[at];
    tabs_.erase(tabs_.begin() + at);
    const bool wasCurrent = current_ == screenId;
    {
        const QSignalBlocker blocker(bar_);
        bar_->removeTab(at);
    }
    if (wasCurrent) {
        current_ = -1;
        if (!tabs_.empty()) switchToScreen(tabs_[std::min<size_t>(at, tabs_.size() - 1)].screenId, true);
    } else {
        const QSignalBlocker blocker(bar_);
        bar_->setCurrentIndex(indexOf(current_));
    }
    if (!silent) Q_EMIT tabClose(at, removed.screenId, removed.name);
    return true;
}

bool TabWidget::switchToScreen(int32_t screenId, bool notify, bool notifySame) {
    if (screenId < 0) {
        ORVO_LOG_WARN(kTag) << "screen_switch result=rejected reason=invalid_screen";
        return false;
    }
    const int at = indexOf(screenId);
    if (at < 0) {
        ORVO_LOG_WARN(kTag) << "screen_switch result=failed reason=screen_not_found";
        return false;
    }
    const int32_t last = current_;
    current_ = screenId;
    {
        const QSignalBlocker blocker(bar_);
        bar_->setCurrentIndex(at);
    }
    if (notify && (last != screenId || notifySame)) Q_EMIT tabChanged(last, screenId);
    return true;
}

void TabWidget::selectAdjacentTab(bool previous) {
    if (tabs_.size() < 2) return;
    const int at = indexOf(current_);
    const int count = static_cast<int>(tabs_.size());
    const int next = ((at < 0 ? 0 : at) + (previous ? count - 1 : 1)) % count;
    switchToScreen(tabs_[next].screenId, true);
}

int TabWidget::tabCount() const { return static_cast<int>(tabs_.size()); }

bool TabWidget::tabInfo(int32_t screenId, TabInfo* info) const {
    const int at = indexOf(screenId);
    if (at < 0) return false;
    if (info) *info = tabs_[at];
    return true;
}

int32_t TabWidget::currentScreenId() const { return current_; }

void TabWidget::stopScreenRender(VideoPresenter* presenter) {
    if (renderStopped_) {
        ORVO_LOG_INFO(kTag) << "stopScreenRender has been called";
        return;
    }
    renderStopped_ = true;
    if (!presenter) return;
    for (const TabInfo& tab : tabs_) presenter->stopScreenRender(tab.screenId);
}

// A press on a tab that is released well away from the strip tears the tab
// off into a window of its own (the window decides whether it may).
bool TabWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != bar_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const int at = press->button() == Qt::LeftButton ? bar_->tabAt(press->pos()) : -1;
        pressedScreen_ = at >= 0 && at < static_cast<int>(tabs_.size()) ? tabs_[at].screenId : -1;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        const int32_t screen = pressedScreen_;
        pressedScreen_ = -1;
        const QRect strip = bar_->rect().adjusted(0, -30, 0, 30);
        if (screen >= 0 && release->button() == Qt::LeftButton && !strip.contains(release->pos())) {
            Q_EMIT tabDraggedOut(screen, release->globalPos());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabWidget::onCurrentChanged(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    switchToScreen(tabs_[index].screenId, notify_);
}

void TabWidget::onCloseRequested(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    Q_EMIT tabCloseClicked(tabs_[index].screenId);
}

}  // namespace client_ui::video_ui
