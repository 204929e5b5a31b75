/*
 * Builds the proxy settings panel and acts as the view for a presenter that holds the decisions.
 * User actions travel from the widgets through small slots to the presenter, usually with a full
 * snapshot of the form, and results come back through renderState, showNotice, showError and
 * confirmDisable. The widgets must exist before the presenter loads settings, because rendering
 * dereferences them unchecked. state_ keeps the last rendered state so that data without a widget
 * survives the round trip. Writes made while rendering block signals, so showing a state does not
 * count as a user edit.
 */
#include "client_ui/shell/features/settings/network_settings_content.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/safe_lock/safe_lock_resources.h"
#include "client_ui/shell/features/settings/settings_messages.h"
#include "client_ui/shell/features/settings/settings_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

namespace client_ui::settings {
namespace {

using client_core::settings::NetworkProxyForm;
using client_core::settings::NetworkSettingsViewState;

// Protocol values as carried in the form's type field, which are not combo box positions. SOCKS5
// sits at index 1 in the protocol combo but is carried as 2, so collectForm and applyForm both
// have to translate.
constexpr int kHttp = 0;
constexpr int kSocks5 = 2;
const QString kSpinnerImage = QStringLiteral("settings/ic_connect_other_device_refresh_normal.svg");

ui_kit::SingleLineOpticallyAlignedLabel* textLabel(const QString& text, client::theme::ThemeColorToken color, int size,
                                                   QWidget* parent) {
    auto* label = new ui_kit::SingleLineOpticallyAlignedLabel(parent);
    ui_kit::applyLabelTextStyle(label, color, size, 400);
    label->setPlainText(text);
    return label;
}

// The 184 by 32 size is relied on elsewhere: the protocol combo uses it to line up with the edits,
// and the eye button is placed by fixed coordinates inside a field this wide.
ui_kit::LineEditWidget* formEdit(int maxLength, const QString& placeholder, QWidget* parent) {
    auto* edit = new ui_kit::LineEditWidget(parent);
    edit->setupEdit(184, maxLength, placeholder, false);
    edit->setFixedSize(184, 32);
    return edit;
}

// Index and mode share the numbers 0, 1 and 2, so this is a clamp used in both directions.
// Anything else, such as the -1 a combo box reports with no selection, becomes 0, the "no proxy"
// entry.
int modeOfIndex(int index) { return index == 1 || index == 2 ? index : 0; }

}  // namespace

NetworkSettingsContent::NetworkSettingsContent(QWidget* parent)
    : NetworkSettingsContent(std::make_unique<client_core::settings::NetworkSettingsModel>(), parent) {}

// The order in the body matters. Resources are registered before setupUi names any icons, and both
// the view and its widgets are in place before loadSettings, which may lead to a render straight
// away.
NetworkSettingsContent::NetworkSettingsContent(std::unique_ptr<client_core::settings::NetworkSettingsModel> model,
                                               QWidget* parent)
    : QWidget(parent),
      presenter_(std::make_unique<client_core::settings::NetworkSettingsPresenter>(std::move(model))) {
    safe_lock::registerSafeLockResources();
    registerSettingsResources();
    presenter_->setView(this);
    setupUi();
    presenter_->loadSettings();
}

// The body runs before the members are destroyed and before QWidget deletes the children, so the
// view is detached while its widget pointers are still valid.
NetworkSettingsContent::~NetworkSettingsContent() {
    // Nothing may render into a view being destroyed (a test may still run).
    presenter_->clearView();
}

// Creates the widgets in their initial state and connects signals only at the end, so the setup
// calls above the connections cannot reach the presenter through the slots.
void NetworkSettingsContent::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 0, 40, 40);
    layout->setSpacing(0);
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("proxySection"));
    section->setAttribute(Qt::WA_StyledBackground);
    section->setFixedWidth(600);
    // The rule is tied to the object name so the border and fill stay on this section and are not
    // inherited by the child widgets.
    section->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#proxySection{border-radius:4px;background-color:@ThemeColor(kFillSolidWhite);border:1px "
                       "solid @ThemeColor(kBorderBlackAlpha24);}")));
    layout->addWidget(section);
    layout->addStretch();
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(0);

    auto* header = new QWidget(section);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(12);
    auto* icon = new ui_kit::SvgLabel(header);
    icon->setFixedSize(32, 32);
    icon->setSvg(QStringLiteral("settings/icon_proxy_32"));
    headerLayout->addWidget(icon);
    headerLayout->addWidget(textLabel(::ui_text::kProxySettings, client::theme::kTextBlackAlpha230, 14, header));
    headerLayout->addStretch();
    headerSpinner_ = new ui_kit::SpinIconWidget(QSize(16, 16), header);
    headerSpinner_->hide();
    headerLayout->addWidget(headerSpinner_);
    badge_ = new QWidget(header);
    badge_->setObjectName(QStringLiteral("networkProxyEnabledWidget"));
    badge_->setAttribute(Qt::WA_StyledBackground);
    badge_->setFixedSize(80, 24);
    const QColor pale = ui_kit::themeColor(client::theme::kFillPaleBlue);
    // The colour is written out as red, green, blue and alpha numbers taken from the theme at this
    // moment; the sheet is a plain string and does not follow a later theme change by itself.
    badge_->setStyleSheet(QStringLiteral("QWidget#%1{background:rgba(%2,%3,%4,%5);border-radius:4px;}")
                              .arg(badge_->objectName())
                              .arg(pale.red())
                              .arg(pale.green())
                              .arg(pale.blue())
                              .arg(pale.alpha()));
    auto* badgeLayout = new QHBoxLayout(badge_);
    badgeLayout->setContentsMargins(8, 0, 8, 0);
    badgeLayout->setSpacing(4);
    auto* check = new QSvgWidget(QStringLiteral(":/settings/icon_check_12.svg"), badge_);
    check->setFixedSize(12, 12);
    check->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kFillTransparent);")));
    badgeLayout->addWidget(check, 0, Qt::AlignVCenter);
    badgeLayout->addWidget(textLabel(::ui_text::kEnabled, client::theme::kTextBrand, 12, badge_), 0, Qt::AlignVCenter);
    badge_->hide();
    headerLayout->addWidget(badge_);
    modeCombo_ = new ui_kit::LegacyComboBox(header);
    // Item order is part of the contract with modeOfIndex: 0 is no proxy, 1 is system proxy and 2
    // is manual. Reordering the entries would change which mode the presenter receives.
    modeCombo_->addItems({::ui_text::kNoProxy, ::ui_text::kSystemProxy, ::ui_text::kManual});
    modeCombo_->setFixedHeight(24);
    modeCombo_->setCurrentIndex(0);
    headerLayout->addWidget(modeCombo_);
    sectionLayout->addWidget(header);

    separator_ = new QFrame(section);
    separator_->setFixedHeight(1);
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Plain);
    separator_->setStyleSheet(
        ui_kit::resolveThemeColorTokens(QStringLiteral("QFrame{background-color:@ThemeColor(kFillBlackAlpha23);border:none;}")));
    separator_->hide();
    sectionLayout->addWidget(separator_);

    form_ = new QWidget(section);
    form_->hide();
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(60, 24, 60, 24);
    formLayout->setSpacing(20);
    // Adds one label and field pair per call. The fixed label width of 56 plus the spacing of 20
    // starts every field at the same x, and the button row below depends on that sum.
    auto addRow = [&](const QString& text, QWidget* field) {
        auto* row = new QHBoxLayout();
        row->setSpacing(20);
        auto* label = textLabel(text, client::theme::kTextBlackAlpha230, 14, form_);
        label->setFixedWidth(56);
        row->addWidget(label);
        row->addWidget(field);
        row->addStretch();
        formLayout->addLayout(row);
    };
    protocolCombo_ = new ui_kit::LegacyComboBox(form_);
    protocolCombo_->setObjectName(QStringLiteral("networkProxyProtocolComboBox"));
    protocolCombo_->addItems({::ui_text::kHTTP, ::ui_text::kSOCKS5});
    protocolCombo_->setMinimumFitWidth(184);
    protocolCombo_->setFixedSize(184, 32);
    protocolCombo_->setCurrentIndex(0);
    // Appends to the sheet the combo box already has, since setStyleSheet replaces the whole
    // string and would drop the control's own styling.
    protocolCombo_->setStyleSheet(
        protocolCombo_->styleSheet() +
        QStringLiteral("QComboBox#networkProxyProtocolComboBox{font-family:\"%1\";font-size:14px;padding-top:2px;}"
                       "QComboBox#networkProxyProtocolComboBox::drop-down{padding-top:6px;}")
            .arg(ui_kit::defaultFontFamily()));
    addRow(::ui_text::kProtocol, protocolCombo_);
    hostEdit_ = formEdit(256, ::ui_text::kEnterIPOrDomain, form_);
    addRow(::ui_text::kProxyAddress, hostEdit_);
    portEdit_ = formEdit(5, ::ui_text::kEnterPort, form_);
    // Accepts an empty field or up to five digits while typing. It limits characters, not the
    // numeric range, so 99999 can be entered; the port travels to the presenter as text.
    portEdit_->setInputPattern(QStringLiteral("^[0-9]{0,5}$"), false, false);
    addRow(::ui_text::kPort, portEdit_);
    userEdit_ = formEdit(128, ::ui_text::kOptional, form_);
    addRow(::ui_text::kUsername, userEdit_);
    passwordEdit_ = formEdit(128, ::ui_text::kOptional, form_);
    // Keeps the right edge of the field free for the eye button.
    passwordEdit_->setClearButtonEnabled(false);
    if (QLineEdit* inner = passwordEdit_->edit()) {
        // Password entry bypasses input methods, so composition text is not shown or handled by
        // them.
        inner->setAttribute(Qt::WA_InputMethodEnabled, false);
        inner->setEchoMode(QLineEdit::Password);
        // Reserves 32 pixels on the right so long passwords do not run under the eye button, which
        // starts at x 154 and so covers the last 30 of the 184 pixels.
        inner->setTextMargins(0, 0, 32, 0);
    }
    // Parented to the edit rather than placed in a layout, so it floats over the field at fixed
    // coordinates. It spans x 154 to 182 and y 3 to 28, inside the 184 by 32 field.
    eyeBtn_ = new ui_kit::SvgPushButton(passwordEdit_);
    eyeBtn_->setGeometry(154, 3, 28, 25);
    eyeBtn_->setIconPrefix(QStringLiteral("safe_lock/password_hide"));
    eyeBtn_->setCursor(Qt::PointingHandCursor);
    addRow(::ui_text::kPassword, passwordEdit_);

    auto* buttons = new QHBoxLayout();
    // The left margin of 76 is the label width 56 plus the row spacing 20, which aligns the
    // buttons with the fields above.
    buttons->setContentsMargins(76, 0, 0, 0);
    buttons->setSpacing(8);
    testBtn_ = new ui_kit::TextPushButton(form_);
    testBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    testBtn_->setText(::ui_text::kTest);
    testBtn_->setFixedSize(88, 32);
    buttons->addWidget(testBtn_);
    // Stands in for the test button while a test runs. It has the same 88 by 32 size, so swapping
    // the two does not shift the buttons beside it.
    testLoading_ = new QWidget(form_);
    testLoading_->setObjectName(QStringLiteral("testLoadingWidget"));
    testLoading_->setAttribute(Qt::WA_StyledBackground);
    testLoading_->setFixedSize(88, 32);
    testLoading_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QWidget#testLoadingWidget{background-color:@ThemeColor(kFillLightGrayAlpha153);border:1px solid "
        "@ThemeColor(kFillBlackAlpha15);border-radius:4px;}")));
    testSpinner_ = new ui_kit::SpinIconWidget(QSize(24, 24), testLoading_);
    // Centres the spinner by hand: (88 - 24) / 2 = 32 across and (32 - 24) / 2 = 4 down. Changing
    // either size means recalculating this.
    testSpinner_->move(32, 4);
    testLoading_->hide();
    buttons->addWidget(testLoading_);
    enableBtn_ = new ui_kit::TextPushButton(form_);
    enableBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    enableBtn_->setText(::ui_text::kEnable);
    enableBtn_->setFixedSize(88, 32);
    buttons->addWidget(enableBtn_);
    disableBtn_ = new ui_kit::TextPushButton(form_);
    disableBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    disableBtn_->setText(::ui_text::kDisable);
    disableBtn_->setFixedSize(88, 32);
    disableBtn_->hide();
    buttons->addWidget(disableBtn_);
    buttons->addStretch();
    formLayout->addLayout(buttons);
    sectionLayout->addWidget(form_);

    connect(modeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this, &NetworkSettingsContent::onModeChanged);
    connect(testBtn_, &QPushButton::clicked, this, &NetworkSettingsContent::onTestClicked);
    connect(enableBtn_, &QPushButton::clicked, this, &NetworkSettingsContent::onEnableClicked);
    connect(disableBtn_, &QPushButton::clicked, this, &NetworkSettingsContent::onDisableClicked);
    // Each field and the protocol combo share one slot without parameters; Qt drops the extra
    // signal arguments, and the slot reads the whole form again.
    for (ui_kit::LineEditWidget* edit : {hostEdit_, portEdit_, userEdit_, passwordEdit_})
        connect(edit, &ui_kit::LineEditWidget::sigTextChanged, this, &NetworkSettingsContent::onFormFieldChanged);
    connect(protocolCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this,
            &NetworkSettingsContent::onFormFieldChanged);
    connect(eyeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &NetworkSettingsContent::togglePasswordVisible);
}

