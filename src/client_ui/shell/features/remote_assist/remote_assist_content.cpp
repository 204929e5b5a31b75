/*
 * Builds the remote assistance page and keeps it in step with the data it is given. The upper card
 * shows this device's id and verification code, the lower one holds the partner id field, a smart
 * paste card and the history panel. User actions leave as signals, while render, set and show
 * methods bring state back in. Settings widgets are enabled only when the request, the stored page
 * availability and, for the code's icon buttons, a further flag agree, so those members must be
 * set before the enabling call. The partner card's height is computed by hand from the smart paste
 * card and the history, with at most one current animation.
 */
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/device_id_format.h"
#include "client_ui/shell/features/remote_assist/edit_history_partner_widget.h"
#include "client_ui/shell/features/remote_assist/home_window_boxes.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/shell/features/remote_assist/remote_assist_menu_helper.h"
#include "client_ui/shell/features/remote_assist/remote_assist_smart_paste_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_user_guide.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(remote_assist_page);

namespace client_ui::remote_assist {
namespace {

using namespace client::theme;
using client_core::remote_assist::RemoteAssistRefreshType;
using client_core::remote_assist::RemoteAssistVerifyCodeType;

// The show/hide choice outlives the page: reopening it keeps the last one.
bool gCodeHidden = true;

constexpr const char* kTag = "Client.Assist";
// Shortest time the "copied" tip stays up; a hide request that comes sooner is put off by the
// remainder.
constexpr int kCopiedMinimumMs = 500;
// Between the first guide bubble and what lies beside it.
constexpr int kGuideGap = 8;

// The parent owns the label. An empty geometry is fine where a layout places the label afterwards,
// as in the copied tip.
ui_kit::ThemedLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                               int pixels = 14, int weight = 400, ThemeColorToken color = kTextBlackAlpha230) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setTextPixelSize(pixels);
    label->setFontWeight(weight);
    label->setTextColor(color);
    label->setDisabledTextColor(kTextBlackAlpha89);
    label->setText(text);
    return label;
}

// The name is also the style sheet's selector, which keeps the background and border on the card
// itself; a plain QWidget rule would reach the child widgets too.
QWidget* makeCard(QWidget* parent, const char* name, const QRect& geometry) {
    auto* card = new QWidget(parent);
    card->setObjectName(QLatin1String(name));
    card->setGeometry(geometry);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#%1{background:@ThemeColor(kFillSolidWhite);"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha24);border-radius:4px;}")
            .arg(QLatin1String(name))));
    return card;
}

// A separator is a one-pixel-high widget with a filled background, again selected by its name so
// that the name and the rule must agree.
QWidget* makeLine(QWidget* parent, const char* name, const QRect& geometry) {
    auto* line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    line->setGeometry(geometry);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#%1{background:@ThemeColor(kFillBlackAlpha13);}").arg(QLatin1String(name))));
    return line;
}

// Widens a label to its text where the text needs more than the width it
// was laid out with (the English edition), keeping its right edge when
// `keepRight` (a label right-aligned against the control it names).
void widenToText(QWidget* label, bool keepRight = false) {
    // The size hint depends on text and font, so both must be set before the call.
    const int needed = label->sizeHint().width();
    // A label that already fits is left as laid out; this never narrows one.
    if (needed <= label->width()) return;
    // QRect::right() is x + width - 1, hence the + 1 when moving. A label at x 392, 140 wide, has
    // its right edge at 531; if it needs 180 it moves to 531 + 1 - 180 = 352 and still ends at
    // 531.
    const int right = label->geometry().right();
    label->resize(needed, label->height());
    if (keepRight) label->move(right + 1 - needed, label->y());
}

// A button's text as written: an "&" is no shortcut mark.
QString plainButtonText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// HexArgb writes #AARRGGBB and so keeps the token's alpha, which the default form of
// QColor::name() drops.
QString colorCss(ThemeColorToken token) { return ui_kit::themeColor(token).name(QColor::HexArgb); }

}  // namespace

RemoteAssistContent::RemoteAssistContent(QWidget* parent, std::optional<bool> codeHidden) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(remote_assist_page);
    // An explicit choice wins over the remembered one and is remembered in turn, so the next page
    // opened without an argument follows it.
    codeHidden_ = codeHidden.value_or(gCodeHidden);
    gCodeHidden = codeHidden_;
    setObjectName(QStringLiteral("RemoteAssistContent"));
    resize(678, 553);
    // Both cards must exist before renderHistory and the placeholder setters below, which use
    // their widgets without null checks.
    buildOwnDeviceCard();
    buildPartnerCard();
    renderHistory({});
    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    // hideCopiedTip passes this timer just the rest of the minimum time, so an early timeout would
    // cut the tip short.
    copiedTimer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may end the minimum time early
    connect(copiedTimer_, &QTimer::timeout, this, &RemoteAssistContent::removeCopiedTip);

    // Placeholders until the first render; the card stays greyed till then.
    setOwnDeviceId(QStringLiteral("---------"));
    setCode(QStringLiteral("--------"));
    setRemoteAssistSwitch(false);
    applyCodeDisplay(codeHidden_);
    // The settings stay disabled until renderRemoteAssistSettings delivers data that enables them.
    setSettingsEnabled(false);
}

// Defaulted here, where the menu helper's header is included, so menuHelper_ can delete a complete
// type.
RemoteAssistContent::~RemoteAssistContent() = default;

