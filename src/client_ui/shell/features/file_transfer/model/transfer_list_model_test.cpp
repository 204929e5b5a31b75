// The transfer list's model and its history file.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <array>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_delegate.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "utils/log/log_test_util.h"

namespace client_ui::file_transfer {
namespace {

// The name also becomes the source path: "a" is sent from "/src/a". Key and destination come from
// the call to addTransferTasks, and the icon key and the time stay unset unless a test fills them.
FileListItem file(const QString& name, int type = kEntryFile, std::uint64_t size = 10) {
    FileListItem item;
    item.name = name;
    item.fullPath = QStringLiteral("/src/") + name;
    item.fileType = type;
    item.size = size;
    return item;
}

// Builds a row directly, as if read from history, so a test can pick a status without engine
// events. Name and source follow from the key (3 gives "n3" and "/src/n3"), while all rows share
// one receive folder. Sizes and file type keep their defaults.
TransferItem row(SharedTaskKey key, int status, TransferType type = kUpload) {
    TransferItem item;
    item.taskKey = key;
    item.displayName = QStringLiteral("n%1").arg(key);
    item.sendPath = QStringLiteral("/src/n%1").arg(key);
    item.recvPath = QStringLiteral("D:\\in");
    item.status = status;
    item.type = type;
    return item;
}

::file_transfer::TaskStateChange state(SharedTaskKey key, int newState, int code = 0) {
    ::file_transfer::TaskStateChange change;
    change.key = key;
    change.newState = newState;
    change.errorCode = code;
    return change;
}

// Gives each test a fresh, empty model watched by Qt's own model checker, which aborts the run
// when a signal or index breaks the rules of QAbstractItemModel.
class TransferListModelTest : public ::testing::Test {
protected:
    TransferListModel model;
    // Declared after the model because it needs a built one; members are destroyed in reverse
    // order, so it also goes first.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Two batches show both rules at once: the later batch stands in front, and inside a batch the
// order of the files holds. Keys 1, 2 and then 3, 4, 5 end as 3, 4, 5, 1, 2.
TEST_F(TransferListModelTest, NewTasksGoOnTopInTheirOrder) {
    model.addTransferTasks({1, 2}, {file("old1"), file("old2")}, QStringLiteral("/dst"), kUpload);
    FileListItem a = file("a", kEntryFileLink, 4096);
    a.modifiedTime = 1700000000;
    a.iconKey = QStringLiteral(".txt");
    model.addTransferTasks({3, 4, 5}, {a, file("b"), file("c")}, QStringLiteral("D:\\in"), kDownload);
    ASSERT_EQ(model.rowCount(), 5);
    const QStringList expected = {"a", "b", "c", "old1", "old2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(model.taskItem(i).displayName, expected[i]);
    // Row "a" was given its own type, size, time and icon, so a field that is dropped or mixed up
    // shows.
    const TransferItem first = model.taskItem(0);
    EXPECT_EQ(first.speed, QStringLiteral("0KB/s"));
    EXPECT_EQ(first.leftTime, QStringLiteral("--:--:--"));
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.type, kDownload);
    EXPECT_EQ(first.recvPath, QStringLiteral("D:\\in"));
    EXPECT_EQ(first.sendPath, QStringLiteral("/src/a"));
    EXPECT_EQ(first.fileType, kEntryFileLink);
    EXPECT_EQ(first.fileSize, 4096u);
    EXPECT_EQ(first.modifiedTimestamp, 1700000000u);
    EXPECT_EQ(first.iconType, QStringLiteral(".txt"));
}

TEST_F(TransferListModelTest, PathsWithMarkupShowLiterallyInToolTips) {
    model.addTransferTasks({1}, {file(QStringLiteral("<b>x</b>"))}, QStringLiteral("/in/<i>y</i>"), kDownload);
    const auto shown = [&](int column) {
        QTextDocument document;
        // The tool tip is rendered as HTML and read back as plain text. Without escaping, the tags
        // in the path would vanish in the rendering and the comparison with the stored path would
        // fail.
        document.setHtml(model.index(0, column).data(Qt::ToolTipRole).toString());
        return document.toPlainText();
    };
    EXPECT_EQ(shown(TransferListModel::kSendPathColumn), model.taskItem(0).sendPath);
    EXPECT_EQ(shown(TransferListModel::kRecvPathColumn), model.taskItem(0).recvPath);
}

TEST_F(TransferListModelTest, StatesMapToRowStatuses) {
    model.addTransferTasks({7}, {file("f")}, QStringLiteral("/dst"), kDownload);
    // The order matters for the last entry: 42 is no known state, so the row must keep the 6 that
    // Failed set just before.
    const std::pair<int, int> table[] = {{::file_transfer::Waiting, 1},  {::file_transfer::Starting, 2},
                                         {::file_transfer::Running, 3},  {::file_transfer::Succeeded, 4},
                                         {::file_transfer::Stopped, 7},  {::file_transfer::Paused, 8},
                                         {::file_transfer::Failed, 6},   {42, 6}};
    for (const auto& [taskState, status] : table) {
        QString recv;
        // Code 9 is passed with every state, but only Failed and Canceled store it.
        EXPECT_EQ(model.updateTaskState(state(7, taskState, 9), recv), kDownload);
        EXPECT_EQ(recv, QStringLiteral("/dst"));
        EXPECT_EQ(model.taskItem(0).status, status) << taskState;
    }
    QString recv;
    // A cancelled task shares status 6 with a failed one; only failed_code, here 7 in place of the
    // 9 from before, tells them apart.
    model.updateTaskState(state(7, ::file_transfer::Canceled, 7), recv);
    EXPECT_EQ(model.taskItem(0).status, 6);
    EXPECT_EQ(model.taskItem(0).failed_code, 7);
    EXPECT_EQ(model.updateTaskState(state(99, ::file_transfer::Running), recv), kUpload) << "unknown key";
}

TEST_F(TransferListModelTest, ProgressShowsHundredOnlyWhenComplete) {
    model.addTransferTasks({1}, {file("f")}, QStringLiteral("/dst"), kUpload);
    // The steps run on one row. 999 of 1000 is 99.9 and truncates to 99. The step with total 0 has
    // nothing to divide by and keeps the 100 of the step before it. 2^60 - 1 of 2^60 rounds to 1.0
    // as a double, and only the cap holds it at 99. The last step shows that a percentage may fall
    // again.
    const struct {
        std::int64_t total, done;
        int percent;
    } table[] = {{1000, 999, 99},
                 {1000, 1000, 100},
                 {0, 5, 100},
                 {std::int64_t(1) << 60, (std::int64_t(1) << 60) - 1, 99},
                 {1000, 250, 25}};
    for (const auto& step : table) {
        ::file_transfer::TaskProgressChange change;
        change.key = 1;
        change.totalSize = step.total;
        change.transferred = step.done;
        change.speed = 1536.7;
        // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, the 01:02:05 checked
        // below.
        change.remainingSeconds = 3725;
        model.updateTaskProgress(change);
        EXPECT_EQ(model.taskItem(0).progressPercent, step.percent) << step.total << "/" << step.done;
    }
    EXPECT_EQ(model.taskItem(0).speed, QStringLiteral("1.50 KB/s"));
    EXPECT_EQ(model.taskItem(0).leftTime, QStringLiteral("01:02:05"));
    EXPECT_EQ(model.taskItem(0).fileSize, 1000u);
    EXPECT_EQ(model.taskItem(0).transferedSize, 250u);
}

TEST_F(TransferListModelTest, SizeTextByKindAndStatus) {
    TransferItem folder = row(1, 1);
    folder.fileType = kEntryDirectory;
    EXPECT_EQ(TransferListModel::sizeText(folder), QStringLiteral("--  "));
    // The same folder, still with 0 bytes: reaching status 3 is enough to switch from "--" to a
    // number.
    folder.status = 3;
    EXPECT_EQ(TransferListModel::sizeText(folder), QStringLiteral("0 KB  "));
    TransferItem waitingFile = row(2, 1);
    waitingFile.fileSize = 2048;
    EXPECT_EQ(TransferListModel::sizeText(waitingFile), QStringLiteral("2.00 KB  "));
    TransferItem link = row(3, 1);
    link.fileType = kEntryFileLink;
    EXPECT_EQ(TransferListModel::sizeText(link), QStringLiteral("0 KB  ")) << "a link to a file has a size";
    TransferItem sizedFolder = row(4, 1);
    sizedFolder.fileType = kEntryDirectory;
    sizedFolder.fileSize = 4096;
    EXPECT_EQ(TransferListModel::sizeText(sizedFolder), QStringLiteral("4.00 KB  ")) << "a folder whose size is known";
}

// The header names each column across the top and nothing else.
TEST_F(TransferListModelTest, TheHeaderNamesEachColumn) {
    // Listed in column order, so the index is the section number. Section 6 is the first one past
    // the end and must give an invalid value.
    const QString headers[] = {ui_text::kName2,    ui_text::kStatus,      ui_text::kSize,
                               ui_text::kSendPath, ui_text::kReceivePath, ui_text::kAction};
    ASSERT_EQ(model.columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Vertical, Qt::DisplayRole).isValid()) << column;
        EXPECT_FALSE(model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid()) << column;
    }
    EXPECT_FALSE(model.headerData(6, Qt::Horizontal, Qt::DisplayRole).isValid());
}

// What each column shows in each role; the peer's paths in its own form.
TEST_F(TransferListModelTest, EachColumnShowsItsOwnFieldInEachRole) {
    using M = TransferListModel;
    // With this platform code the peer's paths come out with forward slashes, while local ones
    // stay as they are. Backslashes are used on both sides below, so a conversion applied to the
    // wrong side shows up.
    model.setPeerPlatform(2);
    FileListItem icon = file(QStringLiteral("a\\b"));
    icon.iconKey = QStringLiteral("pdf");
    // One call per row, and each call puts its row on top, so the finished order is the reverse of
    // the keys.
    model.addTransferTasks({1}, {icon}, QStringLiteral("\\home\\u"), kUpload);
    model.addTransferTasks({2}, {file(QStringLiteral("d"), kEntryDirectory)}, QStringLiteral("C:\\in"), kDownload);
    model.addTransferTasks({3}, {file(QStringLiteral("l"), kEntryDirectoryLink)}, QStringLiteral("/x"), kDownload);
    model.addTransferTasks({4}, {file(QStringLiteral("\\p\\q"))}, QStringLiteral("C:\\in"), kDownload);
    QString recv;
    model.updateTaskState(state(2, ::file_transfer::Running), recv);
    const auto at = [&](int row, int column, int role) { return model.index(row, column).data(role); };
    // Rows: 0 = key 4, 1 = key 3, 2 = key 2, 3 = key 1.
    const int upload = 3, folder = 2, folderLink = 1, download = 0;
    EXPECT_EQ(at(upload, M::kNameColumn, Qt::DisplayRole).toString(), QStringLiteral("a\\b"));
    EXPECT_EQ(at(folder, M::kStatusColumn, Qt::DisplayRole).toInt(), 3);
    EXPECT_EQ(at(folder, M::kActionColumn, Qt::DisplayRole).toInt(), 3);
    EXPECT_EQ(at(upload, M::kStatusColumn, Qt::DisplayRole).toInt(), 1);
    EXPECT_EQ(at(upload, M::kSizeColumn, Qt::DisplayRole).toString(), QStringLiteral("1.00 KB  "));
    // An upload sends from here and receives on the peer; a download the other way.
    EXPECT_EQ(at(upload, M::kSendPathColumn, Qt::DisplayRole).toString(), QStringLiteral("/src/a\\b"));
    EXPECT_EQ(at(upload, M::kRecvPathColumn, Qt::DisplayRole).toString(), QStringLiteral("/home/u"));
    // The source path is "/src/" plus "\p\q"; each backslash becomes a slash, which leaves two in
    // a row in the middle. The receive folder "C:\in" belongs to this computer and keeps its
    // backslash.
    EXPECT_EQ(at(download, M::kSendPathColumn, Qt::DisplayRole).toString(), QStringLiteral("/src//p/q"));
    EXPECT_EQ(at(download, M::kRecvPathColumn, Qt::DisplayRole).toString(), QStringLiteral("C:\\in"));
    EXPECT_EQ(at(upload, M::kRecvPathColumn, Qt::ToolTipRole).toString(),
              Qt::convertFromPlainText(QStringLiteral("/home/u")));
    EXPECT_FALSE(at(upload, M::kNameColumn, Qt::ToolTipRole).isValid());
    // The name shows the file's own icon, else a file or folder one.
    EXPECT_EQ(at(upload, M::kNameColumn, Qt::DecorationRole).toString(), QStringLiteral("pdf"));
    EXPECT_EQ(at(folder, M::kNameColumn, Qt::DecorationRole).toString(), QStringLiteral("folder"));
    // A link to a directory still gets "file", because data() compares with kEntryDirectory alone.
    EXPECT_EQ(at(folderLink, M::kNameColumn, Qt::DecorationRole).toString(), QStringLiteral("file"));
    EXPECT_EQ(at(download, M::kNameColumn, Qt::DecorationRole).toString(), QStringLiteral("file"));
    // The other columns but the size carry the direction.
    EXPECT_EQ(at(download, M::kStatusColumn, Qt::DecorationRole), QVariant(int(kDownload)));
    EXPECT_EQ(at(upload, M::kActionColumn, Qt::DecorationRole), QVariant(int(kUpload)));
    EXPECT_FALSE(at(download, M::kSizeColumn, Qt::DecorationRole).isValid());
    // Only the size is right-aligned and dimmed.
    for (int column = 0; column < 6; ++column) {
        const int align = column == M::kSizeColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                   : int(Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_EQ(at(upload, column, Qt::TextAlignmentRole).toInt(), align) << column;
    }
    // The colours are compared with each other and not with fixed values, so a change of palette
    // does not break the test.
    EXPECT_NE(at(upload, M::kSizeColumn, Qt::ForegroundRole), at(upload, M::kNameColumn, Qt::ForegroundRole));
    EXPECT_EQ(at(upload, M::kStatusColumn, Qt::ForegroundRole), at(upload, M::kNameColumn, Qt::ForegroundRole));
    // A change repaints the whole row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateTaskState(state(1, ::file_transfer::Paused), recv);
    // One event gives one signal, and its range runs from the first column to the last of the same
    // row.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(upload, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(upload, 5));
}

TEST_F(TransferListModelTest, NothingToResumeSendsNoRequest) {
    model.appendHistoryItems({row(1, 4), row(2, 6, kDownload)});
    QSignalSpy resumed(&model, &TransferListModel::sendResumeTask);
    // Neither row qualifies: 4 is finished and 6 has failed, and this call takes up only 1, 2, 3
    // and 7. No signal goes out, not even one with an empty list.
    model.resumeInterruptedTasks();
    model.startAllTasks();
    ASSERT_EQ(resumed.size(), 1) << "only the failed row starts again";
    EXPECT_EQ(resumed[0][0].value<ResumeTaskItems>().size(), 1);
    // Removes both rows, statuses 4 and 6, so the next call finds nothing and the count stays at
    // 1.
    model.removeFinishedTasks();
    model.startAllTasks();
    EXPECT_EQ(resumed.size(), 1);
}

TEST_F(TransferListModelTest, BulkOperations) {
    // Row 5 comes in as running and is set to 1 while it is added, which already sends a resume
    // request. The spies are created afterwards, so that request is not in their counts.
    model.appendHistoryItems({row(1, 4), row(2, 5), row(3, 6), row(4, 8), row(5, 3)});
    QSignalSpy resume(&model, &TransferListModel::sendResumeTask);
    QSignalSpy terminate(&model, &TransferListModel::sendTerminateTask);
    QSignalSpy pause(&model, &TransferListModel::sendPauseTask);
    // Rows 2, 3 and 4 qualify with statuses 5, 6 and 8, in row order; only 8 gives a true resume
    // flag. Row 5 is waiting by now and is left out.
    model.startAllTasks();
    ASSERT_EQ(resume.size(), 1);
    const auto items = resume[0][0].value<ResumeTaskItems>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0].resume);
    EXPECT_FALSE(items[1].resume);
    EXPECT_TRUE(items[2].resume);
    model.pauseAllTasks();
    ASSERT_EQ(pause.size(), 1) << "only the row read back as running, now waiting";
    EXPECT_EQ(pause[0][0].value<SharedTaskKey>(), 5u);
    // Takes rows 1 and 3 (statuses 4 and 6) and sends one terminate request for each. Keys 2, 4
    // and 5 remain with statuses 5, 8 and 1, which the counts below reflect.
    model.removeFinishedTasks();
    EXPECT_EQ(terminate.size(), 2);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.taskItem(0).status, 5) << "a status-5 row from an old file stays";
    TransferStatusCount count;
    model.transferStatusCount(count);
    EXPECT_EQ(count.active, 1);
    EXPECT_EQ(count.failed, 1);
    EXPECT_EQ(count.paused, 1);
    // Ends the paused and the waiting row; the status-5 row is neither active nor paused and is
    // the one left.
    model.clearUnfinishedTasks();
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(TransferListModelTest, HistoryResumesInterruptedRowsAfterExistingOnes) {
    model.addTransferTasks({9}, {file("new")}, QStringLiteral("/dst"), kUpload);
    QSignalSpy resume(&model, &TransferListModel::sendResumeTask);
    // Statuses 3 and 7 had begun and continue; 2 had not and starts anew. Status 8 stays paused
    // and is missing from the request, so the third item sent is row 4, not row 3.
    model.appendHistoryItems({row(1, 3), row(2, 7), row(3, 8), row(4, 2)});
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.taskItem(0).displayName, QStringLiteral("new"));
    EXPECT_EQ(model.taskItem(1).status, 1);
    EXPECT_EQ(model.taskItem(2).status, 1);
    EXPECT_EQ(model.taskItem(3).status, 8);
    ASSERT_EQ(resume.size(), 1);
    const auto items = resume[0][0].value<ResumeTaskItems>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0].resume);
    EXPECT_TRUE(items[1].resume);
    EXPECT_FALSE(items[2].resume) << "a row still waiting starts afresh";
}

