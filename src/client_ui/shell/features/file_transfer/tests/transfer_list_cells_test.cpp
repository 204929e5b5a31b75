// The transfer list's cells as its delegate paints them, each alone in a
// white picture: where each icon, word and bar sits, to the pixel, and
// that every text shows whole in the room it is given.

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_delegate.h"
#include "client_ui/shell/features/file_transfer/tests/painted_cells.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/drawn_texts.h"

namespace client_ui::file_transfer {
namespace {

using test::edgeWidths;
using test::PaintHost;
using test::showsIcon;

QFont listFont(int pixelSize) {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(pixelSize);
    return font;
}

// A text a cell must show: drawn alone in `rect` in its font and colour.
struct WantedText {
    QRect rect;
    int pixelSize;
    client::theme::ThemeColorToken token;
    QString text;
    bool overWhite = true;  // false: over a fill of its own, only its place is compared
};

// One row of the transfer list in a plain model, each column painted by the
// delegate alone in a cell 36 high at (20, 36) of a white picture, so that
// a position taken from the picture's corner rather than the cell's shows.
class TransferListCells : public ::testing::Test {
protected:
    static constexpr int kLeft = 20;
    static constexpr int kTop = 36;

    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        refreshIconCache(1.0);
    }

    static TransferItem row(int status, TransferType type) {
        TransferItem item;
        item.taskKey = 7;
        item.displayName = QStringLiteral("quarterly-report-final-version-for-the-board.pdf");
        item.status = status;
        item.type = type;
        item.fileSize = 100;
        return item;
    }
    QModelIndex cell(const TransferItem& item, int column, const QString& shown = QString()) {
        model_.clear();
        model_.setRowCount(1);
        model_.setColumnCount(6);
        const QModelIndex index = model_.index(0, column);
        model_.setData(index, QVariant::fromValue(item), Qt::UserRole);
        model_.setData(index, shown.isNull() ? item.displayName : shown, Qt::DisplayRole);
        model_.setData(index, QStringLiteral(".pdf"), Qt::DecorationRole);
        return index;
    }
    std::unique_ptr<PaintHost> painted(const QModelIndex& index, int width, QStyle::State extra = {}) {
        return std::make_unique<PaintHost>(
            [this, index, width, extra](QPainter* painter) {
                QStyleOptionViewItem option;
                option.rect = QRect(kLeft, kTop, width, 36);
                option.state = QStyle::State_Enabled | extra;
                delegate_.paint(painter, option, index);
            },
            QSize(kLeft + width + 20, kTop + 36 + 20));
    }
    // Each text the cell draws, in order, sits where and shows as the same
    // text drawn alone in its rectangle: not moved, not cut. A text of two
    // scripts is drawn in runs, alone as in the cell.
    static void expectTexts(PaintHost& cell, const std::vector<WantedText>& wanted) {
        const QVector<ui_kit::DrawnText> drawn = ui_kit::drawnTexts(&cell);
        const QImage picture = cell.grab().toImage();
        int next = 0;
        for (const WantedText& text : wanted) {
            SCOPED_TRACE(text.text.toStdString());
            PaintHost alone(
                [&](QPainter* painter) {
                    painter->setFont(listFont(text.pixelSize));
                    painter->setPen(ui_kit::themeColor(text.token));
                    painter->drawText(text.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text.text);
                },
                cell.size());
            const QVector<ui_kit::DrawnText> runs = ui_kit::drawnTexts(&alone);
            ASSERT_FALSE(runs.isEmpty());
            ASSERT_GE(drawn.size(), next + runs.size()) << "a text not drawn";
            QRectF covered;
            for (const ui_kit::DrawnText& run : runs) {
                EXPECT_EQ(drawn[next].text, run.text);
                EXPECT_EQ(drawn[next].rect, run.rect) << "moved";
                covered |= run.rect;
                ++next;
            }
            if (!text.overWhite) continue;
            const QRect area = covered.toAlignedRect();
            EXPECT_EQ(picture.copy(area), alone.grab().toImage().copy(area)) << "cut or in another colour";
        }
        EXPECT_EQ(drawn.size(), next) << "more texts drawn";
    }

