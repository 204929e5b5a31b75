/*
 * Shows the port forwarding rules in a table under a header, or a placeholder with its own add
 * button when there are none, and passes the user's wishes on as signals without changing a rule
 * itself. Rows enter through setRules into the model, whose row count decides between placeholder
 * and header button. The delegate reports clicks and hovers on the cells; toggles and retries are
 * forwarded directly, while the row menu and the failure tip are handled here. The tip is a
 * separate window made at first need, and the menu runs a nested event loop, so the lifetime of
 * both needs care.
 */
#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QTableView>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/item_view_presses.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/hover_popup_guard.h"

// Q_INIT_RESOURCE declares an external function and so must be used outside a namespace; that is
// why this stands apart from initResources.
static void registerPortMappingResources() { Q_INIT_RESOURCE(port_mapping); }

namespace client_ui::port_mapping {
namespace {

using namespace client::theme;

constexpr int kTipWidth = 272;
constexpr int kTipTextWidth = 216;
constexpr int kTipTextLeft = 28;
constexpr int kTipTextTop = 18;
constexpr int kTipRadius = 6;
// Widths of columns 0 to 4; column 5 has none because it stretches.
constexpr int kColumnWidths[] = {180, 124, 124, 124, 160};

void initResources() {
    // The initialiser of a static runs once per process, so each constructor here can call this
    // function without registering the resources again.
    static const bool done = [] {
        registerPortMappingResources();
        return true;
    }();
    (void)done;
}

QFont listFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(14);
    return font;
}

}  // namespace

// An empty result means that there is nothing to tell, and onInfoIconHovered then shows no tip.
// Code 10 gives the refused connection text, for example, while 4 falls to the default; a new code
// needs its own case before its tip can appear.
QString portMappingFailureText(int errorCode) {
    switch (errorCode) {
        case 1: return ui_text::kTheLocalPortIsInUseBy;
        case 2: return ui_text::kPermissionDeniedForThisPortTryA;
        case 3: return ui_text::kFailedToBindLocalPortCheckIf;
        case 10: return ui_text::kConnectionRefusedByTargetHostCheckThe;
        case 11: return ui_text::kTargetHostNotRespondingCheckTheRemote;
        case 12: return ui_text::kRemoteErrorPleaseTryAgainLater;
        case 99: return ui_text::kPortForwardingFailedPleaseTryAgainLater;
        default: return QString();
    }
}

PortMappingEmptyWidget::PortMappingEmptyWidget(QWidget* parent) : QWidget(parent) {
    initResources();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background: @ThemeColor(kFillGray249Blue);")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* picture = new QLabel(this);
    picture->setFixedSize(108, 66);
    picture->setScaledContents(true);
    picture->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background: @ThemeColor(kFillTransparent);")));
    QSvgRenderer renderer(QStringLiteral(":/port_mapping/empty.svg"));
    const qreal ratio = devicePixelRatioF();
    // The picture is drawn in device pixels: at a ratio of 1.5 the 108 x 66 label gets a pixmap of
    // 162 x 99. Setting the ratio afterwards brings it back to its logical size, so it stays
    // sharp.
    QPixmap image(qRound(108 * ratio), qRound(66 * ratio));
    image.fill(Qt::transparent);
    {
        // The painter ends with this block, before the pixmap is changed again and handed to the
        // label.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(ratio);
    picture->setPixmap(image);
    auto* text = new ui_kit::ThemedLabel(this);
    text->setTextColor(kTextBlackAlpha154);
    text->setTextPixelSize(14);
    text->setFontWeight(400);
    text->setAlignment(Qt::AlignCenter);
    text->setText(ui_text::kNoForwardingRules);
    auto* add = new ui_kit::TextPushButton(this);
    add->setButtonType(ui_kit::TextPushButton::kSecondary);
    add->setFixedSize(108, 28);
    add->setText(ui_text::kAdd2);
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] { Q_EMIT addClicked(); });
    // The stretches at the top and the bottom share the spare height, which keeps the group
    // centred in the table.
    column->addStretch();
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addStretch();
}

// A window without a parent, so the table cannot clip it; in return its owner has to delete it, as
// the content widget's destructor does.
PortMappingTipWidget::PortMappingTipWidget()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    initResources();
    setAttribute(Qt::WA_TranslucentBackground);
    // Without this, showing the tip could take activation away from the window that holds the
    // table.
    setAttribute(Qt::WA_ShowWithoutActivating);
    label_ = new ui_kit::ThemedLabel(this);
    label_->setFixedWidth(kTipTextWidth);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label_->setFont(listFont());
    label_->setTextColor(kTextBlackAlpha230);
    label_->setTextPixelSize(14);
    label_->setFontWeight(400);
    guard_ = new ui_kit::HoverPopupGuard(this);
    // Lets the pointer move onto the tip itself; when it leaves again, leaveEvent closes the tip.
    guard_->setPopupMayBeEntered(true);
    connect(guard_, &ui_kit::HoverPopupGuard::popupHidden, this, &PortMappingTipWidget::tipHidden);
}

