/*
 * Draws the transfer table cell by cell and turns mouse events over the row buttons into signals.
 * Painting and hit testing share the same static helpers: the button is chosen from the row's
 * status and placed by the same rectangle functions, so a button reacts exactly where it is drawn.
 * The delegate keeps only the pointer's row and the look of that row's two buttons; editorEvent
 * writes them through setPointer and paint reads them back. Task data is fetched from the index on
 * every call, and acting on a click is left to whoever receives the signals.
 */
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_delegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "client_core/file_transfer/model/client_task_base.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::file_transfer {
namespace {

using client::theme::ThemeColorToken;

// FileTransferError values the failure texts tell apart.
constexpr int kPermissionDenied = 4;
constexpr int kOutOfDiskSpace = 5;
constexpr int kIoError = 6;
constexpr int kCanceled = 7;
constexpr int kNotResumable = 11;

// Measuring and drawing both take their font from here, so a width computed with
// QFontMetrics(textFont(12)) fits text drawn at size 12. Change one size without the other and the
// elided texts no longer fill their rectangles.
QFont textFont(int pixelSize) {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(pixelSize);
    return font;
}

QColor color(ThemeColorToken token) { return ui_kit::themeColor(token); }

// Leaves its font and pen on the painter; the restore at the end of paint undoes both. It does not
// shorten the text, so callers elide long strings first.
void drawText(QPainter* painter, const QRect& rect, int pixelSize, ThemeColorToken token, const QString& text) {
    painter->setFont(textFont(pixelSize));
    painter->setPen(color(token));
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void paintProgressBar(QPainter* painter, const QRect& cell, const TransferItem& item) {
    // The bar stops growing at 208 pixels: a 240 pixel cell gives min(240, 228) - 20 = 208, a 150
    // pixel cell gives 130.
    const int w = std::min(cell.width(), 228) - 20;
    const QRectF bar(cell.left() + 10, cell.top() + 6, w, 4);
    const QColor track = color(client::theme::kFillBlackAlpha56);
    // Only status 3, the one shown with speed and time left, fills in blue. Waiting and paused
    // rows show their progress in grey.
    const QColor fill = color(item.status == 3 ? client::theme::kFillProgressBlue : client::theme::kFillGray141);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (item.transferedSize == 0) {
        painter->setBrush(track);
    } else {
        // A zero size with bytes already counted would divide by zero and is drawn as full. The
        // clamp holds a count above the size at 1.0, since setColorAt accepts positions from 0 to
        // 1 only.
        const double r = item.fileSize == 0 ? 1.0
                                            : std::clamp(static_cast<double>(item.transferedSize) /
                                                             static_cast<double>(item.fileSize),
                                                         0.0, 1.0);
        // Two stops 0.0001 apart give a hard edge instead of a blend. With 25 of 100 bytes r is
        // 0.25: fill runs from 0 to 0.25 and track from 0.2501 to 1.
        QLinearGradient gradient(cell.left() + 10, cell.top() + 8, cell.left() + w + 10, cell.top() + 8);
        gradient.setColorAt(0, fill);
        gradient.setColorAt(r, fill);
        gradient.setColorAt(std::min(1.0, r + 0.0001), track);
        // At r = 1.0 the line above has just put the track colour on position 1, so the fill must
        // be set there again or a finished bar would fade out towards its end.
        gradient.setColorAt(1, r >= 1.0 ? fill : track);
        painter->setBrush(gradient);
    }
    painter->drawRoundedRect(bar, 2, 2);
    painter->restore();
}

// Uploads point right and every other type points left, in the paused form for statuses 7 and 8.
QString arrowName(int type, bool paused) {
    if (type == kUpload) return paused ? QStringLiteral("arrow_right_pause") : QStringLiteral("arrow_right");
    return paused ? QStringLiteral("arrow_left_pause") : QStringLiteral("arrow_left");
}

// The empty name is not reached from paintActions: it skips a left kNone, and rightButton returns
// only remove or terminate.
const char* buttonName(TransferListDelegate::TableButtonType type) {
    switch (type) {
        case TransferListDelegate::kOpenLocalFolder: return "open";
        case TransferListDelegate::kRetryFileTransfer: return "retry";
        case TransferListDelegate::kTerminateFileTransfer: return "terminate";
        case TransferListDelegate::kRemoveTask: return "remove";
        case TransferListDelegate::kPauseTask: return "pause";
        case TransferListDelegate::kResumeTask: return "resume";
        default: return "";
    }
}

}  // namespace

TransferListDelegate::TransferListDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    // The signals carry this enum and the list window connects to them with queued connections,
    // which need a registered type to store the argument until delivery. The name is spelled in
    // full, as in the signal declarations.
    qRegisterMetaType<TableButtonType>("client_ui::file_transfer::TransferListDelegate::TableButtonType");
}

