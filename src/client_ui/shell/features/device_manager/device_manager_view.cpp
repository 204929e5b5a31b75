#include "client_ui/shell/features/device_manager/device_manager_view.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/device_manager_scene.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;
using client_core::navigation::HomeNavigationKind;
using client_core::navigation::HomeNavigationRequest;
using client_core::navigation_panel::HomeNavigationPanelStatus;
using client_core::navigation_panel::HomeNavigationPanelStatusKind;

constexpr const char* kTag = "Client.DevMgr";
constexpr int kScrollHeight = 570;
constexpr int kTopMargin = 6;

}  // namespace

DeviceManagerView::DeviceManagerView(QWidget* parent) : QWidget(parent) {
    qRegisterMetaType<HomeNavigationRequest>();
    setObjectName(QStringLiteral("DeviceManagerView"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedWidth(240);
    scrollArea_ = new ui_kit::VerticalScrollArea(true, this);
    scrollArea_->setFixedSize(240, kScrollHeight);
    scrollArea_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scene_ = new DeviceManagerScene(scrollArea_);
    scrollArea_->setWidget(scene_);
    settings_ = new DeviceLeafItem(DeviceLeafItem::Kind::Settings, QString(), this);
    settings_->setObjectName(QStringLiteral("AppSettingItem"));
    settings_->setTitle(ui_text::kSetUp);
    // A click on the settings row moves the strip from the scene's row.
    settings_->setAnimationManager(scene_);
    scene_->addLeafItem(settings_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kTopMargin, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(scrollArea_);
    layout->addWidget(settings_);
    layout->addStretch(10);

    using namespace client_core::navigation_panel;
    connect(scene_, &DeviceManagerScene::navigationItemActivated, this,
            [this](const HomeNavigationPanelItemActivationRequest& request) {
                if (presenter_) presenter_->onNavigationItemActivated(request);
            });
    connect(scene_, &DeviceManagerScene::deviceDoubleClicked, this,
            [this](const HomeNavigationPanelDeviceDoubleClickRequest& request) {
                if (presenter_) presenter_->onDeviceDoubleClicked(request);
            });
    connect(scene_, &DeviceManagerScene::sectionExpandedChanged, this,
            [this](HomeNavigationPanelSectionType section, bool expanded) {
                if (presenter_) presenter_->onSectionExpandedChanged(section, expanded);
            });
    connect(scene_, &DeviceManagerScene::refreshSelectionChanged, this,
            [this](HomeNavigationPanelSectionType section, int before, int after, bool hadSelected, bool hasSelected) {
                // Only a selected row that left the list sends the panel to
                // its default item. The presenter would also re-navigate when
                // the selection survived in a short list (the all-devices row
                // alone before or after the refresh), moving the user off the
                // page shown or reloading it.
                if (presenter_ && hadSelected && !hasSelected) {
                    presenter_->onRefreshSelectionChanged(section, before, after, hadSelected, hasSelected);
                }
            });
    connect(scene_, &DeviceManagerScene::controlledExpandRequested, this, [this] {
        if (presenter_) presenter_->onControlledExpandRequested();
    });
    connect(scene_, &DeviceManagerScene::reconnectSignalServerRequested, this, [this] {
        if (presenter_) presenter_->onReconnectSignalServerRequested();
    });
    connect(settings_, &ui_kit::AnimationLeafItem::sigAnimationEnd, this, [this] {
        if (presenter_) presenter_->onSettingsEntryActivated(client_core::navigation::HomeNavigationTrigger::User);
    });
}

DeviceManagerView::~DeviceManagerView() {
    if (presenter_) presenter_->detachView();
    presenter_.reset();
}

void DeviceManagerView::setPresenter(
    std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> presenter) {
    if (!presenter || presenter_) return;
    presenter_ = std::move(presenter);
    preparePresenter();
    presenter_->attachView(this);
    presenter_->onViewReady();
}

void DeviceManagerView::preparePresenter() {
    presenter_->setControlledExpandHandler([this] { Q_EMIT controlledExpandRequested(); });
    presenter_->setReconnectSignalServerHandler([this] { Q_EMIT reconnectSignalServerRequested(); });
    presenter_->setNavigationRequestHandler(
        [this](const HomeNavigationRequest& request) { Q_EMIT navigationRequested(request); });
    presenter_->setDeviceControlHandler(
        [this](const std::string& deviceId) { Q_EMIT deviceControlRequested(QString::fromStdString(deviceId)); });
    // Without a device-list model the panel has nothing to fall back to;
    // remote-assistance requests waiting for a guest are taken by the
    // remote-assistance page itself.
    presenter_->setDeviceListFallbackHandler([](const std::string&) {});
    presenter_->setPendingRemoteAssistConsumer([] { return false; });
}

void DeviceManagerView::selectNavigationItem(const std::string& itemId) {
    if (presenter_) presenter_->queryCloudPcSwitch(itemId);
}

void DeviceManagerView::setCurrentRoute(const HomeNavigationRequest& route) {
    if (presenter_) presenter_->onRouteShown(route);
}

void DeviceManagerView::requestControlledCard(bool animated, bool textVisible) {
    cardRequested_ = true;
    cardTextVisible_ = textVisible;
    cardShowAnimated_ = animated;
    cardTextAnimated_ = animated;
    // The presenter answers with a fresh status before it returns.
    if (presenter_) presenter_->setControlledIndicatorActive(true);
}

void DeviceManagerView::showControlledCardText(bool animated) {
    cardTextVisible_ = true;
    cardTextAnimated_ = animated;
    syncControlledCard(lastState_ == HomeNavigationPanelStatusKind::ControlledSession);
}

void DeviceManagerView::releaseControlledCard(bool animated) {
    cardRequested_ = false;
    cardTextVisible_ = false;
    cardHideAnimated_ = animated;
    if (presenter_) presenter_->setControlledIndicatorActive(false);
}

void DeviceManagerView::applySignalingStatus(const HomeNavigationPanelStatus& status) {
    lastState_ = status.kind;
    if (status.kind == HomeNavigationPanelStatusKind::SignalingOffline) {
        // The card and the notice never show together.
        syncControlledCard(false);
        if (offlineShown_ && lastOfflineCode_ == status.errorCode) return;
        ORVO_LOG_INFO(kTag) << "signal_offline_notice result=shown code=" << status.errorCode;
        lastOfflineCode_ = status.errorCode;
        scene_->setSignalServerStatus(false, status.errorCode);
        offlineShown_ = true;
        return;
    }
    if (offlineShown_) {
        scene_->setSignalServerStatus(true, 0);
        offlineShown_ = false;
    }
    syncControlledCard(status.kind == HomeNavigationPanelStatusKind::ControlledSession);
}

void DeviceManagerView::syncControlledCard(bool allowed) {
    if (allowed && cardRequested_) {
        if (!cardShown_) {
            scene_->showControlledCard(cardShowAnimated_, cardTextVisible_);
            cardShown_ = true;
            shownTextVisible_ = cardTextVisible_;
            cardShowAnimated_ = false;
        } else if (shownTextVisible_ != cardTextVisible_) {
            scene_->updateControlledCard(cardTextAnimated_);
            shownTextVisible_ = cardTextVisible_;
            cardTextAnimated_ = false;
        }
        return;
    }
    if (!cardShown_) return;
    scene_->hideControlledCard(cardHideAnimated_);
    shownTextVisible_ = false;
    cardHideAnimated_ = false;
    cardShown_ = false;
}

void DeviceManagerView::setDeviceItems(const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>& mine,
                                       const std::vector<client_core::navigation_panel::HomeNavigationPanelItem>&) {
    ORVO_LOG_INFO(kTag) << "device_panel_items result=shown my_devices=" << mine.size();
    scene_->setMyDevices(mine);
}

void DeviceManagerView::setPanelModel(const client_core::navigation_panel::HomeNavigationPanelModel& model) {
    panelData_ = model;
    if (scene_->isBusy()) {
        holdPanelData();
        return;
    }
    applyPanelData();
}

void DeviceManagerView::holdPanelData() {
    dataPending_ = true;
    if (retryScheduled_) return;
    retryScheduled_ = true;
    QTimer::singleShot(kPanelDataRetryMs, this, [this] {
        retryScheduled_ = false;
        if (!dataPending_) return;
        if (scene_->isBusy()) {
            holdPanelData();
            return;
        }
        applyPanelData();
    });
}

void DeviceManagerView::applyPanelData() {
    dataPending_ = false;
    scene_->applySelection(panelData_);
    settings_->setSelectedLook(panelData_.settingsSelected);
}

bool DeviceManagerView::selectRouteItem(const HomeNavigationRequest& request) {
    const bool clicking = scene_->isBusy();
    if (request.kind == HomeNavigationKind::Settings) {
        if (!clicking) {
            scene_->clearSelection();
            settings_->setSelectedLook(true);
        }
        return true;
    }
    if (!clicking) settings_->setSelectedLook(false);
    client_core::navigation::HomeNavigationItemIds ids;
    ids.cloudDeviceMarketId.clear();
    const auto key = client_core::navigation::resolveNavigationItemId(request, ids);
    return key && scene_->selectItem(key->section, QString::fromStdString(key->itemId));
}

void DeviceManagerView::selectRoute(const HomeNavigationRequest& request) {
    if (!selectRouteItem(request) || !presenter_) return;
    QTimer::singleShot(0, this, [this, request] {
        if (!presenter_) return;
        ORVO_LOG_INFO(kTag) << "initial_device_selection scheduled route_type=" << static_cast<int>(request.kind);
        presenter_->requestNavigation(request);
    });
}

void DeviceManagerView::activateFirstSectionItem(client_core::navigation_panel::HomeNavigationPanelSectionType section,
                                                 int mode) {
    if (mode == 2 || mode == 4) scene_->activateFirstItem(section);
}

void DeviceManagerView::submitNavigationRequest(const HomeNavigationRequest& request) {
    if (presenter_) presenter_->requestNavigation(request);
}

void DeviceManagerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ui_kit::themeColor(ThemeColorToken::kBorderGray240));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26));
    const int separator = kTopMargin + kScrollHeight;
    painter.drawLine(0, separator, width(), separator);
}

}  // namespace client_ui::device_manager
