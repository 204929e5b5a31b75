/*
 * Builds the fixed-size panel around a MoreToolsList and moves it between browsing, sorting, and
 * sorting with a save out. Clicks and keys change sortMode_ and saveInFlight_, reports from the
 * list change orderDirty_, and updateFooterButtons derives the buttons from these flags, so it
 * runs after the mode or the save state changes. Save emits the order and waits for
 * onSaveFinished; a cancel or a data refresh clears saveInFlight_, and a result arriving then is
 * dropped. An event filter on the panel's widgets takes the error banner down at the next press.
 */
#include "client_ui/shell/features/more_tools/more_tools_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/more_tools/more_tools_list.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::more_tools {
namespace {

namespace dd = client_core::device_detail;
constexpr const char* kTag = "Client.Device";

// The button is placed by geometry at the slot's origin, so a slot without a layout keeps its
// place when its button is hidden. The 220 x 32 size matches the footer slots.
ui_kit::TextPushButton* footerButton(const char* name, const QString& text, ui_kit::TextPushButton::ButtonType type,
                                     QWidget* slot) {
    auto* button = new ui_kit::TextPushButton(slot);
    button->setObjectName(QLatin1String(name));
    button->setButtonType(type);
    button->setTextPixelSize(14);
    button->setText(text);
    button->setGeometry(0, 0, 220, 32);
    return button;
}

QString css(client::theme::ThemeColorToken token) { return ui_kit::themeColorCss(token); }

}  // namespace

