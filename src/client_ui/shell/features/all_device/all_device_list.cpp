/*
 * Shows the device groups as one list whose rows are painted rather than built as widgets. The
 * model flattens a page into header and device rows and remembers which groups are collapsed; the
 * delegate measures, caches and paints the rows; the view hides rows, runs the animations and
 * turns mouse events into toggles and signals. Each new page resets the model, and the view
 * answers by dropping everything tied to old row numbers before it fits its height to the new
 * rows. Hover, press and slide state is kept in the delegate but set by the view, which also asks
 * for the repaint.
 */
#include "client_ui/shell/features/all_device/all_device_list.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;
using client_core::all_device::AllDeviceListItem;

QFont pixelFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A group that grows by an update uncovers its new rows in this time.
constexpr int kGrowMs = 100;

// A group header is a button of this height: its arrow, then its title.
constexpr int kHeaderHeight = 32;
// The arrow is centred at x = 14 and reaches to 19 at its widest, so the title starts 13 clear of
// it.
constexpr int kHeaderTextLeft = 32;

}  // namespace

std::vector<AllDeviceListItem> sortedDevices(std::vector<AllDeviceListItem> records) {
    // Stable, so devices whose names compare equal keep the order in which the page lists them.
    std::stable_sort(records.begin(), records.end(), [](const AllDeviceListItem& a, const AllDeviceListItem& b) {
        if (a.isCurrentDevice != b.isCurrentDevice) return a.isCurrentDevice;
        return home::naturalLessThan(QString::fromStdWString(a.deviceName), QString::fromStdWString(b.deviceName));
    });
    return records;
}

// ---- AllDeviceListModel

AllDeviceListModel::AllDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

// Replaces all rows, giving each section that has devices a header followed directly by its sorted
// devices; an empty section gets no header. Other methods rely on that layout. Collapsed groups
// stay collapsed across pages, while the record of opened devices is dropped only by a page that
// asks for a rebuild.
void AllDeviceListModel::setPage(const client_core::all_device::AllDeviceListPage& page,
                                 const std::function<QString(client_core::all_device::AllDeviceGroup)>& groupTitle) {
    beginResetModel();
    rows_.clear();
    deviceCount_ = 0;
    if (page.rebuild) clicked_.clear();
    // Has to be set before endResetModel(), whose signal makes the view ask at once whether this
    // was an update.
    update_ = !page.rebuild;
    for (const auto& section : page.sections) {
        if (section.items.empty()) continue;
        Row header;
        header.header = true;
        header.text = groupTitle(section.group);
        // Counts the group's devices whether or not they are shown; the view compares it across
        // resets to find groups that have grown.
        header.count = static_cast<int>(section.items.size());
        header.group = static_cast<int>(section.group);
        rows_.push_back(std::move(header));
        for (const AllDeviceListItem& record : sortedDevices(section.items)) {
            Row row;
            row.group = static_cast<int>(section.group);
            row.text = QString::fromStdWString(record.deviceName);
            row.deviceId = QString::fromStdString(record.deviceId);
            row.local = record.isCurrentDevice;
            row.clickable = !record.isCurrentDevice && record.connectable;
            // Either of the two IDs is enough to keep a device from being removable, and this
            // machine never is.
            row.removable =
                !record.isCurrentDevice && record.controllerDeviceId.empty() && record.controlledDeviceId.empty();
            rows_.push_back(std::move(row));
            ++deviceCount_;
        }
    }
    endResetModel();
}

// Goes further than setPage(): collapsed groups are forgotten too. The view finds no old sizes at
// the next page, so that page appears without sliding even when it is marked as an update.
void AllDeviceListModel::clear() {
    beginResetModel();
    rows_.clear();
    collapsed_.clear();
    clicked_.clear();
    deviceCount_ = 0;
    update_ = false;
    endResetModel();
}

// True for the first call with an ID and false after that, until a rebuild or clear() empties the
// set. The view asks this last of its conditions, so a click on a row that cannot be opened does
// not use up the device's one click.
bool AllDeviceListModel::takeFirstClick(const QString& deviceId) { return clicked_.insert(deviceId).second; }

// Changes only the header's state: the group's rows stay in the model and it is the view that
// hides them. A group without a header is remembered as well, and takes effect if a later page
// brings it.
void AllDeviceListModel::setCollapsed(int group, bool collapsed) {
    if (collapsed == isCollapsed(group)) return;
    if (collapsed) {
        collapsed_.insert(group);
    } else {
        collapsed_.erase(group);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].header && rows_[i].group == group) {
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at, {kCollapsedRole});
        }
    }
}

