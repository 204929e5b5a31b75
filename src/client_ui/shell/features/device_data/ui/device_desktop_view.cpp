/*
 * Connects one device's page to its presenter, in both directions. Requests from the title, the
 * scene and the More tools window go to the presenter with the page's device id, and the presenter
 * calls back to show state, menus, toasts, boxes and power-on progress. Most boxes carry a handler
 * that passes the user's answer on to the presenter again. The widgets must be built by setupUi()
 * before a presenter is bound, and a presenter is detached before it is released. Without one,
 * user requests are dropped, some with a log line.
 */
#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/device_desktop_scene.h"
#include "client_ui/shell/features/device_data/ui/device_info_title.h"
#include "client_ui/shell/features/device_data/ui/device_page_links.h"
#include "client_ui/shell/features/more_tools/more_tools_window.h"
#include "client_ui/shell/features/terminal/terminal_upgrade_helper.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

namespace dd = client_core::device_detail;

constexpr const char* kTag = "Client.Device";
constexpr int kBoxWidth = 400;
// An open-terminal request whose controlled side must be updated first.
constexpr int32_t kTerminalModeUpgradeRequired = 1;

// Used for log lines only.
int enabledCount(const std::vector<dd::DeviceDetailToolItem>& tools) {
    return static_cast<int>(std::count_if(tools.begin(), tools.end(), [](const auto& t) { return t.enabled; }));
}

// Compares position by position, so the same tools in another order count as a change.
bool sameTools(const std::vector<dd::DeviceDetailToolItem>& a, const std::vector<dd::DeviceDetailToolItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].enabled != b[i].enabled || a[i].onHome != b[i].onHome) return false;
    }
    return true;
}

QString toastText(const dd::DeviceDetailToast& toast) {
    // A text supplied by the presenter wins over the kind. Kind values without a case, 3 among
    // them, end in the disconnection text, so a new kind needs a case here and, unless it is an
    // error, in toastKind as well.
    if (!toast.text.empty()) return QString::fromStdWString(toast.text);
    switch (static_cast<int>(toast.kind)) {
        case 0: return ui_text::kDevice1IsOffline.arg(QString::fromStdWString(toast.name));
        case 1: return ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade;
        case 2: return ui_text::kTakingOverRemoteControl;
        case 4: return ui_text::kCommandSent;
        case 5: return ui_text::kFailedToSendCommandPleaseCheckYour;
        case 6: return ui_text::kCommandSent2;
        case 7: return ui_text::kInstructionSendFailedPleaseCheckTheNetwork;
        default: return ui_text::kDisconnectionFailedPleaseCheckTheNetwork;
    }
}

// Must agree with toastText: 4 and 6 are the "command sent" texts and get the info icon, while
// their failed counterparts 5 and 7 fall to the critical one.
ui_kit::ToastType toastKind(int type) {
    switch (type) {
        case 2: return ui_kit::ToastType::kNoIcon;
        case 4:
        case 6: return ui_kit::ToastType::kInfo;
        default: return ui_kit::ToastType::kCritical;
    }
}

struct ConfirmTexts {
    QString title;
    QString content;
    QString confirm;
};

ConfirmTexts confirmTexts(dd::DeviceActionConfirmKind kind) {
    using K = dd::DeviceActionConfirmKind;
    // There is no default label, so a compiler can warn when a new kind has no texts. A value
    // outside the enum gets three empty strings. Kinds with an empty title show their question as
    // the content alone.
    switch (kind) {
        case K::FileTransferOccupied:
            return {ui_text::kTakeOverDevice, ui_text::kDeviceIsUnderControlTakeOverTo, ui_text::kTakeOverDevice};
        case K::FileTransferSecondScreen:
            return {{}, ui_text::kThisDeviceIsUsingTheWirelessSecondary, ui_text::kContinueFileTransfer};
        // Restarting is confirmed by its own button text, Chinese in both editions.
        case K::Reboot: return {ui_text::kRestart2, ui_text::kMakeSureYouHaveSavedAllYour, ui_text::kOK3};
        case K::RebootOccupied: return {{}, ui_text::kDeviceIsUnderControlAreYouSure, ui_text::kOK3};
        case K::Shutdown: return {ui_text::kShutDown2, ui_text::kMakeSureYouHaveSavedAllYour2, ui_text::kConfirm2};
        case K::ShutdownOccupied: return {{}, ui_text::kDeviceIsUnderControlAreYouSure2, ui_text::kConfirm2};
        case K::PortMappingOccupied:
            return {ui_text::kTakeOverDevice, ui_text::kThisDeviceIsBeingControlledTakeOver, ui_text::kTakeOverDevice};
        case K::PortMappingSecondScreen: return {{}, ui_text::kThisDeviceIsUsingWirelessDisplayEnabling, ui_text::kContinue};
        case K::TerminalOccupied:
            return {ui_text::kTakeOverDevice, ui_text::kThisDeviceIsCurrentlyBeingControlledTake, ui_text::kTakeOverDevice};
    }
    return {};
}