// Rows of each status 1 to 8 and two unknown ones (0, 9), keyed 1 to 10 in
// that order: the history keeps 4, 5, 6, 8 and the unknown ones, the engine's
// events set the others.
void addEveryStatus(TransferListModel& model) {
    // Statuses 1, 2, 3 and 7 would be rewritten to 1 on the way in, with a resume request. Those
    // four rows enter as 4, which is left alone, and are moved on by events.
    const int statuses[] = {4, 4, 4, 4, 5, 6, 4, 8, 0, 9};
    QVector<TransferItem> rows;
    for (int n = 0; n < 10; ++n) rows << row(SharedTaskKey(n + 1), statuses[n]);
    model.appendHistoryItems(rows);
    const std::pair<SharedTaskKey, int> events[] = {
        {1, ::file_transfer::Waiting}, {2, ::file_transfer::Starting}, {3, ::file_transfer::Running},
        {7, ::file_transfer::Stopped}};
    QString recv;
    for (const auto& [key, taskState] : events) model.updateTaskState(state(key, taskState), recv);
    // The helper checks its own result. ASSERT returns from this function only, so a failure here
    // is reported but does not stop the calling test.
    for (int n = 0; n < 10; ++n) ASSERT_EQ(model.taskItem(n).status, n < 8 ? n + 1 : n == 8 ? 0 : 9);
}

