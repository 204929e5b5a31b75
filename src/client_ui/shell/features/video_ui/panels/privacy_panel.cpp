#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/auto_wrap_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace client_ui::video_ui {

using namespace client::theme;
using ui_kit::SingleLineOpticallyAlignedLabel;

namespace {

constexpr int kCodeOff = 1;
constexpr int kCodeScreensaver = 2;
constexpr int kCodeDisplayOff = 3;

// The combo is 114 wide, or as wide as its longest row needs in the
// language in use; the row's text block takes what the 280-pixel panel
// leaves (16-pixel row margins each side).
int comboWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString* text : {&ui_text::kOff3, &ui_text::kScreensaver, &ui_text::kDisplayOff}) {
        widest = std::max(widest, metrics.horizontalAdvance(*text));
    }
    return std::clamp(widest + 44, 114, 140);
}

QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("segLine"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("#segLine{background-color:@ThemeColor(kFillBlackAlpha23);}"));
    return line;
}

SingleLineOpticallyAlignedLabel* textLabel(QWidget* parent, const QString& text, ThemeColorToken color) {
    auto* label = new SingleLineOpticallyAlignedLabel(parent);
    ui_kit::applyLabelTextStyle(label, color, 14, 400);
    label->setText(text);
    return label;
}

const QString& typeText(int code) {
    if (code == kCodeScreensaver) return ui_text::kScreensaver;
    if (code == kCodeDisplayOff) return ui_text::kDisplayOff;
    return ui_text::kOff3;
}

}  // namespace

PrivacyPanelState PrivacyPanelState::from(const video_decisions::PrivacyPanelState& s) {
    PrivacyPanelState out;
    out.privateScreenSupported = s.privacyScreenCapable;
    out.screensaverAvailable = s.privacyWallpaperSupported;
    out.displayOffAvailable = s.enhancedPrivacySupported;
    out.muteSupported = s.remoteMuteSupported;
    out.muteOn = s.remoteMuteOn;
    out.autoLockSupported = s.disconnectLockSupported;
    out.autoLockOn = s.disconnectLockOn;
    out.privateScreen = s.privacyScreenState;
    out.attention = s.protectionOff;
    return out;
}

PrivacyPanel::PrivacyPanel(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedWidth(280);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(48);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 16, 0);
    headerLayout->setSpacing(0);
    title_ = textLabel(header, ui_text::kSecurityStatus, kTextDeepPrimary);
    headerLayout->addWidget(title_, 0, Qt::AlignVCenter);
    headerLayout->addStretch();
    badge_ = new QWidget(header);
    badge_->setFixedSize(68, 24);
    auto* badgeLayout = new QHBoxLayout(badge_);
    badgeLayout->setContentsMargins(0, 0, 2, 0);
    badgeLayout->setSpacing(2);
    badgeLayout->setAlignment(Qt::AlignCenter);
    badgeIcon_ = new ui_kit::SvgLabel(badge_);
    badgeIcon_->setFixedSize(16, 16);
    badgeIcon_->setSvg(QStringLiteral("control/privacy_status_unsafe"));
    badgeText_ = textLabel(badge_, ui_text::kAttention, kTextDeepPrimary);
    badgeText_->setFixedHeight(16);
    badgeText_->setAlignment(Qt::AlignCenter);
    badgeText_->setMinimumWidth(badgeText_->fontMetrics().horizontalAdvance(ui_text::kAttention));
    badgeLayout->addStretch();
    badgeLayout->addWidget(badgeIcon_);
    badgeLayout->addWidget(badgeText_);
    badgeLayout->addStretch();
    headerLayout->addWidget(badge_, 0, Qt::AlignVCenter);
    layout_->addWidget(header);
    layout_->addWidget(separator(this));

    typeCombo_ = new ui_kit::LegacyComboBox(this);
    QFont comboFont = typeCombo_->font();
    comboFont.setPixelSize(12);
    typeCombo_->setFont(comboFont);
    const int combo = comboWidth(comboFont);
    typeCombo_->setMinimumWidth(combo);
    typeCombo_->setMaximumWidth(combo);
    typeCombo_->setFixedHeight(24);
    leftBlockWidth_ = 280 - 32 - combo - 4;
    typeRow_ = buildRow(QStringLiteral("control/privacy_panel_private_screen_type"), ui_text::kPrivacyMode,
                        ui_text::kScreenContentIsProtected, typeCombo_);
    layout_->addWidget(typeRow_.widget);
    layout_->addWidget(insetSeparator());
    muteRow_ =
        buildSwitchRow(QStringLiteral("control/privacy_panel_system_mute"), ui_text::kDeviceMute, ui_text::kSpeakerOn);
    layout_->addWidget(muteRow_.widget);
    layout_->addWidget(insetSeparator());
    autoLockRow_ =
        buildSwitchRow(QStringLiteral("control/privacy_panel_auto_lock_screen"), ui_text::kAutoLock, ui_text::kOff3);
    layout_->addWidget(autoLockRow_.widget);
    muteSwitch_ = muteRow_.toggle;
    autoLockSwitch_ = autoLockRow_.toggle;

    rebuildTypeItems(true, true);
    connect(typeCombo_, &ui_kit::LegacyComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < typeCodes_.size()) Q_EMIT sigPrivateScreenTypeChanged(typeCodes_[index]);
    });
    connect(muteSwitch_, &ui_kit::ToggleSwitch::valueChanged, this, [this](bool on) {
        muteRow_.stateText->setText(on ? ui_text::kOn : ui_text::kOff3);
        Q_EMIT sigMuteToggled(on);
    });
    connect(autoLockSwitch_, &ui_kit::ToggleSwitch::valueChanged, this, [this](bool on) {
        autoLockRow_.stateText->setText(on ? ui_text::kOn : ui_text::kOff3);
        Q_EMIT sigAutoLockToggled(on);
    });
    fitHeightToContents();
}

