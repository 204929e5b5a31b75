/*
 * Joins the favourites page to its presenter. User actions go in as calls on presenter_, and
 * answers come back through render() and the show and close methods, which update the scene, the
 * add form or the message boxes. Forms and boxes are closed by emitting their own sigCloseWindow.
 * Lists that arrive soon after construction are held back by render(), and currentRemoteAssistId_
 * remembers which row's spinner an error has to stop.
 */
#include "client_ui/shell/features/favorite_device/favorite_device_view.h"

#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/favorite_device/add_favorite_device_widget.h"
#include "client_ui/shell/features/favorite_device/favorite_device_item.h"
#include "client_ui/shell/features/favorite_device/favorite_device_scene.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/shell/features/remote_assist/password_input_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "utils/log/log_line.h"

namespace client_ui::favorite_device {
namespace {

namespace fd = client_core::favorite_device;
constexpr const char* kTag = "Client.Favorite";
// Shared by the password and the waiting box.
constexpr int kAssistBoxType = 7;

// A missing core, context or login model counts as not signed in, so this may be called before
// they exist.
bool signedIn() {
    auto* core = client_core::ClientCore::instance();
    auto* context = core ? core->modelContext() : nullptr;
    auto login = context ? context->loginModel() : nullptr;
    return login && static_cast<int>(login->loginIdentityState()) == 2;
}

}  // namespace

FavoriteDeviceView::FavoriteDeviceView(QWidget* parent, client_core::remote_assist::IRemoteAssistWindowHost* host)
    : FavoriteDeviceView(parent, std::make_unique<fd::FavoriteDevicePresenter>()) {
    // The refresh queued by the other constructor runs from the event loop, so the host is already
    // set by then.
    presenter_->setWindowHost(host);
}

FavoriteDeviceView::FavoriteDeviceView(QWidget* parent, std::unique_ptr<fd::FavoriteDevicePresenter> presenter)
    : home::ContentBaseView(home::kFavoriteDeviceContent, parent), presenter_(std::move(presenter)) {
    setObjectName(QStringLiteral("FavoriteDeviceView"));
    // The scene does not exist until build() has run, so the presenter must not render from within
    // setView().
    if (presenter_) presenter_->setView(this);
    build();
    // Starts the clock that render() measures the early phase with.
    pageAge_.start();
    // Deferred to the event loop, so the first refresh finds a fully constructed view.
    QTimer::singleShot(0, this, &FavoriteDeviceView::refreshFavoriteDeviceStatus);
}

// Both links back are cut before the presenter goes, so it cannot call into a view being torn
// down. The explicit reset destroys it while the view's other members still exist.
FavoriteDeviceView::~FavoriteDeviceView() {
    if (presenter_) {
        presenter_->clearView();
        presenter_->clearWindowHost();
    }
    presenter_.reset();
}

void FavoriteDeviceView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedSize(680, 76);
    header->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* title = new ui_kit::ThemedLabel(header);
    title->setObjectName(QStringLiteral("titleLabel"));
    ui_kit::applyLabelTextStyle(title, client::theme::kTextBlackAlpha230, 24, 700);
    title->setText(ui_text::kFavoriteDevice);
    title->setGeometry(40, 20, 450, 36);
    add_ = new ui_kit::SvgPushButton(header);
    add_->setObjectName(QStringLiteral("addFavoriteButton"));
    add_->setIconPrefix(QStringLiteral("device/devicelist/add_favorite"));
    add_->setGeometry(518, 22, 122, 32);
    add_->setFixedSize(122, 32);
    // The picture is the key and its plus; the word is the edition's text.
    auto* addText = new ui_kit::ThemedLabel(add_);
    addText->setObjectName(QStringLiteral("addFavoriteText"));
    ui_kit::applyLabelTextStyle(addText, client::theme::kTextBlackAlpha230, 14, 400);
    addText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The word lies on top of the button; without this attribute it would take the clicks meant
    // for the button beneath it.
    addText->setAttribute(Qt::WA_TransparentForMouseEvents);
    addText->setGeometry(56, 0, 62, 32);
    addText->setText(ui_text::kAdd);
    connect(add_, &ui_kit::SvgPushButton::btnClicked, this, &FavoriteDeviceView::onAddClicked);
    scrollArea_ = new ui_kit::VerticalScrollArea(false, this);
    scrollArea_->setFixedSize(680, 556);
    scrollArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scene_ = new FavoriteDeviceScene(scrollArea_);
    scrollArea_->setWidget(scene_);
    // scrolledDown_ decides whether paintEvent() draws the line under the header, so a change of
    // position has to request a repaint.
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        scrolledDown_ = value != 0;
        update();
    });
    connect(scene_, &FavoriteDeviceScene::sigConnectRequested, this, [this](const QString& id) {
        if (presenter_) presenter_->onConnectRequested(id.toStdString());
    });
    connect(scene_, &FavoriteDeviceScene::sigUpdateRequested, this, &FavoriteDeviceView::onUpdateRequested);
    connect(scene_, &FavoriteDeviceScene::sigDeleteRequested, this, &FavoriteDeviceView::onDeleteRequested);
    layout->addWidget(header);
    layout->addWidget(scrollArea_);
}

