#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kHeight = TabItem::kHeight;
// Neighbouring tabs overlap by this much; the tabs also reach this far
// under the add button.
constexpr int kOverlap = 18;
constexpr int kUnderAddButton = 6;
constexpr int kSwapAnimationMs = 200;
constexpr int kReturnAnimationMs = 250;

VideoMainWindow* sessionWindowOf(const QWidget* widget) {
    for (QObject* o = widget ? widget->parent() : nullptr; o; o = o->parent()) {
        if (o->objectName() == QLatin1String("VideoMainWindow")) return qobject_cast<VideoMainWindow*>(o);
    }
    return nullptr;
}

}  // namespace

TabWidget::TabWidget(QWidget* parent) : QWidget(parent), addItem_(new TabAddItem(this)) {
    setObjectName("TabWidget");
    setFixedHeight(kHeight);
    setMouseTracking(true);
    setAcceptDrops(true);
    addItem_->setToolTip(ui_text::kCreateVirtualScreen);
    addItem_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QToolTip{font-family:Microsoft YaHei UI;font-size:12px;font-weight:400;line-height:18px;"
                       "background:@ThemeColor(kFillSolidWhite);color:@ThemeColor(kFillBlackAlpha230); "
                       "border:1px solid @ThemeColor(kBorderBlackAlpha35);}")));
    connect(addItem_, &TabAddItem::addClicked, this, &TabWidget::addTabClick);
}

// ---- Tabs and the current tab.

TabItem* TabWidget::createTab(const TabInfo& info, int index) {
    auto* item = new TabItem(info, info.noClose, this);
    item->show();
    connect(item, &TabItem::clicked, this, &TabWidget::onTabClicked);
    connect(item, &TabItem::closeItem, this, &TabWidget::onTabClosed);
    connect(item, &TabItem::hoverChanged, this, &TabWidget::onHoverChanged);
    // Queued: the menu opens after the tab has seen the whole release.
    connect(item, &TabItem::sigRightMouseClicked, this, &TabWidget::tabRightClicked, Qt::QueuedConnection);
    addItem_->raise();
    if (index < 0 || index >= tabCount()) {
        m_tabs.push_back(item);
    } else {
        m_tabs.insert(m_tabs.begin() + index, item);
    }
    refreshSeparators();
    return item;
}

// A tab may be going while one of its own event handlers runs (its close
// button, a drag): it leaves the strip now and is deleted later.
void TabWidget::dropTab(TabItem* item) {
    m_tabs.erase(std::remove(m_tabs.begin(), m_tabs.end(), item), m_tabs.end());
    item->disconnect(this);
    item->hide();
    item->setParent(nullptr);
    item->deleteLater();
}

int TabWidget::indexOf(int32_t screenId) const {
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i]->screenId() == screenId) return static_cast<int>(i);
    }
    return -1;
}

TabItem* TabWidget::itemFor(int32_t screenId) const {
    const int at = indexOf(screenId);
    return at < 0 ? nullptr : m_tabs[at];
}

TabItem* TabWidget::itemAt(int index) const { return index >= 0 && index < tabCount() ? m_tabs[index] : nullptr; }

bool TabWidget::addOrUpdateTab(const TabInfo& info, bool select) {
    if (TabItem* item = itemFor(info.screenId)) {
        item->updateScreen(info);
        if (select) switchToScreen(info.screenId, true);
        return false;
    }
    createTab(info, -1);
    layoutTabs();
    requestTitleRelayout();
    if (select || !m_currentItem) switchToScreen(info.screenId, true);
    return true;
}