QWidget* PrivacyPanel::insetSeparator() {
    auto* container = new QWidget(this);
    auto* inset = new QHBoxLayout(container);
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(separator(container));
    return container;
}

PrivacyPanel::Row PrivacyPanel::buildRow(const QString& icon, const QString& title, const QString& description,
                                         QWidget* control) {
    Row row;
    row.widget = new QWidget(this);
    auto* outer = new QVBoxLayout(row.widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(0);
    outer->addLayout(line);

    auto* left = new QWidget(row.widget);
    left->setFixedWidth(leftBlockWidth_);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* iconLabel = new ui_kit::SvgLabel(left);
    iconLabel->setFixedSize(24, 24);
    iconLabel->setSvg(icon);
    leftLayout->addWidget(iconLabel, 0, Qt::AlignTop);
    leftLayout->addSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setAlignment(Qt::AlignTop);
    auto* titleLabel = textLabel(left, title, kTextBlackAlpha255);
    titleLabel->setFixedSize(leftBlockWidth_ - 32, 24);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    texts->addWidget(titleLabel);
    ui_kit::AutoWrapLabelConfig config;
    config.text = description;
    config.font = font();
    config.font.setPixelSize(12);
    config.color = QStringLiteral("@ThemeColor(kTextBlackAlpha154)");
    config.width = leftBlockWidth_ - 32;
    config.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    row.description = new ui_kit::AutoWrapLabel(config, left);
    texts->addWidget(row.description);
    leftLayout->addLayout(texts);
    line->addWidget(left, 0, Qt::AlignVCenter);
    if (control) line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

PrivacyPanel::Row PrivacyPanel::buildSwitchRow(const QString& icon, const QString& title, const QString& description) {
    Row row = buildRow(icon, title, description, nullptr);
    auto* line = static_cast<QHBoxLayout*>(row.widget->layout()->itemAt(0)->layout());
    line->addStretch();
    row.stateText = textLabel(row.widget, ui_text::kOff3, kTextBlackAlpha230);
    line->addWidget(row.stateText, 0, Qt::AlignRight | Qt::AlignVCenter);
    line->addSpacing(12);
    row.toggle = new ui_kit::ToggleSwitch(row.widget);
    row.toggle->setValue(false);
    line->addWidget(row.toggle, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

void PrivacyPanel::rebuildTypeItems(bool screensaver, bool displayOff) {
    const QSignalBlocker block(typeCombo_);
    typeCombo_->clear();
    typeCodes_.clear();
    typeCombo_->addItem(ui_text::kOff3);
    typeCodes_.append(kCodeOff);
    if (screensaver) {
        typeCombo_->addItem(ui_text::kScreensaver);
        typeCodes_.append(kCodeScreensaver);
    }
    if (displayOff) {
        typeCombo_->addItem(ui_text::kDisplayOff);
        typeCodes_.append(kCodeDisplayOff);
    }
}

void PrivacyPanel::ensureTypeItem(int code) {
    if (typeCodes_.contains(code)) return;
    if (code != kCodeScreensaver && code != kCodeDisplayOff) code = kCodeOff;
    if (typeCodes_.contains(code)) return;
    const QSignalBlocker block(typeCombo_);
    typeCombo_->addItem(typeText(code));
    typeCodes_.append(code);
}

void PrivacyPanel::applyState(const PrivacyPanelState& state) {
    rebuildTypeItems(state.screensaverAvailable, state.displayOffAvailable);
    int code = kCodeOff;
    const QString* description = &ui_text::kNotProtectedVisibleNearby;
    if (state.privateScreen == 2) {
        code = kCodeDisplayOff;
        description = &ui_text::kDisplayIsOffForFullPrivacy;
    } else if (state.privateScreen == 1) {
        code = kCodeScreensaver;
        description = &ui_text::kScreenContentIsProtected;
    }
    ensureTypeItem(code);
    typeRow_.description->setWrappedText(*description);
    {
        const QSignalBlocker block(typeCombo_);
        typeCombo_->setCurrentIndex(typeCodes_.indexOf(code));
    }
    {
        const QSignalBlocker block(muteSwitch_);
        muteRow_.description->setWrappedText(state.muteOn ? ui_text::kMuted : ui_text::kSpeakerOn);
        muteSwitch_->setValue(state.muteOn);
        muteRow_.stateText->setText(state.muteOn ? ui_text::kOn : ui_text::kOff3);
    }
    {
        const QSignalBlocker block(autoLockSwitch_);
        autoLockRow_.description->setWrappedText(state.autoLockOn ? ui_text::kLockAfterSessionEnds : ui_text::kOff3);
        autoLockSwitch_->setValue(state.autoLockOn);
        autoLockRow_.stateText->setText(state.autoLockOn ? ui_text::kOn : ui_text::kOff3);
    }
    setAttention(state.attention ? 1 : 0);
    fitHeightToContents();
}

void PrivacyPanel::setAttention(int flag) {
    if (flag != 0 && flag != 1) return;
    attention_ = flag;
    const bool warn = flag == 1;
    badge_->setStyleSheet(
        warn ? QStringLiteral("background-color: @ThemeColor(kFillPrivacyWarning); border-radius: 12px;")
             : QStringLiteral("background-color: @ThemeColor(kFillPrivacySafe); border-radius: 12px;"));
    badgeIcon_->changeSvg(warn ? QStringLiteral("control/privacy_status_unsafe")
                               : QStringLiteral("control/privacy_status_safe"));
    badgeText_->setText(warn ? ui_text::kAttention : ui_text::kEnhanced);
    // 68 wide, or as wide as the word of the language in use needs.
    badge_->setFixedWidth(std::max(68, 16 + 2 + badgeText_->fontMetrics().horizontalAdvance(badgeText_->text()) + 14));
}

void PrivacyPanel::fitHeightToContents() {
    for (QWidget* label : {static_cast<QWidget*>(typeRow_.description), static_cast<QWidget*>(muteRow_.description),
                           static_cast<QWidget*>(autoLockRow_.description)}) {
        for (QWidget* w = label; w && w != this; w = w->parentWidget()) {
            if (QLayout* l = w->layout()) {
                l->invalidate();
                l->activate();
            }
            w->updateGeometry();
        }
    }
    layout_->invalidate();
    layout_->activate();
    const int height = layout_->sizeHint().height();
    if (height > 0 && height != this->height()) setFixedHeight(height);
    updateGeometry();
    update();
}

QStringList PrivacyPanel::typeRows() const {
    QStringList rows;
    for (int i = 0; i < typeCombo_->count(); ++i) rows << typeCombo_->itemText(i);
    return rows;
}

int PrivacyPanel::currentTypeRow() const { return typeCombo_->currentIndex(); }
QString PrivacyPanel::typeDescription() const { return typeRow_.description->text(); }
QString PrivacyPanel::muteDescription() const { return muteRow_.description->text(); }
QString PrivacyPanel::muteStateText() const { return muteRow_.stateText->text(); }
QString PrivacyPanel::autoLockStateText() const { return autoLockRow_.stateText->text(); }
QString PrivacyPanel::autoLockDescription() const { return autoLockRow_.description->text(); }
QString PrivacyPanel::badgeText() const { return badgeText_->text(); }

void PrivacyPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setBrush(ui_kit::themeColor(kFillSolidWhite));
    painter.setPen(ui_kit::themeColor(kBorderBlackAlpha24));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void PrivacyPanel::closeEvent(QCloseEvent* event) {
    Q_EMIT windowClosed();
    event->accept();
}

void PrivacyPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitHeightToContents();
}

}  // namespace client_ui::video_ui