AddFavoriteDeviceWidget* FavoriteDeviceView::addForm() const { return addForm_; }
remote_assist::PasswordInputWidget* FavoriteDeviceView::passwordBox() const { return passwordBox_; }
remote_assist::RemoteAssistWaitingWidget* FavoriteDeviceView::waitingBox() const { return waitingBox_; }

// The sign-in state is just logged here; the presenter is asked for the list for guests as well.
void FavoriteDeviceView::refreshFavoriteDeviceStatus() {
    const bool user = signedIn();
    ORVO_LOG_INFO(kTag) << "refreshFavoriteDeviceStatus, bUserLogin: " << (user ? 1 : 0);
    if (!user) {
        ORVO_LOG_INFO(kTag) << "User mode to guest";
    }
    if (presenter_) presenter_->refreshFavoriteDevices();
}

// Lays a list out at once when the page is at least kFirstLayoutMs old, and holds it until that
// age otherwise. If A and then B arrive early, A starts the timer, B merely replaces the waiting
// list, and the timer lays out B once.
void FavoriteDeviceView::render(const fd::FavoriteDeviceViewState& state) {
    const qint64 age = pageAge_.elapsed();
    if (age >= kFirstLayoutMs) {
        // Drops an older list that is still waiting; its timer would otherwise lay it over this
        // newer one.
        pendingList_.reset();
        scene_->setFavoriteDevices(state);
        return;
    }
    // Only the latest list waits: two lists arriving early must not be laid
    // out in the order their timers happen to fire.
    const bool waiting = pendingList_.has_value();
    pendingList_ = state;
    // The earlier list already started a timer, and that timer will pick up the list just stored.
    if (waiting) return;
    QTimer::singleShot(static_cast<int>(kFirstLayoutMs - age), this, [this] {
        // A list that came after the waiting phase has been laid out directly and has emptied
        // this.
        if (!pendingList_) return;
        const fd::FavoriteDeviceViewState latest = *pendingList_;
        // Emptied before render() is called again: should the timer fire slightly early, render()
        // must store the list and start a new timer. With the old value still present it would
        // take one to be running and the list would be stuck.
        pendingList_.reset();
        render(latest);
    });
}

void FavoriteDeviceView::onAddClicked() {
    if (presenter_) presenter_->onAddClicked();
}

void FavoriteDeviceView::showAddFavoriteDeviceLoginRequired() {
    auto* delegate = home::mainWindowDelegate();
    // Without a main window delegate there is nobody to show the message, and the request ends
    // here.
    if (!delegate) return;
    home::UserLoginMessageOptions options;
    options.title = ui_text::kSignInToSaveRemoteDevices;
    options.content = ui_text::kSaveDevicesForQuickerRemoteAssistance;
    options.confirmText = ui_text::kLogIn;
    options.loginSource = QStringLiteral("favorite_device");
    // Signed in by then, the presenter opens the add form.
    QPointer<FavoriteDeviceView> self(this);
    // The confirmation may come long after this call, so the view is checked again before its
    // presenter is used.
    options.onConfirm = [self] {
        if (self && self->presenter_) self->presenter_->onAddClicked();
    };
    delegate->showUserLoginMessage(options);
}

// Opens an empty form and tracks it in addForm_, through which later results find it. The form
// stays in its loading state after a confirmation until one of those results arrives.
void FavoriteDeviceView::showAddFavoriteDevice() {
    auto* form = new AddFavoriteDeviceWidget(this);
    addForm_ = form;
    connect(form, &AddFavoriteDeviceWidget::sigConfirmClicked, this, &FavoriteDeviceView::onAddDeviceConfirm);
    connect(form, &AddFavoriteDeviceWidget::sigCloseWindow, this, [this, form] {
        // An older form closing late must not clear the pointer to its successor.
        if (addForm_ == form) addForm_ = nullptr;
    });
    form->showInMainWindow(80, all_device::kMessageTypeForm);
}

void FavoriteDeviceView::onAddDeviceConfirm(const QString& assistId, const QString& code, const QString& name) {
    // Id and code travel as UTF-8 and the name as a wide string, matching the conversions the
    // scene applies to a list.
    if (presenter_) presenter_->onAddDeviceConfirm({assistId.toStdString(), code.toStdString(), name.toStdWString()});
}

