/*
 * Shows the general settings page as a column of cards and ties it to a presenter. User actions
 * travel from a widget's signal through a slot to the presenter; the presenter answers by calling
 * the view methods here, which write switches, labels and buttons or open boxes. The form is built
 * before the view is attached, because those view methods use the widgets without checking them.
 * Boxes, login prompts and callbacks can outlast the page, so they hold it through a QPointer and
 * test it before use.
 */
#include "client_ui/shell/features/settings/settings_content.h"

#include <algorithm>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/real_name/realname_auth_widget.h"
#include "client_ui/shell/features/remote_boot/remote_boot_setup_box.h"
#include "client_ui/shell/features/settings/settings_cards.h"
#include "client_ui/shell/features/settings/settings_messages.h"
#include "client_ui/shell/features/settings/settings_resources.h"
#include "client_ui/uikit/boxes/triple_command_box.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "client_ui/uikit/widgets/windows/close_with_host.h"
#include "client_ui/uikit/widgets/windows/host_file_dialogs.h"
#include "utils/log/log_line.h"

namespace client_ui::settings {
namespace {

constexpr const char* kTag = "Client.Settings";
// Has to equal the width settingsCard gives a card, since the buttons at the right edge are placed
// from it.
constexpr int kCardWidth = 600;
constexpr int kCardGap = 4;

// Serves to measure text outside a label. The size passed in must match the style of the label
// concerned, 12 pixels at normal weight here, or the elided path and the link button's position
// come out wrong.
QFont kitFont(int pixelSize) {
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

// Callers pass y 25 for a title that stands alone in a 72-high row: 25 plus half of its height 22
// is 36, the middle. With a description below it, y is 16.
ui_kit::ThemedLabel* title(QWidget* parent, const QString& text, int y) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setGeometry(60, y, 400, 22);
    label->setPlainText(text);
    return label;
}

// One line without wrapping, so the caller has to shorten a text that may be too long, as is done
// for the receive path.
ui_kit::ThemedLabel* info(QWidget* parent, const QString& text, int y) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setGeometry(60, y, 440, 18);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextBlackAlpha154, 12, 400);
    label->setPlainText(text);
    return label;
}

// The on/off label and the switch of a card row at `y` (the row's top).
std::pair<ui_kit::ToggleSwitch*, ui_kit::ThemedLabel*> switchRow(QWidget* parent, int y) {
    auto* state = new ui_kit::ThemedLabel(parent);
    state->setGeometry(518 - kStateExtraWidth, y + 24, 18 + kStateExtraWidth, 24);
    state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* toggle = new ui_kit::ToggleSwitch(parent);
    toggle->setGeometry(544, y + 26, 40, 20);
    return {toggle, state};
}

}  // namespace

SettingsContent::SettingsContent(QWidget* parent)
    : SettingsContent(std::make_unique<client_core::settings::GeneralSettingsPresenter>(), parent) {}

// Takes ownership of the presenter, which must not be null: it is used without a check from here
// to the destructor.
SettingsContent::SettingsContent(std::unique_ptr<client_core::settings::GeneralSettingsPresenter> presenter,
                                 QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)) {
    // Comes before buildForm, whose cards and buttons name their icons under settings/.
    registerSettingsResources();
    setObjectName(QStringLiteral("SettingsContent"));
    // Kept as a callable, so onEditFileRecvPath does not depend on how the folder is picked. An
    // empty result means that nothing was chosen.
    chooseFolder_ = [this](const QString& start) {
        return ui_kit::chooseExistingFolder(this, ::ui_text::kFileReceivingPath, start);
    };
    buildForm();
    // Only now may the presenter call back, as the widgets its view methods write to exist from
    // here on.
    presenter_->attachView(this);
    stackCards();
    refresh();
    // Queued, so the error box opens from the event loop after the code that emitted the signal
    // has returned, and not in the middle of it.
    connect(this, &SettingsContent::sigSetRemoteBootFailed, this, &SettingsContent::onSetRemoteBootFailed,
            Qt::QueuedConnection);
    presenter_->onViewReady();
}

// The presenter is told to let go of the view while this object is still whole; the member itself
// is destroyed only after this body.
SettingsContent::~SettingsContent() { presenter_->detachView(); }