// Reads the last emission, so the spy must hold at least one. Pairs of key and flag can be
// compared as one vector, which checks the order too.
std::vector<std::pair<SharedTaskKey, bool>> resumed(const QSignalSpy& spy) {
    std::vector<std::pair<SharedTaskKey, bool>> out;
    for (const auto& item : spy.last()[0].value<ResumeTaskItems>()) out.emplace_back(item.taskKey, item.resume);
    return out;
}

TEST_F(TransferListModelTest, EachStatusIsCountedResumedPausedAndClearedByItsKind) {
    addEveryStatus(model);
    // Starts with nines, so that counts which are added to without being reset first give wrong
    // numbers.
    TransferStatusCount count{9, 9, 9, 9};
    model.transferStatusCount(count);
    EXPECT_EQ(count.active, 3);
    EXPECT_EQ(count.completed, 1);
    EXPECT_EQ(count.failed, 2);
    EXPECT_EQ(count.paused, 2);
    EXPECT_TRUE(model.hasTransferringTask());
    // Every row but the finished one is found by its file and folder.
    for (int n = 0; n < 8; ++n) {
        FileListItem sent;
        sent.fullPath = QStringLiteral("/src/n%1").arg(n + 1);
        // Both start at 0 and must still be 0 for the finished row, since a miss may not write
        // them.
        SharedTaskKey key = 0;
        int status = 0;
        const bool finished = n + 1 == 4;
        EXPECT_EQ(model.findUnfinishedTask(sent, QStringLiteral("D:\\in"), key, status), !finished) << n + 1;
        EXPECT_EQ(key, finished ? 0u : SharedTaskKey(n + 1)) << "status " << n + 1;
        EXPECT_EQ(status, finished ? 0 : n + 1) << "status " << n + 1;
    }

    QSignalSpy resume(&model, &TransferListModel::sendResumeTask);
    model.startAllTasks();
    ASSERT_EQ(resume.size(), 1);
    const std::vector<std::pair<SharedTaskKey, bool>> restarted = {{5, false}, {6, false}, {7, true}, {8, true}};
    EXPECT_EQ(resumed(resume), restarted) << "failed rows start afresh, stopped and paused ones go on";

    QSignalSpy pause(&model, &TransferListModel::sendPauseTask);
    model.pauseAllTasks();
    ASSERT_EQ(pause.size(), 3);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(pause[n][0].value<SharedTaskKey>(), SharedTaskKey(n + 1));

    // Takes the active rows 1 to 3 and the stopped row 7. The flag comes from the status before
    // the call: 3 and 7 continue, 1 and 2 start over.
    model.resumeInterruptedTasks();
    ASSERT_EQ(resume.size(), 2);
    const std::vector<std::pair<SharedTaskKey, bool>> interrupted = {{1, false}, {2, false}, {3, true}, {7, true}};
    EXPECT_EQ(resumed(resume), interrupted);
    for (int n : {0, 1, 2, 6}) EXPECT_EQ(model.taskItem(n).status, 1) << n;
    EXPECT_EQ(model.taskItem(7).status, 8) << "a paused row waits for the user";
    EXPECT_FALSE(model.hasTransferringTask()) << "only a running row transfers";
    model.appendHistoryItems({});
    EXPECT_EQ(resume.size(), 2) << "no rows, nothing to resume";
    model.resumeInterruptedTasks();
    EXPECT_EQ(resume.size(), 3) << "the rows set waiting go again";

    QSignalSpy terminate(&model, &TransferListModel::sendTerminateTask);
    model.clearUnfinishedTasks();
    std::vector<SharedTaskKey> ended;
    for (const auto& call : terminate) ended.push_back(call[0].value<SharedTaskKey>());
    // These are the four waiting rows and the paused one, in row order. Finished, failed and
    // unknown statuses stay.
    EXPECT_EQ(ended, (std::vector<SharedTaskKey>{1, 2, 3, 7, 8}));
    ASSERT_EQ(model.rowCount(), 5);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(model.taskItem(n).taskKey, SharedTaskKey(std::array{4, 5, 6, 9, 10}[n]));
}