// Confirming closes the box; an empty cancel text keeps the kit's.
ui_kit::CommandMessageBox* commandBox(QWidget* parent, const QString& title, const QString& content,
                                      const QString& confirm, const QString& cancel = {}) {
    auto* box = new ui_kit::CommandMessageBox(parent);
    box->setLoadingOnConfirm(false);
    if (!cancel.isEmpty()) box->setCancelText(cancel);
    box->setPlainMessage(title, content, confirm, kBoxWidth);
    return box;
}

}  // namespace

// The title has its own numbering, which is not that of the device state: 3 becomes 0, and 5 and 6
// change places. Any state without a case is shown as offline.
int titleStatusFor(dd::DeviceDetailStatus status) {
    switch (static_cast<uint32_t>(status)) {
        case 2: return 1;
        case 3: return 0;
        case 4: return 4;
        case 5: return 6;
        case 6: return 5;
        default: return kTitleStatusOffline;
    }
}

DeviceDesktopView::DeviceDesktopView(QWidget* parent) : home::ContentBaseView(home::kDeviceContent, parent) {
    setObjectName(QStringLiteral("DeviceDesktopView"));
}

// The presenter calls this page through the view given to attachView, so it is unbound and
// detached while the page's members still exist, and only then destroyed.
DeviceDesktopView::~DeviceDesktopView() {
    if (presenter_) {
        presenter_->unbindMyDeviceModel();
        presenter_->detachView();
    }
    presenter_.reset();
}

more_tools::MoreToolsWindow* DeviceDesktopView::moreToolsWindow() const { return moreToolsWindow_; }
ui_kit::CustomMenu* DeviceDesktopView::detailMenu() const { return detailMenu_; }

// Has to run before initialize() or bindPresenter(), because showDeviceState uses title_ and
// scene_ without testing them. The fixed sizes add up to a page of 680 by 632 pixels.
void DeviceDesktopView::setupUi() {
    title_ = new DeviceInfoTitle(this);
    title_->setFixedSize(680, 76);
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scrollArea_ = new ui_kit::VerticalScrollArea(false, this);
    scrollArea_->setFixedSize(680, 556);
    scrollArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scene_ = new DeviceDesktopScene(scrollArea_);

    connect(title_, &DeviceInfoTitle::moreMenuRequested, this, &DeviceDesktopView::onMoreMenuRequested);
    connect(scene_, &DeviceDesktopScene::deviceToolRequested, this, &DeviceDesktopView::onDeviceToolRequested);
    connect(scene_, &DeviceDesktopScene::moreToolsRequested, this, &DeviceDesktopView::onMoreToolsRequested);
    // This handler and the ones below read presenter_ and deviceId_ when the signal arrives, so
    // they follow a later bindPresenter without being connected again.
    connect(scene_, &DeviceDesktopScene::sigOpenDesktopRequested, this, [this] {
        if (presenter_) presenter_->openDesktop(deviceId_, 0);
    });
    connect(scene_, &DeviceDesktopScene::sigShowExistingVideoRequested, this, [this] {
        if (presenter_) presenter_->openDesktop(deviceId_, 1);
    });
    connect(scene_, &DeviceDesktopScene::sigWakeDeviceRequested, this, [this] {
        if (presenter_) presenter_->wakeDevice(deviceId_);
    });
    connect(scene_, &DeviceDesktopScene::sigWakeDeviceTimeout, this, &DeviceDesktopView::onWakeDeviceTimeout);
    connect(scene_, &DeviceDesktopScene::sigQuickLaunchRequested, this,
            [this](const client_core::device_detail::DeviceDetailQuickLaunchRequestData& request) {
                if (presenter_) presenter_->launchQuickApp(request);
            });
    connect(scene_, &DeviceDesktopScene::sigFeedbackRequested, this, [] {
        if (auto* delegate = home::mainWindowDelegate()) delegate->requestFeedback();
    });
    // The scene is both sender and receiver here and in the next connection: it only asks, and the
    // page grants the request by leading it straight back, with no presenter involved.
    connect(scene_, &DeviceDesktopScene::sigIdleUpgradingTimeout, scene_,
            &DeviceDesktopScene::showIdleUpdatingTimeoutNotice);
    connect(scene_, &DeviceDesktopScene::sigControllerInfoExpandRequested, scene_,
            &DeviceDesktopScene::expandControllerInfo);
    connect(scene_, &DeviceDesktopScene::sigControllerDisconnectRequested, this,
            &DeviceDesktopView::onControllerDisconnectRequested);

    scrollArea_->setWidget(scene_);
    // The divider belongs to the page and not to the scroll area, so the page itself must be
    // repainted when the content leaves or reaches the top.
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        showTopDivider_ = value != 0;
        update();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title_);
    layout->addWidget(scrollArea_);
}

