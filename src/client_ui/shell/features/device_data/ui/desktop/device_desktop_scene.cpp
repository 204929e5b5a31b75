/*
 * Stacks the widgets of a device page from top to bottom and fixes the scene's size to their total
 * height. setDeviceData is the full layout pass: it carries a running y through the controller
 * rows or notices, the desktop card and the quick launch panel. Between passes, notices and the
 * controller list come and go through moveWidgetToAnchor, whose offsets match the room the layout
 * pass reserves. What the user asks for in a child leaves as a signal of the scene.
 */
#include "client_ui/shell/features/device_data/ui/desktop/device_desktop_scene.h"

#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_list.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_title.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/offline_notice/offline_notices.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_view.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr int kLeft = 40;
const QString kTitleName = QStringLiteral("ControllerInfoTitle");
const QString kListName = QStringLiteral("ControllerInfoList");

using client_core::device_detail::DeviceDetailViewState;

}  // namespace

DeviceDesktopScene::DeviceDesktopScene(QWidget* parent) : ui_kit::ContentScene(parent) {
    setObjectName(QStringLiteral("DeviceDesktopScene"));
}

QWidget* DeviceDesktopScene::notAllowedNotice() const { return notAllowed_.data(); }

ControllerInfoTitle* DeviceDesktopScene::controllerTitle() const {
    // Looked up on each call instead of being held in a member. The widget must carry this object
    // name and be a direct child of the scene, so it is no longer found once
    // removeControllerWidgets has taken its parent away.
    return findChild<ControllerInfoTitle*>(kTitleName, Qt::FindDirectChildrenOnly);
}

ControllerInfoList* DeviceDesktopScene::controllerList() const {
    return findChild<ControllerInfoList*>(kListName, Qt::FindDirectChildrenOnly);
}

void DeviceDesktopScene::setDeviceData(const DeviceDetailViewState& state) {
    // Both are stored before any layout, because the notice methods below read the members and not
    // the state.
    platform_ = state.platform;
    controllable_ = state.controllable;
    int y = 0;
    if (!state.offline) {
        // Only hidden, not released: if the device goes offline again, the branch below shows the
        // same notice once more.
        if (offlineNotice_) offlineNotice_->hide();
        // Updated only while the device is online, so during an offline spell the member keeps the
        // last online value.
        controllers_ = state.controllers;
        y = layoutControllerInfo(y);
        y = layoutNotAllowedNotice(y, controllers_.hasControllers);
    } else {
        removeControllerWidgets();
        dismissNotAllowedNotice();
        if (offlineNotice_) {
            offlineNotice_->move(kLeft, y);
            offlineNotice_->show();
            y += offlineNotice_->height() + 16;
        }
    }
    // The card is made on the first pass and reused afterwards. initUi comes before setDeviceData,
    // which uses the children that initUi creates.
    if (!desktop_) {
        desktop_ = new DesktopWidget(this);
        desktop_->setObjectName(QStringLiteral("DesktopWidget"));
        connect(desktop_, &DesktopWidget::deviceToolRequested, this, &DeviceDesktopScene::deviceToolRequested);
        connect(desktop_, &DesktopWidget::moreToolsRequested, this, &DeviceDesktopScene::moreToolsRequested);
        connect(desktop_, &DesktopWidget::sigOpenDesktopRequested, this, &DeviceDesktopScene::sigOpenDesktopRequested);
        connect(desktop_, &DesktopWidget::sigShowExistingVideoRequested, this,
                &DeviceDesktopScene::sigShowExistingVideoRequested);
        connect(desktop_, &DesktopWidget::sigWakeDeviceRequested, this, &DeviceDesktopScene::sigWakeDeviceRequested);
        connect(desktop_, &DesktopWidget::sigWakeDeviceTimeout, this, &DeviceDesktopScene::sigWakeDeviceTimeout);
        connect(desktop_, &DesktopWidget::sigIdleUpgradingTimeout, this, &DeviceDesktopScene::sigIdleUpgradingTimeout);
        desktop_->initUi();
    }
    // The state goes in before the height is read, since the card is lower without tools. With
    // nothing above it and no quick launch panel, a 292 high card gives y = 292 + 12 = 304, and
    // the closing 12 make the scene 316 high.
    desktop_->setDeviceData(state);
    desktop_->move(kLeft, y);
    desktop_->show();
    y += desktop_->height() + 12;
    if (state.showQuickLaunch) {
        if (!quickLaunch_) {
            quickLaunch_ = new QuickLaunchView(state, this);
            connect(quickLaunch_, &QuickLaunchView::sigResizeHeight, this, &DeviceDesktopScene::onResizeHeight);
            connect(quickLaunch_, &QuickLaunchView::sigQuickLaunchRequested, this,
                    &DeviceDesktopScene::sigQuickLaunchRequested);
        }
        quickLaunch_->move(36, y);
        quickLaunch_->setDeviceData(state);
        quickLaunch_->show();
        y += quickLaunch_->height();
    } else if (quickLaunch_) {
        quickLaunch_->hide();
    }
    y += 12;
    // Sets the height afresh from y, so increments added by onResizeHeight since the last pass do
    // not pile up.
    setFixedSize(kWidth, y);
}