TEST_F(TransferListModelTest, RowActionsAndLookupsStayWithinTheRows) {
    TransferItem slashed = row(3, 8);
    // One folder ends with a separator and the others do not: the join must add one only where it
    // is missing.
    slashed.recvPath = QStringLiteral("/dst/");
    model.appendHistoryItems({row(1, 4), row(2, 8), slashed});
    // The join uses QDir::separator(), which is "/" outside Windows, whatever style the folder
    // itself has.
    EXPECT_EQ(model.localFilePath(0), QStringLiteral("D:\\in/n1"));
    EXPECT_EQ(model.localFilePath(2), QStringLiteral("/dst/n3"));
    EXPECT_EQ(model.localFilePath(3), QString());
    EXPECT_EQ(model.localFilePath(-1), QString());

    FileListItem sent;
    sent.fullPath = QStringLiteral("/src/n2");
    SharedTaskKey key = 0;
    int status = 0;
    EXPECT_TRUE(model.findUnfinishedTask(sent, QStringLiteral("D:\\in"), key, status));
    EXPECT_EQ(key, 2u);
    EXPECT_EQ(status, 8);
    EXPECT_FALSE(model.findUnfinishedTask(sent, QStringLiteral("D:\\other"), key, status));
    sent.fullPath = QStringLiteral("/src/zz");
    EXPECT_FALSE(model.findUnfinishedTask(sent, QStringLiteral("D:\\in"), key, status)) << "another file";
    sent.fullPath = QStringLiteral("/src/n1");
    EXPECT_FALSE(model.findUnfinishedTask(sent, QStringLiteral("D:\\in"), key, status)) << "a finished row";

    // Key 99 has no row, so 5 must not turn up anywhere; key 1 really moves to 50. The lookups
    // below check both, and that the old key is gone.
    model.replaceTaskKey(99, 5);
    model.replaceTaskKey(1, 50);
    TransferItem found;
    EXPECT_TRUE(model.findTaskItem(50, found));
    EXPECT_EQ(found.displayName, QStringLiteral("n1"));
    EXPECT_FALSE(model.findTaskItem(1, found));
    EXPECT_FALSE(model.findTaskItem(5, found));

    QSignalSpy terminate(&model, &TransferListModel::sendTerminateTask);
    QSignalSpy pause(&model, &TransferListModel::sendPauseTask);
    // With three rows, -1 and 3 are the nearest indexes outside on either side.
    for (int outside : {-1, 3}) {
        model.terminateTaskRow(outside);
        model.pauseTaskRow(outside);
        model.removeTaskRow(outside);
    }
    EXPECT_EQ(terminate.size(), 0);
    EXPECT_EQ(pause.size(), 0);
    EXPECT_EQ(model.rowCount(), 3);
    model.pauseTaskRow(2);
    ASSERT_EQ(pause.size(), 1);
    EXPECT_EQ(pause[0][0].value<SharedTaskKey>(), 3u);
    // Ending a row does two things, the request and the removal; removeTaskRow below does only the
    // second.
    model.terminateTaskRow(2);
    ASSERT_EQ(terminate.size(), 1);
    EXPECT_EQ(terminate[0][0].value<SharedTaskKey>(), 3u);
    EXPECT_EQ(model.rowCount(), 2);
    model.removeTaskRow(0);
    EXPECT_EQ(terminate.size(), 1) << "a removed row is not ended on the peer";
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.taskItem(0).taskKey, 2u);
}