// Gives -1 for an unknown ID. Headers are passed over because their ID is empty and would match an
// empty argument. A device listed in two groups is found in the first.
int AllDeviceListModel::rowOf(const QString& deviceId) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].header && rows_[i].deviceId == deviceId) return static_cast<int>(i);
    }
    return -1;
}

int AllDeviceListModel::headerRowOf(int group) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].header && rows_[i].group == group) return static_cast<int>(i);
    }
    return -1;
}

// Counts from the header to the next header or the end, which works because setPage() puts a
// group's devices right behind its header. An unknown group has size 0.
int AllDeviceListModel::groupSize(int group) const {
    const int header = headerRowOf(group);
    if (header < 0) return 0;
    int size = 0;
    for (size_t i = static_cast<size_t>(header) + 1; i < rows_.size() && !rows_[i].header; ++i) ++size;
    return size;
}

// A flat list: rows have no children, so a valid parent reports none, as Qt expects of list
// models.
int AllDeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AllDeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case kIsHeaderRole:
            return row.header;
        case kDeviceIdRole:
            return row.deviceId;
        case kLocalRole:
            return row.local;
        case kClickableRole:
            return row.clickable;
        // True on the header only; the device rows of a collapsed group still answer false.
        case kCollapsedRole:
            return row.header && isCollapsed(row.group);
        case kGroupRole:
            return row.group;
        default:
            return {};
    }
}

// ---- AllDeviceRowDelegate

namespace {

// Measured from the top left of a row, like the tag's place and the other rectangles the delegate
// hands out.
constexpr QRect kNameRect(60, 12, 402, 32);
constexpr int kTagTop = 20;
constexpr int kTagHeight = 16;

// Plain text is asked for because QStaticText would otherwise guess the format and could read a
// device name with tags in it as markup. The caching hint spends memory to make repeated painting
// cheaper.
QStaticText plainStaticText(const QString& text) {
    QStaticText staticText(text);
    staticText.setTextFormat(Qt::PlainText);
    staticText.setPerformanceHint(QStaticText::AggressiveCaching);
    return staticText;
}

}  // namespace

// What every row shares: fonts, the "Local" tag and the row frames by look
// (hovered, info button hovered, clickable), drawn at one pixel ratio.
struct AllDeviceRowDelegate::Looks {
    QFont headerFont;
    QFont nameFont;
    QFont tagFont;
    QFont infoFont;
    int nameLineHeight = 0;
    int tagWidth = 0;
    // Zero matches no real pixel ratio, so the first call of chrome() always stores the true one.
    qreal ratio = 0;
    QPixmap frames[36];  // 12 looks for each of the three groups' glyphs
};

// One model row as painted: its text laid out, and for a device row the
// elided name's width.
struct AllDeviceRowDelegate::Layout {
    // Stays false until layoutOf() has filled the entry.
    bool ready = false;
    QString shown;
    // Left unset for a header, whose title and count are drawn separately in two colours.
    QStaticText text;
    int width = 0;
    // Where a header's count starts, after its title and a space.
    int countLeft = 0;
};

namespace {

// The first group's button stands at the list's top; the others leave the
// gap to the group above them first (its last row brings its own 4).
int headerTop(const QModelIndex& index) {
    return index.row() == 0 ? 0 : AllDeviceRowDelegate::kGroupGap - AllDeviceRowDelegate::kSpacing;
}

}  // namespace

AllDeviceRowDelegate::AllDeviceRowDelegate(const QFont& font, QObject* parent)
    : QStyledItemDelegate(parent), headerHeight_(kHeaderHeight), looks_(std::make_unique<Looks>()) {
    looks_->headerFont = pixelFont(font, 14, false);
    looks_->nameFont = pixelFont(font, 14, false);
    looks_->tagFont = pixelFont(font, 11, false);
    looks_->infoFont = pixelFont(font, 16, false);
    looks_->nameLineHeight = QFontMetrics(looks_->nameFont).height();
    // The text is centred in the tag, so the extra 8 gives 4 on either side.
    looks_->tagWidth = QFontMetrics(looks_->tagFont).horizontalAdvance(ui_text::kLocal) + 8;
}

// Defined here because Looks is complete only in this file, and unique_ptr needs the whole type to
// delete it.
AllDeviceRowDelegate::~AllDeviceRowDelegate() = default;

// A header's height takes in the gap above its button and the spacing below it. A device row has
// the full pitch except while its group slides.
QSize AllDeviceRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const bool header = index.data(AllDeviceListModel::kIsHeaderRole).toBool();
    return {kRowWidth, header ? headerTop(index) + headerHeight_ + kSpacing : shownHeight(index)};
}