NetworkProxyForm NetworkSettingsContent::collectForm() const {
    NetworkProxyForm form;
    form.settingType = modeOfIndex(modeCombo_->currentIndex());
    form.type = protocolCombo_->currentIndex() == 1 ? kSocks5 : kHttp;
    form.host = hostEdit_->text().trimmed().toStdString();
    form.portText = portEdit_->text().trimmed().toStdString();
    form.username = userEdit_->text().toStdString();
    form.password = passwordEdit_->text().toStdString();
    // The bypass value has no widget, so it is copied from the last rendered state; without this,
    // a submitted form would carry a default bypass instead of the loaded one.
    form.bypass = state_.form.bypass;
    return form;
}

void NetworkSettingsContent::onModeChanged(int index) {
    if (presenter_) presenter_->onModeSelected(modeOfIndex(index));
}

void NetworkSettingsContent::onTestClicked() {
    if (presenter_) presenter_->onCheckRequested(collectForm());
}

void NetworkSettingsContent::onEnableClicked() {
    if (presenter_) presenter_->onEnableRequested(collectForm());
}

void NetworkSettingsContent::onDisableClicked() {
    if (presenter_) presenter_->onDisableRequested();
}

// Sends the complete form on every change, so the presenter never has to merge single fields.
void NetworkSettingsContent::onFormFieldChanged() {
    if (presenter_) presenter_->onFormEdited(collectForm());
}