// Waiting, preparing and running rows (1 to 3) can be paused, a failed one (6) retried, a paused
// one (7, 8) resumed. A finished row (4) opens its folder only for a download, because the
// received copy of an upload lies on the other machine. Any other status has no left button.
TransferListDelegate::TableButtonType TransferListDelegate::leftButton(int status, int type) {
    switch (status) {
        case 1: case 2: case 3: return kPauseTask;
        case 4: return type == kDownload ? kOpenLocalFolder : kNone;
        case 6: return kRetryFileTransfer;
        case 7: case 8: return kResumeTask;
        default: return kNone;
    }
}

// Finished and failed rows have nothing left to stop, so they can only be removed. Every other
// status, unknown ones included, gets terminate, so there is always a right button and callers
// need no check for kNone.
TransferListDelegate::TableButtonType TransferListDelegate::rightButton(int status) {
    return status == 4 || status == 6 ? kRemoveTask : kTerminateFileTransfer;
}

// An I/O error and a cancellation get their own words: reporting either as
// "disk full" or as a failure sends the user after the wrong cause.
QString TransferListDelegate::failureText(int failedCode, int type) {
    switch (failedCode) {
        case kPermissionDenied: return ui_text::kPermissionDeniedCannotTransfer;
        case kOutOfDiskSpace: return ui_text::kInsufficientDiskSpacePleaseCleanUpAnd;
        case kIoError: return ui_text::kFileReadOrWriteFailedPleaseRetry;
        case kCanceled: return ui_text::kTransferCanceled;
        case kNotResumable: return ui_text::kFileChangedResumeNotSupported;
        // Only this general text depends on the direction; the codes above read the same for
        // uploads and downloads.
        default:
            return type == kUpload ? ui_text::kFileSendFailedPleaseRetry : ui_text::kFileReceiveFailedPleaseRetry;
    }
}

// Spreads the space left beside the buttons into gaps of g. In a cell at 0,0 of 86 by 36 pixels,
// right() is 85 and bottom() is 35, so g = (85 - 75) / 3 = 3 and the button starts at x = 13, y =
// (35 - 21) / 2 = 7.
QRect TransferListDelegate::leftButtonRect(const QRect& cell) {
    const int g = (cell.right() - cell.left() - 75) / 3;
    return QRect(cell.left() + g + 10, cell.top() + (cell.bottom() - cell.top() - 21) / 2, 28, 22);
}

// One more gap after the left button: g + 10 + 28 + g. In the same 86 pixel cell this is 44, while
// the left button covers 13 to 40. Change both functions together or the buttons may overlap.
QRect TransferListDelegate::rightButtonRect(const QRect& cell) {
    const int g = (cell.right() - cell.left() - 75) / 3;
    return QRect(cell.left() + 2 * g + 38, cell.top() + (cell.bottom() - cell.top() - 21) / 2, 28, 22);
}

void TransferListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect cell = opt.rect;
    // The columns painted by hand never reach the base class, so the selection is filled here for
    // every cell, before any content goes on top.
    if (opt.state & QStyle::State_Selected) painter->fillRect(cell, color(client::theme::kFillGray220));
    // The whole row travels as one value under Qt::UserRole, whichever column is painted. The
    // texts of the name and path columns come from Qt::DisplayRole instead.
    const TransferItem item = index.data(Qt::UserRole).value<TransferItem>();
    painter->save();
    switch (index.column()) {
        case TransferListModel::kNameColumn: paintName(painter, cell, index); break;
        case TransferListModel::kStatusColumn: paintStatus(painter, cell, item); break;
        case TransferListModel::kSendPathColumn:
        case TransferListModel::kRecvPathColumn:
            paintPath(painter, cell, item, index.column() == TransferListModel::kSendPathColumn,
                      index.data(Qt::DisplayRole).toString());
            break;
        case TransferListModel::kActionColumn: paintActions(painter, cell, item, index.row() == pointerRow_); break;
        default: {
            // The selection is already filled above; with the flag left on, the base class would
            // paint its own over it.
            opt.state &= ~QStyle::State_Selected;
            QStyledItemDelegate::paint(painter, opt, index);
        }
    }
    painter->restore();
}