// Shares the uncovered pixels of a sliding group among its rows from the top. With a pitch of 60,
// say, and 150 uncovered, the first two rows get 60, the third 30 and the rest 0. Groups that are
// not sliding get full rows.
int AllDeviceRowDelegate::shownHeight(const QModelIndex& index) const {
    if (revealed_.empty()) return kRowPitch;
    const int group = index.data(AllDeviceListModel::kGroupRole).toInt();
    const auto sliding = revealed_.find(group);
    if (sliding == revealed_.end()) return kRowPitch;
    // The cast holds only while the delegate is used directly on an AllDeviceListModel; a proxy
    // model in between would break it here and in the other places that do the same.
    const auto* model = static_cast<const AllDeviceListModel*>(index.model());
    // The first device stands one row below the header, hence the 1: its offset is 0, the next
    // one's is a full pitch.
    const int offset = (index.row() - model->headerRowOf(group) - 1) * kRowPitch;
    return std::clamp(sliding->second - offset, 0, kRowPitch);
}

// Only stores the state, as the setters below do; the caller sees to the repaint.
void AllDeviceRowDelegate::setHover(int row, bool onInfo) {
    hoverRow_ = row;
    hoverInfo_ = onInfo;
}

// A negative value ends the slide and gives the rows their full height again. Zero is a real
// value: nothing uncovered yet, or everything covered.
void AllDeviceRowDelegate::setRevealed(int group, int pixels) {
    if (pixels < 0) {
        revealed_.erase(group);
    } else {
        revealed_[group] = pixels;
    }
}

// 0 is the open arrow, 1 the closed one, and values between are part of the turn. A negative value
// hands the arrow back to the group's collapsed state.
void AllDeviceRowDelegate::setArrowTurn(int group, qreal turn) {
    if (turn < 0) {
        arrowTurn_.erase(group);
    } else {
        arrowTurn_[group] = turn;
    }
}

// Layouts are kept by row number, so they have to go whenever the rows change, or a row would show
// the text of the one that had its number before.
void AllDeviceRowDelegate::forgetLayouts() { layouts_.clear(); }

// Works out a row's text and width on first need and keeps them until forgetLayouts(). Painting
// and hit testing share the result, so the button that is drawn and the one that is clicked have
// the same size.
const AllDeviceRowDelegate::Layout& AllDeviceRowDelegate::layoutOf(const QModelIndex& index) const {
    const auto row = static_cast<size_t>(index.row());
    // Makes room for every row at once, so laying out further rows does not move the entries, and
    // a returned reference holds until the layouts are dropped.
    if (layouts_.size() <= row) layouts_.resize(static_cast<size_t>(index.model()->rowCount()) + 1);
    Layout& layout = layouts_[row];
    if (layout.ready) return layout;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        const QFontMetrics metrics(looks_->headerFont);
        const auto* model = static_cast<const AllDeviceListModel*>(index.model());
        const QString count = QString::number(model->rowAt(index.row()).count);
        layout.shown = text + QLatin1Char(' ') + count;
        layout.width = metrics.horizontalAdvance(layout.shown);
        layout.countLeft = metrics.horizontalAdvance(text + QLatin1Char(' '));
        layout.ready = true;
        return layout;
    } else {
        const QFontMetrics metrics(looks_->nameFont);
        layout.shown = metrics.elidedText(text, Qt::ElideRight, kNameRect.width());
        // The width of the text as shown, after any shortening, because the tag is placed right
        // behind it.
        layout.width = metrics.horizontalAdvance(layout.shown);
    }
    layout.text = plainStaticText(layout.shown);
    layout.ready = true;
    return layout;
}

QString AllDeviceRowDelegate::shownName(const QModelIndex& index) const {
    return index.isValid() ? layoutOf(index).shown : QString();
}

// The tag stands 8 behind the shown name: a name 100 wide puts it at 60 + 100 + 8 = 168, the
// widest one at 470. The result is null for other devices and for headers, and paint() takes that
// as "no tag".
QRect AllDeviceRowDelegate::localTagRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(AllDeviceListModel::kLocalRole).toBool()) return {};
    return {kNameRect.left() + layoutOf(index).width + 8, kTagTop, looks_->tagWidth, kTagHeight};
}

// The button ends 12 past the count, so a title and count 80 wide together make it 32 + 80 + 12 =
// 124 wide. A device row gives a null rectangle.
QRect AllDeviceRowDelegate::headerButtonRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(AllDeviceListModel::kIsHeaderRole).toBool()) return {};
    return {0, headerTop(index), kHeaderTextLeft + layoutOf(index).width + 12, headerHeight_};
}

