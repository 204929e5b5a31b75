/*
 * Shows the Security tab and turns its controls into calls on a presenter that the tab owns. State
 * flows one way: a control calls the presenter, and the presenter answers with a whole record
 * through updateSecuritySettings(), which stores it in data_ and redraws everything from it. Cards
 * have fixed row heights, so each fold or unfold must end in updateContentHeight() to resize the
 * page. Dialogs for login, PIN and custom code report back through callbacks that first check that
 * the tab still exists.
 */
#include "client_ui/shell/features/settings/security_settings_content.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"
#include "client_ui/shell/features/safe_lock/safe_lock_resources.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/features/settings/settings_cards.h"
#include "client_ui/shell/features/settings/settings_messages.h"
#include "client_ui/shell/features/settings/settings_resources.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::settings {
namespace {

constexpr const char* kTag = "Client.Settings";
// Height in pixels of one row. Card heights and row positions are multiples of it: the
// verification card is 3 * 72 = 216 high, the whole lock section 5 * 72 = 360.
constexpr int kRow = 72;

// Makes an 80 x 24 button at a fixed place, outside any layout; the parent owns it. Centred in a
// row it sits 24 below the row's top, as (72 - 24) / 2 = 24, so in the third row of a card y is 2
// * 72 + 24 = 168.
ui_kit::TextPushButton* smallButton(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setButtonType(ui_kit::TextPushButton::kSecondary);
    button->setTextPixelSize(12);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(x, y, 80, 24);
    return button;
}

// One full-width row of the lock section; y counts from the container's top, where the header
// takes the first 72 pixels.
QWidget* lockRow(QWidget* parent, const char* name, int y) {
    auto* row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    row->setGeometry(0, y, kSettingsCardWidth, kRow);
    return row;
}

}  // namespace

SecuritySettingsContent::SecuritySettingsContent(QWidget* parent)
    : SecuritySettingsContent(std::make_unique<client_core::settings::SecuritySettingsPresenter>(), parent) {}

// The order matters. Resources are registered before the form names its pictures, and the
// presenter gets its view only when all widgets exist, because its calls touch them without null
// checks. The refresh comes last, so its answer finds a finished page.
SecuritySettingsContent::SecuritySettingsContent(
    std::unique_ptr<client_core::settings::SecuritySettingsPresenter> presenter, QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)) {
    safe_lock::registerSafeLockResources();
    registerSettingsResources();
    setObjectName(QStringLiteral("SecuritySettingsContent"));
    buildForm();
    presenter_->setView(this);
    // The header is a plain frame without click signals; hovering and clicking on it are handled
    // in eventFilter().
    lockHeader_->installEventFilter(this);
    // A combo box fits its width to its text on its own (also when first
    // shown); it stays right-aligned in its row.
    connectTypeCombo_->installEventFilter(this);
    codeTypeCombo_->installEventFilter(this);
    updateClientLockImage();
    // These four do not turn on by themselves: the click arrives as sigTurnOnClick, and the switch
    // shows on only when a record says so. The presenter can thus ask for a login or a PIN first.
    // Turning off still arrives as valueChanged(false).
    for (ui_kit::ToggleSwitch* toggle : {clientLockSwitch_, autoLockSwitch_, startupLockSwitch_, hideLockSwitch_})
        toggle->setTurnOnIntercepted(true);
    // Here both directions are only requests, delivered by sigSwitchClick.
    sameAccountSwitch_->setSwitchClickMode(true);
    connectControls();
    // Before the first record: switches off, sections as the defaults say.
    updateSecuritySettings(data_);
    presenter_->refresh();
}

// Runs before the child widgets are destroyed, so the presenter cannot call into a page that is
// half gone.
SecuritySettingsContent::~SecuritySettingsContent() { presenter_->clearView(); }

