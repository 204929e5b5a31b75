#include "client_core/port_mapping/presenter/port_mapping_presenter.h"

#include "client_ui/shell/features/port_mapping/port_mapping_main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::port_mapping {
namespace {

using namespace client::theme;
constexpr const char* kTag = "Client.PortMapping";
constexpr int kTitleWidth = 640;

}  // namespace

PortMappingTitleBar::PortMappingTitleBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);
    auto* title = new ui_kit::ThemedLabel(this);
    title->setFixedSize(256, 32);
    title->setTextColor(kTextBlackAlpha230);
    title->setTextPixelSize(12);
    title->setFontWeight(400);
    title->setText(ui_text::kPortForwarding);
    auto* minimize = new ui_kit::SvgPushButton(this);
    minimize->setFixedSize(46, 32);
    minimize->setIconPrefix(QStringLiteral("common/message_box/message_box_mini"));
    auto* close = new ui_kit::SvgPushButton(this);
    close->setObjectName(QStringLiteral("portMappingCloseButton"));
    close->setFixedSize(46, 32);
    close->setIconPrefix(QStringLiteral("common/message_box/message_box_close2"));
    row->addWidget(title);
    row->addStretch();
    row->addWidget(minimize);
    row->addWidget(close);
    connect(minimize, &ui_kit::SvgPushButton::btnClicked, this, [this] { Q_EMIT minimizeClicked(); });
    connect(close, &ui_kit::SvgPushButton::btnClicked, this, [this] { Q_EMIT closeClicked(); });
}

PortMappingStatusBar::PortMappingStatusBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(0);
    title_ = new ui_kit::ThemedLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFixedHeight(28);
    title_->setMaximumWidth(kTitleWidth);
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setTextColor(kTextBlackAlpha230);
    title_->setTextPixelSize(24);
    title_->setFontWeight(700);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setFixedSize(8, 28);
    text_ = new ui_kit::ThemedLabel(this);
    text_->setFixedHeight(28);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_->setTextColor(kTextBlackAlpha154);
    text_->setTextPixelSize(14);
    text_->setFontWeight(400);
    slot_ = new QWidget(this);
    slot_->setFixedSize(80, 28);
    loading_ = new QWidget(slot_);
    loading_->setObjectName(QStringLiteral("pmLoadingWidget"));
    loading_->setGeometry(0, 0, 80, 28);
    loading_->setAttribute(Qt::WA_StyledBackground);
    loading_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QWidget#pmLoadingWidget {  background-color: @ThemeColor(kFillLightGrayAlpha153);  border: 1px solid "
        "@ThemeColor(kBorderBlackAlpha15);  border-radius: 4px;}")));
    spinner_ = new ui_kit::SpinIconWidget(loading_);
    spinner_->setGeometry(30, 4, 20, 20);
    spinner_->setImageName(QStringLiteral("port_mapping/loading"));  // SVG: not setImage (PNG)
    retry_ = new ui_kit::TextPushButton(slot_);
    retry_->setButtonType(ui_kit::TextPushButton::kSecondary);
    retry_->setGeometry(0, 0, 80, 28);
    connect(retry_, &QPushButton::clicked, this, [this] { Q_EMIT retryClicked(); });
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(slot_, 0, Qt::AlignVCenter);
    row->addStretch();
    fixedTextWidth_ = QFontMetrics(text_->font()).horizontalAdvance(ui_text::kConnectionFailed) + 4;
    apply(0, 0);
}

void PortMappingStatusBar::setTitle(const QString& text) {
    title_->setText(QFontMetrics(title_->font()).elidedText(text, Qt::ElideRight, kTitleWidth));
}

void PortMappingStatusBar::setStatus(int status) {
    if (status == status_) return;
    const int previous = status_;
    status_ = status;
    apply(status, previous);
}

bool PortMappingStatusBar::isSpinnerShown() const { return loading_->isVisibleTo(this); }
QString PortMappingStatusBar::statusText() const { return text_->isVisibleTo(this) ? text_->text() : QString(); }
QString PortMappingStatusBar::statusIcon() const {
    return icon_->isVisibleTo(this) ? icon_->currentImage() : QString();
}
bool PortMappingStatusBar::isRetryShown() const { return retry_->isVisibleTo(this) && slot_->isVisibleTo(this); }