void NetworkSettingsContent::renderState(const NetworkSettingsViewState& state) {
    // Stored so that later collectForm calls pick up the bypass value belonging to the state on
    // screen.
    state_ = state;
    applyForm(state.form);
    applyState(state);
}

// Writes the form into the widgets without emitting their change signals. Otherwise a render would
// call onModeChanged or onFormFieldChanged, and the latter could collect a half-updated form, for
// example the new host with the old port.
void NetworkSettingsContent::applyForm(const NetworkProxyForm& form) {
    {
        const QSignalBlocker blocker(modeCombo_);
        modeCombo_->setCurrentIndex(modeOfIndex(form.settingType));
    }
    {
        const QSignalBlocker blocker(protocolCombo_);
        // Any type other than 2 is shown as HTTP, and collectForm will then report it as 0.
        protocolCombo_->setCurrentIndex(form.type == kSocks5 ? 1 : 0);
    }
    const std::pair<ui_kit::LineEditWidget*, const std::string*> fields[] = {
        {hostEdit_, &form.host}, {portEdit_, &form.portText}, {userEdit_, &form.username}, {passwordEdit_, &form.password}};
    for (const auto& [edit, text] : fields) {
        const QString value = QString::fromStdString(*text);
        // Skipping equal text leaves the cursor and selection alone, since setting the text again
        // would move the cursor while the user is typing.
        if (edit->text() == value) continue;
        const QSignalBlocker blocker(edit);
        edit->setText(value);
    }
}