void TabWidget::setTabs(const std::vector<TabInfo>& tabs, bool select) {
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
    const bool sameScreens = unique.size() == m_tabs.size() && std::equal(unique.begin(), unique.end(), m_tabs.begin(),
                                                                          [](const TabInfo& info, const TabItem* item) {
                                                                              return info.screenId == item->screenId();
                                                                          });
    if (sameScreens) {
        ORVO_LOG_INFO(kTag) << "Tab count is same as screen count, cnt: " << unique.size();
        for (size_t i = 0; i < unique.size(); ++i) m_tabs[i]->updateScreen(unique[i]);
    } else {
        const int32_t keep = currentScreenId();
        while (!m_tabs.empty()) dropTab(m_tabs.back());
        m_currentItem = nullptr;
        for (const TabInfo& tab : unique) createTab(tab, -1);
        // The screen shown stays: nothing to switch, nothing to report.
        if (TabItem* kept = itemFor(keep)) setCurrentItem(kept, false, false);
        layoutTabs();
        requestTitleRelayout();
    }
    if (!m_currentItem && !m_tabs.empty()) switchToScreen(m_tabs.front()->screenId(), select);
}

bool TabWidget::removeTab(int32_t screenId, bool silent) {
    TabItem* item = itemFor(screenId);
    if (!item) return false;
    const int at = indexOf(screenId);
    const TabInfo removed = item->screen();
    if (item == m_currentItem) {
        // The tab to the right takes its place, else the one to the left.
        TabItem* next = at + 1 < tabCount() ? m_tabs[at + 1] : (at > 0 ? m_tabs[at - 1] : nullptr);
        m_currentItem = nullptr;
        dropTab(item);
        if (next) setCurrentItem(next, true, false);
    } else {
        dropTab(item);
    }
    refreshSeparators();
    layoutTabs();
    requestTitleRelayout();
    if (!silent) Q_EMIT tabClose(at, removed.screenId, removed.name);
    return true;
}

bool TabWidget::switchToScreen(int32_t screenId, bool notify, bool notifySame) {
    if (screenId < 0) {
        ORVO_LOG_WARN(kTag) << "screen_switch result=rejected reason=invalid_screen";
        return false;
    }
    TabItem* item = itemFor(screenId);
    if (!item) {
        ORVO_LOG_WARN(kTag) << "screen_switch result=failed reason=screen_not_found";
        return false;
    }
    setCurrentItem(item, notify, notifySame);
    return true;
}

void TabWidget::setCurrentItem(TabItem* item, bool notify, bool notifySame) {
    if (!item) return;
    const int32_t last = currentScreenId();
    m_currentItem = item;
    for (TabItem* tab : m_tabs) tab->setSelected(tab == item);
    refreshSeparators();
    if (notify && (last != item->screenId() || notifySame)) Q_EMIT tabChanged(last, item->screenId());
}

void TabWidget::selectAdjacentTab(bool previous) {
    if (m_tabs.size() < 2) return;
    const int at = m_currentItem ? indexOf(m_currentItem->screenId()) : -1;
    const int count = tabCount();
    const int next = previous ? (at <= 0 ? count - 1 : at - 1) : (at + 1) % count;
    switchToScreen(m_tabs[next]->screenId(), true);
}

int TabWidget::tabCount() const { return static_cast<int>(m_tabs.size()); }

std::vector<TabInfo> TabWidget::tabs() const {
    std::vector<TabInfo> out;
    for (const TabItem* item : m_tabs) out.push_back(item->screen());
    return out;
}

bool TabWidget::tabInfo(int32_t screenId, TabInfo* info) const {
    const TabItem* item = itemFor(screenId);
    if (!item) return false;
    if (info) *info = item->screen();
    return true;
}

int32_t TabWidget::currentScreenId() const { return m_currentItem ? m_currentItem->screenId() : -1; }

void TabWidget::stopScreenRender(VideoPresenter* presenter) {
    if (m_renderStopped) {
        ORVO_LOG_INFO(kTag) << "stopScreenRender has been called";
        return;
    }
    m_renderStopped = true;
    if (!presenter) return;
    for (const TabItem* item : m_tabs) presenter->stopScreenRender(item->screenId());
}