// Returns the part of a row that does not depend on its device, drawn on first need and then
// reused, which leaves only the name and the tag to paint for each row. The hover value has to be
// 0 (none), 1 (hovered) or 2 (held down), as it is part of the index.
const QPixmap& AllDeviceRowDelegate::chrome(int group, int hover, bool onInfo, bool clickable, qreal ratio) const {
    if (looks_->ratio != ratio) {
        // Frames drawn for another pixel ratio would have to be scaled and would blur, so all of
        // them are dropped.
        for (QPixmap& frame : looks_->frames) frame = QPixmap();
        looks_->ratio = ratio;
    }
    // Keeps an unexpected group number inside the array: above 2 it gets the last glyph, below 0
    // the first.
    const int glyph = std::clamp(group, 0, 2);
    // A held, clickable row of group 1 gives 12 + 8 + 0 + 1 = 21. The largest index is 24 + 8 + 2
    // + 1 = 35, the last of the 36 frames.
    QPixmap& frame = looks_->frames[glyph * 12 + hover * 4 + (onInfo ? 2 : 0) + (clickable ? 1 : 0)];
    if (!frame.isNull()) return frame;
    // At ratio 2 the pixmap has twice the pixels each way, and setDevicePixelRatio() lets the
    // drawing below go on in row coordinates.
    frame = QPixmap(QSize(kRowWidth, kRowHeight) * ratio);
    frame.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded frame are not
    // painted over.
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kRowWidth, kRowHeight).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Only rows that open a page light up; held down they go a step darker.
    ThemeColorToken fill = ThemeColorToken::kFillSolidWhite;
    if (clickable && hover == 1) fill = ThemeColorToken::kFillBrandLight;
    if (clickable && hover == 2) fill = ThemeColorToken::kFillBrandLightHover;
    painter.fillPath(path, ui_kit::themeColor(fill));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha15));
    painter.drawPath(path);
    // The group's glyph: a monitor, a phone or a television.
    painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextPrimary), 1.5));
    if (glyph == 1) {
        painter.drawRoundedRect(QRectF(25, 14, 14, 24), 3, 3);
        painter.drawLine(QPointF(30, 34), QPointF(34, 34));
    } else if (glyph == 2) {
        painter.drawRoundedRect(QRectF(18, 17, 28, 17), 2, 2);
        painter.drawLine(QPointF(26, 39), QPointF(38, 39));
        painter.drawLine(QPointF(32, 34), QPointF(32, 39));
    } else {
        painter.drawRoundedRect(QRectF(20, 18, 24, 16), 2, 2);
        painter.drawLine(QPointF(27, 39), QPointF(37, 39));
    }
    // Info button.
    const QRect info = infoButtonRect();
    if (onInfo) {
        QPainterPath infoPath;
        infoPath.addRoundedRect(QRectF(info), 6, 6);
        painter.fillPath(infoPath, ui_kit::themeColor(ThemeColorToken::kFillBlackAlpha8));
    }
    painter.setFont(looks_->infoFont);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha153));
    painter.drawText(info, Qt::AlignCenter, QStringLiteral("\u22ef"));
    if (clickable) {
        painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115), 1.5));
        painter.drawLine(QPointF(571, 23), QPointF(576, 28));
        painter.drawLine(QPointF(576, 28), QPointF(571, 33));
    }
    return frame;
}

void AllDeviceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QRect cell = option.rect;
    const Layout& layout = layoutOf(index);
    painter->save();
    if (index.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        painter->translate(cell.topLeft());
        paintHeader(painter, index, layout);
        painter->restore();
        return;
    }
    const bool clickable = index.data(AllDeviceListModel::kClickableRole).toBool();
    const bool hovered = index.row() == hoverRow_;
    // The held look shows only while the pointer is on the pressed row and off its info button, so
    // dragging away takes it back and shows that letting go will do nothing.
    const bool pressed = hovered && !hoverInfo_ && index.row() == pressedRow_;
    // A row of a sliding group shows only its part above the slide's edge.
    if (cell.height() < kRowPitch) painter->setClipRect(cell, Qt::IntersectClip);
    painter->translate(cell.topLeft());
    painter->drawPixmap(0, 0,
                        chrome(index.data(AllDeviceListModel::kGroupRole).toInt(), pressed ? 2 : (hovered ? 1 : 0),
                               hovered && hoverInfo_, clickable, painter->device()->devicePixelRatioF()));
    painter->setFont(looks_->nameFont);
    painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextPrimary));
    painter->drawStaticText(kNameRect.left(), kNameRect.top() + (kNameRect.height() - looks_->nameLineHeight) / 2,
                            layout.text);
    if (const QRect tag = localTagRect(index); !tag.isNull()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath tagPath;
        tagPath.addRoundedRect(QRectF(tag), 4, 4);
        painter->fillPath(tagPath, ui_kit::themeColor(ThemeColorToken::kFillPaleBlueAlpha128));
        painter->setFont(looks_->tagFont);
        painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextBrand));
        painter->drawText(tag, Qt::AlignCenter, ui_text::kLocal);
    }
    painter->restore();
}