// Positions are relative to the card. Several widgets share a spot on purpose: the host approval
// labels lie where the code type label and the code field are, and renderRemoteAssistSettings
// picks which of them show.
void RemoteAssistContent::buildOwnDeviceCard() {
    localWidget_ = makeCard(this, "localWidget", {40, 0, 600, 180});
    makeLine(localWidget_, "line", {1, 68, 598, 1});
    localTitle_ = makeLabel(localWidget_, "localTitleLabel", {16, 22, 200, 24}, ui_text::kThisDevice, 16, 700);
    doubleConfirm_ = makeLabel(localWidget_, "doubleConfrimLabel", {16, 40, 160, 16},
                               ui_text::kTwoStepVerificationEnabled, 12, 400, kTextBlackAlpha154);
    doubleConfirm_->hide();
    enableLabel_ = makeLabel(localWidget_, "enableLabel", {392, 23, 140, 20}, ui_text::kAllowRemoteAssistance);
    enableLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label ends just before the switch, so longer text has to grow to the left.
    widenToText(enableLabel_, true);
    switch_ = new ui_kit::ToggleSwitch(localWidget_);
    switch_->setObjectName(QStringLiteral("enableToggleSwitch"));
    switch_->setGeometry(544, 24, 40, 20);
    switch_->setFocusPolicy(Qt::NoFocus);
    connect(switch_, &ui_kit::ToggleSwitch::valueChanged, this, &RemoteAssistContent::sigEnableRemoteAssistRequested);
    unavailable_ = makeLabel(localWidget_, "localUnavailableLabel", {16, 72, 568, 16},
                             ui_text::kRemoteAssistanceIsUnavailableOnThisDevice, 12, 400, kTextBlackAlpha115);
    unavailable_->setAlignment(Qt::AlignCenter);
    unavailable_->hide();
    idTitle_ = makeLabel(localWidget_, "localIDTitleLabel", {16, 92, 111, 16}, ui_text::kDeviceID, 12, 400,
                         kTextBlackAlpha154);
    codeTypeLabel_ = makeLabel(localWidget_, "localCodeTypeLabel", {198, 92, 71, 16}, ui_text::kVerificationMethod, 12,
                               400, kTextBlackAlpha154);
    // Shrinks or grows the label to its text, because the button placed after it below is
    // positioned from the label's real width.
    codeTypeLabel_->adjustSize();
    noPasswordMode_ = makeLabel(localWidget_, "noPasswordModeLabel", {198, 92, 160, 16},
                                ui_text::kVerificationMethodHostApproval, 12, 400, kTextBlackAlpha154);
    noPasswordMode_->hide();
    verifyTypeBtn_ = new ui_kit::IconTextButton(localWidget_);
    verifyTypeBtn_->setObjectName(QStringLiteral("verifyTypeBtn"));
    verifyTypeBtn_->setGeometry(264, 88, 90, 24);
    verifyTypeBtn_->setup(1, QStringLiteral("remote_assist/combox_drop"), ui_text::kConnectViaCode);
    verifyTypeBtn_->setAutoResize(true);
    connect(verifyTypeBtn_, &ui_kit::IconTextButton::sigButtonClicked, this,
            &RemoteAssistContent::onVerifyTypeBtnClicked);
    // A full-width colon carries its own space; an ASCII one needs a gap.
    const int verifyTypeGap = ui_text::kVerificationMethod.endsWith(QChar(0xFF1A)) ? -4 : 4;
    // Replaces the x given in setGeometry. With a label fitted to 60 pixels at x 198 the button
    // lands at 198 + 60 - 4 = 254 after a full-width colon and at 262 otherwise.
    verifyTypeBtn_->move(codeTypeLabel_->x() + codeTypeLabel_->width() + verifyTypeGap, verifyTypeBtn_->y());
    idLabel_ = makeLabel(localWidget_, "localIDLabel", {16, 122, 150, 28}, QString(), 22, 700);
    codeEdit_ = new QLineEdit(localWidget_);
    codeEdit_->setObjectName(QStringLiteral("localCodeEdit"));
    codeEdit_->setGeometry(196, 121, 166, 30);
    // The field is for display: read-only, without focus or context menu, and with the connection
    // below dropping a selection as soon as a drag or double click makes one.
    codeEdit_->setReadOnly(true);
    codeEdit_->setFocusPolicy(Qt::NoFocus);
    codeEdit_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(codeEdit_, &QLineEdit::selectionChanged, codeEdit_, &QLineEdit::deselect);
    // Routes the field's paint events through eventFilter, which draws dots in place of the hidden
    // code.
    codeEdit_->installEventFilter(this);
    codeBtn_ = new ui_kit::SvgPushButton(localWidget_);
    codeBtn_->setObjectName(QStringLiteral("codeBtn"));
    codeBtn_->setGeometry(380, 120, 32, 32);
    codeBtn_->setFocusPolicy(Qt::NoFocus);
    connect(codeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &RemoteAssistContent::onSwitchCodeState);
    editBtn_ = new ui_kit::SvgPushButton(localWidget_);
    editBtn_->setObjectName(QStringLiteral("editBtn"));
    editBtn_->setGeometry(416, 120, 32, 32);
    editBtn_->setFocusPolicy(Qt::NoFocus);
    editBtn_->setIconPrefix(QStringLiteral("remote_assist/refresh"));
    editBtn_->setToolTipText(ui_text::kRefreshCode);
    connect(editBtn_, &ui_kit::SvgPushButton::btnClicked, this, &RemoteAssistContent::onCodeEditBtnClicked);
    copyBtn_ = new ui_kit::TextPushButton(localWidget_);
    copyBtn_->setObjectName(QStringLiteral("copyBtn"));
    copyBtn_->setGeometry(460, 120, 124, 32);
    copyBtn_->setFocusPolicy(Qt::NoFocus);
    copyBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    copyBtn_->setText(plainButtonText(ui_text::kCopyShare));
    // Grows to the left, since the button's right edge lines up with the card's content edge.
    widenToText(copyBtn_, true);
    // A wider button first takes most of the gap before it, then moves the
    // code's two icon buttons aside.
    const int copyGrowth = std::max(0, copyBtn_->width() - 124 - 8);
    // The edit button ends at 448 and the copy button starts at 460, a gap of 12. A copy button
    // 150 wide starts at 434; the growth beyond 8 is 18, so the edit button moves to 398, ends at
    // 430 and keeps 4 pixels of gap. Up to a width of 132 the icons stay put.
    for (QWidget* icon : {static_cast<QWidget*>(codeBtn_), static_cast<QWidget*>(editBtn_)})
        icon->move(icon->x() - copyGrowth, icon->y());
    // The click copies nothing by itself; the text reaches the clipboard through copyShareText and
    // the feedback through showCopiedTip.
    connect(copyBtn_, &QPushButton::clicked, this, &RemoteAssistContent::sigShareRequested);
    needAllow_ = makeLabel(localWidget_, "needAllowLabel", {198, 124, 76, 24}, ui_text::kHostApprovalRequired, 12, 400,
                           kTextBrand);
    needAllow_->setBackgroundColor(kFillPaleBlue);
    needAllow_->setBorderRadius(4);
    needAllow_->setAlignment(Qt::AlignCenter);
    needAllow_->hide();
    // Empty until a render supplies the refresh hint.
    freshLabel_ =
        makeLabel(localWidget_, "localCodeFreshLabel", {198, 152, 160, 16}, QString(), 12, 400, kTextBlackAlpha115);
    freshLabel_->hide();
}