// Creates the cards in the order they appear, adds the visible ones to cards_ and connects the
// signals at the end. Positions inside a card are relative to that card; where the cards
// themselves go is left to stackCards.
void SettingsContent::buildForm() {
    // Two rows of 72 in one card, parted by the line at y 72. Rows of the lower half therefore add
    // 72 to their usual offsets.
    autoRunCard_ = settingsCard(this, "widgetAutoRun", 144, QStringLiteral("settings/start_on_boot"));
    title(autoRunCard_, ::ui_text::kStartWithWindows, 25);
    std::tie(autoStartSwitch_, autoStartState_) = switchRow(autoRunCard_, 0);
    auto* line = new QFrame(autoRunCard_);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(0, 72, kCardWidth, 1);
    line->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kShadowBlackAlpha26);")));
    remoteTitle_ = title(autoRunCard_, ::ui_text::kAllowRemoteBoot, 72 + 16);
    remoteInfo_ = new ui_kit::HtmlLabel(autoRunCard_);
    remoteInfo_->setGeometry(60, 72 + 40, 300, 18);
    ui_kit::applyLabelTextStyle(remoteInfo_, client::theme::kTextBlackAlpha154, 12, 400);
    remoteInfo_->setWordWrap(true);
    remoteAssistBtn_ = new ui_kit::TransparentTextButton(autoRunCard_);
    remoteAssistBtn_->setText(::ui_text::kStartAssistance);
    remoteAssistBtn_->setCursor(Qt::PointingHandCursor);
    remoteAssistBtn_->setFocusPolicy(Qt::NoFocus);
    // Only y and height last. The x of 0 and the width of 60 are replaced in refresh, once the
    // length of the text beside the button has been measured.
    remoteAssistBtn_->setGeometry(0, 72 + 40, 60, 18);
    std::tie(remoteBootSwitch_, remoteBootState_) = switchRow(autoRunCard_, 72);
    // Turning on is not done by the switch itself: the click arrives as sigTurnOnClick and goes to
    // onRemoteBootSettings, because the feature may need a login or setup first. The switch shows
    // on when updateGeneralSettings says so.
    remoteBootSwitch_->setTurnOnIntercepted(true);
    cards_ << autoRunCard_;

    QWidget* sleep = settingsCard(this, "widgetPrevetSleep", 72, QStringLiteral("settings/disable_hibernation"));
    cardInfo(sleep, "infoLabel_2", ::ui_text::kPreventTheSystemFromSleepingWhileThe,
             title(sleep, ::ui_text::kKeepComputerAwake, 16));
    std::tie(preventSleepSwitch_, preventSleepState_) = switchRow(sleep, 0);
    cards_ << sleep;

    QWidget* update = settingsCard(this, "widgetAutoUpdate", 72, QStringLiteral("settings/auto_update"));
    std::tie(autoUpdateSwitch_, autoUpdateState_) = switchRow(update, 0);
    // Hidden and left out of cards_, so it takes no room in the column. Its switch and label still
    // have to exist, because updateGeneralSettings writes to them and the switch is connected
    // below.
    update->hide();

    QWidget* dragDrop = settingsCard(this, "widgetDragDropOverlay", 72, QStringLiteral("settings/drag_drop_overlay"));
    cardInfo(dragDrop, "infoLabelDragDrop", ::ui_text::kWhenEnabledYouCanSendFilesTo,
             title(dragDrop, ::ui_text::kShowFileDropOverlayWhileControlled, 16));
    std::tie(dragDropSwitch_, dragDropState_) = switchRow(dragDrop, 0);
    cards_ << dragDrop;

    QWidget* clipboard = settingsCard(this, "widgetSmartClipboard", 72, QStringLiteral("settings/smart_clipboard"));
    cardInfo(clipboard, "smartClipboardInfoLabel", ::ui_text::kDetectRemoteAssistanceInvitationsInTheClipboard,
             title(clipboard, ::ui_text::kRemoteAssistanceSmartClipboard, 16));
    std::tie(smartClipboardSwitch_, smartClipboardState_) = switchRow(clipboard, 0);
    cards_ << clipboard;

    QWidget* files = settingsCard(this, "widgetFileTransfer", 72, QStringLiteral("settings/file_download"));
    title(files, ::ui_text::kPathForTransferredFiles, 16);
    pathLabel_ = info(files, QString(), 40);
    // Ends at x 490, before the edit button at 508. updateGeneralSettings shortens the path to
    // this same width.
    pathLabel_->setFixedWidth(430);
    editPathBtn_ = new ui_kit::SvgPushButton(files);
    editPathBtn_->setGeometry(508, 20, 32, 32);
    editPathBtn_->setIconPrefix(QStringLiteral("settings/edit"));
    editPathBtn_->setToolTipText(::ui_text::kEditPath);
    openPathBtn_ = new ui_kit::SvgPushButton(files);
    openPathBtn_->setGeometry(552, 20, 32, 32);
    openPathBtn_->setIconPrefix(QStringLiteral("settings/open_path"));
    openPathBtn_->setToolTipText(::ui_text::kOpenFolder2);
    cards_ << files;

    QWidget* close = settingsCard(this, "widgetCloseOption", 72, QStringLiteral("settings/close_setting"));
    title(close, ::ui_text::kOnClosingWindow, 25);
    closeOption_ = new ui_kit::LegacyComboBox(close);
    closeOption_->addItems({::ui_text::kMinimizeToTray, ::ui_text::kQuit2});
    // Ends 16 pixels from the card's edge, as wide as its longest entry needs.
    closeOption_->ensurePolished();
    const int closeWidth = std::max(120, closeOption_->sizeHint().width());
    // The right edge stays at 584 whatever the width: at the minimum of 120 the box starts at 464,
    // and a longer translation lets it grow to the left.
    closeOption_->setGeometry(584 - closeWidth, 24, closeWidth, 24);
    cards_ << close;

    authCard_ = settingsCard(this, "widgetAuth", 72, QStringLiteral("settings/auth_icon"));
    title(authCard_, ::ui_text::kIdentityVerification, 25);
    authBtn_ = new ui_kit::TextPushButton(authCard_);
    authBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    authBtn_->setTextPixelSize(12);
    authBtn_->setText(::ui_text::kVerifyNow);
    const int authWidth = std::max(80, authBtn_->sizeHint().width());
    authBtn_->setGeometry(kCardWidth - 16 - authWidth, 24, authWidth, 24);
    cards_ << authCard_;

    // Connected after the controls are filled, so whatever they emit while being set up does not
    // reach the presenter, which has no view at this point.
    connect(autoStartSwitch_, &ui_kit::ToggleSwitch::valueChanged, this,
            &SettingsContent::onAutoStartSwitchValueChanged);
    connect(preventSleepSwitch_, &ui_kit::ToggleSwitch::valueChanged, this,
            &SettingsContent::onPreventSleepSwitchValueChanged);
    connect(autoUpdateSwitch_, &ui_kit::ToggleSwitch::valueChanged, this,
            &SettingsContent::onAutoUpdateSwitchValueChanged);
    connect(dragDropSwitch_, &ui_kit::ToggleSwitch::valueChanged, this,
            &SettingsContent::onDragDropOverlaySwitchValueChanged);
    connect(smartClipboardSwitch_, &ui_kit::ToggleSwitch::valueChanged, this,
            &SettingsContent::onSmartClipboardSwitchValueChanged);
    connect(remoteBootSwitch_, &ui_kit::ToggleSwitch::sigTurnOnClick, this, &SettingsContent::onRemoteBootSettings);
    // Only switching off is handled here. An on event contradicts the interception set above, so
    // it is logged and dropped and no setting is changed.
    connect(remoteBootSwitch_, &ui_kit::ToggleSwitch::valueChanged, this, [this](bool on) {
        if (on) {
            ORVO_LOG_ERROR(kTag) << "remote_boot_switch result=failed reason=unexpected_enable_event";
            return;
        }
        onSwitchRemoteBoot(false, std::string());
    });
    connect(remoteAssistBtn_, &QPushButton::clicked, this, &SettingsContent::onRemoteBootBtnClicked);
    connect(editPathBtn_, &ui_kit::SvgPushButton::btnClicked, this, &SettingsContent::onEditFileRecvPath);
    connect(openPathBtn_, &ui_kit::SvgPushButton::btnClicked, this, &SettingsContent::onOpenFileRecvPath);
    connect(closeOption_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
            [this](int index) { presenter_->onCloseOptionChanged(index); });
    connect(authBtn_, &QPushButton::clicked, this, [this] { presenter_->onRealnameAuthClicked(); });
}