// Expects the painter's origin at the cell's top left, where paint() has put it.
void AllDeviceRowDelegate::paintHeader(QPainter* painter, const QModelIndex& index, const Layout& layout) const {
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.row() == hoverRow_) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui_kit::themeColor(index.row() == pressedRow_ ? ThemeColorToken::kFillBlackAlpha5
                                                                        : ThemeColorToken::kFillBlackAlpha13));
        // Drawn before the painter moves down by headerTop(), since the button's rectangle already
        // includes that offset and would otherwise be shifted twice.
        painter->drawRoundedRect(QRectF(headerButtonRect(index)), 4, 4);
    }
    // The arrow points down while the group is open and turns to point right
    // as it closes.
    const int group = index.data(AllDeviceListModel::kGroupRole).toInt();
    // A running turn comes before the collapsed state, because the model has its new state from
    // the start of a toggle and the arrow would jump to its end.
    const auto turning = arrowTurn_.find(group);
    const qreal turn = turning != arrowTurn_.end() ? turning->second
                                                   : (index.data(AllDeviceListModel::kCollapsedRole).toBool() ? 1 : 0);
    painter->translate(0, headerTop(index));
    painter->save();
    // The middle of the arrow, at half the button's height of 32. It becomes the origin, so the
    // arrow turns about its own centre; with y growing downwards, -90 degrees takes the tip from
    // below to the right.
    painter->translate(14, 16);
    painter->rotate(-90 * turn);
    painter->setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha153), 1.5));
    painter->drawPolyline(QPolygonF({QPointF(-5, -2.5), QPointF(0, 2.5), QPointF(5, -2.5)}));
    // Undoes the arrow's move and turn but keeps the shift by headerTop(), which the title needs.
    painter->restore();
    // The title, then its count in a lighter ink, on one baseline (a
    // Chinese title comes from a fallback font of other heights).
    painter->setFont(looks_->headerFont);
    const QFontMetrics metrics(looks_->headerFont);
    // Centres the line in the button and then goes down to its baseline: a height of 20 and an
    // ascent of 15 give 6 + 15 = 21.
    const int baseline = (headerHeight_ - metrics.height()) / 2 + metrics.ascent();
    const auto* model = static_cast<const AllDeviceListModel*>(index.model());
    const AllDeviceListModel::Row& row = model->rowAt(index.row());
    painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha230));
    painter->drawText(QPointF(kHeaderTextLeft, baseline), row.text);
    painter->setPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha154));
    painter->drawText(QPointF(kHeaderTextLeft + layout.countLeft, baseline), QString::number(row.count));
}

// ---- AllDeviceListView

AllDeviceListView::AllDeviceListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("AllDeviceList"));
    model_ = new AllDeviceListModel(this);
    delegate_ = new AllDeviceRowDelegate(font(), this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a button is held and rows would not light up under
    // the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    setFixedWidth(AllDeviceRowDelegate::kRowWidth);
    // The sizes have to be noted now, while the old rows are still in the model; after the reset
    // they are gone.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        sizesBefore_.clear();
        for (int row = 0; row < model_->rowCount(); ++row) {
            const AllDeviceListModel::Row& record = model_->rowAt(row);
            if (record.header) sizesBefore_[record.group] = record.count;
        }
    });
    // Connected after setModel(), so the base view has done its own reset, which forgets hidden
    // rows, by the time the rows are hidden here again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Has to come before the new slides, as it stops every slide that is running.
        fitToRows();
        // An update of a list that was shown; a first list just appears.
        if (model_->isUpdate() && !sizesBefore_.empty()) slideInGrownGroups();
    });
}

// Hover, press and layouts are all held by row number and mean nothing after a reset. A press
// begun before the update is dropped with them, so its release does not open whichever device has
// moved under the pointer.
void AllDeviceListView::fitToRows() {
    stopSlides();
    delegate_->setHover(-1, false);
    delegate_->setPressed(-1);
    pressRow_ = -1;
    pressPart_ = 0;
    delegate_->forgetLayouts();
    applyCollapsedGroups();
}