bool DeviceDesktopView::initialize(const std::string& deviceId, int refreshRate) {
    auto presenter = std::make_unique<dd::DeviceDetailPresenter>();
    // The device is opened before anything is bound, so on failure a presenter bound earlier stays
    // in place. A negative refresh rate becomes 0 first; cast directly, -1 would turn into
    // 4294967295.
    if (presenter->openDevice(deviceId, static_cast<uint32_t>(std::max(refreshRate, 0))) != 0) return false;
    bindPresenter(deviceId, std::move(presenter));
    return true;
}

// Swaps the device and its presenter. Passing null leaves the page without a presenter, which the
// request handlers allow for.
void DeviceDesktopView::bindPresenter(std::string deviceId, std::unique_ptr<dd::DeviceDetailPresenter> presenter) {
    deviceId_ = std::move(deviceId);
    // The old presenter is cut off from its model and from this page before the assignment below
    // destroys it.
    if (presenter_) {
        presenter_->unbindMyDeviceModel();
        presenter_->detachView();
    }
    presenter_ = std::move(presenter);
    if (!presenter_) return;
    // Both deviceId_ and presenter_ are already the new ones at this point, so whatever the
    // presenter calls on the page from here on meets matching values.
    presenter_->attachView(this);
    presenter_->onViewShown();
}

// Menu items.

void DeviceDesktopView::refreshDevice(int, QString) {
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "device_detail_refresh result=rejected reason=presenter_unavailable";
        return;
    }
    // The action codes passed by these three items are the same ones that showDetailMenu matches
    // to its menu entries.
    presenter_->performDeviceAction(dd::kDeviceActionRefresh);
}

void DeviceDesktopView::renameDevice(int, QString) {
    if (presenter_) presenter_->performDeviceAction(dd::kDeviceActionRename);
}

void DeviceDesktopView::removeDevice(int, QString) {
    if (presenter_) presenter_->performDeviceAction(dd::kDeviceActionRemove);
}

// Device data.

void DeviceDesktopView::showDeviceState(const dd::DeviceDetailViewState& state) {
    // Taken before tools_ is overwritten. It decides only whether an update is logged; an open
    // More tools window receives the tools with every state.
    const bool unchanged = sameTools(tools_, state.tools);
    // Kept even while the More tools window is closed, because onMoreToolsRequested fills a new
    // window from these members.
    tools_ = state.tools;
    showMore_ = state.showMore;
    platform_ = state.platform;
    if (moreToolsWindow_) {
        // Read before setTools, so that the log tells the mode in which the new tools reached the
        // window.
        const int sorting = moreToolsWindow_->isSorting() ? 1 : 0;
        if (moreToolsWindow_->setTools(tools_)) {
            if (!unchanged) {
                ORVO_LOG_INFO(kTag) << "more_tools_window_state result=updated tool_count=" << tools_.size()
                                    << " enabled_count=" << enabledCount(tools_) << " sorting=" << sorting;
            }
        } else {
            ORVO_LOG_WARN(kTag) << "more_tools_window_state result=rejected reason=invalid_or_changed_tool_set tool_count="
                                << tools_.size() << " sorting=" << sorting;
        }
    }
    title_->setNameAndStatus(QString::fromStdWString(state.name), titleStatusFor(state.status));
    scene_->setDeviceData(state);
}