TabItem* TabWidget::tabAt(const QPoint& pos, QRect* geometry) const {
    for (QWidget* child = childAt(pos); child; child = child->parentWidget()) {
        auto* item = qobject_cast<TabItem*>(child);
        if (item && std::find(m_tabs.begin(), m_tabs.end(), item) != m_tabs.end()) {
            if (geometry) *geometry = item->geometry();
            return item;
        }
        if (child == this) break;
    }
    return nullptr;
}

int TabWidget::getTabWidgetWidth() const {
    if (m_tabs.empty()) {
        ORVO_LOG_INFO(kTag) << "getTabWidgetWidth: tabList is empty";
        return 0;
    }
    return m_tabs.front()->width();
}

// ---- Tab signals.

void TabWidget::onTabClicked() {
    if (auto* item = qobject_cast<TabItem*>(sender())) setCurrentItem(item, true, true);
}

// Only a virtual screen's tab has a close button: a real monitor of the
// remote machine is not ours to remove.
void TabWidget::onTabClosed(const QString&) {
    auto* item = qobject_cast<TabItem*>(sender());
    if (!item || !item->isClosable()) {
        ORVO_LOG_WARN(kTag) << "screen_tab_close result=ignored reason=invalid_sender";
        return;
    }
    ORVO_LOG_INFO(kTag) << "screen_tab_close result=requested tab_count=" << tabCount() << " virtual_display=1";
    // Only a request: the tab goes when its window removes the screen.
    Q_EMIT tabCloseClicked(item->screenId());
}

void TabWidget::onHoverChanged() { refreshSeparators(); }

// The line between two tabs belongs to the left one; it goes while the tab
// to its right is lit (selected or hovered), whose shape covers the gap.
void TabWidget::refreshSeparators() {
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        const TabItem* right = i + 1 < m_tabs.size() ? m_tabs[i + 1] : nullptr;
        m_tabs[i]->setLeftSeparatorVisible(i == 0);
        m_tabs[i]->setRightSeparatorVisible(!right || !(right->isSelected() || right->isHovered()));
    }
}

void TabWidget::clearHover() {
    for (TabItem* item : m_tabs) item->clearHover();
    addItem_->resetState();
}

// ---- Sizes and layout.

int TabWidget::minimumStripWidth() const {
    const int n = tabCount();
    if (n == 0) return 40;
    return n * (TabItem::kMinWidth - kOverlap) +
           (addItem_->isHidden() ? kOverlap : addItem_->width() + kUnderAddButton);
}

int TabWidget::maximumStripWidth() const {
    const int n = tabCount();
    if (n == 0) return 40;
    return n * (TabItem::kMaxWidth - kOverlap) +
           (addItem_->isHidden() ? kOverlap : addItem_->width() + kUnderAddButton);
}

int TabWidget::clampStripWidth(int width) const {
    if (m_tabs.empty()) return 0;
    return std::max(minimumStripWidth(), std::min(width, maximumStripWidth()));
}

QSize TabWidget::sizeHint() const { return QSize(maximumStripWidth(), kHeight); }

QSize TabWidget::minimumSizeHint() const { return QSize(minimumStripWidth(), kHeight); }

void TabWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTabs();
}

// The tabs share the strip evenly, overlapping their neighbours; the one
// being dragged keeps the place the pointer gave it.
void TabWidget::layoutTabs() {
    const int n = tabCount();
    int avail = width();
    if (!addItem_->isHidden()) {
        addItem_->move(width() - addItem_->width(), 0);
        avail = width() - addItem_->width() + kUnderAddButton;
    }
    if (n == 0) return;
    const int tabWidth = (avail + kOverlap * (n - 1)) / n;
    const int step = tabWidth - kOverlap;
    for (int i = 0; i < n; ++i) {
        TabItem* item = m_tabs[i];
        const QPoint place(i * step, 0);
        if (item->width() != tabWidth) item->resize(tabWidth, kHeight);
        if (item != m_dragItem && item->pos() != place) item->move(place);
    }
}