void DeviceDesktopScene::onResizeHeight(int heightIncrement) {
    // Nothing lies below the panel: the scene grows or shrinks with it.
    if (quickLaunch_ && quickLaunch_->isVisible()) setFixedSize(kWidth, height() + heightIncrement);
}

// Places the title and, when expanded, the list under it, and returns the y for the next widget.
// Without controllers it removes both and returns y unchanged. Existing widgets are updated in
// place, so a new state does not rebuild them.
int DeviceDesktopScene::layoutControllerInfo(int y) {
    if (!controllers_.hasControllers) {
        removeControllerWidgets();
        return y;
    }
    ControllerInfoTitle* title = controllerTitle();
    if (title) {
        title->setControllerInfo(controllers_);
    } else {
        title = new ControllerInfoTitle(controllers_, this);
        connect(title, &ControllerInfoTitle::expandRequested, this,
                &DeviceDesktopScene::sigControllerInfoExpandRequested);
        // An empty id with true stands for all controllers; a single row sends its own id with
        // false.
        connect(title, &ControllerInfoTitle::disconnectAllRequested, this,
                [this] { Q_EMIT sigControllerDisconnectRequested(QString(), true); });
    }
    title->move(kLeft, y);
    title->show();
    y += title->height() + 16;
    if (expanded_) {
        ControllerInfoList* list = controllerList();
        if (list) {
            list->setControllerInfo(controllers_);
        } else {
            list = makeControllerList();
        }
        list->move(kLeft, title->y() + title->height() - 1);
        list->show();
        // The list overlaps the title by one pixel, and taking that pixel off again keeps the gap
        // of 16. With a title 40 high at 0 and a list of 100, the list runs from 39 to 139 and y
        // becomes 56 + 99 = 155.
        y += list->height() - 1;
    }
    return y;
}

ControllerInfoList* DeviceDesktopScene::makeControllerList() {
    auto* list = new ControllerInfoList(controllers_, this);
    // The row's own button ends that controller's session only.
    connect(list, &ControllerInfoList::disconnectRequested, this,
            [this](const QString& id) { Q_EMIT sigControllerDisconnectRequested(id, false); });
    return list;
}

int DeviceDesktopScene::layoutNotAllowedNotice(int y, bool hasControllers) {
    // The notice is for a desktop platform that cannot be controlled and has no controllers; in
    // other cases the y comes back without room for it.
    if (!isDesktopPlatform(platform_) || hasControllers || controllable_) {
        dismissNotAllowedNotice();
        return y;
    }
    if (!notAllowed_) {
        notAllowed_ = new MacNoSupportWidget(this, static_cast<int>(platform_));
        // Reported only when the notice is created, so repeated layout passes with the notice up
        // add no further events. A notice that was dismissed and is needed again counts anew.
        shared::reporting::ReportFields fields;
        fields.add("platform", static_cast<int>(platform_));
        shared::reporting::reportFields("event_notallow_controlled", std::move(fields));
    }
    notAllowed_->move(kLeft, y);
    notAllowed_->show();
    return y + notAllowed_->height() + 16;
}