QString PortMappingTipWidget::text() const { return label_->text(); }

// globalAnchor is the middle of the tip's top edge in screen coordinates: with x = 500 the tip
// starts at 500 - 136 = 364.
void PortMappingTipWidget::showTip(const QString& text, const QPoint& globalAnchor) {
    label_->setText(text);
    // The label's style sheet sets the font the text is drawn in; measured
    // before it applies, the last line would lose its foot.
    label_->ensurePolished();
    const int textHeight = label_->heightForWidth(kTipTextWidth);
    // The same 18 pixels go above and below the text, so a text 38 high gives 18 + 38 + 18 = 74.
    // Across, 28 + 216 leaves 28 at the right of the 272.
    setFixedSize(kTipWidth, kTipTextTop + textHeight + kTipTextTop);
    label_->setGeometry(kTipTextLeft, kTipTextTop, kTipTextWidth, textHeight);
    move(globalAnchor.x() - kTipWidth / 2, globalAnchor.y());
    show();
}

void PortMappingTipWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Hidden before the signal goes out, so that slots on tipHidden find the tip no longer
    // visible.
    hide();
    Q_EMIT tipHidden();
}

// An opaque box with a solid border: a desktop without a compositing
// manager keeps only the opaque pixels of a translucent window, so a faint
// shadow for a border would vanish there.
void PortMappingTipWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui_kit::themeColor(kBorderGray217), 1));
    painter.setBrush(ui_kit::themeColor(kFillSolidWhite));
    // A 1-pixel pen is centred on its path, so the rectangle moves in by half a pixel; on the
    // widget's edge, half of the border would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTipRadius, kTipRadius);
}