// Can be called again whenever a card's height has changed, since it places the whole column from
// the top. With the first card at 144 and the six others at 72, the second card starts at 148, y
// ends at 604 and the page becomes 680 by 640: the last gap is taken off and a margin of 40 added
// below.
void SettingsContent::stackCards() {
    int y = 0;
    for (QWidget* widget : cards_) {
        widget->move(40, y);
        y += widget->height() + kCardGap;
    }
    setFixedSize(680, y - kCardGap + 40);
}

// Lays out the wake-up description with its link button, then has the presenter reload the
// settings. The text either fits on one line, with the button right behind it, or wraps at 300
// with the button beside the block.
void SettingsContent::refresh() {
    const QString text = ::ui_text::kTestTheAvailabilityOfThisDeviceTo;
    const int width = QFontMetrics(kitFont(12)).horizontalAdvance(text);
    // Read before the text is set, as the growth below is the difference between the two heights.
    const int before = remoteInfo_->height();
    int buttonX;
    // A text of 250 pixels stays on one line and puts the button at 60 + 250 + 10 = 320. From 300
    // pixels on it wraps, and the button stands at 370.
    if (width > 299) {
        remoteInfo_->setFixedWidth(300);
        // The text is escaped because it is placed inside markup. Both values go into one arg
        // call, which fills the places in a single pass, so a percent sign with a digit in the
        // text would not be taken for a place.
        remoteInfo_->setText(
            QStringLiteral("<p style='%1'>%2</p>")
                .arg(ui_kit::buildTextStyle(client::theme::kTextBlackAlpha154, 12, 16, 0, QStringLiteral("width:100%")),
                     text.toHtmlEscaped()));
        remoteInfo_->adjustSize();
        buttonX = remoteInfo_->x() + 310;
    } else {
        remoteInfo_->setPlainText(text);
        buttonX = remoteInfo_->x() + width + 10;
    }
    // Only the change of height moves the cards, so a second refresh adds
    // nothing.
    const int growth = remoteInfo_->height() - before;
    const int buttonWidth = QFontMetrics(kitFont(12)).horizontalAdvance(remoteAssistBtn_->text()) + 4;
    remoteAssistBtn_->setButtonType(ui_kit::TransparentTextButton::kLinkButton);
    remoteAssistBtn_->setTextPixelSize(12);
    remoteAssistBtn_->setEnabled(true);
    remoteAssistBtn_->setGeometry(buttonX, remoteAssistBtn_->y(), buttonWidth, remoteAssistBtn_->height());
    if (growth != 0) {
        // If the label grows from 18 to 34, the card goes from 144 to 160 and the cards below move
        // down by 16.
        autoRunCard_->setFixedHeight(autoRunCard_->height() + growth);
        stackCards();
    }
    presenter_->reload();
}

