#include "client_ui/shell/features/all_device/all_device_view.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "client_core/config/config_store.h"
#include "client_core/homepage/navigation/home_navigation.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/add_device_widget.h"
#include "client_ui/shell/features/all_device/all_device_list.h"
#include "client_ui/shell/features/all_device/device_details/device_detail_view.h"
#include "client_ui/shell/features/all_device/guest_default_widget.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;
using client_core::all_device::AllDeviceGroup;
using client_core::all_device::AllDeviceItemAction;
using client_core::all_device::AllDeviceItemActionType;
using client_core::all_device::AllDeviceItemInfo;

constexpr const char* kTag = "Client.Device";
constexpr int kHeaderHeight = 76;

QString groupTitle(AllDeviceGroup group) {
    switch (group) {
        case AllDeviceGroup::kDesktop:
            return ui_text::kPC;
        case AllDeviceGroup::kMobile:
            return ui_text::kPhoneTablet;
        case AllDeviceGroup::kTv:
            return ui_text::kTV;
    }
    return {};
}

QLabel* textLabel(const QString& text, int pixelSize, bool bold, ThemeColorToken colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(colour));
    label->setPalette(palette);
    return label;
}

std::wstring wide(const QString& text) { return text.toStdWString(); }

}  // namespace

AllDeviceView::AllDeviceView(QWidget* parent, std::unique_ptr<client_core::all_device::AllDevicePresenter> presenter)
    : home::ContentBaseView(home::kAllDeviceContent, parent), presenter_(std::move(presenter)) {
    setObjectName(QStringLiteral("AllDeviceView"));
    // The title stays put above the scrolling list; a divider under it shows
    // while the list is scrolled away from its top.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("AllDeviceHeader"));
    header->setGeometry(0, 0, 680, kHeaderHeight);
    auto* title = textLabel(ui_text::kAllDevices, 24, true, ThemeColorToken::kTextPrimary, header);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setWordWrap(false);
    title->setGeometry(40, 20, 600, 36);
    scrollArea_ = new ui_kit::VerticalScrollArea(false, this);
    scrollArea_->setGeometry(0, kHeaderHeight, 680, 632 - kHeaderHeight);
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (showTopDivider_ == (value != 0)) return;
        showTopDivider_ = value != 0;
        update();
    });
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setStyleSheet(QStringLiteral("background:transparent;"));
    scene_ = new QWidget(scrollArea_);
    scene_->setObjectName(QStringLiteral("AllDeviceScene"));
    scene_->setFixedWidth(680);
    auto* layout = new QVBoxLayout(scene_);
    // 40 below the last group: its last row brings 4.
    layout->setContentsMargins(40, 0, 40, 36);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    list_ = new AllDeviceListView(scene_);
    connect(list_, &AllDeviceListView::clicked, this,
            [this](const QString& id) { presenter_->onDeviceItemActivated(id.toStdString()); });
    connect(list_, &AllDeviceListView::infoClicked, this, [this](const QString& id) {
        const int row = list_->listModel()->rowOf(id);
        if (row < 0) return;
        const AllDeviceListModel::Row& record = list_->listModel()->rowAt(row);
        presenter_->onItemActionRequested(
            {AllDeviceItemActionType::kShowDetail, id.toStdString(), record.text.toStdWString(), record.removable});
    });
    list_->hide();
    addCard_ = new AddDeviceWidget(scene_);
    connect(
        addCard_, &AddDeviceWidget::sigHowAddDevice, this, [this] { presenter_->onAddDeviceGuideClicked(); },
        Qt::QueuedConnection);
    // The card's close button shows once the list is there; closing the card
    // is for good.
    connect(
        addCard_, &AddDeviceWidget::sigClose, this, [this] { presenter_->onAddDeviceGuideClosed(); },
        Qt::QueuedConnection);
    addCard_->hide();
    layout->addWidget(addCard_);
    // Until the first list arrives a spinner turns where the groups go.
    loading_ = new QWidget(scene_);
    loading_->setObjectName(QStringLiteral("AllDeviceLoading"));
    loading_->setFixedSize(600, 236);
    spinner_ = new ui_kit::SpinIconWidget(QSize(36, 36), loading_);
    spinner_->setImageName(QStringLiteral("device/alldevice/spin_loading"));
    spinner_->move(282, 160);
    loading_->hide();
    layout->addWidget(loading_);
    layout->addWidget(list_);
    layout->addStretch(1);
    scrollArea_->setWidget(scene_);
    shared::reporting::reportPageView("newUI_device_list");
    if (!presenter_) presenter_ = std::make_unique<client_core::all_device::AllDevicePresenter>();
    // A signed-in user gets the loading state here, which asks for the list.
    presenter_->attachView(this);
}