// Brings the hidden rows and the view's height in line with the collapsed groups and any slides.
// The height is the sum of the shown rows, so the list is always as tall as its contents and has
// no scroll bars of its own.
void AllDeviceListView::applyCollapsedGroups() {
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(this);
    for (int row = 0; row < model_->rowCount(); ++row) {
        const AllDeviceListModel::Row& record = model_->rowAt(row);
        const QModelIndex index = model_->index(row);
        const int rowHeight = delegate_->sizeHint(option, index).height();
        const bool sliding = slides_.count(record.group) != 0;
        // A sliding group hides only rows with no height left. Going by the collapsed state here
        // would make a closing group vanish at once, since the model is switched before the slide
        // starts.
        const bool hidden = !record.header && (sliding ? rowHeight == 0 : model_->isCollapsed(record.group));
        // Asked for only on a change, because each call makes the view lay out its items again.
        if (isRowHidden(row) != hidden) setRowHidden(row, hidden);
        if (!hidden) height += rowHeight;
    }
    // Row heights change during a slide without rows being shown or hidden.
    if (!slides_.empty()) scheduleDelayedItemsLayout();
    setFixedHeight(height);
}

int AllDeviceListView::slideDuration(int rows) { return 30 * rows; }

// How long a group's button stays locked: 2 rows slide for 60 ms but lock it for 100, which covers
// the arrow's turn, while 5 rows take 150 for both.
int AllDeviceListView::toggleDelay(int rows) { return std::max(100, slideDuration(rows)); }

// Opens or closes a group. Returns false and changes nothing when the group is unknown or has no
// devices, or when its last toggle still holds the button.
bool AllDeviceListView::toggleGroup(int group) {
    const int rows = model_->groupSize(group);
    if (rows == 0 || isGroupBusy(group)) return false;
    // Marks this toggle. stopSlides() empties busy_ but leaves the timers running, so a timer from
    // before an update could otherwise free the button in the middle of a later toggle.
    const int token = ++busyToken_;
    busy_[group] = token;
    QTimer::singleShot(toggleDelay(rows), this, [this, group, token] {
        if (auto busy = busy_.find(group); busy != busy_.end() && busy->second == token) busy_.erase(busy);
    });
    // Read before setCollapsed() switches the state, as both animations take their direction from
    // it.
    const bool closing = !model_->isCollapsed(group);
    const int full = rows * AllDeviceRowDelegate::kRowPitch;
    model_->setCollapsed(group, closing);

    // The arrow turns in its own 100 ms.
    auto* arrow = new QVariantAnimation(this);
    arrow->setDuration(100);
    arrow->setStartValue(closing ? 0.0 : 1.0);
    arrow->setEndValue(closing ? 1.0 : 0.0);
    connect(arrow, &QVariantAnimation::valueChanged, this, [this, group](const QVariant& turn) {
        delegate_->setArrowTurn(group, turn.toReal());
        repaintRow(model_->headerRowOf(group));
    });
    if (auto old = arrows_.find(group); old != arrows_.end()) delete old->second;  // never finishes
    arrows_[group] = arrow;
    connect(arrow, &QAbstractAnimation::finished, this, [this, group, arrow] {
        // Removes the entry only if it is still this arrow's own, so a newer one for the same
        // group is left alone.
        if (auto it = arrows_.find(group); it != arrows_.end() && it->second == arrow) arrows_.erase(it);
        arrow->deleteLater();
        // The arrow now follows the collapsed state, which matches the end of the turn, so nothing
        // jumps.
        delegate_->setArrowTurn(group, -1);
    });

    // The rows below slide up over the group's rows, or down to uncover
    // them.
    arrow->start();
    startSlide(group, closing ? full : 0, closing ? 0 : full, slideDuration(rows));
    return true;
}

// Uncovers or covers a group's rows from one height in pixels to another. While the slide is in
// slides_, applyCollapsedGroups() goes by row heights for this group and not by its collapsed
// state.
void AllDeviceListView::startSlide(int group, int from, int to, int durationMs) {
    // A slide still running (its button freed on the same tick) hands over
    // where it is.
    if (auto running = slides_.find(group); running != slides_.end()) {
        from = running->second->currentValue().toInt();
        delete running->second;
        slides_.erase(running);
    }
    auto* slide = new QVariantAnimation(this);
    slide->setDuration(durationMs);
    slide->setEasingCurve(QEasingCurve::OutQuart);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slides_[group] = slide;
    connect(slide, &QVariantAnimation::valueChanged, this,
            [this, group](const QVariant& pixels) { setRevealed(group, pixels.toInt()); });
    connect(slide, &QAbstractAnimation::finished, this, [this, group, slide] {
        // Erased before setRevealed() fits the rows again. Were the group still listed as sliding,
        // the rows of a closed one would come back at full height instead of being hidden.
        slides_.erase(group);
        // Deleted later because this runs inside the animation's own signal.
        slide->deleteLater();
        setRevealed(group, -1);
    });
    // Applies the starting height at once, so no frame shows the group with its rows already at
    // their final size.
    setRevealed(group, from);
    slide->start();
}