void TransferListDelegate::paintName(QPainter* painter, const QRect& cell, const QModelIndex& index) const {
    const QRect iconRect(cell.left() + 10, cell.top() + (cell.bottom() - cell.top() - 21) / 2, 22, 22);
    fileIcon(index.data(Qt::DecorationRole).toString()).paint(painter, iconRect, Qt::AlignCenter);
    // The text starts 42 pixels in, and right() - left() is one less than the width: a 300 pixel
    // cell leaves 299 - 41 = 258 = 300 - 42.
    const QString name = elideFileNameInMiddle(QFontMetrics(textFont(14)), index.data(Qt::DisplayRole).toString(),
                                               cell.right() - cell.left() - 41);
    QRect textRect = cell;
    textRect.setLeft(cell.left() + 42);
    drawText(painter, textRect, 14, client::theme::kBorderBlackAlpha230, name);
}

void TransferListDelegate::paintStatus(QPainter* painter, const QRect& cell, const TransferItem& item) const {
    // The small label sits below the progress bar at fixed offsets, while fullLabel centres its
    // icon and text in the height of rows that have no bar.
    const auto shortLabel = [&](const QString& icon, const QString& text, ThemeColorToken token) {
        cachedIcon(icon).paint(painter, QRect(cell.left() + 10, cell.top() + 13, 16, 16));
        const int width = QFontMetrics(textFont(12)).horizontalAdvance(text);
        drawText(painter, QRect(cell.left() + 32, cell.top() + 10, width + 4, 20), 12, token, text);
    };
    const auto fullLabel = [&](const QString& icon, const QString& text, ThemeColorToken token) {
        cachedIcon(icon).paint(painter, QRect(cell.left() + 10, cell.top() + (cell.bottom() - cell.top() - 15) / 2, 16, 16));
        QRect textRect = cell;
        textRect.setLeft(cell.left() + 30);
        drawText(painter, textRect, 14, token, text);
    };
    switch (item.status) {
        case 1:
        case 2:
            paintProgressBar(painter, cell, item);
            shortLabel(arrowName(item.type, false), item.status == 1 ? ui_text::kWaiting : ui_text::kRetrievingFileInfo,
                       client::theme::kFillBlackAlpha230);
            break;
        case 3: {
            paintProgressBar(painter, cell, item);
            cachedIcon(arrowName(item.type, false)).paint(painter, QRect(cell.left() + 10, cell.top() + 13, 16, 16));
            const QString speed = item.speed.isEmpty() ? QStringLiteral("0B/s") : item.speed;
            const int s = QFontMetrics(textFont(12)).horizontalAdvance(speed);
            drawText(painter, QRect(cell.left() + 32, cell.top() + 10, s, 20), 12, client::theme::kBorderBlackAlpha230,
                     speed);
            // The two-string arg fills %2 and %3 in one pass, so a percent sign inside the first
            // text cannot be taken for the second marker.
            const QString rest = QStringLiteral(" - %1% (%2%3)")
                                     .arg(item.progressPercent)
                                     .arg(ui_text::kRemaining,
                                          item.leftTime.isEmpty() ? QStringLiteral("--:--:--") : item.leftTime);
            // The speed is always drawn whole and only the rest is elided. In a 240 pixel cell at
            // 0 with a 50 pixel speed, m = 239 - 82 - 9 = 148, which ends ten pixels before the
            // edge. A cell too narrow gives 0 rather than a negative width.
            const int m = std::max(0, cell.right() - (cell.left() + s + 32) - 9);
            drawText(painter, QRect(cell.left() + 32 + s, cell.top() + 10, m, 20), 12, client::theme::kFillBlackAlpha156,
                     QFontMetrics(textFont(12)).elidedText(rest, Qt::ElideRight, m));
            break;
        }
        case 4:
            fullLabel(item.type == kUpload ? QStringLiteral("send") : QStringLiteral("arrive"),
                      item.type == kUpload ? ui_text::kSent : ui_text::kReceived, client::theme::kTextBlackAlpha230);
            break;
        case 6:
            fullLabel(QStringLiteral("arrow_failed"), failureText(item.failed_code, item.type), client::theme::kFillRed);
            break;
        case 7:
        case 8:
            paintProgressBar(painter, cell, item);
            shortLabel(arrowName(item.type, true),
                       QStringLiteral("%1 - %2%").arg(ui_text::kPaused).arg(item.progressPercent),
                       client::theme::kFillBlackAlpha156);
            break;
        // Any other status, 5 among them, leaves the cell blank.
        default:
            break;
    }
}