TEST_F(TransferListModelTest, ProgressOfAnUnknownKeyOrBelowZeroCountsNothing) {
    model.addTransferTasks({1}, {file("f", kEntryFile, 10)}, QStringLiteral("/dst"), kUpload);
    ::file_transfer::TaskProgressChange change;
    // Key 2 has no row, so the row of key 1 must keep its 10 bytes and 0 percent.
    change.key = 2;
    change.totalSize = 1000;
    change.transferred = 500;
    model.updateTaskProgress(change);
    EXPECT_EQ(model.taskItem(0).progressPercent, 0);
    EXPECT_EQ(model.taskItem(0).fileSize, 10u) << "another key's progress";
    change.key = 1;
    // A negative total skips the percentage, and negative bytes and speed are clamped to 0.
    // Without the clamp, -5 cast to an unsigned 64-bit value would become 18446744073709551611.
    change.totalSize = -1;
    change.transferred = -5;
    change.speed = -3;
    model.updateTaskProgress(change);
    EXPECT_EQ(model.taskItem(0).progressPercent, 0);
    EXPECT_EQ(model.taskItem(0).transferedSize, 0u);
    EXPECT_EQ(model.taskItem(0).fileSize, 0u);
    EXPECT_EQ(model.taskItem(0).speed, QStringLiteral("0 KB/s"));

    QString recv;
    for (const auto& [taskState, transferring] :
         {std::pair{::file_transfer::Waiting, false}, {::file_transfer::Starting, false},
          {::file_transfer::Running, true}, {::file_transfer::Paused, false}}) {
        model.updateTaskState(state(1, taskState), recv);
        EXPECT_EQ(model.hasTransferringTask(), transferring) << taskState;
    }
}