// Copies the presenter's flags onto the widgets and decides nothing itself. Every flag is applied
// on each call, so the result does not depend on what was shown before.
void NetworkSettingsContent::applyState(const NetworkSettingsViewState& state) {
    form_->setVisible(state.showManualForm);
    separator_->setVisible(state.showManualDivider);
    badge_->setVisible(state.showEnabledBadge);
    headerSpinner_->setImage(kSpinnerImage, state.applying);
    headerSpinner_->setIconSize(QSize(16, 16));
    headerSpinner_->setVisible(state.applying);
    testSpinner_->setImage(kSpinnerImage, state.testing);
    testSpinner_->setIconSize(QSize(24, 24));
    // The placeholder and the test button are driven by opposite values of the same flag, so
    // exactly one of them is meant to be shown at a time.
    testLoading_->setVisible(state.testing);
    testBtn_->setVisible(!state.testing);
    testBtn_->setEnabled(state.testEnabled);
    enableBtn_->setVisible(state.showEnableButton);
    enableBtn_->setEnabled(state.enableEnabled);
    disableBtn_->setVisible(state.showDisableButton);
    // The inputs are locked while the state is busy; the test and enable buttons follow their own
    // flags instead.
    modeCombo_->setEnabled(!state.busy);
    protocolCombo_->setEnabled(!state.busy);
    for (ui_kit::LineEditWidget* edit : {hostEdit_, portEdit_, userEdit_, passwordEdit_}) edit->setEditable(!state.busy);
}