void PortMappingStatusBar::apply(int status, int previous) {
    slot_->hide();
    loading_->hide();
    icon_->hide();
    text_->hide();
    retry_->hide();
    spinner_->setSpinning(false);
    auto show = [this](const char* image, const QString& text, bool fixedWidth) {
        // changeSvg replaces the picture; setSvg would add it to a list
        // and keep showing the first one.
        icon_->changeSvg(QString::fromLatin1(image), QMargins(0, 10, 0, 10));
        icon_->show();
        text_->setText(text);
        if (fixedWidth) {
            text_->setFixedWidth(fixedTextWidth_);
        } else {
            text_->setMinimumWidth(0);
            text_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        text_->show();
    };
    switch (status) {
        case 0:
            show("port_mapping/connect_offline", ui_text::kConnecting2, true);
            if (previous == 2 || previous == 4) {
                slot_->show();
                loading_->show();
                spinner_->setSpinning(true);
            }
            break;
        case 1:
            show("port_mapping/connect_success", ui_text::kConnected2, false);
            break;
        case 2:
        case 4:
            show("port_mapping/connect_failed", ui_text::kConnectionFailed, true);
            retry_->setText(status == 2 ? ui_text::kRetry2 : ui_text::kRetryConnection);
            slot_->show();
            retry_->show();
            break;
        case 3:
            show("port_mapping/connect_offline", ui_text::kDeviceOfflinePortForwardingUnavailable, false);
            break;
        default:
            break;
    }
}

PortMappingOverlayFrame::PortMappingOverlayFrame(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("portMappingOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    fitToParent();
    parent->installEventFilter(this);
    hide();
}

void PortMappingOverlayFrame::fitToParent() {
    if (!parentWidget()) return;
    setFixedSize(parentWidget()->size());
    if (box_) box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}

void PortMappingOverlayFrame::showContent(QWidget* dialog) {
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setAutoFillBackground(false);
    dialog->adjustSize();
    box_ = new ui_kit::CommonContentBox(dialog->size(), this);
    box_->setFillColorToken(34);
    box_->setContentWidget(dialog, 80);
    fitToParent();
    box_->show();
    show();
    raise();
}

void PortMappingOverlayFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), ui_kit::themeColor(kBorderBlackAlpha77));
}

void PortMappingOverlayFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (box_) box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}

bool PortMappingOverlayFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitToParent();
    return QWidget::eventFilter(watched, event);
}

void PortMappingOverlayFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT sigClosed();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