// Rows of a status the list does not know, as a history file may hold any
// number of, are counted in no group; the buttons count the rows on every
// turn of the event loop, and that writes a few warning lines in all, not
// one per row and count.
TEST(TransferListModelCounting, UnknownStatusesWriteAFewLinesInAll) {
    TransferListModel model;
    // 500 rows counted three times make 1500 skipped rows, far above the 16 lines allowed.
    QVector<TransferItem> rows(500);
    for (int n = 0; n < rows.size(); ++n) {
        rows[n].taskKey = n + 1;
        rows[n].status = n % 2 == 0 ? 0 : 9;
    }
    model.appendHistoryItems(rows);
    // The capture starts after the rows are in, so it holds just what the counting writes.
    orvo_test::StderrCapture capture;
    TransferStatusCount count;
    for (int pass = 0; pass < 3; ++pass) model.transferStatusCount(count);
    const std::string logged = capture.finish();
    EXPECT_EQ(count.active + count.completed + count.failed + count.paused, 0);
    int lines = 0;
    for (std::size_t at = logged.find("reason=unknown_status"); at != std::string::npos;
         at = logged.find("reason=unknown_status", at + 1)) {
        ++lines;
    }
    EXPECT_LE(lines, 16);
}

TEST(TransferListHistory, RoundTripKeepsEveryValue) {
    // The largest 64-bit key is the hardest case: as a number read through a double it would lose
    // its last digits. 2^60 + 1 and 2^62 + 3 below have the same trouble, as doubles hold every
    // whole number only up to 2^53.
    TransferItem item = row(std::numeric_limits<std::uint64_t>::max(), 8, kDownload);
    item.fileType = 0;
    item.iconType = QStringLiteral("linux_folder");
    item.speed = QStringLiteral("1.25 MB/s");
    item.leftTime = QStringLiteral("00:01:00");
    item.progressPercent = 45;
    item.modifiedTimestamp = 1700000000;
    item.transferedSize = (1ULL << 60) + 1;
    item.fileSize = (1ULL << 62) + 3;
    item.failed_code = 6;
    const QByteArray text = encodeHistory({item});
    // Pins the form in the file, not only the round trip: the key stands in quotes.
    EXPECT_TRUE(text.contains("\"taskKey\": \"18446744073709551615\""));
    QVector<TransferItem> back;
    QString error;
    ASSERT_TRUE(decodeHistory(text, &back, &error));
    ASSERT_EQ(back.size(), 1);
    const TransferItem& got = back[0];
    EXPECT_EQ(got.taskKey, item.taskKey);
    EXPECT_EQ(got.transferedSize, item.transferedSize);
    EXPECT_EQ(got.fileSize, item.fileSize);
    EXPECT_EQ(got.speed, item.speed);
    EXPECT_EQ(got.status, 8);
    EXPECT_EQ(got.type, kDownload);
    EXPECT_EQ(got.failed_code, 6);
    EXPECT_EQ(got.iconType, item.iconType);
    EXPECT_EQ(got.displayName, item.displayName);
    EXPECT_EQ(got.sendPath, item.sendPath);
    EXPECT_EQ(got.recvPath, item.recvPath);
    EXPECT_EQ(got.fileType, 0);
    EXPECT_EQ(got.leftTime, item.leftTime);
    EXPECT_EQ(got.progressPercent, 45);
    EXPECT_EQ(got.modifiedTimestamp, 1700000000u);

    // Every field apart: a value read into its neighbour shows.
    TransferItem upload = row(5, 6, kUpload);
    upload.fileType = 1;
    upload.iconType = QStringLiteral("png");
    upload.speed = QStringLiteral("3 KB/s");
    upload.leftTime = QStringLiteral("00:00:09");
    upload.progressPercent = 12;
    upload.modifiedTimestamp = 11;
    upload.transferedSize = 22;
    upload.fileSize = 33;
    upload.failed_code = 2;
    ASSERT_TRUE(decodeHistory(encodeHistory({upload}), &back, &error));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].type, kUpload);
    EXPECT_EQ(back[0].fileType, 1);
    EXPECT_EQ(back[0].status, 6);
    EXPECT_EQ(back[0].progressPercent, 12);
    EXPECT_EQ(back[0].failed_code, 2);
    EXPECT_EQ(back[0].modifiedTimestamp, 11u);
    EXPECT_EQ(back[0].transferedSize, 22u);
    EXPECT_EQ(back[0].fileSize, 33u);
    EXPECT_EQ(back[0].displayName, QStringLiteral("n5"));
    EXPECT_EQ(back[0].sendPath, QStringLiteral("/src/n5"));
    EXPECT_EQ(back[0].recvPath, QStringLiteral("D:\\in"));
    EXPECT_EQ(back[0].iconType, QStringLiteral("png"));
    EXPECT_EQ(back[0].speed, QStringLiteral("3 KB/s"));
    EXPECT_EQ(back[0].leftTime, QStringLiteral("00:00:09"));
}