AllDeviceView::~AllDeviceView() {
    presenter_->detachView();
    if (detail_) detail_->closeDetail();
}

DeviceDetailView* AllDeviceView::detailDialog() const { return detail_; }
UserHelpGuide* AllDeviceView::helpGuide() const { return helpGuide_; }
bool AllDeviceView::isGuestLayout() const { return guest_ && !guest_->isHidden(); }

void AllDeviceView::showUserLayout() {
    if (guest_) guest_->hide();
    clearList();
    addCard_->setVisible(!addCardDismissed());
    addCard_->closeButton()->hide();
    setLoading(true);
    // The loading state asks for the list itself, one turn later: the user
    // layout also comes when a guest signs in on a page built before, and
    // only a query ends the spinner.
    QTimer::singleShot(0, this, [this] {
        if (isLoading()) presenter_->onViewReady();
    });
}

void AllDeviceView::showGuestLayout() {
    clearList();
    setLoading(false);
    addCard_->hide();
    // Made on first need: it reports its page view when it is made.
    if (!guest_) {
        guest_ = new GuestDefaultWidget(scene_, true);
        connect(guest_, &GuestDefaultWidget::loginRequested, this, [] {
            if (auto* delegate = home::mainWindowDelegate())
                delegate->showLoginWindow(QStringLiteral("all_device"), {}, {});
        });
        static_cast<QVBoxLayout*>(scene_->layout())->insertWidget(0, guest_, 0, Qt::AlignHCenter);
    }
    guest_->show();
}

void AllDeviceView::setLoading(bool loading) {
    loading_->setVisible(loading);
    spinner_->setSpinning(loading);
}

bool AllDeviceView::isLoading() const { return !loading_->isHidden(); }

void AllDeviceView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!showTopDivider_) return;
    QPainter painter(this);
    painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26), 1.0, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);
}

void AllDeviceView::clearList() {
    list_->listModel()->clear();
    list_->hide();
}

void AllDeviceView::showDeviceList(const client_core::all_device::AllDeviceListPage& page) {
    list_->listModel()->setPage(page, groupTitle);
    setLoading(false);
    list_->setVisible(list_->listModel()->rowCount() > 0);
    addCard_->setVisible(!isGuestLayout() && !addCardDismissed());
    addCard_->closeButton()->show();
}

bool AllDeviceView::addCardDismissed() const {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core && core->configStore() && core->configStore()->globalPreferences().addWindowHelper();
}

void AllDeviceView::reportDeviceListShown(const client_core::all_device::AllDeviceListStats& stats) {
    ORVO_LOG_INFO(kTag) << "all_device_list result=shown total=" << stats.totalCount;
    shared::reporting::ReportFields fields;
    fields.add("count_num", stats.totalCount)
        .add("content_num", stats.windowsDesktopCount)
        .add("content2_num", stats.androidMobileCount)
        .add("content3_num", stats.iosMobileCount)
        .add("content4_num", stats.macDesktopCount)
        .add("content5_num", stats.tvCount);
    shared::reporting::reportFields("show_all_device_list_newUI", std::move(fields));
}