// Builds all cards once, at full height. Which rows show is decided later by
// setRemoteVerifyWidgetFolder() and setClientLockSectionExpanded(), so widgets created here must
// also be listed there if they fold.
void SecuritySettingsContent::buildForm() {
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName(QStringLiteral("verticalLayout"));
    layout_->setSpacing(4);
    layout_->setContentsMargins(40, 0, 0, 0);

    QWidget* same = settingsCard(this, "widgetSameAccountControl", kRow, QStringLiteral("settings/allow_same_account"));
    cardTitle(same, "sameAccountControlTitleLabel", ::ui_text::kAllowSameAccountAccessToThisDevice, 60, 25);
    // cardSwitch() yields the switch and its state label together; setSwitch() later keeps the two
    // in step.
    std::tie(sameAccountSwitch_, sameAccountState_) =
        cardSwitch(same, "sameAccountControlSwitch", "sameAccountControlStateLabel", 0);

    QWidget* assist = settingsCard(this, "widgetRemoteAssist", kRow, QStringLiteral("settings/remote_assist"));
    cardTitle(assist, "remoteAssistTitleLabel", ::ui_text::kAllowRemoteAssistance, 60, 25);
    std::tie(remoteAssistSwitch_, remoteAssistState_) =
        cardSwitch(assist, "remoteAssistSwitch", "remoteAssistSwitchStateLabel", 0);

    // Three rows: verification method, code type and custom code. The last two fold away when they
    // do not apply.
    verifyCard_ = settingsCard(this, "widgetRemoteVerify", 3 * kRow, QStringLiteral("settings/remote_verify"));
    verifyTitle_ = cardTitle(verifyCard_, "remoteVerifyTitleLabel", ::ui_text::kVerificationMethod2, 60, 16);
    connectTypeText_ = cardInfo(verifyCard_, "remoteVerifyTextLabel", QString(), verifyTitle_, 360);
    connectTypeCombo_ = new ui_kit::LegacyComboBox(verifyCard_);
    connectTypeCombo_->setObjectName(QStringLiteral("remoteAssistConfirmType"));
    // The position of an item is the connect type passed to the presenter: 0 code, 1 host
    // approval, 2 both. Reordering the items would change the meaning of stored settings and of
    // the checks on these numbers.
    connectTypeCombo_->addItems(
        {::ui_text::kConnectViaCode2, ::ui_text::kHostApproval, ::ui_text::kTwoStepVerification});
    connectTypeCombo_->setFixedHeight(24);
    line2_ = cardLine(verifyCard_, "line_2", kRow);
    codeTypeLabel_ = cardTitle(verifyCard_, "remoteAssistCodeTypeLabel", ::ui_text::kConnectViaCode2, 60, 98);
    codeTypeCombo_ = new ui_kit::LegacyComboBox(verifyCard_);
    codeTypeCombo_->setObjectName(QStringLiteral("remoteVerifyComboBox"));
    // Positions are the verify type in the same way: 0 temporary code, 1 custom code, 2 both.
    // Anything but 0 involves the custom code.
    codeTypeCombo_->addItems({::ui_text::kTemporaryCodeOnly, ::ui_text::kCustomCodeOnly, ::ui_text::kUseBothCodes});
    codeTypeCombo_->setMinimumFitWidth(156);
    codeTypeCombo_->setFixedHeight(24);
    line3_ = cardLine(verifyCard_, "line_3", 2 * kRow);
    customCodeTitle_ = cardTitle(verifyCard_, "customizeCodeTitleLabel", ::ui_text::kCustomCode, 60, 170);
    customCodeButton_ = smallButton(verifyCard_, "customizeCodeEditBtn", ::ui_text::kChange, 504, 168);
    // Replaces the 12 pixel text that smallButton() sets.
    customCodeButton_->setTextPixelSize(14);

    QWidget* clipboard = settingsCard(this, "widgetClipboardInAssist", kRow, QStringLiteral("settings/clipboard_drop"));
    cardInfo(clipboard, "clipboardInAssistTextLabel", ::ui_text::kWhenEnabledFilesCanBeTransferredVia,
             cardTitle(clipboard, "clipboardInAssistTitleLabel", ::ui_text::kAllowFileTransferDuringRemoteAssistance,
                       60, 16));
    std::tie(clipboardSwitch_, clipboardState_) =
        cardSwitch(clipboard, "clipboardInAssistSwitch", "clipboardInAssistStateLabel", 0);

    lockContainer_ = settingsCard(this, "widgetSecurityContainer", 5 * kRow, QString());
    lockHeader_ = new QFrame(lockContainer_);
    lockHeader_->setObjectName(QStringLiteral("widgetClientLock"));
    lockHeader_->setGeometry(0, 0, kSettingsCardWidth, kRow);
    auto* lockIcon = new ui_kit::SvgLabel(lockHeader_);
    lockIcon->setObjectName(QStringLiteral("iconClientLock"));
    lockIcon->setGeometry(16, 20, 32, 32);
    lockIcon->setSvg(QStringLiteral("safe_lock/setting_safe_locker"));
    // Its switch stands further left, for the section's arrow.
    cardInfo(lockHeader_, "infoLabelClientLock", ::ui_text::kPreventsSettingsFromBeingModifiedEnsuringData,
             cardTitle(lockHeader_, "titleLabelClientLock", ::ui_text::kClientLock, 60, 16), 400);
    std::tie(clientLockSwitch_, clientLockState_) =
        cardSwitch(lockHeader_, "toggleSwitchClientLockEnabled", "stateLabelClientLockEnabled", 0, 479);

    passwordRow_ = lockRow(lockContainer_, "widgetSecurityPassword", kRow);
    cardTitle(passwordRow_, "titleLabelPassword", ::ui_text::kSecurityPassword, 60, 25);
    // The text is provisional; each record sets it according to whether a PIN exists.
    passwordButton_ = smallButton(passwordRow_, "btnModifyPassword", ::ui_text::kSetUp, 504, 24);

    QWidget* autoLock = lockRow(lockContainer_, "widgetAutoLock", 2 * kRow);
    cardInfo(autoLock, "infoLabelAutoLock", ::ui_text::kClientAutomaticallyUnlocksWhenRemoteAssistanceEnds,
             cardTitle(autoLock, "titleLabelAutoLock", ::ui_text::kAutoLockClientDuringRemoteAssistance, 60, 16));
    std::tie(autoLockSwitch_, autoLockState_) = cardSwitch(autoLock, "toggleSwitchAutoLock", "stateLabelAutoLock", 0);

    QWidget* startup = lockRow(lockContainer_, "widgetStartupAutoLock", 3 * kRow);
    cardTitle(startup, "titleLabelStartupAutoLock", ::ui_text::kAutoLockClientAtStartup, 60, 25);
    std::tie(startupLockSwitch_, startupLockState_) =
        cardSwitch(startup, "toggleSwitchStartupAutoLock", "stateLabelStartupAutoLock", 0);

    QWidget* hide = lockRow(lockContainer_, "widgetHideAutoLock", 4 * kRow);
    cardTitle(hide, "titleLabelHideAutoLock", ::ui_text::kAutoLockClientWhenMinimized, 60, 25);
    std::tie(hideLockSwitch_, hideLockState_) =
        cardSwitch(hide, "toggleSwitchHideAutoLock", "stateLabelHideAutoLock", 0);

    // Rows and separator lines alternate, with the lines at the odd positions that the loop below
    // raises by index; a new row has to keep that pattern. The header is left out, so it stays
    // visible and usable when the section is folded.
    lockRows_ = {passwordRow_, cardLine(lockContainer_, "line2", 2 * kRow),
                 autoLock,     cardLine(lockContainer_, "line3", 3 * kRow),
                 startup,      cardLine(lockContainer_, "line4", 4 * kRow),
                 hide};
    // The header paints the container's top; the lines sit over the rows.
    for (QWidget* line : {lockRows_[1], lockRows_[3], lockRows_[5]}) line->raise();

    // From top to bottom. updateContentHeight() adds up this same list, so a card missing here
    // would be cut off the page.
    cards_ = {same, assist, verifyCard_, clipboard, lockContainer_};
    for (QWidget* card : cards_) layout_->addWidget(card);
    layout_->addStretch(1);
}