TEST(TransferListHistory, BadFilesGiveEmptyLists) {
    QVector<TransferItem> items;
    QString error;
    // No text at all is no JSON document, while "{}" is a valid one that is no array: the first
    // fails, the second succeeds with no rows.
    EXPECT_FALSE(decodeHistory("", &items, &error)) << "an empty file is a parse error";
    EXPECT_TRUE(decodeHistory("{}", &items, &error));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_FALSE(decodeHistory("[{\"taskKey\":", &items, &error));
    // Both elements make a row. The number 1 is read as an empty object, and "x" is no decimal
    // number, so its key becomes 0.
    EXPECT_TRUE(decodeHistory("[1, {\"status\": 4, \"taskKey\": \"x\"}]", &items, &error));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].taskKey, 0u);
    EXPECT_EQ(items[1].status, 4);
    EXPECT_EQ(items[1].type, kUpload) << "a missing type is an upload";
    EXPECT_EQ(items[0].status, 0) << "a row that is no object keeps no status";

    // Every member is valid JSON but unusable to its reader: a number or bool where text is kept,
    // text where a number is kept, or a value out of range. The row survives with zeros and empty
    // texts, and the document as a whole still counts as good.
    ASSERT_TRUE(decodeHistory("[{\"type\": 7, \"fileSize\": 5, \"modifiedTimestamp\": \"-1\", \"speed\": 5, "
                              "\"leftTime\": true, \"status\": \"4\", \"progressPercent\": \"12\"}]",
                              &items, &error));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].status, 0) << "a number member holding text is no number";
    EXPECT_EQ(items[0].progressPercent, 0);
    EXPECT_EQ(items[0].type, kUpload) << "an unknown type is an upload";
    EXPECT_EQ(items[0].fileSize, 0u) << "sizes are kept as text; a number is not read";
    EXPECT_EQ(items[0].speed, QString()) << "a text member holding a number is no text";
    EXPECT_EQ(items[0].leftTime, QString()) << "nor one holding a bool";
    EXPECT_EQ(items[0].modifiedTimestamp, 0u) << "a negative text is no time";
    // Built from the enumerator, so the test holds whatever number kDownload has.
    ASSERT_TRUE(decodeHistory(QByteArray("[{\"type\": ") + QByteArray::number(int(kDownload)) + "}]", &items, &error));
    EXPECT_EQ(items[0].type, kDownload);
    // Cleared so that the text checked below can only come from this call; items still holds the
    // row of the call before.
    error.clear();
    EXPECT_FALSE(decodeHistory("[1,", &items, &error));
    EXPECT_FALSE(error.isEmpty()) << "the parser's reason is handed on";
    EXPECT_TRUE(items.isEmpty());
}