PortMappingContentWidget::PortMappingContentWidget(QWidget* parent) : QWidget(parent) {
    initResources();
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("contentWidget"));
    container->setAttribute(Qt::WA_StyledBackground);
    // The #contentWidget selector keeps the border and background on this container; a rule
    // without a selector would reach its child widgets too.
    container->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "#contentWidget {border-width: 1px; border-style: solid; border-color: @ThemeColor(kFillGray217);"
        "border-radius: 4px; background-color: @ThemeColor(kFillGray249Blue);}")));
    auto* header = new QWidget(container);
    header->setFixedHeight(48);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 6, 0);
    auto* title = new ui_kit::ThemedLabel(header);
    title->setTextColor(kTextBlackAlpha230);
    title->setTextPixelSize(16);
    title->setFontWeight(700);
    title->setText(ui_text::kForwardingRules);
    // The designed 64 pixels hold the Chinese title; a longer one grows.
    title->setFixedSize(std::max(64, title->sizeHint().width()), 36);
    addButton_ = new ui_kit::SvgPushButton(header);
    addButton_->setFixedSize(62, 36);
    addButton_->setIconPrefix(QStringLiteral("port_mapping/add_item"));
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch();
    headerRow->addWidget(addButton_, 0, Qt::AlignVCenter);
    connect(addButton_, &ui_kit::SvgPushButton::btnClicked, this, [this] { Q_EMIT addRequested(); });

    model_ = new PortMappingRuleModel(this);
    table_ = new QTableView(container);
    // A view owns neither its model nor its delegate, so both get a parent here: the model this
    // widget, the delegate the table.
    delegate_ = new PortMappingDelegate(table_);
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setShowGrid(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui_kit::takeDoubleClicksAsPresses(table_);  // two quick clicks on a switch toggle it twice
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(48);
    table_->setFrameShape(QFrame::NoFrame);
    // Without tracking, Qt sends moves only while a button is held, and the delegate would miss
    // plain hovering.
    table_->setMouseTracking(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionsMovable(false);
    // Has to come after setModel, since a header has no sections to size until the model supplies
    // its columns.
    for (int i = 0; i < 5; ++i) {
        columns->setSectionResizeMode(i, QHeaderView::Interactive);
        columns->resizeSection(i, kColumnWidths[i]);
    }
    // The target column holds the longest IPv4 address whole; the actions
    // column, which stretches, gives up the room.
    columns->resizeSection(2, std::max(kColumnWidths[2],
                                       PortMappingDelegate::textCellWidth(QStringLiteral("255.255.255.255"))));
    columns->setSectionResizeMode(5, QHeaderView::Stretch);
    columns->setStretchLastSection(true);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QTableView{border:none;border-top:1px solid @ThemeColor(kFillGray217);background:transparent;"
        "font:14px \"Microsoft YaHei UI\";}"
        "QScrollBar:vertical{width:10px;margin:10px 2px 10px 2px;background:transparent;}"
        "QScrollBar:horizontal{height:10px;margin:2px 10px 2px 10px;background:transparent;}"
        "QScrollBar:hover{background:@ThemeColor(kFillAlmostWhiteAlpha217);}"
        "QScrollBar::handle{background:@ThemeColor(kFillBlackAlpha115);border-radius:1px;min-height:50px;"
        "min-width:50px;margin:4px;}"
        "QScrollBar::handle:hover{border-radius:3px;margin:0;}"
        "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;}")));
    columns->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QHeaderView{background:transparent;border:none;}"
        "QHeaderView::section{background:transparent;height:28px;padding-left:7px;border:none;"
        "color:@ThemeColor(kTextBlackAlpha154);border-right:1px solid @ThemeColor(kBorderGray217);}"
        "QHeaderView::section:last{border-right:none;}")));
    connect(delegate_, &PortMappingDelegate::toggleClicked, this, &PortMappingContentWidget::toggleRequested);
    connect(delegate_, &PortMappingDelegate::retryClicked, this, &PortMappingContentWidget::retryRequested);
    // The row menu opens once the table has handled the click: the window may
    // close while the menu is open, and the table must not be inside its own
    // mouse handler when it goes.
    connect(delegate_, &PortMappingDelegate::actionsClicked, this, &PortMappingContentWidget::onActionsClicked,
            Qt::QueuedConnection);
    connect(delegate_, &PortMappingDelegate::infoIconHovered, this, &PortMappingContentWidget::onInfoIconHovered);
    // rowsInserted and rowsRemoved have the same signature and so fit one list; dataChanged takes
    // other parameters and is connected on its own. After each of them the delegate decides anew
    // about its spin timer.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model_, signal, delegate_, [this] { delegate_->updateSpinTimer(); });
    }
    connect(model_, &QAbstractItemModel::dataChanged, delegate_, [this] { delegate_->updateSpinTimer(); });

    // A child of the viewport that no layout manages, so updateEmptyState has to set its geometry
    // by hand.
    empty_ = new PortMappingEmptyWidget(table_->viewport());
    empty_->hide();
    // The placeholder's button ends in the same signal as the header's, so receivers need not tell
    // them apart.
    connect(empty_, &PortMappingEmptyWidget::addClicked, this, &PortMappingContentWidget::addRequested);
    table_->viewport()->installEventFilter(this);

    auto* frame = new QVBoxLayout(container);
    // The margins of 1 keep the table off the container's border at the left, the right and the
    // bottom.
    frame->setContentsMargins(1, 0, 1, 1);
    frame->setSpacing(0);
    frame->addWidget(header);
    frame->addWidget(table_, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 24);
    outer->setSpacing(0);
    outer->addWidget(container, 1);
    // Comes last because it uses the model, the table, the placeholder and the add button, which
    // must all exist by now.
    updateEmptyState();
}

// The tip has no parent that would delete it. If no hover ever made one, deleting null does
// nothing.
PortMappingContentWidget::~PortMappingContentWidget() { delete tip_; }

// The model is filled first, because updateEmptyState goes by its row count.
void PortMappingContentWidget::setRules(const std::vector<::port_mapping::PortMappingRuleInfo>& rows) {
    model_->setRules(rows);
    updateEmptyState();
}

// With an editor open the table accepts no keyboard focus; closing it restores focus by click and
// Tab. The tip is hidden in both cases.
void PortMappingContentWidget::setEditorOpen(bool open) {
    table_->setFocusPolicy(open ? Qt::NoFocus : Qt::StrongFocus);
    if (tip_) tip_->hide();
}

void PortMappingContentWidget::closePopups() {
    if (tip_) tip_->hide();
    // Closing the menu makes exec in onActionsClicked return, and that method then clears
    // openMenu_ and disposes of the menu.
    if (openMenu_) openMenu_->close();
}

// Can be called at any time after construction, and repeatedly: it derives everything from the row
// count and the present size of the viewport. The header's add button hides while the placeholder
// offers its own.
void PortMappingContentWidget::updateEmptyState() {
    if (model_->rowCount() > 0) {
        empty_->hide();
        addButton_->show();
        return;
    }
    empty_->setGeometry(table_->viewport()->rect());
    empty_->show();
    empty_->raise();
    addButton_->hide();
}

void PortMappingContentWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateEmptyState();
}