// The four intercepted switches need two connections each, one for turning off and one for the
// wish to turn on. The connect type connection is also taken down and restored in
// updateSecuritySettings(), which has to name the same slot.
void SecuritySettingsContent::connectControls() {
    using ui_kit::ToggleSwitch;
    using Self = SecuritySettingsContent;
    connect(clientLockSwitch_, &ToggleSwitch::valueChanged, this, &Self::onClientLockEnabledSwitchValueChanged);
    connect(clientLockSwitch_, &ToggleSwitch::sigTurnOnClick, this, &Self::onClientLockEnabledTurnOnClick);
    connect(autoLockSwitch_, &ToggleSwitch::valueChanged, this, &Self::onAutoLockSwitchValueChanged);
    connect(autoLockSwitch_, &ToggleSwitch::sigTurnOnClick, this, &Self::onAutoLockTurnOnClick);
    connect(startupLockSwitch_, &ToggleSwitch::valueChanged, this, &Self::onStartupAutoLockSwitchValueChanged);
    connect(startupLockSwitch_, &ToggleSwitch::sigTurnOnClick, this, &Self::onStartupAutoLockTurnOnClick);
    connect(hideLockSwitch_, &ToggleSwitch::valueChanged, this, &Self::onHideAutoLockSwitchValueChanged);
    connect(hideLockSwitch_, &ToggleSwitch::sigTurnOnClick, this, &Self::onHideAutoLockTurnOnClick);
    connect(passwordButton_, &QPushButton::clicked, this, &Self::onModifyPasswordClicked);
    connect(remoteAssistSwitch_, &ToggleSwitch::valueChanged, this, &Self::onRemoteAssistSwitchValueChanged);
    connect(clipboardSwitch_, &ToggleSwitch::valueChanged, this, &Self::onClipboardInAssistSwitchValueChanged);
    connect(sameAccountSwitch_, &ToggleSwitch::sigSwitchClick, this, &Self::onSameAccountControlSwitchValueChanged);
    connect(customCodeButton_, &QPushButton::clicked, this, &Self::onCustomizeCodeEditBtnClicked);
    connect(codeTypeCombo_, &ui_kit::LegacyComboBox::sizeChange, this, &Self::onRemoteVerifyComboBoxSizeChanged);
    connect(codeTypeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
            &Self::onRemoteVerifyComboBoxIndexChanged);
    connect(connectTypeCombo_, &ui_kit::LegacyComboBox::sizeChange, this, &Self::onRemoteAssistConfirmTypeSizeChanged);
    connect(connectTypeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
            &Self::onRemoteAssistConfirmTypeIndexChanged);
}