// A device seen for the first time has no file yet: that is logged as what
// it is, while a file that is there but cannot be opened, or is not JSON,
// stays an error line. Each gives an empty list.
TEST(TransferListHistory, ReadingGivesTheRowsOrOneErrorLine) {
    orvo_test::TempDir dir("orvo-ft-history-");
    const QString folder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
    // A directory under the file's name exists but cannot be opened as a file, which gives an open
    // failure without relying on permissions.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("unopenable_list.json")));
    QFile broken(folder + QStringLiteral("broken_list.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[{");
    broken.close();
    QFile kept(folder + QStringLiteral("kept_list.json"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(encodeHistory({row(7, 4)}));
    kept.close();

    // Log lines read "[hh:mm:ss.mmm L ...]", L the level's letter.
    const auto errorLines = [](const std::string& logged) {
        std::istringstream lines(logged);
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            // The first space ends the time, and the level's letter stands between it and the next
            // one: "[12:00:00.000 E ..." has " E " there. Lines that do not begin with "[" are
            // skipped.
            const auto space = line.find(' ');
            if (!line.empty() && line[0] == '[' && line.compare(space, 3, " E ") == 0) ++count;
        }
        return count;
    };
    const struct {
        const char* file;
        const char* logged;
        int errorLines;
        int rows;
    } cases[] = {
        {"new_list.json", "File open error", 1, 0},
        {"unopenable_list.json", "File open error", 1, 0},
        {"broken_list.json", "Json parse error: ", 1, 0},
        {"kept_list.json", "transfer_history_read result=success items=1", 0, 1},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps its lines apart from those of the others, so the
        // number of error lines is exact.
        orvo_test::StderrCapture capture;
        const QVector<TransferItem> items = readHistoryFile(folder + QLatin1String(c.file));
        const std::string logged = capture.finish();
        EXPECT_EQ(items.size(), c.rows) << c.file;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.file << ": " << logged;
        EXPECT_EQ(errorLines(logged), c.errorLines) << c.file << ": " << logged;
    }
}

TEST(TransferListHistory, OnlyPlainDeviceIdsNameAFile) {
    // Names with either kind of slash are refused, and so are the two dot names, the empty name
    // and one with a line break inside.
    const std::pair<const char*, bool> table[] = {
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true}, {"device", true}, {"", false},  {".", false},
        {"..", false}, {"../../etc/passwd", false}, {"a/b", false}, {"a\\b", false}, {"a\nb", false}};
    for (const auto& [name, plain] : table) {
        EXPECT_EQ(isPlainHistoryName(QString::fromLatin1(name)), plain) << name;
        // Only refused names are tried here: they come back empty before any directory is asked
        // for, while a plain name's result would depend on the machine.
        if (!plain) { EXPECT_TRUE(historyFilePath(QString::fromLatin1(name)).isEmpty()) << name; }
    }
}

// The history is written on the client core's control thread: with no core
// there is nowhere to write it, and saving does nothing.
TEST(TransferListHistory, SavingWithoutTheClientCoreDoesNothing) {
    if (client_core::ClientCore::instance() != nullptr) GTEST_SKIP() << "a client core is running";
    TransferListModel model;
    model.addTransferTasks({1}, {FileListItem{}}, QStringLiteral("/dst"), kUpload);
    model.saveHistory(QStringLiteral("device"));
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(TransferListDelegateText, FailureTextsNameTheirCause) {
    EXPECT_EQ(TransferListDelegate::failureText(4, kUpload), ui_text::kPermissionDeniedCannotTransfer);
    EXPECT_EQ(TransferListDelegate::failureText(5, kUpload), ui_text::kInsufficientDiskSpacePleaseCleanUpAnd);
    EXPECT_EQ(TransferListDelegate::failureText(6, kUpload), ui_text::kFileReadOrWriteFailedPleaseRetry)
        << "an I/O error is not a full disk";
    EXPECT_EQ(TransferListDelegate::failureText(7, kDownload), ui_text::kTransferCanceled)
        << "a cancelled task is not a failure";
    EXPECT_EQ(TransferListDelegate::failureText(11, kUpload), ui_text::kFileChangedResumeNotSupported);
    // The same code 2 gives two texts, since its wording follows the direction.
    EXPECT_EQ(TransferListDelegate::failureText(2, kUpload), ui_text::kFileSendFailedPleaseRetry);
    EXPECT_EQ(TransferListDelegate::failureText(2, kDownload), ui_text::kFileReceiveFailedPleaseRetry);
}

TEST(TransferListDelegateButtons, ByStatusAndDirection) {
    using D = TransferListDelegate;
    EXPECT_EQ(D::leftButton(3, kUpload), D::kPauseTask);
    // A finished row has a folder to open only when the file was received here; a finished upload
    // gets no left button.
    EXPECT_EQ(D::leftButton(4, kUpload), D::kNone);
    EXPECT_EQ(D::leftButton(4, kDownload), D::kOpenLocalFolder);
    EXPECT_EQ(D::leftButton(6, kUpload), D::kRetryFileTransfer);
    EXPECT_EQ(D::leftButton(8, kDownload), D::kResumeTask);
    // A status-6 row is merely removed, while an old status-5 row still gets the button that ends
    // the task.
    EXPECT_EQ(D::rightButton(6), D::kRemoveTask);
    EXPECT_EQ(D::rightButton(5), D::kTerminateFileTransfer);
    // Both 28 by 22, centred in the row's height, the room beside them
    // shared in thirds.
    const struct {
        // For the height, (36 - 22) / 2 = 7, and the second cell starts at y 36, so its buttons
        // sit at 43. The first cell starts at x 100, which shows that the results are in the same
        // coordinates as the cell and not relative to it.
        QRect cell, left, right;
    } rects[] = {{QRect(100, 0, 86, 36), QRect(113, 7, 28, 22), QRect(144, 7, 28, 22)},
                 {QRect(0, 36, 88, 36), QRect(14, 43, 28, 22), QRect(46, 43, 28, 22)}};
    for (const auto& r : rects) {
        EXPECT_EQ(D::leftButtonRect(r.cell), r.left) << r.cell.width();
        EXPECT_EQ(D::rightButtonRect(r.cell), r.right) << r.cell.width();
    }
}

}  // namespace
}  // namespace client_ui::file_transfer