PortMappingMainWindow::PortMappingMainWindow(const std::string& deviceId, bool takeOver, const std::string& source,
                                             int refreshRate, QWidget* parent)
    : ui_kit::BasicMainWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PortMappingMainWindow"));
    setFixedWindowSize(QSize(920, 680));
    auto* titleBar = new PortMappingTitleBar(this);
    setTitleBar(titleBar);
    registerTitleBarWidgets(titleBar);
    statusBar_ = new PortMappingStatusBar(this);
    content_ = new PortMappingContentWidget(this);
    content_->setObjectName(QStringLiteral("PortMappingContentWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addSpacing(8);
    layout->addWidget(statusBar_);
    layout->addWidget(content_, 1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui_kit::themeColor(kFillPanelBackground));
    setPalette(palette);
    setAutoFillBackground(true);

    presenter_ = std::make_unique<::port_mapping::PortMappingPresenter>(deviceId, refreshRate);
    presenter_->attachView(this);
    connect(titleBar, &PortMappingTitleBar::minimizeClicked, this, &QWidget::showMinimized);
    connect(titleBar, &PortMappingTitleBar::closeClicked, this, [this] { presenter_->closeRequested(); });
    connect(statusBar_, &PortMappingStatusBar::retryClicked, this, [this] { presenter_->retry(); });
    connect(content_, &PortMappingContentWidget::addRequested, this, [this] { presenter_->addRule(); });
    connect(content_, &PortMappingContentWidget::toggleRequested, this,
            [this](quint64 id, bool active) { presenter_->setRuleActive(id, active); });
    connect(content_, &PortMappingContentWidget::retryRequested, this,
            [this](quint64 id) { presenter_->retryRule(id); });
    connect(content_, &PortMappingContentWidget::editRequested, this, [this](quint64 id) { presenter_->editRule(id); });
    connect(content_, &PortMappingContentWidget::duplicateRequested, this,
            [this](quint64 id) { presenter_->duplicateRule(id); });
    connect(content_, &PortMappingContentWidget::deleteRequested, this,
            [this](quint64 id) { presenter_->requestDeleteRule(id); });
    presenter_->open(takeOver, source);
}

PortMappingMainWindow::~PortMappingMainWindow() {
    presenter_->detachView();
    editor_ = nullptr;
    presenter_.reset();
}

void PortMappingMainWindow::forceClose() {
    forcedClose_ = true;
    QWidget::close();
}

void PortMappingMainWindow::reopen(const std::string& source) { presenter_->open(true, source); }

bool PortMappingMainWindow::hasBlockingOverlay() const { return overlay_ && overlay_->isVisible(); }

void PortMappingMainWindow::forgetEditor(bool tellPresenter) {
    if (!editor_) return;
    if (tellPresenter) presenter_->onRuleEditorClosed();
    editor_ = nullptr;
    content_->setEditorOpen(false);
}

void PortMappingMainWindow::dismissOverlay() {
    forgetEditor(true);
    if (overlay_) {
        overlay_->close();
        overlay_ = nullptr;
    }
}

void PortMappingMainWindow::showOverlay(QWidget* dialog) {
    if (overlay_) dismissOverlay();
    content_->closePopups();
    auto* frame = new PortMappingOverlayFrame(this);
    overlay_ = frame;
    frame->showContent(dialog);
    connect(frame, &PortMappingOverlayFrame::sigClosed, this, [this] { dismissOverlay(); });
}

void PortMappingMainWindow::render(const ::port_mapping::PortMappingViewState& state) {
    const QString title = QString::fromStdString(state.title);
    setWindowTitle(title);
    statusBar_->setTitle(title);
    statusBar_->setStatus(static_cast<int>(state.status));
    content_->setRules(state.rules);
}

void PortMappingMainWindow::openRuleEditor(const std::optional<::port_mapping::PortMappingRuleDraft>& draft) {
    forgetEditor(true);
    if (overlay_) {
        overlay_->close();
        overlay_ = nullptr;
    }
    auto* editor = draft ? new PortMappingRuleEditor(*draft) : new PortMappingRuleEditor;
    editor_ = editor;
    content_->setEditorOpen(true);
    connect(editor, &PortMappingRuleEditor::saveRequested, this, [this] {
        if (editor_) presenter_->saveRule(editor_->collectDraft());
    });
    connect(editor, &PortMappingRuleEditor::cancelled, this, [this] {
        presenter_->onRuleEditorClosed();
        closeRuleEditor();
    });
    showOverlay(editor);
}

void PortMappingMainWindow::showRuleValidation(const ::port_mapping::PortMappingRuleValidation& validation) {
    if (editor_) editor_->showFieldErrors(validation);
}

void PortMappingMainWindow::closeRuleEditor() {
    forgetEditor(false);
    if (overlay_) {
        overlay_->close();
        overlay_ = nullptr;
    }
}

void PortMappingMainWindow::showOperationFailed() {
    auto* toast = new ui_kit::ToastWidget(ui_kit::ToastType::kCritical, ui_text::kPleaseCheckTheNetworkStatusOrTry,
                                          QString(), QPoint(-1, 80), false, this);
    toast->setObjectName(QStringLiteral("portMappingToast"));
    toast->showToast(3);
}

void PortMappingMainWindow::showConfirm(const QString& title, const QString& content, const QString& confirmText,
                                        std::function<void()> confirmed, bool closeOnConfirm) {
    auto* box = new ui_kit::CommandMessageBox;
    box->setMessage(title, content, confirmText, 400);
    box->setCancelText(ui_text::kCancel);
    if (closeOnConfirm) box->setLoadingOnConfirm(false);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this, confirmed = std::move(confirmed)] {
        dismissOverlay();
        if (confirmed) confirmed();
    });
    connect(box, &ui_kit::CommandMessageBox::sigCancelClicked, this, [this] { dismissOverlay(); });
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, this, [this] { dismissOverlay(); });
    showOverlay(box);
}

void PortMappingMainWindow::showRuleLimitReached(std::int32_t maximum) {
    showConfirm(QString(ui_text::kYouCanAddUpTo1Forwarding).arg(maximum), QString(), ui_text::kOK, {}, true);
}

void PortMappingMainWindow::confirmDeleteRule(std::uint64_t ruleId, const std::string& ruleName) {
    // The box renders its content as markup; the rule's name is shown as typed.
    showConfirm(
        ui_text::kDeleteThisRule,
        QString(ui_text::kRule1WillBePermanentlyDeletedAnd).arg(QString::fromStdString(ruleName).toHtmlEscaped()),
        ui_text::kDelete,
        [this, ruleId] { presenter_->deleteRule(ruleId); }, false);
}

void PortMappingMainWindow::confirmTakeOver(bool secondScreen) {
    if (secondScreen) {
        showConfirm(
            QString(), ui_text::kThisDeviceIsUsingWirelessDisplayEnabling, ui_text::kContinue,
            [this] { presenter_->takeOverConfirmed(); }, true);
    } else {
        showConfirm(
            ui_text::kTakeOverDevice, ui_text::kThisDeviceIsBeingControlledTakeOver, ui_text::kTakeOverDevice2,
            [this] { presenter_->takeOverConfirmed(); }, true);
    }
}

