#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_view.h"

#include <QPainter>
#include <QVariant>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::device_data {
namespace {

using client::theme::ThemeColorToken;
using client_core::device_detail::DeviceDetailQuickLaunchRequestData;
using client_core::device_detail::DeviceDetailViewState;

constexpr int kSceneWidth = 608;
constexpr int kSceneTop = 32;
constexpr const char* kStaleProperty = "ItemPropertyName";

QPoint gridPosition(int index) {
    return {(index % QuickListScene::kColumns) * QuickListScene::kColumnStep,
            (index / QuickListScene::kColumns) * QuickListScene::kRowStep};
}

template <typename Scene>
void forwardClicks(QuickLaunchItem* tile, Scene* scene) {
    QObject::connect(tile, &QuickLaunchItem::sigAppItemClicked, scene, &Scene::sigAppItemClicked);
}

}  // namespace

// ---- QuickListScene

QuickListScene::QuickListScene(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QuickListScene"));
    setFixedSize(kSceneWidth, 80);
}

QuickLaunchItem* QuickListScene::makeTile() {
    auto* tile = new QuickLaunchItem(this);
    forwardClicks(tile, this);
    return tile;
}

void QuickListScene::setApps(const DeviceDetailViewState& data) {
    const auto& apps = data.quickLaunchApps;
    const int n = static_cast<int>(apps.size());
    const bool addEnabled = !data.offline && data.controllable;
    QList<QuickLaunchItem*> collected = findChildren<QuickLaunchItem*>(QString(), Qt::FindDirectChildrenOnly);
    collected.erase(std::remove_if(collected.begin(), collected.end(),
                                   [](const QuickLaunchItem* tile) { return tile->dismissed(); }),
                    collected.end());
    if (collected.isEmpty()) {
        for (int i = 0; i < n; ++i) {
            QuickLaunchItem* tile = makeTile();
            tile->setAppData(apps[i]);
            tile->move(gridPosition(i));
            tile->show();
        }
        addTile_ = QuickLaunchItem::createAddItem(this);
        forwardClicks(addTile_, this);
        addTile_->setItemEnabled(addEnabled);
        addTile_->move(gridPosition(n));
        addTile_->show();
    } else {
        for (QuickLaunchItem* tile : collected) {
            tile->hide();
            tile->setProperty(kStaleProperty, 1);
        }
        for (int i = 0; i < n; ++i) {
            const QString key = quickLaunchTileKey(apps[i]);
            QuickLaunchItem* tile = nullptr;
            for (QuickLaunchItem* candidate : collected) {
                if (candidate != addTile_ && candidate->objectName() == key &&
                    candidate->property(kStaleProperty).toInt() == 1) {
                    tile = candidate;
                    break;
                }
            }
            if (tile) {
                tile->setProperty(kStaleProperty, 0);
            } else {
                tile = makeTile();
            }
            tile->setAppData(apps[i]);
            tile->move(gridPosition(i));
            tile->show();
            tile->setItemEnabled(apps[i].available);
        }
        if (addTile_) {
            addTile_->setProperty(kStaleProperty, 0);
            addTile_->setItemEnabled(addEnabled);
            addTile_->move(gridPosition(n));
            addTile_->show();
        }
        for (QuickLaunchItem* tile : collected) {
            if (tile->property(kStaleProperty).toInt() == 1) tile->dismiss();
        }
    }
    setFixedSize(kSceneWidth, (n / kColumns + 1) * kRowStep - 8);
}

// ---- QuickBlankScene

QuickBlankScene::QuickBlankScene(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QuickBlankScene"));
    setFixedSize(kSceneWidth, 170);
    addTile_ = QuickLaunchItem::createAddItem(this);
    forwardClicks(addTile_, this);
    addTile_->move(264, 44);
}

void QuickBlankScene::setAddEnabled(bool enabled) { addTile_->setItemEnabled(enabled); }