MoreToolsWindow::MoreToolsWindow(QWidget* parent) : QWidget(parent) {
    // The static runs the registration once per process, however many panels are built. The names
    // are spelled as in the signal declarations, because Qt looks up queued and recorded signal
    // arguments by that text.
    static const bool registered = [] {
        qRegisterMetaType<dd::DeviceDetailToolType>("client_core::device_detail::DeviceDetailToolType");
        qRegisterMetaType<dd::DeviceDetailToolOrder>("client_core::device_detail::DeviceDetailToolOrder");
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("MoreToolsWindow"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // Qt draw it.
    setAttribute(Qt::WA_StyledBackground);
    // The height is the sum of the three parts, 72 + 448 + 80 = 600, with no spacing between them.
    // A change to one part must be balanced here and in sizeHint().
    setFixedSize(496, 600);
    setStyleSheet(QStringLiteral("QWidget#MoreToolsWindow { background-color: %1; border-radius: 7px; }")
                      .arg(css(client::theme::kFillSolidWhite)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerWidget"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(72);
    header->setStyleSheet(QStringLiteral("QWidget#headerWidget { background-color: %1; border-bottom: 1px solid %2; "
                                         "border-top-left-radius: 7px; border-top-right-radius: 7px; }")
                              .arg(css(client::theme::kFillSolidWhite), css(client::theme::kBorderGray229)));
    auto* headerLayout = new QHBoxLayout(header);
    // Margins of 22 leave 72 - 44 = 28 pixels, exactly the height of the sort button.
    headerLayout->setContentsMargins(24, 22, 24, 22);
    headerLayout->setSpacing(8);
    auto* title = new ui_kit::ThemedLabel(header);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setText(ui_text::kMoreTools);
    ui_kit::applyLabelTextStyle(title, client::theme::kTextBlackAlpha230, 18, 400);
    title->setFixedHeight(24);
    sortButton_ = footerButton("sortButton", ui_text::kReorder, ui_kit::TextPushButton::kSecondary, header);
    // Replaces the footer size that footerButton gave it.
    sortButton_->setFixedSize(80, 28);
    headerLayout->addWidget(title);
    headerLayout->addStretch();
    headerLayout->addWidget(sortButton_);

    auto* content = new QWidget(this);
    content->setFixedHeight(448);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    list_ = new MoreToolsList(content);
    contentLayout->addWidget(list_);
    banner_ = new QWidget(content);
    banner_->setObjectName(QStringLiteral("saveErrorBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    // The banner stays out of contentLayout and lies over the foot of the list, 408 + 40 = 448, so
    // showing it moves no row.
    banner_->setGeometry(0, 408, 496, 40);
    banner_->setStyleSheet(
        QStringLiteral("QWidget#saveErrorBanner { background-color: %1; }").arg(css(client::theme::kFillPaleRed)));
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(24, 0, 24, 0);
    bannerLayout->setSpacing(8);
    auto* icon = new ui_kit::SvgLabel(banner_);
    icon->setObjectName(QStringLiteral("saveErrorIcon"));
    icon->setFixedSize(16, 16);
    icon->setSvg(QStringLiteral("more_tools/save_error"));
    bannerLabel_ = new ui_kit::ThemedLabel(banner_);
    bannerLabel_->setObjectName(QStringLiteral("saveErrorLabel"));
    ui_kit::applyLabelTextStyle(bannerLabel_, client::theme::kTextRed201, 14, 400);
    bannerLabel_->setFixedHeight(20);
    bannerLayout->addWidget(icon);
    bannerLayout->addWidget(bannerLabel_);
    bannerLayout->addStretch();
    banner_->hide();

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footerWidget"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setFixedHeight(80);
    footer->setStyleSheet(QStringLiteral("QWidget#footerWidget { background-color: %1; border-top: 1px solid %2; "
                                         "border-bottom-left-radius: 7px; border-bottom-right-radius: 7px; }")
                              .arg(css(client::theme::kFillBlueGray248Alt), css(client::theme::kBorderBlueGray223)));
    auto* footerLayout = new QHBoxLayout(footer);
    // The slots fill the footer exactly: 24 + 220 + 8 + 220 + 24 = 496 across and 24 + 32 + 24 =
    // 80 down.
    footerLayout->setContentsMargins(24, 24, 24, 24);
    footerLayout->setSpacing(8);
    // The layout holds fixed slots, not the buttons. With Save hidden while browsing, Close still
    // sits in the right-hand slot, which it shares with Cancel; the two are shown in opposite
    // modes.
    auto* primary = new QWidget(footer);
    primary->setObjectName(QStringLiteral("footerPrimarySlot"));
    primary->setFixedSize(220, 32);
    auto* secondary = new QWidget(footer);
    secondary->setObjectName(QStringLiteral("footerSecondarySlot"));
    secondary->setFixedSize(220, 32);
    footerLayout->addWidget(primary);
    footerLayout->addWidget(secondary);
    saveButton_ = footerButton("saveButton", ui_text::kSave, ui_kit::TextPushButton::kPrimary, primary);
    saveButton_->setEnabled(false);
    saveButton_->hide();
    cancelButton_ = footerButton("cancelButton", ui_text::kCancel, ui_kit::TextPushButton::kSecondary, secondary);
    cancelButton_->hide();
    closeButton_ = footerButton("closeButton", ui_text::kClose, ui_kit::TextPushButton::kSecondary, secondary);

    layout->addWidget(header);
    layout->addWidget(content);
    layout->addWidget(footer);

    connect(sortButton_, &QPushButton::clicked, this, &MoreToolsWindow::enterSortMode);
    connect(saveButton_, &QPushButton::clicked, this, &MoreToolsWindow::onSaveClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &MoreToolsWindow::onCancelClicked);
    connect(closeButton_, &QPushButton::clicked, this, &MoreToolsWindow::sigCloseWindow);
    connect(list_, &MoreToolsList::toolActivated, this, &MoreToolsWindow::toolActivated);
    connect(list_, &MoreToolsList::orderChanged, this, &MoreToolsWindow::onOrderChanged);
    // Comes after the whole tree is built, since findChildren sees only widgets that exist by now
    // and eventFilter reads banner_.
    watchSubtree(this);
    updateFooterButtons();
}

// Installing the same filter twice on a widget is harmless: Qt keeps one entry per filter object,
// so a subtree can be watched again after it gains children.
void MoreToolsWindow::watchSubtree(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool MoreToolsWindow::setTools(const std::vector<dd::DeviceDetailToolItem>& items) {
    const bool ok = list_->setTools(items);
    // Outside sort mode the list may have new rows, which do not carry the filter yet. In sort
    // mode it refuses a different set of tools.
    if (ok && !sortMode_) {
        updateFooterButtons();
        watchSubtree(list_);
    }
    return ok;
}

void MoreToolsWindow::updateFooterButtons() {
    sortButton_->setVisible(!sortMode_);
    saveButton_->setVisible(sortMode_);
    cancelButton_->setVisible(sortMode_);
    closeButton_->setVisible(!sortMode_);
    cancelButton_->setEnabled(sortMode_);
    // Save needs a changed order and no save on its way. With a changed order it goes off when the
    // save starts and comes back on if that save fails.
    saveButton_->setEnabled(sortMode_ && !saveInFlight_ && orderDirty_);
}

void MoreToolsWindow::enterSortMode() {
    if (sortMode_) return;
    ORVO_LOG_INFO(kTag) << "more_tools_sort result=entered";
    sortMode_ = true;
    list_->enterSortMode();
    updateFooterButtons();
}

void MoreToolsWindow::onOrderChanged(bool changed) {
    orderDirty_ = changed;
    if (!sortMode_) return;
    // The button's state before the update tells whether this report is news. During a drag the
    // first change is logged, further changed orders are not, and a return to the starting order
    // is logged again.
    const bool wasEnabled = saveButton_->isEnabled();
    saveButton_->setEnabled(changed && !saveInFlight_);
    if (changed != wasEnabled) {
        ORVO_LOG_INFO(kTag) << "more_tools_sort_order result=updated changed=" << (changed ? 1 : 0);
    }
}

void MoreToolsWindow::onSaveClicked() {
    if (saveInFlight_) return;
    const dd::DeviceDetailToolOrder order = list_->currentOrder();
    ORVO_LOG_INFO(kTag) << "more_tools_sort_save result=requested visible_count=" << order.size();
    // The saving state is set before the signal goes out, so an owner that answers from within its
    // slot finds saveInFlight_ set and its result is accepted.
    if (sortMode_) beginSave();
    Q_EMIT orderSaveRequested(order);
}

void MoreToolsWindow::beginSave() {
    saveInFlight_ = true;
    list_->setEnabled(false);
    updateFooterButtons();
}

void MoreToolsWindow::onSaveFinished(int errorType) {
    // Cancelling or refreshing clears the flag, so a result that comes later must not touch the
    // mode, the order or the banner.
    if (!saveInFlight_) {
        ORVO_LOG_INFO(kTag) << "more_tools_sort_save_feedback result=ignored reason=editing_cancelled";
        return;
    }
    saveInFlight_ = false;
    list_->setEnabled(true);
    if (errorType == 0) {
        ORVO_LOG_INFO(kTag) << "more_tools_sort_save result=success";
        if (sortMode_) {
            // True keeps the dragged order as the one shown, as it is now the saved one.
            list_->exitSortMode(true);
            sortMode_ = false;
            updateFooterButtons();
        }
        return;
    }
    // Runs before the log line below, which reads the Save button's state, and turns Save back on
    // for another try.
    updateFooterButtons();
    // Set on each failure because hideSaveError clears the text.
    bannerLabel_->setText(ui_text::kFailedToSavePleaseTryAgainLater);
    ORVO_LOG_WARN(kTag) << "more_tools_sort_save result=failed error_type=" << (errorType == 1 ? "network" : "other")
                        << " feedback=banner draft_preserved=1 retry_enabled=" << (saveButton_->isEnabled() ? 1 : 0);
    showSaveError();
}

void MoreToolsWindow::onCancelClicked() {
    if (!saveInFlight_) {
        cancelSorting(false);
        return;
    }
    // The owner is not told of the cancel; its result may still arrive and is then ignored.
    list_->setEnabled(true);
    cancelSorting(false);
    // Cleared only after cancelSorting, whose log line reports whether a save was out. The buttons
    // updated in between are unaffected, as Save is off outside sort mode anyway.
    saveInFlight_ = false;
}

void MoreToolsWindow::cancelSorting(bool keepOrder) {
    if (!sortMode_) return;
    if (!keepOrder) {
        ORVO_LOG_INFO(kTag) << "more_tools_sort result=cancelled order_changed=" << (orderDirty_ ? 1 : 0)
                            << " save_request_in_flight=" << (saveInFlight_ ? 1 : 0);
    }
    // With false the list returns to the order it had on entering sort mode and reports no change,
    // which resets orderDirty_ through onOrderChanged.
    list_->exitSortMode(keepOrder);
    sortMode_ = false;
    updateFooterButtons();
}

// Can be called in any state: while browsing it only makes sure the list is enabled and the banner
// hidden, and cancelSorting returns at once.
void MoreToolsWindow::resetForDataRefresh() {
    if (sortMode_ || saveInFlight_ || orderDirty_) {
        ORVO_LOG_INFO(kTag) << "more_tools_sort result=reset reason=data_refreshed pending=" << (saveInFlight_ ? 1 : 0)
                            << " order_changed=" << (orderDirty_ ? 1 : 0);
    }
    saveInFlight_ = false;
    list_->setEnabled(true);
    hideSaveError();
    cancelSorting(false);
}

void MoreToolsWindow::showSaveError() {
    banner_->show();
    // The banner overlaps its sibling, the list, so it must be on top to be seen.
    banner_->raise();
}

void MoreToolsWindow::hideSaveError() {
    bannerLabel_->clear();
    banner_->hide();
}

// Escape closes while browsing and cancels while sorting. While a save is out it does nothing, yet
// it is still accepted so that it does not travel on to a parent widget.
void MoreToolsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!sortMode_) {
        Q_EMIT sigCloseWindow();
    } else if (!saveInFlight_) {
        cancelSorting(false);
    }
    event->accept();
}

bool MoreToolsWindow::eventFilter(QObject* watched, QEvent* event) {
    // isHidden() reads the banner's own flag, so the test holds even when the panel itself is not
    // on screen.
    if (!banner_->isHidden()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::ContextMenu:
                hideSaveError();
                break;
            default:
                break;
        }
    }
    // The event is passed on, so the press that hides the banner also does its normal work: one
    // click on Save both clears the old error and starts the new try.
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::more_tools