void SecuritySettingsContent::refresh() { presenter_->refresh(); }

// Waits for the next turn of the event loop, so a caller is not re-entered by the presenter's
// answer. With this as context, the call is dropped if the page is destroyed first.
void SecuritySettingsContent::scheduleRefresh() {
    QTimer::singleShot(0, this, [this] { presenter_->requestRemoteAssistSettings(); });
}

// --- What the presenter shows ---

void SecuritySettingsContent::setSwitch(ui_kit::ToggleSwitch* toggle, ui_kit::ThemedLabel* state, bool on) {
    // The label does not follow the switch by itself, so both are set together.
    toggle->setValue(on);
    state->setPlainText(on ? ::ui_text::kOn : ::ui_text::kOff);
}

void SecuritySettingsContent::updateSecuritySettings(const client_core::settings::SecuritySettingsData& data) {
    // Stored first, because the folding, the enabled state and the header picture below read data_
    // and not the argument. The argument may be data_ itself, as in the constructor.
    data_ = data;
    setSwitch(clientLockSwitch_, clientLockState_, data.clientLockEnabled);
    setSwitch(autoLockSwitch_, autoLockState_, data.autoLockOnRemoteAssist);
    setSwitch(startupLockSwitch_, startupLockState_, data.autoLockOnStartup);
    setSwitch(hideLockSwitch_, hideLockState_, data.autoLockOnHide);
    passwordButton_->setText(data.hasPin ? ::ui_text::kChange : ::ui_text::kSetUp);
    // Before the lock section is updated below, since that also sets the badge's enabled look and
    // needs the badge to exist.
    showPinSetBadge(data.hasPin);
    setSwitch(clipboardSwitch_, clipboardState_, data.clipboardInAssist);
    setSwitch(sameAccountSwitch_, sameAccountState_, data.controllable);
    setSwitch(remoteAssistSwitch_, remoteAssistState_, data.remoteAssist.enabled);

    // Neither combo box may call the presenter back from here.
    codeTypeCombo_->blockSignals(true);
    codeTypeCombo_->setCurrentIndex(data.remoteAssist.verifyType);
    codeTypeCombo_->blockSignals(false);
    // Blocking silenced sizeChange as well, so the box is aligned by hand.
    alignCombo(codeTypeCombo_, 96);
    // Only this one connection is removed, so size changes still get through. With it in place,
    // showing a record would send the same connect type back to the presenter as if the user had
    // chosen it.
    disconnect(connectTypeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
               &SecuritySettingsContent::onRemoteAssistConfirmTypeIndexChanged);
    connectTypeCombo_->setCurrentIndex(data.remoteAssist.connectType);
    connect(connectTypeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
            &SecuritySettingsContent::onRemoteAssistConfirmTypeIndexChanged);
    alignCombo(connectTypeCombo_, 24);

    setRemoteVerifyWidgetFolder(remoteVerifyFolderState());
    showConnectTypeExplanation(data.remoteAssist.connectType);
    // Whether the section is open and whether the lock is on are separate: an open section can
    // show disabled rows.
    setClientLockSectionExpanded(data.lockToggle, data.clientLockEnabled);
    updateClientLockImage();
}

// Number of extra rows the verification card shows, from data_ alone. Host approval (connect type
// 1) uses no code and gives 0. With connect type 0, verify type 2 and a stored custom code the
// result is 2; with an empty code, or verify type 0, it is 1.
int SecuritySettingsContent::remoteVerifyFolderState() const {
    const int connectType = data_.remoteAssist.connectType;
    const int verifyType = data_.remoteAssist.verifyType;
    ORVO_LOG_INFO(kTag) << "connectType: " << connectType << " verifyType: " << verifyType;
    if (connectType == 1) return 0;
    return verifyType != 0 && !data_.remoteAssist.customCode.empty() ? 2 : 1;
}