// The title bar places the strip; it relays out when the strip asks.
void TabWidget::requestTitleRelayout() { QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest)); }

void TabWidget::setAddTabVisible(bool visible) {
    if (addItem_->isHidden() == !visible) return;
    addItem_->setVisible(visible);
    layoutTabs();
    requestTitleRelayout();
}

void TabWidget::setAddTabEnabled(bool enabled) {
    addItem_->setEnabled(enabled);
    if (!enabled) addItem_->resetState();
}

void TabWidget::setAddTabBusy(bool busy) { addItem_->setLoading(busy); }

// ---- Dragging: reordering, tearing off, moving the window.

QPoint TabWidget::slotOf(int index) const {
    return index >= 0 && index < static_cast<int>(m_slotPositions.size()) ? m_slotPositions[index] : QPoint();
}

bool TabWidget::beginDrag(const QPoint& pos) {
    QRect geometry;
    m_dragItem = tabAt(pos, &geometry);
    if (!m_dragItem || !m_dragItem->hitsShape(pos - geometry.topLeft())) {
        m_dragItem = nullptr;
        return false;
    }
    m_dragIndex = indexOf(m_dragItem->screenId());
    m_pressPos = pos;
    m_dragItem->raise();
    m_slotPositions.clear();
    const int step = m_tabs.front()->width() - kOverlap;
    for (int i = 0; i < tabCount(); ++i) m_slotPositions.emplace_back(i * step, 0);
    m_swapAnimating = false;
    m_targetPos = slotOf(m_dragIndex);
    return true;
}

void TabWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !beginDrag(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
}

// The only tab, or a peer that shows all screens in one window: dragging a
// tab moves the window instead.
bool TabWidget::dragMovesWindow() const {
    const VideoMainWindow* window = sessionWindowOf(this);
    return m_tabs.size() == 1 || !window || !window->isMultiScreenSupported();
}

void TabWidget::moveWindowBy(const QPoint& globalPos) {
    QWidget* top = window();
    if (top->isMaximized()) top->showNormal();
    top->move(globalPos - m_windowGrip);
}

bool TabWidget::insideTitleBar(const QPoint& pos) const {
    const QWidget* title = parentWidget();
    if (!title || title->isWindow()) return rect().contains(pos);
    return title->rect().translated(-geometry().topLeft()).contains(pos);
}

void TabWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !m_dragItem) return event->ignore();
    event->accept();
    if (m_movingWindow) return moveWindowBy(event->globalPos());
    if (!sessionWindowOf(this)) {
        static bool warned = false;
        if (!warned) {
            ORVO_LOG_WARN(kTag) << "tab_drag result=ignored reason=main_window_unavailable";
        }
        warned = true;
        return;
    }
    if (!m_dragging && dragMovesWindow()) {
        m_movingWindow = true;
        m_windowGrip = mapTo(window(), m_pressPos);
        return moveWindowBy(event->globalPos());
    }
    if (!m_dragging && (event->pos() - m_pressPos).manhattanLength() <= QApplication::startDragDistance()) return;
    m_dragging = true;
    // Outside the title bar the tab waits where it is: let go there, it
    // becomes a window of its own; brought back, it follows again.
    if (!insideTitleBar(event->pos())) return;
    moveDraggedTab(event->pos().x() - m_pressPos.x());
    m_pressPos = event->pos();
}

// Tabs may come and go while one is dragged (a screen list from the peer):
// the dragged tab's place is looked up again rather than trusted.
bool TabWidget::syncDragIndex() {
    const auto at = std::find(m_tabs.begin(), m_tabs.end(), m_dragItem.data());
    m_dragIndex = m_dragItem && at != m_tabs.end() ? static_cast<int>(at - m_tabs.begin()) : -1;
    return m_dragIndex >= 0;
}