bool PortMappingContentWidget::eventFilter(QObject* watched, QEvent* event) {
    // The viewport can change size while this widget does not, for instance when a scroll bar
    // appears, so resizeEvent alone would leave the placeholder at an old size.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) updateEmptyState();
    // The view tells the delegate of moves over cells only, never of the
    // pointer leaving them all.
    if (watched == table_->viewport() && event->type() == QEvent::Leave) {
        delegate_->resetHoverStates();
        // With the tip showing, the pointer may have left the cells only to enter the tip. The
        // info state is kept then, and tipHidden resets it later.
        if (!tip_ || !tip_->isVisible()) delegate_->resetInfoState();
    }
    // Events are only watched here; the base class returns false, so the table still handles them.
    return QWidget::eventFilter(watched, event);
}

void PortMappingContentWidget::onActionsClicked(quint64 ruleId, const QPoint& globalPosition) {
    // The click arrives through the event queue, so the rule may be gone by now. An id also still
    // fits when rows have shifted, which a row number would not.
    if (!model_->findRow(ruleId)) return;
    // The menu runs its own event loop, in which the window may close and
    // delete this widget, and the menu with it: the menu lives on the heap
    // and nothing of this widget is touched once it is gone.
    const QPointer<PortMappingContentWidget> self(this);
    auto* menu = new ui_kit::CustomMenu(true, false, false, this, devicePixelRatioF());
    // Draws a 20 x 20 icon in device pixels, 40 x 40 at a ratio of 2. An invalid picture leaves
    // the pixmap transparent, so the action still appears with its text.
    const auto icon = [menu](const char* path) {
        QSvgRenderer renderer(QStringLiteral(":") + QString::fromLatin1(path));
        const qreal ratio = menu->devicePixelRatioF();
        QPixmap pixmap(qRound(20 * ratio), qRound(20 * ratio));
        pixmap.fill(Qt::transparent);
        if (renderer.isValid()) {
            QPainter painter(&pixmap);
            renderer.render(&painter);
        }
        pixmap.setDevicePixelRatio(ratio);
        return QIcon(pixmap);
    };
    QAction* edit = menu->addAction(icon("/control/menu/new_menu_action_edit.svg"), ui_text::kEdit);
    QAction* duplicate = menu->addAction(icon("/control/menu/new_menu_action_copy.svg"), ui_text::kDuplicate);
    QAction* remove = menu->addAction(icon("/control/menu/new_menu_action_remove.svg"), ui_text::kDelete);
    // Set before exec blocks, so that closePopups can reach the menu from within the nested loop.
    openMenu_ = menu;
    QAction* chosen = menu->exec(globalPosition);
    if (!self) return;
    openMenu_ = nullptr;
    // deleteLater waits for the event loop, so the menu and its actions still exist during the
    // comparisons below.
    menu->deleteLater();
    // exec returns null when the menu is dismissed, and then none of the three signals goes out.
    // The id is a local copy, so no member is read here.
    if (chosen == edit) Q_EMIT editRequested(ruleId);
    if (chosen == duplicate) Q_EMIT duplicateRequested(ruleId);
    if (chosen == remove) Q_EMIT deleteRequested(ruleId);
}

void PortMappingContentWidget::onInfoIconHovered(quint64 ruleId, bool hovered) {
    if (!hovered) {
        if (tip_) tip_->hide();
        return;
    }
    const auto rule = model_->findRow(ruleId);
    // A rule that no longer exists gives an empty text, just as an unlisted error code does, and
    // both end at the check below.
    const QString text = rule ? portMappingFailureText(rule->errorCode) : QString();
    const int row = model_->rowOfRule(ruleId);
    if (row < 0 || text.isEmpty()) return;
    const QRect cell = table_->visualRect(model_->index(row, 4));
    const QRect icon = PortMappingDelegate::infoRect(cell);
    // visualRect and infoRect work in viewport coordinates, while the tip is a window of its own
    // and needs screen coordinates. The anchor is the middle of the icon's lower edge, so the tip
    // hangs centred below it.
    const QPoint anchor = table_->viewport()->mapToGlobal(QPoint(icon.center().x(), icon.bottom()));
    // Made at the first hover that has a text and then reused, so the connection is made just
    // once.
    if (!tip_) {
        tip_ = new PortMappingTipWidget;
        connect(tip_, &PortMappingTipWidget::tipHidden, delegate_, &PortMappingDelegate::resetInfoState);
    }
    // The owner is set again on each hover because the test belongs to one rule. It captures the
    // id and looks the row up at every call, so it follows a rule that moves and answers false
    // once the rule is gone.
    tip_->guard()->setOwner(table_->viewport(), [this, ruleId](const QPoint& position) {
        const int shownRow = model_->rowOfRule(ruleId);
        return shownRow >= 0 &&
               PortMappingDelegate::infoRect(table_->visualRect(model_->index(shownRow, 4))).contains(position);
    });
    tip_->showTip(text, anchor);
}

}  // namespace client_ui::port_mapping