// The result goes to the add form and to the scene's edit form in turn; whichever is not open
// ignores it.
void FavoriteDeviceView::showFavoriteOperationFinished(const fd::FavoriteOperationResult& result) {
    onFavoriteOperationFinished(result.ok, result.deviceNotFound);
    Q_EMIT scene_->sigItemEditOperationFinished(result.ok, result.deviceNotFound);
}

// Success closes the add form. Failure leaves it open and unlocked, so the typed values remain for
// another try.
void FavoriteDeviceView::onFavoriteOperationFinished(bool ok, bool deviceNotFound) {
    AddFavoriteDeviceWidget* form = addForm_;
    if (!form) return;
    if (ok) {
        addForm_ = nullptr;
        Q_EMIT form->sigCloseWindow();
        return;
    }
    form->setLoading(false);
    if (deviceNotFound) {
        all_device::showErrorBoxWithText(ui_text::kAddFailed, ui_text::kDeviceIDIsIncorrectOrDoesNot,
                                         all_device::kMessageTypeForm);
    } else {
        all_device::showErrorBox();
    }
}

// Concerns the add form alone; a refused update is handled in onUpdateRequested() through the
// presenter's return value.
void FavoriteDeviceView::showFavoriteOperationRejected() {
    if (!addForm_) return;
    addForm_->setLoading(false);
    all_device::showErrorBox();
}

void FavoriteDeviceView::onUpdateRequested(const QString& assistId, const QString& code, const QString& name) {
    if (!presenter_) {
        all_device::showErrorBox();
        return;
    }
    // A refused update is turned into a failed result at once, so the scene closes its edit form,
    // which is waiting in the loading state, and shows the general error box.
    if (!presenter_->onUpdateRequested({assistId.toStdString(), code.toStdString(), name.toStdWString()})) {
        Q_EMIT scene_->sigItemEditOperationFinished(false, false);
    }
}

// The row is not removed here; it goes when render() brings a list without the device.
void FavoriteDeviceView::onDeleteRequested(const QString& assistId) {
    if (presenter_ && presenter_->onDeleteRequested(assistId.toStdString())) {
        ORVO_LOG_INFO(kTag) << "favorite_device_delete result=success";
    }
}

// Remembers the id so that onErrorFrameClose() can find the row again.
void FavoriteDeviceView::showFavoriteRemoteAssistStarted(const std::string& assistId) {
    currentRemoteAssistId_ = QString::fromStdString(assistId);
    scene_->setItemConnecting(currentRemoteAssistId_, true);
}

void FavoriteDeviceView::showFavoriteRemoteAssistFinished(const std::string& assistId) {
    // The id is kept after the end too: an error box closed later stops the same row's spinner
    // once more, which changes nothing.
    currentRemoteAssistId_ = QString::fromStdString(assistId);
    scene_->setItemConnecting(currentRemoteAssistId_, false);
}

// Keeps one tracked password box: one that is already open is told to close before the pointer
// moves on to its successor.
void FavoriteDeviceView::showFavoriteRemoteAssistPasswordInput(const fd::FavoritePasswordPrompt& prompt) {
    if (passwordBox_) {
        ORVO_LOG_WARN(kTag) << "favorite_device_password_prompt result=replaced reason=already_open";
        Q_EMIT passwordBox_->sigCloseWindow();
    }
    auto* box = new remote_assist::PasswordInputWidget(this);
    passwordBox_ = box;
    // Queued, so the presenter runs after the box has finished emitting. Its answer may close this
    // box or open another, which should not happen inside the box's own handler.
    connect(
        box, &remote_assist::PasswordInputWidget::sigInputedText, this,
        [this](const QString& id, const QString& code) {
            ORVO_LOG_INFO(kTag) << "favorite_device_password result=submitted";
            if (presenter_) presenter_->onRecvInputedText({id.toStdString(), code.toStdString()});
        },
        Qt::QueuedConnection);
    connect(
        box, &remote_assist::PasswordInputWidget::sigCancelClicked, this,
        [this] {
            ORVO_LOG_INFO(kTag) << "favorite_device_password result=cancelled";
            if (presenter_) presenter_->onCancelInputPassword();
        },
        Qt::QueuedConnection);
    // Comes before the error mark, so that the mark is applied to a box already set up for this
    // device.
    box->init(QString::fromStdString(prompt.assistId), QString());
    if (prompt.showPasswordError) box->showPasswordError();
    // The presenter waits for one of the two signals connected above, so closing by key is
    // blocked. No frame may come back, hence the check.
    if (ui_kit::GlobalMessageFrame* frame = all_device::showBoxInMessageWindow(box, 80, kAssistBoxType))
        frame->setKeyCloseBlocked(true);
}