// Must build the history panel, its separator and the smart paste card together, as the layout
// methods use all three. Their y positions here, 180 and 181 for separator and panel, are the ones
// relayoutPartnerCard adds the card's height to, so the numbers have to change together.
void RemoteAssistContent::buildPartnerCard() {
    remoteWidget_ = makeCard(this, "remoteWidget", {40, 196, 600, 242});
    makeLine(remoteWidget_, "line_2", {1, 68, 598, 1});
    widenToText(
        makeLabel(remoteWidget_, "remoteTitleLabel", {16, 12, 200, 24}, ui_text::kControlPartnersDevice, 16, 700));
    makeLabel(remoteWidget_, "remoteTipLabel", {16, 40, 560, 16},
              ui_text::kInitiateRemoteControlWithAnotherDevicesDevice, 12, 400, kTextBlackAlpha154);
    widenToText(makeLabel(remoteWidget_, "remoteIDTitleLabel", {16, 92, 111, 16}, ui_text::kPartnersDeviceID2, 12,
                          400, kTextBlackAlpha154));
    remoteIdEdit_ = new ui_kit::LineEditWidget(remoteWidget_);
    remoteIdEdit_->setObjectName(QStringLiteral("remoteIdEdit"));
    remoteIdEdit_->setGeometry(16, 120, 170, 32);
    remoteIdEdit_->setupEditKeepingWidth(9, ui_text::kEnterDeviceID);
    remoteIdEdit_->setFocusPolicy(Qt::StrongFocus);
    // Read after the field's set-up, as the style to return to when a highlight ends. A style put
    // on the inner edit later would be lost at the next restore unless it is saved here too.
    savedEntryStyle_ = remoteIdEdit_->edit()->styleSheet();
    partnerHighlight_ = new QWidget(remoteIdEdit_);
    partnerHighlight_->setObjectName(QStringLiteral("smartPasteInputHighlight"));
    // Lets clicks through, so the overlay does not keep the user from placing the cursor in the
    // field.
    partnerHighlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
    partnerHighlight_->setAttribute(Qt::WA_StyledBackground);
    // One pixel in from each side, 168 by 30 in the 170 by 32 field, which leaves the field's
    // outermost pixels uncovered.
    partnerHighlight_->setGeometry(1, 1, remoteIdEdit_->width() - 2, remoteIdEdit_->height() - 2);
    partnerHighlight_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#smartPasteInputHighlight{background:@ThemeColor(kFillPaleBlue);border-radius:3px;}")));
    // Puts the overlay beneath its siblings, so the inner edit and its text are drawn above it.
    partnerHighlight_->lower();
    partnerHighlight_->hide();
    highlightTimer_ = new QTimer(this);
    highlightTimer_->setSingleShot(true);
    connect(highlightTimer_, &QTimer::timeout, this, &RemoteAssistContent::clearPartnerIdHighlight);
    // Accepts one to nine digits.
    remoteIdEdit_->setInputPattern(QStringLiteral("\\d{1,9}"), false, true);
    // Needed for Enter in the field to act like the Connect button; see eventFilter.
    remoteIdEdit_->edit()->installEventFilter(this);
    connect(remoteIdEdit_, &ui_kit::LineEditWidget::sigTextChanged, this, &RemoteAssistContent::onTextChanged);
    connBtn_ = new ui_kit::LoadingButton(remoteWidget_);
    connBtn_->setObjectName(QStringLiteral("connBtn"));
    connBtn_->setGeometry(198, 120, 124, 32);
    connBtn_->setButtonType(ui_kit::LoadingButton::kPrimary);
    connBtn_->setText(ui_text::kConnect);
    // Stays disabled until setConnectEnabled is called; typing alone does not enable it here, it
    // just reports the text.
    connBtn_->setButtonEnabled(false);
    connect(connBtn_, &ui_kit::LoadingButton::clicked, this, &RemoteAssistContent::onConnBtnClicked);
    historySeparator_ = makeLine(remoteWidget_, "historySeparator", {16, 180, 568, 1});
    historyPanel_ = new RemoteAssistHistoryPanel(remoteWidget_);
    historyPanel_->setGeometry(0, 181, 600, 90);
    smartPaste_ = new RemoteAssistSmartPasteWidget(remoteWidget_);
    smartPaste_->move(17, 164);
    connect(smartPaste_, &RemoteAssistSmartPasteWidget::replaceRequested, this,
            &RemoteAssistContent::sigSmartPasteReplaceRequested);
    connect(smartPaste_, &RemoteAssistSmartPasteWidget::disableRequested, this,
            &RemoteAssistContent::sigSmartPasteDisableRequested);
    // Connects to historyPanel_, so it can run only after the panel has been created.
    connectHistoryPanel();
    // Coming back to the foreground may bring a new clipboard.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden page asks for nothing; it gets its turn in showEvent when it is shown again.
        if (state == Qt::ApplicationActive && isVisible()) Q_EMIT sigSmartClipboardInspectionRequested();
    });
}

// Values not listed, as well as the session-end choice, fall into the default and read as "after
// the session ends".
QString RemoteAssistContent::refreshTypeText(RemoteAssistRefreshType type) const {
    switch (type) {
        case RemoteAssistRefreshType::RefreshNow:
            return ui_text::kRefreshNow;
        case RemoteAssistRefreshType::Off:
            return ui_text::kOff5;
        case RemoteAssistRefreshType::EveryHour:
            return ui_text::kEveryHour;
        case RemoteAssistRefreshType::Every12Hours:
            return ui_text::kEvery12Hours;
        case RemoteAssistRefreshType::Every24Hours:
            return ui_text::kEvery24Hours;
        default:
            return ui_text::kAfterRemoteSessionEnds;
    }
}

// A value other than Custom or Both reads as the temporary code.
QString RemoteAssistContent::verifyTypeText(RemoteAssistVerifyCodeType type) const {
    switch (type) {
        case RemoteAssistVerifyCodeType::Custom:
            return ui_text::kCustomCodeOnly;
        case RemoteAssistVerifyCodeType::Both:
            return ui_text::kUseBothCodes;
        default:
            return ui_text::kTemporaryCodeOnly;
    }
}

// Replaces the whole visible state of the upper card with the given data. The order of the first
// steps matters, as later calls read members and enabled states set by earlier ones.
void RemoteAssistContent::renderRemoteAssistSettings(
    const client_core::remote_assist::RemoteAssistSettingsViewData& data) {
    setRemoteAssistSwitch(data.enabled);
    refreshType_ = data.refreshType;
    verifyType_ = data.verifyType;
    if (data.hasAssistId) {
        ORVO_LOG_INFO(kTag) << "remote_assist_settings rendered refresh_type: " << static_cast<int>(refreshType_)
                            << " verify_type: " << static_cast<int>(verifyType_);
    } else {
        ORVO_LOG_INFO(kTag) << "RemoteAssistContent::renderRemoteAssistSettings remote device id is empty.";
    }
    // Set before setSettingsEnabled, which combines it with the enabled state for the two icon
    // buttons. That call in turn precedes setCode, because applyCodeDisplay passes the code
    // field's enabled state on to the show/hide icon.
    codeButtonsEnabled_ = data.codeActionsEnabled;
    setSettingsEnabled(data.settingsEnabled);
    setOwnDeviceId(QString::fromStdString(data.assistId));
    setCode(QString::fromStdString(data.verifyCode));
    codeBtn_->setVisible(data.codeButtonVisible);
    editBtn_->setVisible(data.editButtonVisible);
    codeEdit_->setVisible(data.codeEditVisible);
    codeTypeLabel_->setVisible(data.codeTypeLabelVisible);
    verifyTypeBtn_->setVisible(data.verifyTypeButtonVisible);
    // The custom code badge is built the first time it is needed and from then on just shown or
    // hidden, so customCodeState_ can be null here.
    if (data.customCodeStateVisible) {
        createCustomCodeState();
        customCodeState_->show();
    } else if (customCodeState_ != nullptr) {
        customCodeState_->hide();
    }
    // Mode 1 shows the refresh hint alone, mode 2 puts "temporary" and a bullet before it, and
    // other values hide the label without touching its text.
    const QString hint = refreshTypeText(refreshType_) + ui_text::kRefresh;
    if (data.refreshHintMode == 2) {
        freshLabel_->setText(ui_text::kTemporary + ui_text::kBullet + hint);
    } else if (data.refreshHintMode == 1) {
        freshLabel_->setText(hint);
    }
    freshLabel_->setVisible(data.refreshHintMode == 1 || data.refreshHintMode == 2);
    // Also overwrites the text that onSetVerifyCodeType may have put on the button ahead of this
    // render.
    verifyTypeBtn_->setText(verifyTypeText(verifyType_));
    // The two-step line starts at y 40. The title is 24 high, so at 12 it ends at 36 and leaves
    // room, while at its usual 22 it would reach 46 and overlap.
    localTitle_->move(16, data.twoStepConfirm ? 12 : 22);
    doubleConfirm_->setVisible(data.twoStepConfirm);
    // These two lie on the spots of the code type label and the code field. Nothing here rules out
    // both being visible, so the data must not ask for host approval and the code widgets
    // together.
    noPasswordMode_->setVisible(data.hostApproval);
    needAllow_->setVisible(data.hostApproval);
}