void AllDeviceView::reportAddDeviceGuideClicked(int32_t deviceCount) {
    ORVO_LOG_INFO(kTag) << "add_device_guide action=clicked device_count=" << deviceCount;
    shared::reporting::ReportFields fields;
    fields.add("count_num", deviceCount);
    shared::reporting::reportFields("click_page_add_device_guide_newUI", std::move(fields));
}

void AllDeviceView::reportAddDeviceGuideClosed(int32_t deviceCount) {
    ORVO_LOG_INFO(kTag) << "add_device_guide action=closed device_count=" << deviceCount;
    shared::reporting::ReportFields fields;
    fields.add("count_num", deviceCount);
    shared::reporting::reportFields("click_page_close_add_device_guide_newUI", std::move(fields));
}

void AllDeviceView::showAddDeviceGuide() {
    if (helpGuide_) return;
    std::string loginName;
    if (auto* core = client_core::ClientCore::instance(); core && core->modelContext()) {
        if (auto login = core->modelContext()->loginModel())
            loginName = utils::string::wideToUtf8(login->displayName());
    }
    auto* guide = new UserHelpGuide(std::move(loginName));
    helpGuide_ = guide;
    auto* delegate = home::mainWindowDelegate();
    if (!delegate || !delegate->showMessageWindow(guide, false, false, kUserGuideMessageWindow, false)) {
        ORVO_LOG_WARN(kTag) << "add_device_guide result=dropped reason=no_home_window";
        if (helpGuide_) helpGuide_->deleteLater();
    }
}
void AllDeviceView::closeAddDeviceGuide() {
    if (client_core::ClientCore* core = client_core::ClientCore::instance(); core && core->configStore()) {
        core->configStore()->globalPreferences().setAddWindowHelper(true);
    }
    addCard_->hide();
}

void AllDeviceView::openDevicePage(const std::string& deviceId) {
    auto* delegate = home::mainWindowDelegate();
    if (!delegate) return;
    client_core::navigation::HomeNavigationRequest request;
    request.kind = client_core::navigation::HomeNavigationKind::DeviceDetail;
    request.deviceId = deviceId;
    request.originSection = client_core::navigation::kOriginMyDevices;
    delegate->navigateTo(request);
}

void AllDeviceView::showDeviceDetail(const AllDeviceItemInfo& info) {
    if (detail_) detail_->closeDetail();
    auto* dialog = new DeviceDetailView(QString::fromStdString(info.deviceId), QString::fromStdWString(info.deviceName),
                                        info.removeAble);
    detail_ = dialog;
    connect(dialog, &DeviceDetailView::sigDetailShown, this,
            [this](const QString& id) { presenter_->onDetailDeviceShown(id.toStdString()); });
    connect(dialog, &DeviceDetailView::sigRenameDeviceRequested, this,
            [this] { presenter_->onDetailRenameRequested(); });
    connect(dialog, &DeviceDetailView::sigRemoveDeviceRequested, this,
            [this] { presenter_->onDetailRemoveRequested(); });
    connect(dialog, &DeviceDetailView::sigRenameDeviceConfirmed, this,
            [this](const QString& name) { presenter_->onDetailRenameConfirmed(wide(name)); });
    connect(dialog, &DeviceDetailView::sigRemoveDeviceConfirmed, this,
            [this] { presenter_->onDetailRemoveConfirmed(); });
    // The kit's modal frame around it is the home window's message window;
    // however it closes (its close button, Escape, the presenter, another
    // message window), the presenter hears of it.
    auto* frame = new ui_kit::ModalBoxFrame();
    frame->setContent(dialog);
    connect(dialog, &ui_kit::ModalContentBase::sigCloseWindow, frame, &ui_kit::ModalBoxFrame::sigCloseWindow);
    // A dialog replaced by a newer one closes later: only the last one's
    // end closes the presenter's details.
    connect(dialog, &QObject::destroyed, this, [this] {
        if (!detail_) presenter_->onDetailDialogClosed();
    });
    auto* home = home::mainWindowDelegate();
    if (!home || !home->showMessageWindow(frame, false, false, kMessageTypeForm, false)) {
        ORVO_LOG_WARN(kTag) << "device_detail result=dropped reason=no_home_window";
        delete frame;
    }
}