// A password error that arrives after the box has gone is ignored.
void FavoriteDeviceView::showFavoriteRemoteAssistPasswordError() {
    if (passwordBox_) passwordBox_->showPasswordError();
}

void FavoriteDeviceView::closeFavoriteRemoteAssistPasswordInput() {
    if (passwordBox_) Q_EMIT passwordBox_->sigCloseWindow();
}

// Follows the same pattern as the password box: an open one is closed first, the new one tracked,
// and the cancel signal queued.
void FavoriteDeviceView::showFavoriteRemoteAssistWaiting(const std::string& assistId) {
    if (waitingBox_) {
        ORVO_LOG_WARN(kTag) << "favorite_device_waiting_prompt result=replaced reason=already_open";
        Q_EMIT waitingBox_->sigCloseWindow();
    }
    auto* box = new remote_assist::RemoteAssistWaitingWidget(QString::fromStdString(assistId), this);
    waitingBox_ = box;
    connect(
        box, &remote_assist::RemoteAssistWaitingWidget::sigCancelRemoteControl, this,
        [this](const QString& id) {
            ORVO_LOG_INFO(kTag) << "favorite_device_remote_assist result=cancelled";
            // Closed before the presenter hears of the cancellation, so a box it opens in response
            // is not affected by this close.
            if (waitingBox_) Q_EMIT waitingBox_->sigCloseWindow();
            if (presenter_) presenter_->onCancelRemoteControl(id.toStdString());
        },
        Qt::QueuedConnection);
    if (ui_kit::GlobalMessageFrame* frame = all_device::showBoxInMessageWindow(box, 80, kAssistBoxType))
        frame->setKeyCloseBlocked(true);
}

// Either box may be absent; each is checked separately.
void FavoriteDeviceView::closeFavoriteRemoteAssistBoxes() {
    if (passwordBox_) Q_EMIT passwordBox_->sigCloseWindow();
    if (waitingBox_) Q_EMIT waitingBox_->sigCloseWindow();
}

// Chooses the text in two steps. A message from the error is shown without a title, and an empty
// message gives the general title with the network hint. Types 1 and 2 then replace both: type 1
// with the message "Busy" still shows the text about the device id.
void FavoriteDeviceView::showFavoriteRemoteAssistError(const fd::FavoriteRemoteAssistError& error) {
    const QString message = QString::fromStdWString(error.message);
    QString title = message.isEmpty() ? ui_text::kUnableToInitiateRemoteAssistance : QString();
    QString content = message.isEmpty() ? ui_text::kPleaseCheckTheNetworkStatusOrTry : message;
    if (error.errorType == 1) {
        title = ui_text::kRemoteFailed;
        content = ui_text::kDeviceIDIsIncorrectOrDoesNot;
    } else if (error.errorType == 2) {
        // This title has no English text: both editions show the Chinese one.
        title = ui_text::kUnableToInitiateRemoteAssistance2;
        // Inserts the id with its digits in groups of three.
        content = ui_text::kHost1DeclinedTheRemoteControlRequest.arg(
            home::groupDigitsByThree(QString::fromStdString(error.assistId)));
    }
    // Must come before the error box is opened, since afterwards it could close the error itself.
    all_device::closeMessageWindow();
    if (ui_kit::GlobalMessageFrame* frame =
            all_device::showErrorBoxWithText(title, content, all_device::kMessageTypeForm)) {
        // Tied to the end of the frame, so the presenter and the row are updated however the error
        // box is dismissed.
        connect(frame, &ui_kit::GlobalMessageFrame::sigWindowDestroyed, this, &FavoriteDeviceView::onErrorFrameClose);
    }
}

// Tells the presenter first, then stops the spinner of the row last involved. If a new list has
// dropped that row, the scene ignores the call.
void FavoriteDeviceView::onErrorFrameClose() {
    if (presenter_) presenter_->onErrorFrameClose();
    scene_->setItemConnecting(currentRemoteAssistId_, false);
}

// Adds a line at the top edge of the scroll area while the list is scrolled, after the base class
// has painted. With a header of 76 px and no margins or spacing that is y 76; reading it from the
// scroll area keeps the line in place if the header changes.
void FavoriteDeviceView::paintEvent(QPaintEvent* event) {
    home::ContentBaseView::paintEvent(event);
    if (!scrolledDown_) return;
    QPainter painter(this);
    painter.setPen(
        QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha26), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int y = scrollArea_->y();
    painter.drawLine(0, y, width(), y);
}

}  // namespace client_ui::favorite_device