// The one place that enables or greys the settings. Page availability overrules the argument, so a
// true has no effect while the settings are unavailable. The remote assistance switch is left out
// and keeps its own state.
void RemoteAssistContent::setSettingsEnabled(bool enabled) {
    const bool e = enabled && available_;
    for (QWidget* w : std::initializer_list<QWidget*>{localTitle_, doubleConfirm_, noPasswordMode_, idTitle_, idLabel_,
                                                      codeTypeLabel_, codeEdit_, freshLabel_, copyBtn_}) {
        w->setEnabled(e);
    }
    verifyTypeBtn_->setButtonEnabled(e);
    // Showing and refreshing the code need the separate code flag too, so these can be grey while
    // the rest of the card is active.
    codeBtn_->setIconEnabled(e && codeButtonsEnabled_);
    editBtn_->setIconEnabled(e && codeButtonsEnabled_);
    // Repaints the field, as the hand-painted dots take their colour from its enabled state.
    codeEdit_->update();
}

// Ends with the settings greyed and the history empty, even when everything is available; the
// following settings and history renders fill the page again.
void RemoteAssistContent::setPageAvailability(
    const client_core::remote_assist::RemoteAssistPageAvailability& availability) {
    // Both flags are stored first because setSettingsEnabled and renderHistory read them below.
    available_ = availability.settingsAvailable;
    historyAvailable_ = availability.historyAvailable;
    unavailable_->setVisible(!available_);
    historyPanel_->setHistoryAvailable(historyAvailable_);
    historySeparator_->setVisible(!historyAvailable_);
    // Clears id, code and switch so that no old values stay on an unavailable page. An available
    // page keeps them, greyed, until the next render.
    if (!available_) {
        setOwnDeviceId(QString());
        setCode(QString());
        setRemoteAssistSwitch(false);
    }
    setSettingsEnabled(false);
    renderHistory({});
}

void RemoteAssistContent::setRemoteAssistSwitch(bool on) {
    // Without the blocker a render would emit valueChanged and come back as a user request to
    // switch remote assistance.
    const QSignalBlocker block(switch_);
    switch_->setValue(on);
}

// ownDeviceId_ keeps the id without the spaces that are put in for display.
void RemoteAssistContent::setOwnDeviceId(const QString& id) {
    ownDeviceId_ = id;
    idLabel_->setText(insertGroupSpaces(id, 3));
}

// The code is stored before the display is refreshed, because applyCodeDisplay measures code_ to
// choose the font size. The field gets the real text in both modes; the echo mode alone decides
// what can be read.
void RemoteAssistContent::setCode(const QString& code) {
    code_ = code;
    applyCodeDisplay(codeHidden_);
    codeEdit_->setText(code_);
}

// Sets everything that differs between hidden and shown: echo mode, font, colours, icon and
// tooltip. It stores nothing; callers keep codeHidden_ themselves.
void RemoteAssistContent::applyCodeDisplay(bool hidden) {
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(QFont::Bold);
    QString style = QStringLiteral(
        "QLineEdit{background:transparent;border:none;color:%1;%2}"
        "QLineEdit:disabled{color:%3;}");
    if (hidden) {
        font.setPixelSize(16);
        codeEdit_->setEchoMode(QLineEdit::Password);
        style =
            style.arg(colorCss(kFillBlackAlpha230), QStringLiteral("letter-spacing:4px;"), colorCss(kTextBlackAlpha89));
    } else {
        font.setPixelSize(22);
        // Six pixels are kept spare: in the 166-wide field a code measuring more than 160 at 22
        // pixels is shown at 16 instead.
        if (codeEdit_->width() < QFontMetrics(font).horizontalAdvance(code_) + 6) font.setPixelSize(16);
        codeEdit_->setEchoMode(QLineEdit::Normal);
        style = style.arg(colorCss(kFillBlackAlpha230), QString(), colorCss(kBorderBlackAlpha89));
    }
    codeEdit_->setStyleSheet(style);
    codeEdit_->setFont(font);
    // The icon names the action a click performs, not the present state. The enabled state goes
    // along so that a toggle does not make a greyed button look active.
    codeBtn_->setIconPrefix(
        hidden ? QStringLiteral("remote_assist/show_code") : QStringLiteral("remote_assist/hide_code"),
        codeEdit_->isEnabled() && codeButtonsEnabled_);
    codeBtn_->setToolTipText(hidden ? ui_text::kShowCode : ui_text::kHideCode);
}

// Toggles from what the field shows at the moment: a Password echo mode gives codeHidden_ false
// and reveals the code, another mode hides it.
void RemoteAssistContent::onSwitchCodeState() {
    codeEdit_->setText(code_);
    codeHidden_ = codeEdit_->echoMode() != QLineEdit::Password;
    // Carries the choice over to the next page that is opened without an explicit one.
    gCodeHidden = codeHidden_;
    applyCodeDisplay(codeHidden_);
    // The pointer has not left the button, so Qt sends no new enter event after the icon changed.
    // A made-up one lets the button handle hovering again, once the click has been processed. The
    // timer is bound to this page and dies with it.
    QTimer::singleShot(0, this, [this] {
        if (codeBtn_->underMouse()) {
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(codeBtn_, &enter);
        }
    });
}