// More tools.

void DeviceDesktopView::resetToolOrderEditing() {
    if (moreToolsWindow_) moreToolsWindow_->resetForDataRefresh();
}

void DeviceDesktopView::finishToolOrderSave(int32_t errorKind) {
    // The answer to saveToolOrder. If the window has been closed in the meantime, there is nobody
    // left to tell and the result is dropped.
    if (moreToolsWindow_) moreToolsWindow_->onSaveFinished(errorKind);
}

void DeviceDesktopView::closeMoreTools() { closeMoreToolsWindow("device_removed"); }

// The trigger is only a word for the log. When the frame is already gone, the window pointer is
// cleared with it, so no later state is sent to a closed window.
void DeviceDesktopView::closeMoreToolsWindow(const char* trigger) {
    if (!moreToolsFrame_) {
        moreToolsWindow_ = nullptr;
        ORVO_LOG_INFO(kTag) << "more_tools_window_close result=skipped reason=not_open trigger=" << trigger;
        return;
    }
    // Both pointers are cleared only if the close was accepted. After a refusal the window is
    // still open and must go on receiving states, and a later call can try again.
    if (moreToolsFrame_->close()) {
        moreToolsFrame_ = nullptr;
        moreToolsWindow_ = nullptr;
        ORVO_LOG_INFO(kTag) << "more_tools_window_close result=success trigger=" << trigger;
    } else {
        ORVO_LOG_WARN(kTag) << "more_tools_window_close result=failed trigger=" << trigger;
    }
}

void DeviceDesktopView::onMoreToolsRequested() {
    // showMore_ comes from the latest device state, so a request made before any state or after
    // the entries went away opens nothing.
    if (!showMore_) {
        ORVO_LOG_WARN(kTag) << "more_tools_window_open result=rejected reason=insufficient_entries tool_count="
                            << tools_.size();
        return;
    }
    auto* window = new more_tools::MoreToolsWindow(this);
    // The window is filled before it is shown or remembered. If it refuses the tools, nothing else
    // refers to it yet and it can be deleted directly.
    if (!window->setTools(tools_)) {
        ORVO_LOG_WARN(kTag) << "more_tools_window_open result=failed reason=invalid_entries tool_count="
                            << tools_.size();
        delete window;
        return;
    }
    ORVO_LOG_INFO(kTag) << "more_tools_window_open result=success tool_count=" << tools_.size()
                        << " enabled_count=" << enabledCount(tools_)
                        << " replacing_existing=" << (moreToolsWindow_ ? 1 : 0);
    moreToolsWindow_ = window;
    connect(window, &more_tools::MoreToolsWindow::toolActivated, this, [this](dd::DeviceDetailToolType type) {
        // Closed before the tool runs, because a tool may bring up a box of its own, such as the
        // upgrade prompt, in the same message window; closing afterwards would take that box away.
        all_device::closeMessageWindow();
        onDeviceToolRequested(type);
    });
    connect(window, &more_tools::MoreToolsWindow::orderSaveRequested, this,
            &DeviceDesktopView::onToolOrderSaveRequested);
    moreToolsFrame_ = all_device::showBoxInMessageWindow(window, 80, all_device::kMessageTypeForm);
}

void DeviceDesktopView::onToolOrderSaveRequested(const dd::DeviceDetailToolOrder& order) {
    if (!moreToolsWindow_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=rejected reason=window_unavailable";
        return;
    }
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=failed reason=presenter_unavailable requested_count="
                            << order.size();
        // The window has asked for a save and no presenter will answer through
        // finishToolOrderSave, so the failure is reported to it here.
        moreToolsWindow_->onSaveFinished(2);
        return;
    }
    presenter_->saveToolOrder(deviceId_, order);
}

// Routing.

void DeviceDesktopView::onMoreMenuRequested(const QRect& globalRect) {
    // Stored first, because the menu is opened in two steps: the presenter decides on the entries
    // and calls showDetailMenu, which takes its position from this rectangle.
    menuAnchor_ = globalRect;
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "device_detail_menu_open result=rejected reason=presenter_unavailable";
        return;
    }
    presenter_->openDetailMenu();
}

void DeviceDesktopView::onDeviceToolRequested(dd::DeviceDetailToolType type) {
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "device_tool_action result=rejected reason=presenter_unavailable tool="
                            << static_cast<int>(type);
        return;
    }
    presenter_->runTool({deviceId_, type});
}