// Expects 0, 1 or 2 and gives the card state + 1 rows: state 1 makes it 72 * 2 = 144 high, with
// the code type shown and the custom code hidden. Height and visibility change together, or hidden
// rows would leave a gap.
void SecuritySettingsContent::setRemoteVerifyWidgetFolder(int state) {
    ORVO_LOG_INFO(kTag) << "setRemoteVerifyWidgetFolder: " << state;
    verifyCard_->setFixedHeight(kRow * (state + 1));
    for (QWidget* widget : std::initializer_list<QWidget*>{line2_, codeTypeLabel_, codeTypeCombo_})
        widget->setVisible(state >= 1);
    for (QWidget* widget : std::initializer_list<QWidget*>{line3_, customCodeTitle_, customCodeButton_})
        widget->setVisible(state == 2);
    updateContentHeight();
}

void SecuritySettingsContent::showConnectTypeExplanation(int connectType) {
    const QString texts[] = {::ui_text::kInitiateRemoteAssistanceUsingDeviceIDAnd,
                             ::ui_text::kNoCodeRequiredTheHostMustManually,
                             ::ui_text::kRequiresBothVerificationCodeAndHostApproval};
    // An unknown type leaves the previous text in place and keeps the index inside the array.
    if (connectType >= 0 && connectType <= 2) {
        setCardInfoText(connectTypeText_, verifyTitle_, texts[connectType]);
    }
}

void SecuritySettingsContent::setClientLockSectionExpanded(bool expanded, bool enabled) {
    for (QWidget* widget : lockRows_) widget->setVisible(expanded);
    // The rows can be used only by a logged-in user with the client lock on. The header is not
    // touched here, so the lock can still be turned on.
    const bool rowsEnabled = data_.isLogin && enabled;
    for (QWidget* widget : lockRows_) widget->setEnabled(rowsEnabled);
    // The badge is created only once a PIN exists. Its background follows the disabled state
    // through the style sheet, but the icon has to be exchanged.
    if (pinBadge_) {
        pinBadge_->setEnabled(rowsEnabled);
        pinBadgeIcon_->changeSvg(rowsEnabled ? QStringLiteral("remote_assist/set_check")
                                             : QStringLiteral("remote_assist/set_check_disabled"));
    }
    lockContainer_->setFixedHeight(expanded ? 5 * kRow : kRow);
    updateContentHeight();
}

// Fixes the page's size to its cards, the gaps between them and 40 more. With everything open that
// is 72 + 72 + 216 + 72 + 360 = 792, plus 4 gaps of 4, plus 40 = 848; with both sections folded it
// is 360 + 16 + 40 = 416.
void SecuritySettingsContent::updateContentHeight() {
    int height = 0;
    int visible = 0;
    for (QWidget* card : cards_) {
        // isHidden() and not !isVisible(): before the page is first shown no card is visible, and
        // the height would come out as if there were none.
        if (card->isHidden()) continue;
        height += card->height();
        ++visible;
    }
    const int spacing = layout_->spacing() >= 0 ? layout_->spacing() : 4;
    // The lower bound keeps the gap count from becoming -1 when no card is shown.
    setFixedSize(680, height + spacing * std::max(0, visible - 1) + 40);
}

// Picks the header picture from the fold state and the mouse state, for example
// client_lock_on_hover.svg for an open section under the pointer. headerMouseState_ indexes the
// array, so it has to stay within 0 to 2.
void SecuritySettingsContent::updateClientLockImage() {
    static const char* const kStates[] = {"normal", "hover", "clicked"};
    const QString image =
        QStringLiteral(":/safe_lock/client_lock_%1_%2.svg")
            .arg(QLatin1String(data_.lockToggle ? "on" : "off"), QLatin1String(kStates[headerMouseState_]));
    // The selector names the header, so its child widgets do not inherit the picture.
    lockHeader_->setStyleSheet(QStringLiteral("#widgetClientLock { border-image: url(%1); border: none; }").arg(image));
}