// Draws one dot per character, so the length can be seen but no character. May be called only
// while codeEdit_ handles a paint event, since QPainter cannot open a widget outside one.
void RemoteAssistContent::paintCodeDots() {
    QPainter painter(codeEdit_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(codeEdit_->isEnabled() ? kFillBlackAlpha230 : kTextBlackAlpha89));
    const QRect area = codeEdit_->contentsRect();
    painter.setClipRect(area);
    for (int i = 0; i < codeEdit_->text().size(); ++i) {
        // Dots are 7 wide at a pitch of 14, which leaves 7 between them. Eight characters take 14
        // * 7 + 7 = 105 pixels of the 166; a thirteenth dot would start at 168 and is clipped
        // away. Subtracting 3.5, half a dot, centres them vertically.
        painter.drawEllipse(QRectF(area.left() + 14 * i, area.top() + area.height() / 2.0 - 3.5, 7, 7));
    }
}

// Serves two widgets: it paints the hidden code and turns Enter in the partner field into a
// connect request.
bool RemoteAssistContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == codeEdit_ && event->type() == QEvent::Paint && codeEdit_->echoMode() == QLineEdit::Password) {
        paintCodeDots();
        // Swallows the event, otherwise QLineEdit would draw its own password characters over the
        // dots.
        return true;
    }
    // The filter is already installed on the code field while the partner card is not yet built,
    // so remoteIdEdit_ can still be null here.
    if (remoteIdEdit_ != nullptr && watched == remoteIdEdit_->edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Sends the same request as the Connect button, whatever that button's state. The key
            // event is not consumed and still reaches the edit.
            Q_EMIT sigInputSubmitRequested(remoteIdEdit_->text().trimmed(), QString(), false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RemoteAssistContent::createCustomCodeState() {
    // Makes repeated calls harmless; the badge is created once and owned by the card.
    if (customCodeState_ != nullptr) return;
    customCodeState_ = new QWidget(localWidget_);
    customCodeState_->setObjectName(QStringLiteral("customizeStateWidget"));
    customCodeState_->setAttribute(Qt::WA_StyledBackground);
    // The colour is resolved at this moment and written into the style as plain numbers.
    const QColor pale = ui_kit::themeColor(kFillPaleBlue);
    customCodeState_->setStyleSheet(QStringLiteral("QWidget#%1{background:rgba(%2,%3,%4,%5);border-radius:4px;}")
                                        .arg(customCodeState_->objectName())
                                        .arg(pale.red())
                                        .arg(pale.green())
                                        .arg(pale.blue())
                                        .arg(pale.alpha()));
    customCodeState_->setFixedHeight(24);
    customCodeState_->move(198, 124);
    auto* layout = new QHBoxLayout(customCodeState_);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    auto* icon = new ui_kit::SvgLabel(customCodeState_);
    icon->setFixedSize(12, 12);
    icon->setSvg(QStringLiteral("remote_assist/set_check"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = makeLabel(customCodeState_, "customCodeStateLabel", {}, ui_text::kCustomCodeSet, 12, 400, kTextBrand);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // Runs after icon and text are in the layout, so the width follows the text: 8 + 12 + 4 + text
    // + 8, or 92 for a text of 60.
    customCodeState_->adjustSize();
    customCodeState_->setFixedHeight(24);
}

// Position and size in global coordinates, which the menus need to open next to a button of this
// page.
QRect RemoteAssistContent::globalRect(QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The code menus run their own event loop, in which the page may be
// replaced and this content deleted: nothing of it is touched once it is gone.
void RemoteAssistContent::onCodeEditBtnClicked() {
    const QPointer<RemoteAssistContent> self(this);
    menuHelper_.reset(new RemoteAssistMenuHelper(this));
    // Connected before the menu opens, as the choice arrives before the show call returns and the
    // helper is destroyed right after it.
    connect(menuHelper_.get(), &RemoteAssistMenuHelper::sigSetRefreshCodeFrequency, this,
            &RemoteAssistContent::onSetRefreshCodeFrequency);
    menuHelper_->showRefreshCodeMenu(refreshType_, globalRect(editBtn_), devicePixelRatioF());
    // If the page was deleted meanwhile, menuHelper_ is gone with it and must not even be reset.
    if (!self) return;
    menuHelper_.reset();
}

void RemoteAssistContent::onVerifyTypeBtnClicked() {
    // The raised arrow marks the open menu and is put back once the menu has closed, provided the
    // page still exists.
    verifyTypeBtn_->setSvgName(QStringLiteral("remote_assist/combox_raise"));
    menuHelper_.reset(new RemoteAssistMenuHelper(this));
    connect(menuHelper_.get(), &RemoteAssistMenuHelper::sigSetVerifyCodeType, this,
            &RemoteAssistContent::onSetVerifyCodeType);
    // The menu offers two outcomes: choosing another type, or editing the custom code while the
    // type stays as it is.
    connect(menuHelper_.get(), &RemoteAssistMenuHelper::sigModifyCustomizeCode, this,
            &RemoteAssistContent::onModifyCustomizeCode);
    const QPointer<RemoteAssistContent> self(this);
    menuHelper_->showVerifyCodeTypeMenu(verifyType_, globalRect(verifyTypeBtn_), devicePixelRatioF());
    if (!self) return;
    menuHelper_.reset();
    verifyTypeBtn_->setSvgName(QStringLiteral("remote_assist/combox_drop"));
}

void RemoteAssistContent::onSetRefreshCodeFrequency(RemoteAssistRefreshType type) {
    // Stored at once, unlike the verification type, so a menu opened before the next render
    // already starts from the new choice.
    refreshType_ = type;
    Q_EMIT sigRefreshCodeFrequencyRequested(type);
}

void RemoteAssistContent::onSetVerifyCodeType(RemoteAssistVerifyCodeType type) {
    // The stored type changes with the next render, not here.
    verifyTypeBtn_->setText(verifyTypeText(type));
    // The false tells this apart from onModifyCustomizeCode, which sends the unchanged type with
    // true.
    Q_EMIT sigVerifyCodeTypeRequested(type, false);
}

// Puts the stored type back on the button, undoing the text onSetVerifyCodeType showed ahead of a
// render, for instance when the change was not carried out.
void RemoteAssistContent::refreshVerifyTypeButtonText() { verifyTypeBtn_->setText(verifyTypeText(verifyType_)); }

void RemoteAssistContent::onModifyCustomizeCode() { Q_EMIT sigVerifyCodeTypeRequested(verifyType_, true); }

// Lays the tip over the copy button. No timer starts here: the tip stays until hideCopiedTip is
// called.
void RemoteAssistContent::showCopiedTip() {
    // A removal still pending from an earlier tip would otherwise take the new one away too soon.
    copiedTimer_->stop();
    copiedShownClock_.restart();
    // A second copy while a tip is up replaces it, and the minimum time counts anew from the
    // restarted clock.
    if (copiedTip_) {
        copiedTip_->close();
        copiedTip_->deleteLater();
    }
    auto* tip = new QWidget(localWidget_);
    tip->setObjectName(QStringLiteral("copyWidget"));
    tip->setAttribute(Qt::WA_StyledBackground);
    // Takes the button's current geometry, so it also fits a button widened for longer text.
    tip->setGeometry(copyBtn_->geometry());
    tip->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#copyWidget{background:@ThemeColor(kFillGray218Alpha77);border-radius:4px;"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha15);}")));
    auto* layout = new QHBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignHCenter);
    auto* icon = new ui_kit::SvgLabel(tip);
    icon->setFixedSize(20, 20);
    icon->setSvg(QStringLiteral("remote_assist/copied"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = makeLabel(tip, "copiedLabel", {}, ui_text::kCopied);
    text->setFixedHeight(20);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    copiedTip_ = tip;
    tip->show();
    // The button makes way for the tip; removeCopiedTip brings it back.
    copyBtn_->hide();
}

void RemoteAssistContent::hideCopiedTip() {
    // A hide 200 ms after showing starts the timer with the remaining 300 ms; after 700 ms the tip
    // goes at once. With no tip up the clock is invalid and the call falls through to
    // removeCopiedTip, which then merely makes sure the button is visible.
    if (copiedShownClock_.isValid() && copiedShownClock_.elapsed() < kCopiedMinimumMs) {
        copiedTimer_->start(kCopiedMinimumMs - static_cast<int>(copiedShownClock_.elapsed()));
        return;
    }
    removeCopiedTip();
}

// Reached from the timer and directly from hideCopiedTip. Stopping the timer and invalidating the
// clock leaves the state as it was before the first tip.
void RemoteAssistContent::removeCopiedTip() {
    copiedTimer_->stop();
    copiedShownClock_.invalidate();
    if (copiedTip_) {
        copiedTip_->close();
        copiedTip_->deleteLater();
        copiedTip_ = nullptr;
    }
    copyBtn_->show();
}

// Mode 0 is the text that contains the verification code; modes 1 and 2 use different texts with
// id and link alone. Another mode leaves the clipboard as it was.
void RemoteAssistContent::copyShareText(const client_core::remote_assist::RemoteAssistShareTextData& data) {
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard == nullptr) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_code_copy result=failed reason=clipboard_unavailable";
        return;
    }
    const QString id = QString::fromStdString(data.assistId);
    const QString link = QString::fromStdString(data.link);
    QString text;
    switch (data.shareMode) {
        case 0:
            // The three values go into a single arg() call, which fills the places in one pass.
            // With chained calls a percent sequence inside the link could be taken for a place
            // mark.
            text = ui_text::kUseKerrowinToInitiateRemoteAssistanceNDevice3.arg(
                id, QString::fromStdString(data.verifyCode), link);
            break;
        case 1:
            text = ui_text::kUseKerrowinToInitiateRemoteAssistanceNDevice.arg(id, link);
            break;
        case 2:
            text = ui_text::kUseKerrowinToInitiateRemoteAssistanceNDevice2.arg(id, link);
            break;
        default:
            return;
    }
    clipboard->setText(text, QClipboard::Clipboard);
}

void RemoteAssistContent::showPartnerDevice(const client_core::remote_assist::RemoteAssistPartnerData& partner) {
    // The log tells whether a code came along but does not contain it. The code is not used
    // further here; the id alone goes into the field.
    ORVO_LOG_INFO(kTag) << (partner.verifyCode.empty() ? "Start control other device, custom code"
                                                       : "Start control other device, user code");
    remoteWidget_->show();
    setPartnerId(QString::fromStdString(partner.id));
}

// Leaves suppressInputSignal_ alone, so a text change it causes is reported like typing.
// setPartnerIdText is the silent way.
void RemoteAssistContent::setPartnerId(const QString& id) { remoteIdEdit_->setText(id); }

void RemoteAssistContent::setPartnerIdText(const QString& text, bool highlight) {
    // Raised just around setText, so the change is not sent back as user input through
    // onTextChanged.
    suppressInputSignal_ = true;
    remoteIdEdit_->setText(text);
    suppressInputSignal_ = false;
    if (highlight) {
        highlightPartnerId();
    } else {
        // Ends a highlight that may still be showing. Its timer can fire later, which merely
        // restores the same style again.
        remoteIdEdit_->edit()->setStyleSheet(savedEntryStyle_);
        partnerHighlight_->hide();
    }
}

void RemoteAssistContent::highlightPartnerId() {
    // Built from the saved style rather than the current one, so repeated highlights do not pile
    // up.
    remoteIdEdit_->edit()->setStyleSheet(
        savedEntryStyle_ + ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kFillPaleBlue);")));
    partnerHighlight_->show();
    partnerHighlight_->lower();
    // Starting a running timer restarts it, so the highlight lasts 500 ms from the latest call.
    highlightTimer_->start(500);
}

void RemoteAssistContent::clearPartnerIdHighlight() {
    remoteIdEdit_->edit()->setStyleSheet(savedEntryStyle_);
    partnerHighlight_->hide();
}

void RemoteAssistContent::onTextChanged(const QString& text) {
    // Set while setPartnerIdText writes the field; other changes are passed on trimmed.
    if (suppressInputSignal_) return;
    Q_EMIT sigRemoteAssistIdInputChanged(text.trimmed());
}

void RemoteAssistContent::onConnBtnClicked() {
    Q_EMIT sigInputSubmitRequested(remoteIdEdit_->text().trimmed(), QString(), false);
}

void RemoteAssistContent::setConnectLoading(bool loading) { connBtn_->setLoading(loading); }

bool RemoteAssistContent::isConnectLoading() const { return connBtn_->isLoading(); }

void RemoteAssistContent::setConnectEnabled(bool enabled) { connBtn_->setButtonEnabled(enabled); }

// Remembers the id only. The history panel takes it as highlight at the next renderHistory,
// whereas clearCurrentPartner removes the highlight at once.
void RemoteAssistContent::setCurrentPartner(const client_core::remote_assist::RemoteAssistPartnerData& partner) {
    currentPartnerId_ = QString::fromStdString(partner.id);
}

void RemoteAssistContent::clearCurrentPartner() {
    currentPartnerId_.clear();
    historyPanel_->setHighlightKey(QString());
}

void RemoteAssistContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred until the event loop runs again, so the request goes out after the show event has
    // been handled.
    QTimer::singleShot(0, this, &RemoteAssistContent::sigSmartClipboardInspectionRequested);
}

// --- history ------------------------------------------------------------------

void RemoteAssistContent::connectHistoryPanel() {
    // A click on an entry is forwarded as it is; the other actions pass through handlers that add
    // the publisher device id, the loading state or a dialog.
    connect(historyPanel_, &RemoteAssistHistoryPanel::sigItemClicked, this,
            &RemoteAssistContent::sigHistoryStartRemoteAssistRequested);
    connect(historyPanel_, &RemoteAssistHistoryPanel::sigDeleteItem, this, &RemoteAssistContent::onHistoryDelete);
    connect(historyPanel_, &RemoteAssistHistoryPanel::sigFavoriteItem, this, &RemoteAssistContent::onHistoryFavorite);
    connect(historyPanel_, &RemoteAssistHistoryPanel::sigUnfavoriteItem, this,
            &RemoteAssistContent::onHistoryUnfavorite);
    connect(historyPanel_, &RemoteAssistHistoryPanel::sigClearAll, this, &RemoteAssistContent::onHistoryClearAll);
}

void RemoteAssistContent::renderHistory(
    const std::vector<client_core::remote_assist::RemoteAssistHistoryItemData>& items) {
    historyPanel_->setHighlightKey(currentPartnerId_);
    historyPanel_->setHistoryEntries(items);
    // Unavailable history still shows its panel, even without items; available but empty history
    // hides panel and separator.
    const bool shown = !historyAvailable_ || !items.empty();
    historyPanel_->setVisible(shown);
    historySeparator_->setVisible(shown);
    ORVO_LOG_INFO(kTag) << "remote_assist_layout result=history_rendered has_history=" << (shown ? 1 : 0)
                        << " smart_paste_animation_active=" << (runningAnimation_ ? 1 : 0);
    // The running animation aims at a height computed for the earlier history, so it is replaced
    // by one towards the new target instead of setting the height underneath it.
    if (runningAnimation_) {
        relayoutPartnerCard(smartPaste_->sizeHint().height(), true);
        return;
    }
    if (shown) {
        // The panel's y already includes the smart paste card: at 181 and 90 high the card becomes
        // 271, at 221 it becomes 311.
        remoteWidget_->setFixedHeight(historyPanel_->y() + historyPanel_->height());
        return;
    }
    // Last pixel row of the smart paste card. At y 164 and 40 high that is 203, which gives a
    // partner card of 219. A hidden card, or one too flat to reach 165, gives the bare 180.
    const int cardBottom = smartPaste_->y() + smartPaste_->height() - 1;
    remoteWidget_->setFixedHeight(!smartPaste_->isHidden() && cardBottom >= 165 ? cardBottom + 16 : 180);
}

void RemoteAssistContent::setHistoryLoading(bool loading) { historyPanel_->setHistoryLoading(loading); }

void RemoteAssistContent::updateHistoryItem(const QString& id, const QString& publisherDeviceId, int favorite) {
    // A favourite value other than zero counts as set.
    historyPanel_->updateHistoryItem(id, publisherDeviceId, favorite != 0);
}

void RemoteAssistContent::onHistoryDelete(const QString& id) {
    // Shown before the request goes out; the loading state ends with a later
    // setHistoryLoading(false).
    historyPanel_->setHistoryLoading(true);
    // Deleting identifies the entry by its publisher device id alone, while the favourite requests
    // send both ids.
    Q_EMIT sigDeleteHistoryItemRequested(historyPanel_->publisherDeviceIdOf(id));
}

void RemoteAssistContent::onHistoryFavorite(const QString& id, const QString& name) {
    auto* dialog = new EditHistoryPartnerWidget(id, name, this);
    connect(dialog, &EditHistoryPartnerWidget::sigConfirmClicked, this,
            [this](const QString& partnerId, const QString& partnerName) {
                // The publisher id is looked up on confirmation, not when the dialog opens, so it
                // comes from the list as it is then.
                Q_EMIT sigFavoriteHistoryItemRequested(partnerId, historyPanel_->publisherDeviceIdOf(partnerId),
                                                       partnerName);
            });
    dialog->showInMainWindow(80, 1);
}

void RemoteAssistContent::onHistoryUnfavorite(const QString& id) {
    Q_EMIT sigUnfavoriteHistoryItemRequested(id, historyPanel_->publisherDeviceIdOf(id));
}

void RemoteAssistContent::onHistoryClearAll() {
    // Has no parent, so the box can outlive the page; the handler therefore goes through a guarded
    // pointer.
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    box->setObjectName(QStringLiteral("clearHistoryBox"));
    box->setCancelText(ui_text::kCancel);
    box->setLoadingOnConfirm(false);
    box->setPlainMessage(ui_text::kClearConnectionRecords, ui_text::kAreYouSureYouWantToClear, ui_text::kOK, 400);
    QPointer<RemoteAssistContent> self(this);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [self] {
        if (!self) return;
        self->historyPanel_->setHistoryLoading(true);
        Q_EMIT self->sigClearHistoryRequested();
    });
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(box, 80);
    // Ties the frame to the box, so closing the box also closes the frame. Without a frame there
    // is nothing to close.
    if (frame != nullptr) connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
}

// --- smart paste and the partner card's layout -----------------------------------

void RemoteAssistContent::showSmartPasteCard(const client_core::remote_assist::RemoteAssistSmartPasteCardData& data) {
    // The content goes in first, because the size hint and the need for an animation are read from
    // the card afterwards.
    smartPaste_->showSmartPaste(data);
    relayoutPartnerCard(smartPaste_->sizeHint().height(), smartPaste_->needsAnimation());
}

// Places separator, history panel and card bottom for a smart paste card of the given height. It
// can be called during an animation, which it ends and replaces.
void RemoteAssistContent::relayoutPartnerCard(int cardHeight, bool animated) {
    if (runningAnimation_) {
        QParallelAnimationGroup* old = runningAnimation_;
        // Cleared before stop(), so that a finished signal from the old group fails the comparison
        // in animatePartnerCard and cannot apply outdated positions.
        runningAnimation_ = nullptr;
        old->stop();
        old->deleteLater();
    }
    // For a card 40 high the target is 220 without history and 40 + 90 + 181 = 311 with a 90-high
    // panel. Without a card it is 180, or 271 with that panel.
    int target = cardHeight <= 0 ? 180 : cardHeight + 180;
    if (!historyPanel_->isHidden()) target = cardHeight + historyPanel_->height() + 181;
    if (animated) {
        animatePartnerCard(cardHeight + 180, cardHeight + 181, target);
        return;
    }
    smartPaste_->applyFinalState();
    historySeparator_->move(16, cardHeight + 180);
    historyPanel_->move(0, cardHeight + 181);
    remoteWidget_->setFixedHeight(target);
}

// Moves everything in one group, so the smart paste card, separator, panel and card height run
// side by side.
void RemoteAssistContent::animatePartnerCard(int separatorY, int panelY, int targetHeight) {
    auto* group = new QParallelAnimationGroup(this);
    smartPaste_->addTransitionAnimations(group);
    const auto add = [group](QObject* target, const char* property, const QVariant& from, const QVariant& to) {
        auto* a = new QPropertyAnimation(target, property);
        a->setDuration(150);
        a->setEasingCurve(QEasingCurve::OutCubic);
        a->setStartValue(from);
        a->setEndValue(to);
        group->addAnimation(a);
    };
    // The start values are the current ones, so a relayout that interrupts an animation goes on
    // from where the widgets stand.
    add(historySeparator_, "pos", historySeparator_->pos(), QPoint(16, separatorY));
    add(historyPanel_, "pos", historyPanel_->pos(), QPoint(0, panelY));
    // The card's height is fixed by equal minimum and maximum, so both have to move; animating one
    // alone would leave the other holding the height back.
    add(remoteWidget_, "minimumHeight", remoteWidget_->minimumHeight(), targetHeight);
    add(remoteWidget_, "maximumHeight", remoteWidget_->maximumHeight(), targetHeight);
    connect(group, &QAbstractAnimation::finished, this, [this, group, separatorY, panelY, targetHeight] {
        if (runningAnimation_ != group) return;  // a newer relayout took over
        // Sets the end state outright, the same that the path without animation produces, and then
        // gives up the group.
        historySeparator_->move(16, separatorY);
        historyPanel_->move(0, panelY);
        remoteWidget_->setFixedHeight(targetHeight);
        smartPaste_->applyFinalState();
        runningAnimation_ = nullptr;
    });
    runningAnimation_ = group;
    // The group deletes itself when it stops, so relayoutPartnerCard's deleteLater merely repeats
    // a request already made.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- user guide -------------------------------------------------------------------

void RemoteAssistContent::showUserGuide(bool notifyShown, int step) {
    // Positions are measured when the timer fires, not when the guide is requested. If the page is
    // destroyed within the 300 ms, neither the guide nor the signal follows.
    QTimer::singleShot(300, this, [this, notifyShown, step] {
        openUserGuide(step);
        if (notifyShown) Q_EMIT sigRemoteAssistGuideShown();
    });
}

void RemoteAssistContent::openUserGuide(int step) {
    // Only one guide at a time. The cover is checked after closing, because a guideFinished
    // emitted by close() would already have cleared it in onGuideFinished.
    if (guide_) guide_->close();
    if (guideCover_) guideCover_->deleteLater();
    // The transparent cover lies over the whole page and takes the mouse clicks, so the controls
    // beneath cannot be used while the guide is open. Its size is taken once, from the page as it
    // is now.
    auto* cover = new QWidget(this);
    cover->setObjectName(QStringLiteral("remoteAssistGuideCover"));
    cover->setAttribute(Qt::WA_StyledBackground);
    cover->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#remoteAssistGuideCover{background:@ThemeColor(kFillTransparent);}")));
    cover->setGeometry(0, 0, width(), height());
    cover->raise();
    cover->show();
    guideCover_ = cover;

    auto* guide = new RemoteAssistUserGuide(this);
    // The first bubble stands beside the verification button, its arrow
    // pointing left at it across the empty row: below the button it would
    // cover the code and its caption, to the left the device id. It starts
    // right of the code's buttons, below the card's title row, and may lie
    // over the copy button.
    const QRect verify(verifyTypeBtn_->mapTo(this, QPoint(0, 0)), verifyTypeBtn_->size());
    // With the copy button at its normal width the edit button ends at 40 + 448 = 488 in page
    // coordinates, so the bubble starts at 496 and may be 678 - 496 - 2 = 180 wide.
    const int besideLeft =
        std::max(verify.right(), editBtn_->mapTo(this, QPoint(editBtn_->width(), 0)).x()) + kGuideGap;
    // The label ends at y 43 and the switch at 44, so the bubble's top is 44 + 8 = 52.
    const int belowTitle = std::max(enableLabel_->mapTo(this, QPoint(0, enableLabel_->height())).y(),
                                    switch_->mapTo(this, QPoint(0, switch_->height())).y()) + kGuideGap;
    RemoteAssistGuideStep verifyStep{QPoint(besideLeft, belowTitle), ui_text::kNext2,
                                     ui_text::kClickHereToChangeTheVerificationMethod, QString(),
                                     QSize(width() - besideLeft - 2, 0)};
    // Measured from the bubble's top edge: a button at y 88, 24 high, has its centre row at 99,
    // which puts the arrow at 99 - 52 = 47.
    verifyStep.arrowAt = verify.center().y() - belowTitle;
    // The second hangs from the show/hide button's foot, right of the code's
    // caption, its arrow pointing up at the button.
    const QRect codeButton(codeBtn_->mapTo(this, QPoint(0, 0)), codeBtn_->size());
    // The caption ends at 40 + 358 = 398, which gives 406 with the gap.
    const int captionRight = freshLabel_->mapTo(this, QPoint(freshLabel_->width(), 0)).x() + kGuideGap;
    // Clear of the caption, as long as its arrow can still reach the button.
    const int codeStepLeft = std::min(captionRight, codeButton.center().x() - 12);
    RemoteAssistGuideStep codeStep{QPoint(codeStepLeft, codeButton.bottom() + 1), ui_text::kNext2,
                                   ui_text::kTapHereToViewHideTheVerification, QString(),
                                   QSize(width() - codeStepLeft - 2, 0)};
    // Measured from the bubble's left edge. With the button's centre at 435 the bubble starts at
    // 406 and the arrow sits at 29. If the icons moved 30 to the left, the centre is 405, the
    // bubble starts at 393 and the arrow sits at 12, the least the minimum above allows.
    codeStep.arrowAt = codeButton.center().x() - codeStepLeft;
    codeStep.arrowEdge = Qt::TopEdge;
    // The lower left corner of the partner field, from which the last bubble is offset.
    const QPoint entryAnchor = remoteIdEdit_->mapTo(this, QPoint(0, remoteIdEdit_->height() - 1));
    guide->addStep(verifyStep);
    guide->addStep(codeStep);
    guide->addStep({entryAnchor + QPoint(-14, 2), ui_text::kTryNow, ui_text::kToControlADeviceOnAnotherAccount,
                    QStringLiteral(":/remote_assist/remote_guide_step3_bk.png"), QSize(352, 143)});
    // Signals are connected and guide_ is set before startAt, so a step change emitted while
    // starting is not missed.
    connect(guide, &RemoteAssistUserGuide::guideFinished, this, &RemoteAssistContent::onGuideFinished);
    connect(guide, &RemoteAssistUserGuide::guideStepChanged, this,
            &RemoteAssistContent::sigRemoteAssistGuideStepChanged);
    guide_ = guide;
    guide->startAt(step);
    // Logs the step the guide reports, which need not be the one asked for.
    ORVO_LOG_INFO(kTag) << "remote_assist_guide result=shown step=" << guide->currentStep();
}

// Null when no guide is open.
RemoteAssistUserGuide* RemoteAssistContent::userGuide() const { return guide_.data(); }

// Drops the pointer without deleting the guide, and removes the cover so the page can be used
// again.
void RemoteAssistContent::onGuideFinished() {
    ORVO_LOG_INFO(kTag) << "remote_assist_guide result=finished";
    guide_ = nullptr;
    if (guideCover_) guideCover_->deleteLater();
    guideCover_ = nullptr;
}

}  // namespace client_ui::remote_assist