void DeviceDesktopView::onWakeDeviceTimeout(bool timeout, int errorCode) {
    // A true flag means that the countdown ran out, and the notice for that comes through
    // onWakeTimeout. A false flag means that the command did not go out; then the code of the wake
    // result is passed on.
    if (!timeout && presenter_) presenter_->reportWakeFailure(errorCode);
}

void DeviceDesktopView::onControllerDisconnectRequested(const QString& controllerDeviceId, bool disconnectAll) {
    if (!presenter_) return;
    // The id is empty when all sessions are to be ended, so the first argument, not the id, tells
    // the presenter which case it is.
    presenter_->disconnectController(disconnectAll ? 1 : 0, controllerDeviceId.toStdString());
}

// Menu.

void DeviceDesktopView::showDetailMenu(const dd::DeviceDetailMenuRequest& request) {
    // A second request while a menu exists is ignored, so there is one menu per page. Requests of
    // another variant are dropped below without a log line.
    if (detailMenu_) {
        ORVO_LOG_INFO(kTag) << "device_detail_menu_show result=ignored reason=already_exists";
        return;
    }
    if (request.menuVariant != 0) return;
    setProperty("isMenuClosing", false);
    ui_kit::NewMenuObject* description =
        common::createMenuFromResource(QStringLiteral("desktop_menu.xml"), this, devicePixelRatioF());
    if (!description) {
        ORVO_LOG_ERROR(kTag) << "device_detail_menu_create result=failed reason=root_menu_unavailable";
        return;
    }
    // The menu itself is described by the resource; the request only changes the visible and
    // enabled state of entries found there. A code without a target is skipped, which leaves the
    // resource's entry as it was.
    QVector<MenuItemSpec> changes;
    for (const auto& item : request.items) {
        QString target;
        switch (item.code) {
            case dd::kDeviceActionRefresh: target = QStringLiteral("refresh_device"); break;
            case dd::kDeviceActionRename: target = QStringLiteral("rename_device"); break;
            case dd::kDeviceActionRemove: target = QStringLiteral("remove_device"); break;
            default: continue;
        }
        MenuItemSpec change;
        change.operation = ui_kit::kUpdate;
        change.target = target;
        // Both attributes are written as 2 for true and 1 for false, not as 1 and 0.
        change.attributes.insert(QStringLiteral("visible"), item.visible ? 2 : 1);
        change.attributes.insert(QStringLiteral("enable"), item.enabled ? 2 : 1);
        changes.append(change);
    }
    // The changes go in before the root menu is made, so the menu is created with them.
    description->buildMenu(changes);
    ui_kit::CustomMenu* root = description->createRootMenu(true, this);
    if (!root) {
        ORVO_LOG_ERROR(kTag) << "device_detail_menu_create result=failed reason=root_menu_unavailable";
        delete description;
        return;
    }
    detailMenu_ = root;
    root->setAttribute(Qt::WA_DeleteOnClose);
    // Placed 100 pixels left of the anchor's centre and 4 below its bottom. An anchor at (600, 20)
    // of 32 by 40 has right 631 and bottom 59, so the menu opens at x = 615 - 100 = 515 and y =
    // 63.
    root->popup(QPoint((menuAnchor_.left() + menuAnchor_.right()) / 2 - 100, menuAnchor_.bottom() + 4));
    ORVO_LOG_INFO(kTag) << "device_detail_menu_show result=success mode=popup";
}

// Prompts.

void DeviceDesktopView::showDeviceToast(const dd::DeviceDetailToast& toast) {
    auto* widget = new ui_kit::ToastWidget(toastKind(static_cast<int>(toast.kind)), toastText(toast), QString(),
                                           QPoint(-1, 48), false, this);
    widget->setObjectName(QStringLiteral("deviceToast"));
    // Nothing keeps a pointer to the toast, so it has to free itself when it closes.
    widget->setAttribute(Qt::WA_DeleteOnClose);
    widget->showToast(3);
}