// Compares each open group with its size before the reset. From 3 devices to 5, it starts with
// three rows uncovered and shows the other two in 100 ms; a new group of 5 starts from nothing and
// takes 150. Groups that shrank or kept their size do not move, even if their devices changed.
void AllDeviceListView::slideInGrownGroups() {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const AllDeviceListModel::Row& header = model_->rowAt(row);
        if (!header.header || model_->isCollapsed(header.group)) continue;
        const auto before = sizesBefore_.find(header.group);
        const int old = before == sizesBefore_.end() ? 0 : before->second;
        if (header.count <= old) continue;
        // A new group slides its rows out at its own pace; a grown one
        // uncovers its new rows in 100 ms.
        startSlide(header.group, old * AllDeviceRowDelegate::kRowPitch, header.count * AllDeviceRowDelegate::kRowPitch,
                   old == 0 ? slideDuration(header.count) : kGrowMs);
    }
}

// The delegate has to know the new height first, because applyCollapsedGroups() asks it for the
// size of each row.
void AllDeviceListView::setRevealed(int group, int pixels) {
    delegate_->setRevealed(group, pixels);
    applyCollapsedGroups();
    viewport()->update();
}

// Deletes the animations rather than letting them end: a deleted one sends no finished signal, so
// the handlers that erase from these maps cannot run during the loops. It also unlocks all group
// buttons. The rows are not fitted again here; fitToRows() does that afterwards.
void AllDeviceListView::stopSlides() {
    for (auto& [group, slide] : slides_) delete slide;
    for (auto& [group, arrow] : arrows_) {
        delete arrow;
        delegate_->setArrowTurn(group, -1);
    }
    for (const auto& [group, slide] : slides_) delegate_->setRevealed(group, -1);
    slides_.clear();
    arrows_.clear();
    busy_.clear();
}

// In viewport coordinates, like the other rectangles the view hands out: the delegate's rectangle
// within the cell, moved to where the cell lies. Null when the group is not in the list.
QRect AllDeviceListView::groupButtonRect(int group) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const AllDeviceListModel::Row& record = model_->rowAt(row);
        if (!record.header || record.group != group) continue;
        const QModelIndex index = model_->index(row);
        return delegate_->headerButtonRect(index).translated(visualRect(index).topLeft());
    }
    return {};
}

// The frame as painted, without the spacing that belongs to the cell below it. Null for an unknown
// device.
QRect AllDeviceListView::deviceRowRect(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    if (row < 0) return {};
    const QRect cell = visualRect(model_->index(row));
    return {cell.topLeft(), QSize(AllDeviceRowDelegate::kRowWidth, AllDeviceRowDelegate::kRowHeight)};
}

QRect AllDeviceListView::infoButtonRect(const QString& deviceId) const {
    const QRect row = deviceRowRect(deviceId);
    return row.isNull() ? QRect() : AllDeviceRowDelegate::infoButtonRect().translated(row.topLeft());
}

QString AllDeviceListView::shownName(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    return row < 0 ? QString() : delegate_->shownName(model_->index(row));
}

QRect AllDeviceListView::localTagRect(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    if (row < 0) return {};
    const QRect tag = delegate_->localTagRect(model_->index(row));
    return tag.isNull() ? tag : tag.translated(visualRect(model_->index(row)).topLeft());
}

// The same conditions under which paint() draws the held look, so the two have to be changed
// together.
bool AllDeviceListView::isPressed(const QString& deviceId) const {
    const int row = model_->rowOf(deviceId);
    return row >= 0 && row == delegate_->pressedRow() && row == delegate_->hoverRow() && !delegate_->hoverInfo();
}