// The echo mode itself is the record of whether the password is visible, so no separate flag can
// drift from it. Rendering does not touch the echo mode, and the user's choice therefore survives
// state updates.
void NetworkSettingsContent::togglePasswordVisible() {
    QLineEdit* inner = passwordEdit_->edit();
    if (!inner) return;
    const bool hidden = inner->echoMode() == QLineEdit::Password;
    inner->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    eyeBtn_->changeIconPrefix(hidden ? QStringLiteral("safe_lock/password_show2")
                                     : QStringLiteral("safe_lock/password_hide"));
}

// Kind numbers are local to this method: 0 here reports a working proxy, while 0 in showError
// reports an unavailable one. Other values show nothing.
void NetworkSettingsContent::showNotice(int32_t kind) {
    if (kind == 0) showSettingsToast(this, ::ui_text::kProxyIsAvailable);
    if (kind == 1) showSettingsToast(this, ::ui_text::kSavedRestartToApply);
}

// An unknown kind shows nothing and leaves message_ pointing at the earlier message.
void NetworkSettingsContent::showError(int32_t kind) {
    if (kind == 0) message_ = showSettingsError(this, ::ui_text::kProxyIsNotAvailablePleaseCheckYour);
    if (kind == 1) message_ = showSettingsError(this, ::ui_text::kNoSystemProxyDetectedPleaseConfigureManually);
}

// Only asks the question; the presenter acts once one of the callbacks runs. restoreMode is
// captured by value because the callbacks can run after this call has returned, and cancelling
// hands it back so the presenter knows which mode to return to.
void NetworkSettingsContent::confirmDisable(int32_t restoreMode) {
    message_ = showSettingsConfirm(
        this, ::ui_text::kDisableProxy, ::ui_text::kOK,
        [this] {
            if (presenter_) presenter_->onDisableConfirmed();
        },
        [this, restoreMode] {
            if (presenter_) presenter_->onDisableCancelled(restoreMode);
        });
}

// Gives the latest error or confirmation. Toasts from showNotice are not recorded here.
QWidget* NetworkSettingsContent::lastMessage() const { return message_; }

}  // namespace client_ui::settings