void DeviceDesktopView::showActionConfirm(const dd::DeviceActionConfirmRequest& request) {
    const ConfirmTexts texts = confirmTexts(request.kind);
    auto* box = commandBox(this, texts.title, texts.content, texts.confirm);
    QPointer<DeviceDesktopView> self(this);
    // The whole request is copied into the handler and handed back unchanged, so the presenter
    // needs no memory of which question was open. The presenter is looked up at the click, as it
    // may have been replaced or released while the box was up. Cancelling sends nothing from here.
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [self, request] {
        if (self && self->presenter_) self->presenter_->performConfirmedAction(request);
    });
    all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
}

void DeviceDesktopView::showUpgradePrompt(const dd::DeviceToolRequest& request) {
    // The title names the feature that was asked for; platform_ serves the log line only.
    const QString title = ui_text::kThe1FeatureIsUnavailable.arg(toolText(request.type));
    auto* box = commandBox(this, title, ui_text::kTheRemoteDeviceVersionIsTooOld, ui_text::kUpdateNow5);
    ORVO_LOG_INFO(kTag) << "device_upgrade_prompt result=shown tool=" << static_cast<int>(request.type)
                        << " platform=" << platform_ << " confirm_action=upgrade";
    QPointer<DeviceDesktopView> self(this);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [self, request] {
        if (self && self->presenter_) self->presenter_->confirmDeviceUpgrade(request);
    });
    all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
}

void DeviceDesktopView::showDeviceDialog(const dd::DeviceDialogRequest& request) {
    QPointer<DeviceDesktopView> self(this);
    // Copied when the box opens, so the answer names the device the user was asked about even if
    // the page has been bound to another one since.
    const std::string id = deviceId_;
    switch (request.kind) {
        case dd::DeviceDialogKind::WakeOnLanGuide: {
            auto* box = commandBox(this, {}, ui_text::kIfRemotePowerOnIsRequiredPlease, ui_text::kViewTutorial,
                                   ui_text::kClose3);
            connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [self, id] {
                if (self && self->presenter_) self->presenter_->openOfflineGuide(id);
            });
            all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
            return;
        }
        case dd::DeviceDialogKind::Rename: {
            auto* box = new ui_kit::InputMessageBox(this);
            box->setup(ui_text::kRename, QString::fromStdWString(request.name), request.maxLength, ui_text::kSave);
            // Queued, so that the rename starts after the box has returned from its signal. A
            // result that came back at once would make showDeviceOperationResult close the message
            // window from inside that signal.
            connect(
                box, &ui_kit::InputMessageBox::sigInputedText, this,
                [self, id](const QString& text) {
                    if (self && self->presenter_) self->presenter_->renameDevice(id, text.toStdWString());
                },
                Qt::QueuedConnection);
            all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
            return;
        }
        case dd::DeviceDialogKind::Remove: {
            // Built without commandBox, so the kit's own setting for loading on confirm stays in
            // force. The box's message window is closed by showDeviceOperationResult when the
            // result of the removal comes in.
            auto* box = new ui_kit::CommandMessageBox(this);
            box->setPlainMessage(ui_text::kRemoveDevice, ui_text::kAfterDeletionTheDeviceWillBeUnbound,
                                 ui_text::kConfirmDeletion, kBoxWidth);
            connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [self, id] {
                if (self && self->presenter_) self->presenter_->removeDevice(id);
            });
            all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
            return;
        }
    }
}

void DeviceDesktopView::showDeviceOperationResult(const dd::DeviceOperationResult& result) {
    // Every result first closes the message window and with it the box that started the operation.
    // The error boxes must come after that call, or it would close them too.
    switch (result.kind) {
        case dd::DeviceOperationResultKind::Finished:
        case dd::DeviceOperationResultKind::Renamed:
        case dd::DeviceOperationResultKind::Removed:
            all_device::closeMessageWindow();
            return;
        case dd::DeviceOperationResultKind::Failed:
            all_device::closeMessageWindow();
            all_device::showErrorBox();
            return;
        case dd::DeviceOperationResultKind::ShutdownRefused:
            all_device::closeMessageWindow();
            // A refused shutdown is the one result that shows the presenter's own message; a plain
            // failure shows the standard error box.
            all_device::showErrorBoxWithText(ui_text::kOperationFailed, QString::fromStdWString(result.message),
                                              all_device::kMessageTypeForm);
            return;
    }
}

// Power-on.

void DeviceDesktopView::onWakeStarted(const std::string&) { scene_->showWakeLoading(); }