// Returns what lies under a point: 0 nothing, 1 a device row, 2 its info button, 3 a group's
// button. The spacing between rows and the space beside a group's button count as nothing. The
// index is written only when the result is not 0.
int AllDeviceListView::hitTest(const QPoint& pos, QModelIndex* index) const {
    const QModelIndex at = indexAt(pos);
    if (!at.isValid()) return 0;
    const QPoint local = pos - visualRect(at).topLeft();
    if (at.data(AllDeviceListModel::kIsHeaderRole).toBool()) {
        if (!delegate_->headerButtonRect(at).contains(local)) return 0;
        if (index) *index = at;
        return 3;
    }
    if (!QRect(0, 0, AllDeviceRowDelegate::kRowWidth, AllDeviceRowDelegate::kRowHeight).contains(local)) return 0;
    if (index) *index = at;
    return AllDeviceRowDelegate::infoButtonRect().contains(local) ? 2 : 1;
}

void AllDeviceListView::updateHover(const QPoint& pos) {
    QModelIndex index;
    const int part = hitTest(pos, &index);
    const int row = part ? index.row() : -1;
    const bool pointing =
        part == 2 || part == 3 || (part == 1 && index.data(AllDeviceListModel::kClickableRole).toBool());
    // The hand shows only where a click does something, so a row that cannot be opened keeps the
    // arrow except over its info button.
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHoverRow(row, part == 2);
}

void AllDeviceListView::setHoverRow(int row, bool onInfo) {
    const int before = delegate_->hoverRow();
    if (before == row && delegate_->hoverInfo() == onInfo) return;
    delegate_->setHover(row, onInfo);
    // Only the rows whose look changed are painted again.
    repaintRow(before);
    if (row != before) repaintRow(row);
}

void AllDeviceListView::setPressedRow(int row) {
    const int before = delegate_->pressedRow();
    if (before == row) return;
    delegate_->setPressed(row);
    repaintRow(before);
    repaintRow(row);
}

// Takes -1 and rows beyond the end without effect, so callers can pass "no row" without a check of
// their own.
void AllDeviceListView::repaintRow(int row) {
    if (row >= 0 && row < model_->rowCount()) viewport()->update(visualRect(model_->index(row)));
}

void AllDeviceListView::mouseMoveEvent(QMouseEvent* event) { updateHover(event->pos()); }

void AllDeviceListView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    QModelIndex index;
    // Part and row are both remembered, since the release counts as a click only when it meets the
    // same two.
    pressPart_ = hitTest(event->pos(), &index);
    pressRow_ = pressPart_ ? index.row() : -1;
    // The held look needs the row to be hovered as well, and a press can arrive without a move
    // before it.
    updateHover(event->pos());
    // Rows that open a page and idle group buttons show that they are held.
    const bool looksPressed = (pressPart_ == 1 && index.data(AllDeviceListModel::kClickableRole).toBool()) ||
                              (pressPart_ == 3 && !isGroupBusy(model_->rowAt(pressRow_).group));
    setPressedRow(looksPressed ? pressRow_ : -1);
}

// The second press of a double click is a press like the first; the
// one-click rule keeps it from opening the page twice.
void AllDeviceListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void AllDeviceListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QModelIndex index;
    const int part = hitTest(event->pos(), &index);
    // Pressing on a row and letting go on its info button does nothing, nor does sliding from one
    // row to the next.
    const bool sameTarget = pressRow_ >= 0 && part == pressPart_ && index.row() == pressRow_;
    pressRow_ = -1;
    pressPart_ = 0;
    setPressedRow(-1);
    if (!sameTarget) return;
    // Copied before any signal goes out: a receiver may load a new page, after which the index is
    // no longer valid.
    const QString id = index.data(AllDeviceListModel::kDeviceIdRole).toString();
    if (part == 3) {
        // A group whose button is still locked ignores this call.
        toggleGroup(model_->rowAt(index.row()).group);
    } else if (part == 2) {
        Q_EMIT infoClicked(id);
    } else if (part == 1 && index.data(AllDeviceListModel::kClickableRole).toBool() && model_->takeFirstClick(id)) {
        // Reported from the next turn of the event loop, after the release
        // has been handled; nothing comes once the list is gone.
        QTimer::singleShot(0, this, [this, id] { Q_EMIT clicked(id); });
    }
}

void AllDeviceListView::leaveEvent(QEvent* event) {
    setHoverRow(-1, false);
    QListView::leaveEvent(event);
}

// Answers tool tip requests itself, since only the info button has a tip; anywhere else on the
// list an open tip is taken down. Other events go on to the base class.
bool AllDeviceListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QModelIndex index;
        if (hitTest(help->pos(), &index) == 2) {
            // With the button's rectangle the tip goes as the pointer leaves
            // the button, not only when it leaves the list.
            const QRect button = AllDeviceRowDelegate::infoButtonRect().translated(visualRect(index).topLeft());
            QToolTip::showText(help->globalPos(), ui_text::kComputerDetails, viewport(), button);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace client_ui::all_device