void DeviceDesktopScene::removeControllerWidgets() {
    // Both are held as QWidget pointers because the braced list in the loop needs a single element
    // type.
    QWidget* title = controllerTitle();
    QWidget* list = controllerList();
    if (title || list) {
        // Comes before the widgets are released, as a slide may still be working on them.
        clearAnimations();
        for (QWidget* widget : {title, list}) {
            if (!widget) continue;
            widget->close();
            // Dropping the parent hides the widget from controllerTitle and controllerList at
            // once, while deleteLater leaves the object alive until control is back in the event
            // loop. A layout pass right after this therefore builds new widgets.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
    expanded_ = false;
}

void DeviceDesktopScene::dismissNotAllowedNotice() {
    if (!isDesktopPlatform(platform_)) {
        ORVO_LOG_INFO(kTag) << "client_ui::home::DevicePlatform is not Mac or kWindows, ignore";
        return;
    }
    if (!notAllowed_) return;
    // The offset takes back the height plus 16 that layoutNotAllowedNotice added: a notice 48 high
    // gives -64. The member is cleared without waiting for the slide, so a later pass creates a
    // new notice instead of reusing the leaving one.
    moveWidgetToAnchor(notAllowed_, true, -(notAllowed_->height() + 16), 100, true, nullptr);
    notAllowed_ = nullptr;
}

void DeviceDesktopScene::slideOutOfflineNotice() {
    if (!offlineNotice_) return;
    moveWidgetToAnchor(offlineNotice_, true, -(offlineNotice_->height() + 16), 100, true, nullptr);
    offlineNotice_ = nullptr;
}

void DeviceDesktopScene::showWakeLoading() {
    if (desktop_) desktop_->showWakeLoading();
}

void DeviceDesktopScene::setWakeResult(bool commandSent, int errorCode) {
    if (desktop_) desktop_->setWakeResult(commandSent, errorCode);
}

void DeviceDesktopScene::showRemoteBootFailedNotice(const QString&) {
    // Has to come before offlineNotice_ is set below, since it slides out whatever that member
    // points to. The new notice then starts at the top and moves by its height plus 16, the same
    // room the offline branch of setDeviceData reserves.
    slideOutOfflineNotice();
    auto* notice = new OfflineBootFailedWidget(this);
    connect(notice, &OfflineBaseWidget::sigOfflineWidgetClose, this, &DeviceDesktopScene::onOfflineNoticeClose,
            Qt::QueuedConnection);
    notice->setNoticeStyle(2);
    offlineNotice_ = notice;
    notice->move(kLeft, 0);
    moveWidgetToAnchor(notice, false, notice->height() + 16, 200, true, nullptr);
}

void DeviceDesktopScene::showIdleUpdatingTimeoutNotice() {
    slideOutOfflineNotice();
    auto* notice = new IdleUpdatingTimeoutWidget(this);
    // Queued, so the slide-out starts only after the notice's own click handling has returned.
    connect(notice, &OfflineBaseWidget::sigOfflineWidgetClose, this, &DeviceDesktopScene::onOfflineNoticeClose,
            Qt::QueuedConnection);
    connect(notice, &IdleUpdatingTimeoutWidget::feedbackRequested, this, &DeviceDesktopScene::sigFeedbackRequested);
    notice->setNoticeStyle(2);
    offlineNotice_ = notice;
    notice->move(kLeft, 0);
    moveWidgetToAnchor(notice, false, notice->height() + 16, 200, true, nullptr);
}

void DeviceDesktopScene::onOfflineNoticeClose() {
    // The close arrives queued: by then a newer notice may have taken the
    // place of the one whose button was clicked, and that one stays.
    if (!offlineNotice_ || sender() != offlineNotice_) return;
    slideOutOfflineNotice();
}

// Records the choice before the slide starts, so a layout pass in the meantime already goes by the
// new value. The list is addressed by name because it may not exist yet when expanding.
void DeviceDesktopScene::expandControllerInfo(bool expand) {
    if (!controllers_.hasControllers) return;
    expanded_ = expand;
    ui_kit::AnchorMoveRequest request;
    request.anchorName = kListName;
    request.autoDelete = true;
    request.offset = 0;
    request.durationMs = 100;
    request.toggleVisibility = true;
    request.expanding = expand;
    if (expand) {
        QPointer<DeviceDesktopScene> self(this);
        // The factory may run after this method has returned, so it holds a guarded pointer and
        // gives null once the scene is gone.
        request.anchorFactory = [self]() -> QWidget* { return self ? self->createControllerInfoList() : nullptr; };
    }
    moveWidgetToAnchor(request);
}

QWidget* DeviceDesktopScene::createControllerInfoList() {
    if (!controllers_.hasControllers) return nullptr;
    ControllerInfoTitle* title = controllerTitle();
    // controllers_ can still say yes after the device went offline, when the title is already
    // removed; without a title there is no place for the list, so none is made.
    if (!title) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 1)
            << "controller_info_title_update result=discarded reason=widget_unavailable";
        return nullptr;
    }
    ControllerInfoList* list = controllerList();
    if (list) {
        list->setControllerInfo(controllers_);
    } else {
        list = makeControllerList();
    }
    list->move(kLeft, title->y() + title->height() - 1);
    // A newly made child lies above its older siblings, so the title is raised to stay on top
    // where the two overlap.
    title->raise();
    return list;
}

}  // namespace client_ui::device_data