void PortMappingMainWindow::confirmDisablePortForwarding() {
    showConfirm(
        ui_text::kDisablePortForwarding, ui_text::kAllForwardingConnectionsWillBeClosedAnd, ui_text::kOK,
        [this] { presenter_->disableConfirmed(); }, false);
}

void PortMappingMainWindow::showConnectionLost() {
    auto* box = new ui_kit::ErrorMessageBox;
    box->setMessage(QString(), ui_text::kRemoteConnectionLostRetry);
    connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, this, [this] {
        dismissOverlay();
        presenter_->connectionLostAcknowledged();
    });
    showOverlay(box);
}

void PortMappingMainWindow::closeWindow() {
    forcedClose_ = true;
    QTimer::singleShot(0, this, [this] { close(); });
}

void PortMappingMainWindow::closeEvent(QCloseEvent* event) {
    if (forcedClose_) {
        presenter_->windowClosing();
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    presenter_->closeRequested();
}

HomePortMappingWindowManager::HomePortMappingWindowManager(std::function<int()> refreshRateProvider)
    : refreshRateProvider_(std::move(refreshRateProvider)) {}

HomePortMappingWindowManager::~HomePortMappingWindowManager() {
    shuttingDown_ = true;
    std::vector<QPointer<PortMappingMainWindow>> live;
    std::vector<QMetaObject::Connection> connections;
    for (auto& [id, entry] : registry_) {
        if (entry.window) live.push_back(entry.window);
        connections.push_back(entry.destroyed);
    }
    for (const auto& window : live) {
        if (window) window->forceClose();
    }
    for (const auto& connection : connections) QObject::disconnect(connection);
    registry_.clear();
    refreshRateProvider_ = {};
}

PortMappingMainWindow* HomePortMappingWindowManager::window(const std::string& deviceId) const {
    const auto found = registry_.find(deviceId);
    return found == registry_.end() ? nullptr : found->second.window.data();
}

void HomePortMappingWindowManager::presentWindow(PortMappingMainWindow* window, const std::string& source) {
    auto present = [window = QPointer<PortMappingMainWindow>(window)] {
        if (!window) return;
        window->showNormal();
        window->raise();
        window->activateWindow();
    };
    if (source == "control_page") {
        QTimer::singleShot(500, window, present);
    } else {
        present();
    }
}

void HomePortMappingWindowManager::openWindow(const std::string& deviceId, bool takeOver, const std::string& source) {
    if (shuttingDown_) return;
    if (deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "[PM] ignore open, empty device_id";
        return;
    }
    if (auto found = registry_.find(deviceId); found != registry_.end()) {
        if (found->second.window) {
            if (takeOver) found->second.window->reopen(source);
            ORVO_LOG_INFO(kTag) << "[PM] activate existing window, device_id=" << deviceId;
            presentWindow(found->second.window, source);
            return;
        }
        ORVO_LOG_WARN(kTag) << "[PM] discard invalid registry entry, device_id=" << deviceId;
        registry_.erase(found);
    }
    const int refreshRate = refreshRateProvider_ ? refreshRateProvider_() : 0;
    auto* created = new PortMappingMainWindow(deviceId, takeOver, source, refreshRate);
    const auto [it, inserted] = registry_.emplace(deviceId, WindowEntry{created, created, {}});
    if (!inserted) {
        ORVO_LOG_WARN(kTag) << "[PM] ignore create, registry conflict, device_id=" << deviceId;
        created->forceClose();
        return;
    }
    it->second.destroyed = connect(created, &QObject::destroyed, this, [this, deviceId, created](QObject* object) {
        onWindowDestroyed(deviceId, created, object);
    });
    ORVO_LOG_INFO(kTag) << "[PM] create window, device_id=" << deviceId;
    ui_kit::centerOnWindow(created, QApplication::activeWindow());
    presentWindow(created, source);
}

void HomePortMappingWindowManager::onWindowDestroyed(const std::string& deviceId, PortMappingMainWindow* identity,
                                                     QObject* object) {
    const auto found = registry_.find(deviceId);
    if (found == registry_.end()) return;
    if (found->second.identity == identity && static_cast<QObject*>(identity) == object) {
        registry_.erase(found);
        if (!shuttingDown_) ORVO_LOG_INFO(kTag) << "[PM] remove destroyed window, device_id=" << deviceId;
        return;
    }
    ORVO_LOG_WARN(kTag) << "[PM] keep current window after stale destroy callback, device_id=" << deviceId;
}

void HomePortMappingWindowManager::closeAllWindows() {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : registry_) ids.push_back(id);
    for (const auto& id : ids) {
        const auto found = registry_.find(id);
        if (found != registry_.end() && found->second.window) found->second.window->forceClose();
    }
}

}  // namespace client_ui::port_mapping