void QuickBlankScene::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26), 1, Qt::CustomDashLine, Qt::SquareCap,
             Qt::BevelJoin);
    pen.setDashPattern({8, 4});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(5, 0, width() - 10, height()), 4, 4);
}

// ---- QuickLaunchView

QuickLaunchView::QuickLaunchView(const DeviceDetailViewState& data, QWidget* parent)
    : ui_kit::AnimationAnchorWidget(parent), deviceId_(QString::fromStdString(data.deviceId)) {
    qRegisterMetaType<DeviceDetailQuickLaunchRequestData>();
    setObjectName(QStringLiteral("QuickLaunchView"));
    resize(608, 210);
    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setTextFormat(Qt::PlainText);
    title_->setGeometry(4, 4, 200, 20);
    title_->setText(ui_text::kQuickLaunch);
    manager_ = new ui_kit::IconTextButton(this);
    manager_->setObjectName(QStringLiteral("appManagerIcon"));
    manager_->setGeometry(526, 2, 78, 24);
    manager_->setup(0, QStringLiteral("device/devicelist/app_manager"), ui_text::kAppManagement);
    manager_->move(width() - manager_->width() - 4, manager_->y());
    connect(manager_, &ui_kit::IconTextButton::sigButtonClicked, this, &QuickLaunchView::slotAppManagerBtnClicked);
}

void QuickLaunchView::setDeviceData(const DeviceDetailViewState& data) {
    manager_->setButtonEnabled(data.quickLaunchAvailable);
    title_->setTextColor(data.quickLaunchActive ? ThemeColorToken::kTextBlackAlpha230
                                                : ThemeColorToken::kTextBlackAlpha154);
    const int before = height();
    QWidget* shown = nullptr;
    if (data.quickLaunchApps.empty()) {
        manager_->hide();
        if (!blankScene_) {
            blankScene_ = new QuickBlankScene(this);
            connect(blankScene_, &QuickBlankScene::sigAppItemClicked, this, &QuickLaunchView::onAppItemClicked);
        }
        if (listScene_) {
            listScene_->close();
            listScene_->deleteLater();
            listScene_ = nullptr;
        }
        blankScene_->move(0, kSceneTop);
        blankScene_->show();
        blankScene_->setAddEnabled(data.quickLaunchAvailable);
        shown = blankScene_;
    } else {
        manager_->show();
        if (!listScene_) {
            listScene_ = new QuickListScene(this);
            connect(listScene_, &QuickListScene::sigAppItemClicked, this, &QuickLaunchView::onAppItemClicked);
        }
        if (blankScene_) {
            blankScene_->close();
            blankScene_->deleteLater();
            blankScene_ = nullptr;
        }
        listScene_->move(0, kSceneTop);
        listScene_->setApps(data);
        listScene_->show();
        shown = listScene_;
    }
    setFixedHeight(shown->height() + 44);
    if (height() != before) Q_EMIT sigResizeHeight(height() - before);
}

void QuickLaunchView::onAppItemClicked(QString dapp_id, QString app_key, QString launch_app_id, QString launch_app_path,
                                       QString app_name, QString cpc_app_id) {
    DeviceDetailQuickLaunchRequestData request;
    request.device_id = deviceId_.toStdString();
    request.action = dapp_id == QLatin1String(QuickLaunchItem::kAddAppId) ? 1 : 0;
    request.launch_app_path = launch_app_path.toStdString();
    request.app_name = app_name.toStdString();
    request.dapp_id = dapp_id.toStdString();
    request.app_key = app_key.toStdString();
    request.launch_app_id = launch_app_id.toStdString();
    request.cpc_app_id = cpc_app_id.toStdString();
    Q_EMIT sigQuickLaunchRequested(request);
}

void QuickLaunchView::slotAppManagerBtnClicked() {
    DeviceDetailQuickLaunchRequestData request;
    request.device_id = deviceId_.toStdString();
    request.action = 2;
    Q_EMIT sigQuickLaunchRequested(request);
}

}  // namespace client_ui::device_data