// Creates the badge on first need and afterwards only shows or hides it, so repeated records do
// not add more badges.
void SecuritySettingsContent::showPinSetBadge(bool show) {
    if (!show) {
        if (pinBadge_) pinBadge_->hide();
        return;
    }
    if (!pinBadge_) {
        pinBadge_ = new QWidget(passwordRow_);
        // Set before the style sheet, which is built from this name.
        pinBadge_->setObjectName(QStringLiteral("safeLockStateWidget"));
        pinBadge_->setAttribute(Qt::WA_StyledBackground);
        pinBadge_->setStyleSheet(
            QStringLiteral("QWidget#%1{background:%2;border-radius:4px;}QWidget#%1:disabled{background:%3;}")
                .arg(pinBadge_->objectName(), ui_kit::themeColorCss(client::theme::kFillPaleBlue),
                     ui_kit::themeColorCss(client::theme::kFillBlackAlpha15)));
        pinBadge_->setFixedHeight(24);
        auto* row = new QHBoxLayout(pinBadge_);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(4);
        pinBadgeIcon_ = new ui_kit::SvgLabel(pinBadge_);
        pinBadgeIcon_->setFixedSize(12, 12);
        pinBadgeIcon_->setSvg(QStringLiteral("remote_assist/set_check"));
        auto* text = new ui_kit::ThemedLabel(pinBadge_);
        ui_kit::applyLabelTextStyle(text, client::theme::kTextBrand, 12, 400);
        text->setDisabledTextColor(client::theme::kTextBlackAlpha89);
        text->setPlainText(::ui_text::kSet);
        row->addWidget(pinBadgeIcon_, 0, Qt::AlignVCenter);
        row->addWidget(text, 0, Qt::AlignVCenter);
        // The width has to be final before the badge is placed by its right edge below.
        pinBadge_->adjustSize();
    }
    // Taken from the row, because the badge may be created after the row was last enabled or
    // disabled.
    pinBadge_->setEnabled(passwordRow_->isEnabled());
    // The right edge stays 109 pixels from the row's end, however long the translated text is.
    pinBadge_->move(passwordRow_->width() - pinBadge_->width() - 109, 24);
    pinBadge_->show();
}

// Keeps the right edge 17 pixels from the card's edge, so it must run again after each change of
// width. Callers pass y 24 for the first row and 72 + 24 = 96 for the second.
void SecuritySettingsContent::alignCombo(ui_kit::LegacyComboBox* combo, int y) {
    combo->move(verifyCard_->width() - combo->width() - 17, y);
}

// PIN windows belong to the whole top-level window, not just to this tab.
QWidget* SecuritySettingsContent::pinHost() { return window(); }

void SecuritySettingsContent::showClientLockLoginRequired() {
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    // Without a main window there is nobody to show the login, and the switch simply stays off.
    if (!home) return;
    // The answer can come long after this call, when the tab may already be closed; the pointer is
    // then null and the answer is ignored.
    QPointer<SecuritySettingsContent> self(this);
    home::UserLoginMessageOptions options;
    // While this machine is controlled, signing in first ends that session.
    const bool controlled = home->isControlledSessionActive();
    options.title = controlled ? ::ui_text::kLogInToKerrowin : ::ui_text::kSignInToEnableClientLock;
    options.content = controlled ? ::ui_text::kPCIsRemotelyControlledDisconnectToLog
                                 : ::ui_text::kLockTheClientToPreventUnauthorizedChanges;
    options.confirmText = controlled ? ::ui_text::kDisconnectLogIn : ::ui_text::kLogIn;
    options.loginSource = QStringLiteral("SoftwareLock");
    options.onConfirm = [self] {
        if (self) self->presenter_->onClientLockLoginFinished();
    };
    // Nothing to take back: the switch was never turned on.
    options.onCancel = [] {};
    home->showUserLoginMessage(options);
}

void SecuritySettingsContent::showModifyPinWindow(bool hasPin) {
    QPointer<SecuritySettingsContent> self(this);
    // Changing an existing PIN needs no follow-up, so no callback is passed. Setting the first one
    // reports to the presenter.
    if (hasPin) {
        safe_lock::openSetSafeLockPinWindow(true, false, {}, pinHost());
        return;
    }
    safe_lock::openSetSafeLockPinWindow(
        false, false,
        [self] {
            if (self) self->presenter_->onPinWindowFinished();
        },
        pinHost());
}

// Opens the same window as for a first PIN, but with its own callback, so the presenter knows that
// startup locking was the setting waiting for it.
void SecuritySettingsContent::showSetPinForStartupAutoLock() {
    QPointer<SecuritySettingsContent> self(this);
    safe_lock::openSetSafeLockPinWindow(
        false, false,
        [self] {
            if (self) self->presenter_->onStartupAutoLockPinSet();
        },
        pinHost());
}

// The counterpart for locking when minimized; only the callback differs.
void SecuritySettingsContent::showSetPinForHideAutoLock() {
    QPointer<SecuritySettingsContent> self(this);
    safe_lock::openSetSafeLockPinWindow(
        false, false,
        [self] {
            if (self) self->presenter_->onHideAutoLockPinSet();
        },
        pinHost());
}

void SecuritySettingsContent::showSameAccountControlLoginRequired(bool enable) {
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    if (!home) return;
    QPointer<SecuritySettingsContent> self(this);
    home::UserLoginMessageOptions options;
    options.title = ::ui_text::kSignInToConfigure;
    options.content = ::ui_text::kPreventSameAccountRemoteAccessToProtect;
    options.confirmText = ::ui_text::kLogIn;
    options.loginSource = QStringLiteral("same_account_control");
    // Carries the wanted value through the login, so the request can go on without a second click.
    options.onConfirm = [self, enable] {
        if (self) self->presenter_->onSameAccountControlLoginFinished(enable);
    };
    options.onCancel = [] {};
    home->showUserLoginMessage(options);
}