void TransferListDelegate::paintPath(QPainter* painter, const QRect& cell, const TransferItem& item,
                                     bool sendColumn, const QString& shown) const {
    // The sending side is this machine for an upload, the receiving side for a download. A
    // download's send path is therefore tagged remote and its receive path local.
    const bool local = sendColumn ? item.type == kUpload : item.type == kDownload;
    const QString tag = local ? ui_text::kLocal2 : ui_text::kRemote;
    const int t = QFontMetrics(textFont(12)).horizontalAdvance(tag);
    const QRect tagRect(cell.left() + 10, cell.top() + (cell.bottom() - cell.top() - 17) / 2, t + 6, 18);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(local ? client::theme::kBorderBlackAlpha56 : client::theme::kBorderGreenAlpha77));
    painter->drawRoundedRect(tagRect, 4, 4);
    drawText(painter, tagRect.translated(3, 0), 12, client::theme::kTextBlackAlpha156, tag);
    // The width matches the rectangle below: in a 200 pixel cell with a 24 pixel tag, 199 - 24 -
    // 29 = 146, the span from 44 to 189.
    const QString elided =
        QFontMetrics(textFont(14)).elidedText(shown, Qt::ElideRight, cell.right() - cell.left() - t - 29);
    drawText(painter, QRect(QPoint(cell.left() + t + 20, cell.top()), QPoint(cell.right() - 10, cell.bottom())), 14,
             client::theme::kTextBlackAlpha156, elided);
}

void TransferListDelegate::paintActions(QPainter* painter, const QRect& cell, const TransferItem& item,
                                        bool pointerRow) const {
    const TableButtonType left = leftButton(item.status, item.type);
    // Without a left button its place stays empty; the right one does not move over.
    if (left != kNone) {
        buttonIcon(QLatin1String(buttonName(left)), pointerRow ? leftState_ : 0)
            .paint(painter, leftButtonRect(cell), Qt::AlignCenter);
    }
    buttonIcon(QLatin1String(buttonName(rightButton(item.status))), pointerRow ? rightState_ : 0)
        .paint(painter, rightButtonRect(cell), Qt::AlignCenter);
}

// Does not repaint by itself; the table view updates its viewport right after the call. Row -1
// matches no index, so every button is drawn normal.
void TransferListDelegate::clearPointer() {
    leftState_ = 0;
    rightState_ = 0;
    pointerRow_ = -1;
}

// The view repaints a cell on its own only when the pointer enters another
// row: a button's look changes within the cell.
void TransferListDelegate::setPointer(int row, int left, int right, const QStyleOptionViewItem& option) {
    // Mouse moves inside one button end here and cost no repaint.
    if (row == pointerRow_ && left == leftState_ && right == rightState_) return;
    pointerRow_ = row;
    leftState_ = left;
    rightState_ = right;
    // The whole viewport is updated because the row the pointer came from must lose its look as
    // well.
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) view->viewport()->update();
}

bool TransferListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse) return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (index.column() != TransferListModel::kActionColumn) {
        setPointer(-1, 0, 0, option);
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const TransferItem item = index.data(Qt::UserRole).value<TransferItem>();
    const int row = index.row();
    // Shared by both buttons: works out the look for this event, sends the signal on release, and
    // returns true so that the view counts the event as handled.
    const auto track = [&](TableButtonType type, bool left) {
        int state = 0;
        switch (event->type()) {
            case QEvent::MouseMove: state = 1; break;
            case QEvent::MouseButtonPress: state = 2; break;
            // The state stays 0, so the button looks normal after a click until the next mouse
            // move over it.
            case QEvent::MouseButtonRelease:
                if (left) {
                    Q_EMIT sendLeftBtnClicked(row, type);
                } else {
                    Q_EMIT sendRightBtnClicked(row, type);
                }
                break;
            default: state = left ? leftState_ : rightState_; break;
        }
        // Only one button can be under the pointer, so the other one's state is cleared in the
        // same call.
        setPointer(row, left ? state : 0, left ? 0 : state, option);
        return true;
    };
    const TableButtonType left = leftButton(item.status, item.type);
    // The kNone check keeps the empty place of a missing left button from reacting.
    if (left != kNone && leftButtonRect(option.rect).contains(mouse->pos())) return track(left, true);
    if (rightButtonRect(option.rect).contains(mouse->pos())) return track(rightButton(item.status), false);
    // The pointer is in the action column but between the buttons, so the last highlight goes out.
    setPointer(-1, 0, 0, option);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace client_ui::file_transfer