void DeviceDesktopView::onWakeFinished(const dd::DeviceDetailWakeDeviceFinishedEvent& event) {
    // Passed on for failures as well: the power-on progress needs the result to end its wait, and
    // the error code comes back later through onWakeDeviceTimeout.
    scene_->setWakeResult(event.success, event.errorCode);
}

void DeviceDesktopView::onWakeTimeout(const std::string& deviceId) {
    // Unlike the two calls above, this one compares the id, so a timeout of another device puts no
    // notice on this page.
    if (deviceId == deviceId_) scene_->showRemoteBootFailedNotice(QString::fromStdString(deviceId));
}

void DeviceDesktopView::showWakeFailure(bool otherCode) {
    // Both boxes share the confirm handler below, but the one for otherCode passes an empty
    // confirm text, so only the other one names the tutorial on its button.
    ui_kit::CommandMessageBox* box =
        otherCode ? commandBox(this, {}, ui_text::kFailedToSendRemotePowerOnCommand, {}, ui_text::kGotIt)
                  : commandBox(this, ui_text::kUnableToPowerOnRemotely, ui_text::kNoAuxiliaryDevicesFound,
                               ui_text::kViewTutorial, ui_text::kGotIt);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this,
            [] { QDesktopServices::openUrl(QUrl(wakeOnLanTutorialUrl())); });
    all_device::showBoxInMessageWindow(box, 80, all_device::kMessageTypeForm);
}

void DeviceDesktopView::openWakeOnLanGuide() { QDesktopServices::openUrl(QUrl(wakeOnLanTutorialUrl())); }

// Tool windows.

void DeviceDesktopView::openPortMapping(const dd::PortMappingOpenRequest& request) {
    // Tool windows are opened by the main window and not by the page. While there is no delegate,
    // the request has no effect.
    if (auto* delegate = home::mainWindowDelegate()) {
        delegate->openPortMappingWindow(request.deviceId, request.confirmed, request.source);
    }
}

void DeviceDesktopView::openTerminal(const dd::TerminalOpenRequest& request) {
    auto* delegate = home::mainWindowDelegate();
    if (delegate == nullptr) return;
    // In this mode no terminal is opened by this call; the user is asked to update the controlled
    // device instead.
    if (request.mode == kTerminalModeUpgradeRequired) {
        // Each request gets its own helper and prompt; the page owns them.
        auto* helper = new terminal::TerminalUpgradeHelper(delegate, this);
        helper->promptUpgrade(QString::fromStdString(request.deviceId));
        return;
    }
    delegate->openTerminalWindow(request.deviceId, request.platform);
}

// Painting and closing.

void DeviceDesktopView::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the divider is drawn over its background.
    home::ContentBaseView::paintEvent(event);
    if (!showTopDivider_ || !scrollArea_) return;
    QPainter painter(this);
    QPen pen(ui_kit::themeColor(client::theme::kBorderBlackAlpha26), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    // Taken from the widget at each paint, so the line follows the layout if the title's height
    // changes.
    const int y = scrollArea_->y();
    painter.drawLine(0, y, width(), y);
}

void DeviceDesktopView::closeEvent(QCloseEvent* event) {
    if (detailMenu_) {
        // A refused close is logged but does not stop the page from closing.
        if (detailMenu_->close()) {
            ORVO_LOG_INFO(kTag) << "device_detail_menu_close result=success trigger=view_close";
        } else {
            ORVO_LOG_WARN(kTag) << "device_detail_menu_close result=failed trigger=view_close";
        }
    }
    // The window's tools act for this page; it must not outlive it.
    if (moreToolsFrame_) closeMoreToolsWindow("view_close");
    home::ContentBaseView::closeEvent(event);
}

home::ContentBaseView* createDeviceDesktopPage(const QString& deviceId, int refreshRate, QWidget* parent) {
    auto* page = new DeviceDesktopView(parent);
    // The order matters: initialize() binds the presenter, which may send the first state right
    // away, and that needs the title and the scene.
    page->setupUi();
    page->setProperty("contentDeviceId", deviceId);
    if (!page->initialize(deviceId.toStdString(), refreshRate)) {
        ORVO_LOG_WARN("Client.Home") << "device_detail_route result=failed reason=snapshot_unavailable";
        // A failed initialize() has bound no presenter, so the page can be deleted directly.
        // Callers must expect null for a device that cannot be opened.
        delete page;
        return nullptr;
    }
    return page;
}

}  // namespace client_ui::device_data