void SecuritySettingsContent::showSameAccountControlFailed() {
    showSettingsErrorWithTitle(this, ::ui_text::kOperationFailure, ::ui_text::kPleaseCheckTheNetworkStatusOrTry);
}

// This switch is not intercepted and has already moved when the failure is reported, so it is
// flipped back: a user who turned it on sees it return to off. It inverts whatever is shown, so it
// must be called once for each failed change.
void SecuritySettingsContent::showRemoteAssistUnavailable() {
    const bool shown = remoteAssistSwitch_->value();
    remoteAssistSwitch_->setValue(!shown);
    remoteAssistState_->setPlainText(!shown ? ::ui_text::kOn : ::ui_text::kOff);
    showSettingsErrorWithTitle(this, ::ui_text::kOperationFailure, ::ui_text::kCannotConnectToTheServerPleaseCheck);
}

void SecuritySettingsContent::showCustomVerifyCodeDialog(int verifyType, bool modify) {
    auto* box = new remote_assist::CustomVerifyCodeMsgBox(
        modify ? ::ui_text::kChangeCustomCode : ::ui_text::kSetCustomCode, verifyType, nullptr);
    QWidget* frame = showSettingsBox(this, box);
    QPointer<SecuritySettingsContent> self(this);
    // Queued, so the presenter runs after the box has finished its own click handling and not in
    // the middle of it.
    connect(
        box, &remote_assist::CustomVerifyCodeMsgBox::sigSetCustomVerifyCode, this,
        [self](int type, const QString& code) {
            if (self) self->presenter_->setCustomVerifyCode(type, code.toStdString());
        },
        Qt::QueuedConnection);
    // The combo box may already show a choice that was never completed. With verify type 0 in
    // data_ and 1 picked, cancelling puts it back to 0, with signals blocked so this does not
    // count as a new choice.
    connect(
        box, &remote_assist::CustomVerifyCodeMsgBox::sigCancel, this,
        [self] {
            if (!self) return;
            self->codeTypeCombo_->blockSignals(true);
            self->codeTypeCombo_->setCurrentIndex(self->data_.remoteAssist.verifyType);
            self->codeTypeCombo_->blockSignals(false);
            self->alignCombo(self->codeTypeCombo_, 96);
        },
        Qt::QueuedConnection);
    // The box sits inside a frame, and closing the box alone would leave that frame on the page.
    connect(box, &remote_assist::CustomVerifyCodeMsgBox::sigCloseWindow, frame, &QWidget::close);
}

// --- What the user does ---

namespace {
// For switches whose turning on is intercepted: valueChanged(true) is not expected from them, so
// it is logged and not passed to the presenter.
void logUnexpectedEnable(const char* name) {
    ORVO_LOG_ERROR(kTag) << name << "_switch result=failed reason=unexpected_enable_event";
}
}  // namespace

void SecuritySettingsContent::onClientLockEnabledSwitchValueChanged(bool enable) {
    if (enable) return logUnexpectedEnable("client_lock_enabled");
    presenter_->setClientLockEnabled(false);
}
// Only a request; the switch moves when the presenter's record arrives.
void SecuritySettingsContent::onClientLockEnabledTurnOnClick() { presenter_->setClientLockEnabled(true); }
void SecuritySettingsContent::onAutoLockSwitchValueChanged(bool enable) {
    if (enable) return logUnexpectedEnable("auto_lock");
    presenter_->setAutoLockOnRemoteAssist(false);
}
void SecuritySettingsContent::onAutoLockTurnOnClick() { presenter_->setAutoLockOnRemoteAssist(true); }
void SecuritySettingsContent::onStartupAutoLockSwitchValueChanged(bool enable) {
    if (enable) return logUnexpectedEnable("startup_auto_lock");
    presenter_->setAutoLockOnStartup(false);
}
void SecuritySettingsContent::onStartupAutoLockTurnOnClick() { presenter_->setAutoLockOnStartup(true); }
void SecuritySettingsContent::onHideAutoLockSwitchValueChanged(bool enable) {
    if (enable) return logUnexpectedEnable("hide_auto_lock");
    presenter_->setAutoLockOnHide(false);
}
void SecuritySettingsContent::onHideAutoLockTurnOnClick() { presenter_->setAutoLockOnHide(true); }
void SecuritySettingsContent::onModifyPasswordClicked() { presenter_->modifyPin(); }
// Not intercepted, so the label follows the switch at once in both directions. If the change
// fails, showRemoteAssistUnavailable() reverses both.
void SecuritySettingsContent::onRemoteAssistSwitchValueChanged(bool enable) {
    remoteAssistState_->setPlainText(enable ? ::ui_text::kOn : ::ui_text::kOff);
    presenter_->setRemoteAssistEnabled(enable);
}
void SecuritySettingsContent::onClipboardInAssistSwitchValueChanged(bool enable) {
    clipboardState_->setPlainText(enable ? ::ui_text::kOn : ::ui_text::kOff);
    presenter_->setClipboardInAssist(enable);
}
// The state label is left alone, since it changes only with the next record.
void SecuritySettingsContent::onSameAccountControlSwitchValueChanged(bool enable) {
    presenter_->setSameAccountControl(enable);
}
void SecuritySettingsContent::onCustomizeCodeEditBtnClicked() {
    // Opens with the stored verify type, and true selects the title for changing a code.
    showCustomVerifyCodeDialog(data_.remoteAssist.verifyType, true);
}
void SecuritySettingsContent::onRemoteVerifyComboBoxSizeChanged() { alignCombo(codeTypeCombo_, 96); }
void SecuritySettingsContent::onRemoteAssistConfirmTypeSizeChanged() { alignCombo(connectTypeCombo_, 24); }