void AllDeviceView::showRenamePrompt(const AllDeviceItemInfo& info) {
    auto* box = new ui_kit::InputMessageBox(nullptr);
    connect(
        box, &ui_kit::InputMessageBox::sigInputedText, this,
        [this](const QString& name) { presenter_->onRenameConfirmed(wide(name)); }, Qt::QueuedConnection);
    box->setup(ui_text::kRename2, QString::fromStdWString(info.deviceName), DeviceDetailView::kMaxNameLength,
               ui_text::kSave2);
    showBoxInMessageWindow(box, 80, kMessageTypeForm);
}

void AllDeviceView::openSettingsPage(const AllDeviceItemAction&) {
    auto* delegate = home::mainWindowDelegate();
    if (!delegate) return;
    client_core::navigation::HomeNavigationRequest request;
    request.kind = client_core::navigation::HomeNavigationKind::Settings;
    delegate->navigateTo(request);
}

void AllDeviceView::showRemoveConfirm(const AllDeviceItemInfo&) {
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this] { presenter_->onRemoveConfirmed(); });
    box->setMessage(ui_text::kRemoveDevice, ui_text::kAfterDeletionTheDeviceWillBeUnbound, ui_text::kConfirmDeletion,
                    400);
    showBoxInMessageWindow(box, 80, kMessageTypeForm);
}

void AllDeviceView::closeRenamePrompt() { closeMessageWindow(); }

void AllDeviceView::showDetailRenamePrompt(const AllDeviceItemInfo& info) {
    if (detail_) detail_->showRenameInput(QString::fromStdWString(info.deviceName));
}

void AllDeviceView::showDetailRemoveConfirm(const AllDeviceItemInfo&) {
    if (detail_) detail_->showRemoveConfirm();
}

void AllDeviceView::closeDetailPrompt() {
    if (detail_) ui_kit::closeBoxInModalFrame(detail_);
}

void AllDeviceView::showDetailError() {
    if (detail_) detail_->showOperationFailed();
}

void AllDeviceView::showDetailErrorLater() {
    if (detail_) detail_->showOperationFailedLater();
}

void AllDeviceView::showDetailSystemInfo(const client_core::all_device::AllDeviceDetailInfo& info) {
    if (!detail_) return;
    DetailRows rows;
    for (const auto& [label, value] : info.items) {
        rows.emplace_back(QString::fromStdWString(label), QString::fromStdWString(value));
    }
    detail_->setDetailInfo(QString::fromStdString(info.deviceId), QString::fromStdWString(info.deviceName), rows);
}

void AllDeviceView::updateDetailDevice(const AllDeviceItemInfo& info) {
    if (detail_) {
        detail_->updateDeviceInfo(QString::fromStdString(info.deviceId), QString::fromStdWString(info.deviceName),
                                  info.removeAble);
    }
}

void AllDeviceView::showDetailRenamed(const AllDeviceItemInfo& info) {
    if (detail_) detail_->setDeviceName(QString::fromStdWString(info.deviceName));
    reloadLists();
}

void AllDeviceView::closeDeviceDetail() {
    // The presenter closes the details only after a removal went through.
    if (detail_) detail_->closeDetail();
    reloadLists();
}

void AllDeviceView::reloadLists() {
    // No push tells this client about its own change: both lists are read
    // again, this page's and the side panel's.
    presenter_->onViewReady();
    if (auto* delegate = home::mainWindowDelegate()) delegate->refreshDeviceList();
}

}  // namespace client_ui::all_device