void SettingsContent::refreshAuthInfo() { presenter_->refreshAuthInfo(); }

// Keeps the switch and the word beside it in step; setting only the switch would leave the old
// word standing.
void SettingsContent::setSwitch(ui_kit::ToggleSwitch* toggle, ui_kit::ThemedLabel* state, bool on) {
    toggle->setValue(on);
    state->setPlainText(on ? ::ui_text::kOn : ::ui_text::kOff);
}

// Writes a full set of settings into the form. The path can be edited only once the settings are
// loaded, while opening it just needs a path that is not empty.
void SettingsContent::updateGeneralSettings(const client_core::settings::GeneralSettingsData& settings) {
    setSwitch(autoStartSwitch_, autoStartState_, settings.autoStart);
    setSwitch(preventSleepSwitch_, preventSleepState_, settings.preventSleep);
    setSwitch(autoUpdateSwitch_, autoUpdateState_, settings.autoUpdate);
    setSwitch(remoteBootSwitch_, remoteBootState_, settings.remoteBoot);
    setSwitch(dragDropSwitch_, dragDropState_, settings.dragDropOverlay);
    setSwitch(smartClipboardSwitch_, smartClipboardState_, settings.smartClipboard);
    // The full path is kept apart from the label, which may show it with its middle cut out.
    // Editing and opening must use this one.
    receivePath_ = QString::fromStdString(settings.fileReceivePath);
    editPathBtn_->setIconEnabled(settings.loaded);
    editPathBtn_->setEnabled(settings.loaded);
    openPathBtn_->setIconEnabled(!receivePath_.isEmpty());
    openPathBtn_->setEnabled(!receivePath_.isEmpty());
    pathLabel_->setPlainText(ui_kit::elideText(receivePath_, pathLabel_->width(), kitFont(12), Qt::ElideMiddle));
    // A tool tip takes markup-like text as markup; a folder's name is shown as it is.
    pathLabel_->setToolTip(receivePath_.isEmpty() ? QString()
                                                  : Qt::convertFromPlainText(receivePath_, Qt::WhiteSpaceNoWrap));
    // A change of index is wired to onCloseOptionChanged, so an entry that is already selected is
    // left alone.
    if (closeOption_->currentIndex() != settings.closeOption) closeOption_->setCurrentIndex(settings.closeOption);
}