    QStandardItemModel model_;
    TransferListDelegate delegate_;
};

// The name cell: the file's icon 10 in, the name 42 in and shortened in its
// middle to the room there is, to the pixel; a selected row fills the cell.
TEST_F(TransferListCells, TheNameShowsBesideItsIconInTheRoomLeft) {
    const TransferItem item = row(4, kUpload);
    const QFontMetrics metrics(listFont(14));
    for (const int width :
         edgeWidths(160, [&](int w) { return elideFileNameInMiddle(metrics, item.displayName, w - 42); })) {
        SCOPED_TRACE(width);
        const QString shown = elideFileNameInMiddle(metrics, item.displayName, width - 42);
        ASSERT_NE(shown, item.displayName) << "the name fits whole";
        const QModelIndex index = cell(item, TransferListModel::kNameColumn);
        auto plain = painted(index, width);
        expectTexts(*plain, {{QRect(QPoint(kLeft + 42, kTop), QPoint(kLeft + width - 1, kTop + 35)), 14,
                              client::theme::kBorderBlackAlpha230, shown}});
        const QImage picture = plain->grab().toImage();
        EXPECT_TRUE(showsIcon(picture, QRect(kLeft + 10, kTop + 7, 22, 22), fileIcon(QStringLiteral(".pdf"))));
        const QPoint blank(kLeft + width - 2, kTop + 34);
        EXPECT_TRUE(kit_test::paintedAs(picture, blank, {})) << "an unselected row filled";
        EXPECT_TRUE(kit_test::paintedAs(painted(index, width, QStyle::State_Selected)->grab().toImage(), blank,
                                        {client::theme::kFillGray220}))
            << "a selected row not filled";
    }
}

// The status cell of each kind of row: its icon and its words, where and as
// the list shows them.
TEST_F(TransferListCells, EachStatusShowsItsIconAndWordsInPlace) {
    const int width = 240;  // the status column's width
    const QFontMetrics small(listFont(12));
    const auto shortLabel = [&](const QString& text, client::theme::ThemeColorToken token) {
        return WantedText{QRect(kLeft + 32, kTop + 10, small.horizontalAdvance(text) + 4, 20), 12, token, text};
    };
    const auto fullLabel = [&](const QString& text, client::theme::ThemeColorToken token) {
        return WantedText{QRect(QPoint(kLeft + 30, kTop), QPoint(kLeft + width - 1, kTop + 35)), 14, token, text};
    };
    const QRect arrow(kLeft + 10, kTop + 13, 16, 16);
    const QRect mark(kLeft + 10, kTop + 10, 16, 16);
    TransferItem paused = row(8, kUpload);
    paused.progressPercent = 40;
    TransferItem pausedDownload = row(7, kDownload);
    pausedDownload.progressPercent = 3;
    TransferItem diskFull = row(6, kDownload);
    diskFull.failed_code = 5;
    const QString pausedText = ui_text::kPaused + QStringLiteral(" - 40%");
    const QString pausedDownloadText = ui_text::kPaused + QStringLiteral(" - 3%");
    const struct {
        const char* name;
        TransferItem item;
        QRect iconAt;
        const char* icon;
        WantedText text;
    } cases[] = {
        {"waiting upload", row(1, kUpload), arrow, "arrow_right",
         shortLabel(ui_text::kWaiting, client::theme::kFillBlackAlpha230)},
        {"download reading its file", row(2, kDownload), arrow, "arrow_left",
         shortLabel(ui_text::kRetrievingFileInfo, client::theme::kFillBlackAlpha230)},
        {"paused upload", paused, arrow, "arrow_right_pause",
         shortLabel(pausedText, client::theme::kFillBlackAlpha156)},
        {"download paused by the device", pausedDownload, arrow, "arrow_left_pause",
         shortLabel(pausedDownloadText, client::theme::kFillBlackAlpha156)},
        {"sent", row(4, kUpload), mark, "send", fullLabel(ui_text::kSent, client::theme::kTextBlackAlpha230)},
        {"received", row(4, kDownload), mark, "arrive",
         fullLabel(ui_text::kReceived, client::theme::kTextBlackAlpha230)},
        {"failed for a full disk", diskFull, mark, "arrow_failed",
         fullLabel(ui_text::kInsufficientDiskSpacePleaseCleanUpAnd, client::theme::kFillRed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = painted(cell(c.item, TransferListModel::kStatusColumn), width);
        expectTexts(*shown, {c.text});
        EXPECT_TRUE(showsIcon(shown->grab().toImage(), c.iconAt, cachedIcon(QLatin1String(c.icon)))) << c.icon;
    }
}

// A running row: the speed beside its arrow, then the percentage and the
// time left shortened at their end to the room before the cell's end; an
// unknown speed and time read as nothing yet.
TEST_F(TransferListCells, ARunningRowShowsItsSpeedThenWhatIsLeftInTheRoomThereIs) {
    const QFontMetrics small(listFont(12));
    TransferItem running = row(3, kDownload);
    running.speed = QStringLiteral("1.5MB/s");
    running.leftTime = QStringLiteral("00:01:05");
    running.progressPercent = 40;
    const QString rest = QStringLiteral(" - 40% (") + ui_text::kRemaining + QStringLiteral("00:01:05)");
    const int s = small.horizontalAdvance(running.speed);
    for (const int width : edgeWidths(120, [&](int w) { return small.elidedText(rest, Qt::ElideRight, w - s - 42); })) {
        SCOPED_TRACE(width);
        const QString restShown = small.elidedText(rest, Qt::ElideRight, width - s - 42);
        ASSERT_NE(restShown, rest) << "all fits";
        auto shown = painted(cell(running, TransferListModel::kStatusColumn), width);
        expectTexts(
            *shown,
            {{QRect(kLeft + 32, kTop + 10, s, 20), 12, client::theme::kBorderBlackAlpha230, running.speed},
             {QRect(kLeft + 32 + s, kTop + 10, width - s - 42, 20), 12, client::theme::kFillBlackAlpha156, restShown}});
        EXPECT_TRUE(showsIcon(shown->grab().toImage(), QRect(kLeft + 10, kTop + 13, 16, 16),
                              cachedIcon(QStringLiteral("arrow_left"))));
    }

    TransferItem starting = row(3, kUpload);
    starting.speed = QStringLiteral("");  // empty, as the engine sends them before the first tick
    starting.leftTime = QStringLiteral("");
    const QString zero = QStringLiteral("0B/s");
    const int z = small.horizontalAdvance(zero);
    const QString unknown = QStringLiteral(" - 0% (") + ui_text::kRemaining + QStringLiteral("--:--:--)");
    auto first = painted(cell(starting, TransferListModel::kStatusColumn), 240);
    expectTexts(*first,
                {{QRect(kLeft + 32, kTop + 10, z, 20), 12, client::theme::kBorderBlackAlpha230, zero},
                 {QRect(kLeft + 32 + z, kTop + 10, 240 - z - 42, 20), 12, client::theme::kFillBlackAlpha156, unknown}});
    EXPECT_TRUE(showsIcon(first->grab().toImage(), QRect(kLeft + 10, kTop + 13, 16, 16),
                          cachedIcon(QStringLiteral("arrow_right"))));
}

// The progress bar above an unfinished row's words: 4 high, 6 below the
// cell's top, from 10 in over the cell's width less 20 (at most 208), blue
// up to the share sent while running, grey while paused, over its track.
TEST_F(TransferListCells, TheProgressBarShowsTheShareSentInTheColourOfTheState) {
    const auto bar = [&](int status, std::uint64_t sent, std::uint64_t size, int width) {
        TransferItem item = row(status, kUpload);
        item.transferedSize = sent;
        item.fileSize = size;
        return painted(cell(item, TransferListModel::kStatusColumn), width)->grab().toImage();
    };
    const auto blue = client::theme::kFillProgressBlue;
    const auto grey = client::theme::kFillGray141;
    const auto track = client::theme::kFillBlackAlpha56;
    const struct {
        const char* name;
        int status;
        std::uint64_t sent, size;
        int width;
        client::theme::ThemeColorToken early, late;  // at a fifth and four fifths of the bar
    } cases[] = {
        {"running, 40 % sent", 3, 40, 100, 240, blue, track},
        {"paused, 40 % sent", 8, 40, 100, 240, grey, track},
        {"waiting, 40 % sent", 1, 40, 100, 150, grey, track},
        {"nothing sent yet", 3, 0, 100, 240, track, track},
        {"all sent", 3, 100, 100, 240, blue, blue},
        {"an empty file with bytes sent", 3, 5, 0, 150, blue, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = bar(c.status, c.sent, c.size, c.width);
        const int length = std::min(c.width, 228) - 20;
        const int y = kTop + 7;
        int first = -1, last = -1;
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == QColor(Qt::white).rgb()) continue;
            if (first < 0) first = x;
            last = x;
        }
        EXPECT_EQ(first, kLeft + 10);
        EXPECT_EQ(last, kLeft + 10 + length - 1);
        EXPECT_TRUE(kit_test::paintedAs(picture, QPoint(kLeft + 10 + length / 5, y), {c.early}));
        EXPECT_TRUE(kit_test::paintedAs(picture, QPoint(kLeft + 10 + length * 4 / 5, y), {c.late}));
        for (const int row : {kTop + 6, kTop + 9}) {
            EXPECT_FALSE(kit_test::paintedAs(picture, QPoint(kLeft + 10 + length / 2, row), {})) << row;
        }
        for (const int row : {kTop + 5, kTop + 10}) {
            EXPECT_TRUE(kit_test::paintedAs(picture, QPoint(kLeft + 10 + length / 2, row), {})) << row;
        }
    }
    // The fill ends at the share sent, to the pixel: 90 % of 208 is 187.2.
    const QImage ninety = bar(3, 90, 100, 240);
    EXPECT_TRUE(kit_test::paintedAs(ninety, QPoint(kLeft + 10 + 186, kTop + 7), {blue}));
    EXPECT_TRUE(kit_test::paintedAs(ninety, QPoint(kLeft + 10 + 187, kTop + 7), {track}));
}

// The path cells: a tag that says which machine the path is on (this one
// grey, the device green), then the path shortened at its end to the room
// before 10 from the cell's end, to the pixel.
TEST_F(TransferListCells, APathShowsBehindTheTagOfItsMachine) {
    const QFontMetrics small(listFont(12));
    const QFontMetrics text(listFont(14));
    const QString path = QStringLiteral("/home/user/reports/by-quarter/quarterly-report-final-version.pdf");
    const struct {
        const char* name;
        int column;
        TransferType type;
        const QString& tag;
        client::theme::ThemeColorToken fill;
    } cases[] = {
        {"an upload's source", TransferListModel::kSendPathColumn, kUpload, ui_text::kLocal2,
         client::theme::kBorderBlackAlpha56},
        {"an upload's target", TransferListModel::kRecvPathColumn, kUpload, ui_text::kRemote,
         client::theme::kBorderGreenAlpha77},
        {"a download's source", TransferListModel::kSendPathColumn, kDownload, ui_text::kRemote,
         client::theme::kBorderGreenAlpha77},
        {"a download's target", TransferListModel::kRecvPathColumn, kDownload, ui_text::kLocal2,
         client::theme::kBorderBlackAlpha56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int t = small.horizontalAdvance(c.tag);
        for (const int width :
             edgeWidths(150, [&](int w) { return text.elidedText(path, Qt::ElideRight, w - t - 30); })) {
            SCOPED_TRACE(width);
            const QString shown = text.elidedText(path, Qt::ElideRight, width - t - 30);
            ASSERT_NE(shown, path);
            auto cellPicture = painted(cell(row(4, c.type), c.column, path), width);
            const QRect tag(kLeft + 10, kTop + 9, t + 6, 18);
            expectTexts(*cellPicture, {{tag.translated(3, 0), 12, client::theme::kTextBlackAlpha156, c.tag, false},
                                       {QRect(QPoint(kLeft + t + 20, kTop), QPoint(kLeft + width - 11, kTop + 35)), 14,
                                        client::theme::kTextBlackAlpha156, shown}});
            const QImage picture = cellPicture->grab().toImage();
            EXPECT_TRUE(kit_test::paintedAs(picture, QPoint(tag.left() + 1, tag.center().y()), {c.fill}));
            EXPECT_TRUE(kit_test::paintedAs(picture, QPoint(tag.right() - 1, tag.center().y()), {c.fill}));
            for (const QPoint& outside :
                 {QPoint(tag.left() - 1, tag.center().y()), QPoint(tag.right() + 1, tag.center().y()),
                  QPoint(tag.center().x(), tag.top() - 1), QPoint(tag.center().x(), tag.bottom() + 1)}) {
                EXPECT_TRUE(kit_test::paintedAs(picture, outside, {})) << outside.x() << "," << outside.y();
            }
        }
    }
}

}  // namespace
}  // namespace client_ui::file_transfer
