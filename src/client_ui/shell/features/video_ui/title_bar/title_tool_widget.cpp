#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/panels/microphone_animation_button.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_push_button.h"

#include <QHBoxLayout>

namespace client_ui::video_ui {
namespace {

QWidget* gap(QWidget* parent, const char* name) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setMinimumSize(8, 30);
    widget->setFixedWidth(8);
    return widget;
}

ui_kit::SvgPushButton* windowButton(QWidget* parent, const char* name, const char* prefix) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(46, 40);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconPrefix(QLatin1String(prefix));
    return button;
}

}  // namespace

TitleToolWidget::TitleToolWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TitleToolWidgetClass"));
    resize(266, 40);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    microphoneBtn_ = new MicrophoneAnimationButton(this);
    microphoneBtn_->setObjectName(QStringLiteral("microphoneBtn"));
    microphoneBtn_->setFixedSize(28, 28);
    menuBtn_ = new ui_kit::MenuEntryButton(this);
    menuBtn_->setObjectName(QStringLiteral("menuBtn"));
    menuBtn_->setMinimumSize(84, 30);
    minBtn_ = windowButton(this, "minBtn", "multi_screen/min");
    maxBtn_ = windowButton(this, "maxBtn", "multi_screen/max");
    closeBtn_ = windowButton(this, "closeBtn", "multi_screen/close");

    layout->addWidget(microphoneBtn_);
    layout->addWidget(gap(this, "widget"));
    layout->addWidget(menuBtn_);
    layout->addWidget(gap(this, "widget2"));
    layout->addWidget(minBtn_);
    layout->addWidget(maxBtn_);
    layout->addWidget(closeBtn_);

    setObjectName(QStringLiteral("TitleToolWidget"));
    menuBtn_->setText(ui_text::kControlCenter);
    menuBtn_->setIconName(QStringLiteral("common/menu/menu_entry"));
    menuBtn_->setFocusPolicy(Qt::NoFocus);
    menuBtn_->adjustSize();
    updateFixedSize();

    connect(minBtn_, &ui_kit::SvgPushButton::btnClicked, this, &TitleToolWidget::minBtnClicked);
    connect(maxBtn_, &ui_kit::SvgPushButton::btnClicked, this, &TitleToolWidget::onMaxClicked);
    connect(closeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &TitleToolWidget::closeBtnClicked);
    // The menu opens after the click that asked for it has been handled.
    connect(menuBtn_, &ui_kit::MenuEntryButton::btnClicked, this, &TitleToolWidget::showMenuEntryBtn,
            Qt::QueuedConnection);
    connect(microphoneBtn_, &MicrophoneAnimationButton::btnClicked, this, &TitleToolWidget::btnMicrophoneClicked);
    hideMicrophone();
}

void TitleToolWidget::updateFixedSize() {
    const int microphone = microphoneBtn_->isHidden() ? 8 : 36;
    const int menu = menuBtn_->isHidden() ? 0 : menuBtn_->width();
    setFixedSize(microphone + menu + 146, 40);
}

void TitleToolWidget::onMaxClicked() {
    // The window reports its real state afterwards through setMaxState.
    Q_EMIT maxBtnClicked(!normalState_);
    normalState_ = !normalState_;
}

void TitleToolWidget::setMaxState(bool maximized) {
    normalState_ = !maximized;
    maxBtn_->changeIconPrefix(maximized ? QStringLiteral("multi_screen/restore") : QStringLiteral("multi_screen/max"));
}

void TitleToolWidget::setCloseIcon(const QString& prefix) { closeBtn_->changeIconPrefix(prefix); }

void TitleToolWidget::setMenuButtonVisible(bool visible) {
    menuBtn_->setVisible(visible);
    updateFixedSize();
}

void TitleToolWidget::setMenuButtonEnabled(bool enabled) { menuBtn_->setEnabled(enabled); }

void TitleToolWidget::onMenuClosed() { menuBtn_->releaseAfterMenu(); }

QPoint TitleToolWidget::menuButtonAnchor() const {
    return menuBtn_->mapToGlobal(QPoint(menuBtn_->width(), menuBtn_->height()));
}

void TitleToolWidget::hideMicrophone() {
    microphoneBtn_->hide();
    microphoneBtn_->setEnabled(false);
    updateFixedSize();
}

void TitleToolWidget::setMicrophoneSupported(bool supported) {
    if (supported) return;
    microphoneBtn_->hide();
    updateFixedSize();
}

void TitleToolWidget::setMicrophoneEnabled(bool enabled) { microphoneBtn_->setMicrophoneEnabled(enabled); }

void TitleToolWidget::setMicrophoneActive(bool active) { microphoneBtn_->setMuted(!active); }

void TitleToolWidget::setMicrophoneLevel(float level) { microphoneBtn_->setLevel(static_cast<int>(level * 100)); }

void TitleToolWidget::setMicrophoneCurrentIndex(int index) { microphoneBtn_->setCurrentIndex(index); }

void TitleToolWidget::resetWindowButtons() {
    minBtn_->resetIconState();
    maxBtn_->resetIconState();
    closeBtn_->resetIconState();
}

}  // namespace client_ui::video_ui