void SettingsContent::notifyPreventSleep(bool prevent) { Q_EMIT preventSleep(prevent ? 1 : 0); }

void SettingsContent::showRemoteBootUnsupported(bool networkCardUnsupported) {
    showSettingsError(this, networkCardUnsupported ? ::ui_text::kTheNetworkAdapterOfThisDeviceDoes
                                                   : ::ui_text::kTheMotherboardOfThisDeviceDoesNot);
}

// Offers two ways on: confirm starts the configuration, done reports the setup as completed.
// Closing the box does neither.
void SettingsContent::showRemoteBootSetupGuide() {
    auto* box = new ui_kit::TripleCommandBox(nullptr);
    box->setPlainMessage(::ui_text::kSetUpRemoteWakeOnForThis, ::ui_text::kToUseThisFeatureYouNeedEnable,
                         ::ui_text::kConfigure, ::ui_text::kConfirm6);
    // The returned frame is the context of the connections below, so they end when it is
    // destroyed. It may outlive the page, hence the QPointer in the handlers that need the page.
    QWidget* frame = showSettingsBox(this, box);
    QPointer<SettingsContent> self(this);
    connect(box, &ui_kit::TripleCommandBox::sigConfirmClicked, frame, [self] {
        if (self) self->presenter_->onRemoteBootStartConfiguration();
    });
    connect(box, &ui_kit::TripleCommandBox::sigDoneClicked, frame, [self] {
        if (self) self->onCompleteRemoteBootSetting();
    });
    connect(box, &ui_kit::TripleCommandBox::sigCloseWindow, frame, &QWidget::close);
}

void SettingsContent::openRemoteBootSetup() { remote_boot::openRemoteBootSetupBox(this); }

void SettingsContent::notifyRemoteBootSetFailed() { Q_EMIT sigSetRemoteBootFailed(); }

// A verified account leaves a disabled button that only states the fact.
void SettingsContent::setRealnameAuthState(bool verified) {
    authBtn_->setEnabled(!verified);
    authBtn_->setText(verified ? ::ui_text::kVerified : ::ui_text::kVerifyNow);
    // Right-aligned at 16 pixels from the card's edge, as wide as the text needs.
    const int width = std::max(verified ? 144 : 80, authBtn_->sizeHint().width());
    authBtn_->setGeometry(kCardWidth - 16 - width, authBtn_->y(), width, 24);
}

void SettingsContent::showRealNameAuth() {
    // Static, so the process has one such window, shared by all instances of the page. Closing
    // deletes it, which clears the QPointer, and the next call makes a new one; while it is open,
    // a call only centres and raises it again.
    static QPointer<client_ui::auth::RealnameAuthWidget> open;
    if (!open) {
        open = new client_ui::auth::RealnameAuthWidget(this);
        // Without this flag a widget with a parent would be drawn inside the page and not as a
        // window of its own.
        open->setWindowFlags(open->windowFlags() | Qt::Window);
        open->setWindowModality(Qt::ApplicationModal);
        open->setAttribute(Qt::WA_DeleteOnClose);
        new ui_kit::CloseWithHost(window(), open);
        QPointer<SettingsContent> self(this);
        open->setSuccessCallback([self] {
            if (self) self->presenter_->refreshAuthInfo();
        });
    }
    const QRect host = window()->frameGeometry();
    open->move(host.center() - QPoint(open->width() / 2, open->height() / 2));
    open->show();
    open->raise();
}