void TabWidget::moveDraggedTab(int dx) {
    if (!syncDragIndex()) return;
    const int avail = addItem_->isHidden() ? width() : width() - addItem_->width() + kUnderAddButton;
    const int x = std::max(0, std::min(m_dragItem->x() + dx, avail - m_dragItem->width()));
    m_dragItem->move(x, 0);
    swapTest(x);
}

void TabWidget::swapTest(int newX) {
    if (m_swapAnimating || !m_dragging || !syncDragIndex()) return;
    const int centre = newX + m_dragItem->width() / 2;
    if (m_dragIndex > 0) {
        const TabItem* left = m_tabs[m_dragIndex - 1];
        if (centre < left->x() + left->width()) return swapTabs(m_dragIndex, m_dragIndex - 1);
    }
    if (m_dragIndex + 1 < tabCount()) {
        const TabItem* right = m_tabs[m_dragIndex + 1];
        if (right->x() < centre) swapTabs(m_dragIndex, m_dragIndex + 1);
    }
}

void TabWidget::swapTabs(int from, int to) {
    std::swap(m_tabs[from], m_tabs[to]);
    m_dragIndex = to;
    m_targetPos = slotOf(to);
    m_swapAnimating = true;
    refreshSeparators();
    animateTo(m_tabs[from], slotOf(from), kSwapAnimationMs, false);
}

void TabWidget::animateTo(TabItem* item, const QPoint& target, int ms, bool relayoutAfter) {
    auto* animation = new QPropertyAnimation(item, "pos", item);
    animation->setDuration(ms);
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this, [this, relayoutAfter] {
        if (relayoutAfter) {
            layoutTabs();
            requestTitleRelayout();
        } else {
            m_swapAnimating = false;
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TabWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    event->accept();
    m_movingWindow = false;
    if (m_dragging) finishDrag(event->globalPos(), !insideTitleBar(event->pos()));
    m_dragItem = nullptr;
}

// One swap runs per pointer move and none while a swap still slides, so a
// tab flicked past several neighbours may be let go short of its slot: it
// takes the slot under its centre, and the neighbours stop sliding to slots
// that are no longer theirs (the layout after the drop places them).
void TabWidget::settleDraggedSlot() {
    if (!syncDragIndex()) return;
    const int centre = m_dragItem->x() + m_dragItem->width() / 2;
    int slot = m_dragIndex;
    while (slot + 1 < tabCount() && slotOf(slot + 1).x() < centre) ++slot;
    while (slot > 0 && centre < slotOf(slot - 1).x() + m_dragItem->width()) --slot;
    if (slot == m_dragIndex) return;
    TabItem* dragged = m_tabs[m_dragIndex];
    m_tabs.erase(m_tabs.begin() + m_dragIndex);
    m_tabs.insert(m_tabs.begin() + slot, dragged);
    for (TabItem* tab : m_tabs) {
        if (tab == dragged) continue;
        for (auto* slide : tab->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) slide->stop();
    }
    m_dragIndex = slot;
    m_targetPos = slotOf(slot);
    refreshSeparators();
}

void TabWidget::finishDrag(const QPoint& globalPos, bool outside) {
    settleDraggedSlot();
    QPointer<TabItem> item = m_dragItem;
    const QPoint target = m_targetPos;
    m_dragIndex = -1;
    m_slotPositions.clear();
    m_swapAnimating = false;
    m_dragging = false;
    m_dragItem = nullptr;
    // The window takes the screen into a window of its own and removes the
    // tab, or refuses and the tab goes back to its place.
    // A tab that left the strip while dragged (a new screen list) is gone
    // with its screen: nothing is torn off.
    if (item && outside && item->parentWidget() == this) Q_EMIT tabDraggedOut(item->screenId(), globalPos);
    if (item && item->parentWidget() == this && item->pos() != target) {
        animateTo(item, target, kReturnAnimationMs, true);
    } else {
        layoutTabs();
        requestTitleRelayout();
    }
}

}  // namespace client_ui::video_ui