void SecuritySettingsContent::onRemoteVerifyComboBoxIndexChanged(int index) {
    presenter_->setVerifyType(index);
    // The presenter's record may already have changed the view; fold by
    // what it now holds, with the chosen code type.
    auto data = data_;
    data.remoteAssist.verifyType = index;
    // remoteVerifyFolderState() reads data_, so a copy with the new type is swapped in for the
    // calculation and out again. data_ must keep holding only what the presenter reported, because
    // cancelling the code dialog falls back on it. With connect type 0, a stored code and index 1,
    // the card opens to 3 rows.
    std::swap(data, data_);
    setRemoteVerifyWidgetFolder(remoteVerifyFolderState());
    std::swap(data, data_);
}

void SecuritySettingsContent::onRemoteAssistConfirmTypeIndexChanged(int index) {
    ORVO_LOG_INFO(kTag) << "onRemoteAssistConfirmTypeIndexChanged: " << index;
    // Checked before the presenter is called, so an invalid index is never stored; a combo box
    // without a selection reports -1.
    if (index < 0 || index > 2) {
        ORVO_LOG_ERROR(kTag) << "Invalid connect type: " << index;
        return;
    }
    presenter_->setConnectType(index);
    auto data = data_;
    data.remoteAssist.connectType = index;
    // The same exchange as for the code type. Picking host approval folds the card to one row,
    // whatever code type is stored.
    std::swap(data, data_);
    setRemoteVerifyWidgetFolder(remoteVerifyFolderState());
    std::swap(data, data_);
    showConnectTypeExplanation(index);
}

// Serves two purposes: it realigns the combo boxes when their width changes, and it makes the lock
// header act as a button that folds its section. Everything else goes on to the base class.
bool SecuritySettingsContent::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == connectTypeCombo_ || watched == codeTypeCombo_)) {
        if (watched == connectTypeCombo_)
            alignCombo(connectTypeCombo_, 24);
        else
            alignCombo(codeTypeCombo_, 96);
        return QWidget::eventFilter(watched, event);
    }
    if (watched != lockHeader_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            headerMouseState_ = 2;
            updateClientLockImage();
            return QWidget::eventFilter(watched, event);
        case QEvent::MouseButtonRelease: {
            // The pointer is normally still over the header after a release, so the picture goes
            // back to hover and not to normal.
            headerMouseState_ = 1;
            const QPoint at = static_cast<QMouseEvent*>(event)->pos();
            // The position is relative to the header, which is also the switch's parent, so the
            // two can be compared directly. A release on the switch must not fold the section as
            // well.
            const bool onSwitch = clientLockSwitch_->geometry().contains(at);
            if (!onSwitch) {
                if (presenter_) {
                    // Only asks for the change; data_ is not altered here, and the section follows
                    // the presenter's record.
                    presenter_->setLockToggle(!data_.lockToggle);
                } else {
                    data_.lockToggle = !data_.lockToggle;
                    setClientLockSectionExpanded(data_.lockToggle, data_.clientLockEnabled);
                }
            }
            updateClientLockImage();
            // A release that folded the section is used up here; one on the switch is passed on.
            return !onSwitch;
        }
        case QEvent::Enter:
            headerMouseState_ = 1;
            updateClientLockImage();
            break;
        case QEvent::Leave:
            headerMouseState_ = 0;
            updateClientLockImage();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::settings