// Asks for a login and then continues with afterSignIn, the presenter method that resumes what the
// user had clicked. Taking it as a member pointer lets the three prompts below share this code.
// Without a main window delegate nothing is shown and nothing resumes.
void SettingsContent::showLoginPrompt(const QString& title, const QString& content, const QString& source,
                                      void (client_core::settings::GeneralSettingsPresenter::*afterSignIn)()) {
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    if (!home) return;
    home::UserLoginMessageOptions options;
    // While this machine is controlled, signing in first ends that session.
    const bool controlled = home->isControlledSessionActive();
    options.title = controlled ? ::ui_text::kLogInToKerrowin : title;
    options.content = controlled ? ::ui_text::kPCIsRemotelyControlledDisconnectToLog : content;
    options.confirmText = controlled ? ::ui_text::kDisconnectLogIn : ::ui_text::kLogIn;
    options.loginSource = source;
    // Runs once the user has signed in; the page may be gone by then.
    QPointer<SettingsContent> self(this);
    options.onConfirm = [self, afterSignIn] {
        if (self) (self->presenter_.get()->*afterSignIn)();
    };
    options.onCancel = [] {};
    home->showUserLoginMessage(options);
}

void SettingsContent::showAuthLoginRequired() {
    showLoginPrompt(::ui_text::kLogInForRealNameVerification, ::ui_text::kVerifiedAccountsCanUseCloudPCsFor, QString(),
                    &client_core::settings::GeneralSettingsPresenter::onRealnameAuthSignedIn);
}

void SettingsContent::showRemoteBootSettingsLoginRequired() {
    showLoginPrompt(::ui_text::kSignInToUseWakeOnLAN, ::ui_text::kOneClickToWakeYourDeviceAnd,
                    QStringLiteral("Poweron"), &client_core::settings::GeneralSettingsPresenter::openRemoteBootSettings);
}

// Same wording as the settings prompt above, but it resumes with the assistance the user asked for
// and not with the settings.
void SettingsContent::showRemoteBootStartAssistLoginRequired() {
    showLoginPrompt(::ui_text::kSignInToUseWakeOnLAN, ::ui_text::kOneClickToWakeYourDeviceAnd,
                    QStringLiteral("Poweron"), &client_core::settings::GeneralSettingsPresenter::openRemoteBootAssist);
}

// --- Slots ---

void SettingsContent::onAutoStartSwitchValueChanged(bool enable) { presenter_->onAutoStartSwitched(enable); }
void SettingsContent::onPreventSleepSwitchValueChanged(bool enable) { presenter_->onPreventSleepSwitched(enable); }
void SettingsContent::onAutoUpdateSwitchValueChanged(bool enable) { presenter_->onAutoUpdateSwitched(enable); }
void SettingsContent::onDragDropOverlaySwitchValueChanged(bool enable) {
    presenter_->onDragDropOverlaySwitched(enable);
}
void SettingsContent::onSmartClipboardSwitchValueChanged(bool enable) {
    presenter_->onSmartClipboardSwitched(enable);
}
void SettingsContent::onRemoteBootSettings() { presenter_->onRemoteBootSettingsClicked(); }
// The switch passes an empty source when it is turned off by hand. The string is taken by value
// and moved on, so it must not be read after the call.
void SettingsContent::onSwitchRemoteBoot(bool enable, std::string source) {
    presenter_->switchRemoteBoot(enable, std::move(source));
}
void SettingsContent::onRemoteBootSuccess(std::string source) { presenter_->onRemoteBootSuccess(std::move(source)); }
void SettingsContent::onRemoteBootBtnClicked() { presenter_->onRemoteBootAssistClicked(); }
void SettingsContent::onStartRemoteBootSetting() { openRemoteBootSetup(); }
void SettingsContent::onCompleteRemoteBootSetting() { presenter_->onRemoteBootSetupCompleted(); }
void SettingsContent::onSetRemoteBootFailed() { showSettingsError(this, ::ui_text::kOperationFailed); }

void SettingsContent::onEditFileRecvPath() {
    QPointer<SettingsContent> self(this);
    // The dialog can run its own event loop, in which the page may be deleted. self is therefore
    // tested before presenter_ is touched. A cancelled choice is empty and leaves the path as it
    // was.
    const QString chosen = chooseFolder_ ? chooseFolder_(receivePath_) : QString();
    if (self && !chosen.isEmpty()) presenter_->onFileReceivePathEdited(chosen.toStdString());
}

void SettingsContent::onOpenFileRecvPath() {
    // fromLocalFile turns the path into a proper file URL, so characters such as # or % in a
    // folder name are not read as URL syntax. If the system reports that it could not open the
    // folder, a toast on the window says so.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(receivePath_))) {
        auto* toast = new ui_kit::ToastWidget(ui_kit::ToastType::kCritical, ::ui_text::kWindowsCantFindThePath,
                                              QString(), QPoint(-1, -1), false, window());
        toast->showToast(3);
    }
}

}  // namespace client_ui::settings
