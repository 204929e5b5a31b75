// The file-transfer window against a real controlled side: the controlled
// machine's file-transfer module (orvo_file_transfer_test_peer) behind the
// engine stand-in's relay and the business backend stand-in. The window is
// opened through its manager and driven as a user would: paths typed into
// the path boxes, rows checked by their check boxes, the send buttons
// clicked, the conflict prompt answered. Files travel both ways byte-exact,
// and the transfer list comes back from the device's history when the
// window opens again.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"
#include "client_ui/shell/features/file_transfer/element/message_box_window.h"
#include "client_ui/shell/features/file_transfer/element/side_main_windows.h"
#include "client_ui/shell/features/file_transfer/file_transfer_content_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_title.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace client_ui::file_transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeRandom(const fs::path& path, std::size_t bytes, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << data;
}

QByteArray sha256(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Whether two files hold the same bytes: for files of hundreds of
// megabytes, whose digests would take a loaded machine minutes.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second || fs::file_size(a) != fs::file_size(b)) return false;
    std::vector<char> left(1 << 20);
    std::vector<char> right(1 << 20);
    while (first && second) {
        first.read(left.data(), static_cast<std::streamsize>(left.size()));
        second.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (first.gcount() != second.gcount() ||
            std::memcmp(left.data(), right.data(), static_cast<std::size_t>(first.gcount())) != 0)
            return false;
    }
    return first.eof() && second.eof();
}

// Whether `shown` is `full` shortened with "…" at its end or in its middle.
bool isShortenedFrom(const QString& shown, const QString& full) {
    const int cut = shown.indexOf(QChar(0x2026));
    if (cut < 0) return false;
    return full.startsWith(shown.left(cut)) && full.endsWith(shown.mid(cut + 1));
}

// An empty file to be grown sparse: a large size that costs no disk.
std::string writeSparse(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).flush();
    return path.string();
}

void giveTo(const fs::path& root, uid_t uid) {
    if (geteuid() != 0) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) (void)lchown(entry.path().c_str(), uid, uid);
    (void)lchown(root.c_str(), uid, uid);
}

void shoot(QWidget* window, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QTest::qWait(150);
    kit_test::saveScreenShot(window, QLatin1String(name));
}

class FileTransferWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        const auto user = geteuid() == 0 ? orvo_test::ensureTestUser() : std::optional<uid_t>(geteuid());
        if (!user) GTEST_SKIP() << "no test user";
        uid_ = *user;
        // The data folder is the program's (its first path is kept for the
        // process): the device's remembered folders and list start empty.
        for (const char* name : {"ft-dev.json", "ft-dev_list.json"})
            QFile::remove(fileTransferDataDirectory(true) + QLatin1String(name));
        fs::create_directory(dir_.path() / "ftp_metadata");
        chmod((dir_.path() / "ftp_metadata").c_str(), 01777);
        shared::business_state::setMachineDataDirectoryOverride(dir_.path());
        fs::create_directories(remote());
        fs::create_directories(local());
        chmod(dir_.path().c_str(), 0755);
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        const std::string data = "{\"token\":\"ft-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes(
            "{\"/api/v1/room/join/by_device/ft-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\","
            "\"data\":" +
            data + "}}");
        writeRandom(local() / "up.bin", 3 * 1024 * 1024 + 17, 1);
        writeRandom(remote() / "down.bin", 2 * 1024 * 1024 + 5, 2);
        giveTo(remote(), uid_);
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{(std::filesystem::path(ORVO_BINARY_DIR) / ORVO_FT_TEST_PEER_IN_BUILD).string(), "ft-room", relay_.address(), std::to_string(uid_),
                                     dir_.path().native(), (remote() / "inbox").native()});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
    }

    void TearDown() override {
        manager_.reset();
        QTest::qWait(50);
        if (core_) {
            core_.reset();
            shared::business_api::stop();
        }
        peer_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    fs::path remote() const { return dir_.path() / "remote"; }
    fs::path local() const { return dir_.path() / "local"; }

    FileTransferMainWindow* open() {
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.deviceId = "ft-dev";
        request.source = "device_page";
        manager_->openWindow(request, 60);
        return manager_->window("ft-dev");
    }

    static FileListContentWidget* pane(FileTransferMainWindow* window, bool remoteSide) {
        auto* content = window->contentWindow();
        if (!content) return nullptr;
        return remoteSide ? content->remotePane()->contentWidget() : content->localPane()->contentWidget();
    }

    // Types a folder into a pane's path box and waits for its listing.
    static bool goTo(FileListContentWidget* pane, const QString& typed, const QString& listed) {
        QLineEdit* edit = pane->toolBar()->pathBox()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return kit_test::waitUntil([&] { return pane->currentPath() == listed; }, 15000);
    }

    static int rowOf(FileListContentWidget* pane, const QString& name) {
        return pane->model() ? pane->model()->itemNames().indexOf(name) : -1;
    }

    // Presses the row's check box as a user would.
    static void check(FileListContentWidget* pane, int row) {
        FileListTableView* table = pane->tableView();
        const QRect cell = table->visualRect(pane->model()->index(row, 0));
        const QPoint box(cell.left() + 17, cell.top() + cell.height() / 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    }

    static void clickSend(FileTransferMainWindow* window, bool remoteSide) {
        auto* content = window->contentWindow();
        SideMainWindow* side = remoteSide ? static_cast<SideMainWindow*>(content->remotePane()) : content->localPane();
        QTest::mouseClick(side->titleWidget()->sendButton(), Qt::LeftButton);
    }

    static int statusOf(FileTransferMainWindow* window, const QString& name) {
        const auto* model = window->contentWindow()->transferList()->model();
        if (!model) return -1;
        for (const TransferItem& item : model->items()) {
            if (item.displayName == name) return item.status;
        }
        return -1;
    }

    // The window shows an upload done once its last complete is sent; the
    // device puts the file at its name when that complete arrives, a moment
    // later. Waits for `file` to stand there at `size` bytes.
    static bool waitForPlaced(const fs::path& file, std::uintmax_t size) {
        return kit_test::waitUntil([&] {
            std::error_code error;
            return fs::file_size(file, error) == size && !error;
        });
    }

    // Waits for the row of `name` to end (status 4) as long as its bytes keep
    // moving: a loaded machine moves them slower, a stuck transfer not at all.
    // False when they stood still for `stallMs`.
    static bool waitForTransferEnd(FileTransferMainWindow* window, const QString& name, int stallMs = 30000) {
        const auto transferred = [&] {
            const auto* model = window->contentWindow()->transferList()->model();
            for (const TransferItem& item : model->items()) {
                if (item.displayName == name) return item.transferedSize;
            }
            return std::uint64_t{0};
        };
        for (;;) {
            const auto seen = transferred();
            if (!kit_test::waitUntil([&] { return statusOf(window, name) == 4 || transferred() != seen; }, stallMs))
                return false;
            if (statusOf(window, name) == 4) return true;
        }
    }

    // Opens the window and types both test folders into the path boxes.
    FileTransferMainWindow* openAtTestFolders() {
        FileTransferMainWindow* window = open();
        if (!window) return nullptr;
        if (!kit_test::waitUntil([&] { return window->contentWindow() != nullptr; }, 30000)) return nullptr;
        if (!kit_test::waitUntil([&] { return pane(window, true)->currentPath() == kVirtualRoot; }, 15000)) {
            return nullptr;
        }
        const QString localDir = QString::fromStdString(local().string());
        QString remoteWire = QString::fromStdString(remote().string());
        remoteWire.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!goTo(pane(window, false), localDir, localDir)) return nullptr;
        if (!goTo(pane(window, true), QString::fromStdString(remote().string()), remoteWire)) return nullptr;
        return window;
    }

    // Large enough to be caught running: sparse, so it costs no disk to make.
    static constexpr std::uintmax_t kBig = 768ull * 1024 * 1024;
    static void writeBig(const fs::path& file, unsigned seed) {
        writeRandom(file, 4096, seed);
        fs::resize_file(file, kBig);
    }
    // Opens the window at the test folders and sends a big local "big.bin";
    // the window once the upload runs, or null.
    FileTransferMainWindow* openSendingBig(unsigned seed) {
        writeBig(local() / "big.bin", seed);
        FileTransferMainWindow* window = openAtTestFolders();
        if (!window) return nullptr;
        check(pane(window, false), rowOf(pane(window, false), QStringLiteral("big.bin")));
        clickSend(window, false);
        if (!kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 3; }, 30000)) {
            ADD_FAILURE() << "the upload of big.bin did not run";
            return nullptr;
        }
        return window;
    }

    // Opens the window at the test folders, shows the device's folder
    // `locked`, which it may not write, and sends a local "again.bin" into
    // it; the window once that upload has failed on its row, or null.
    FileTransferMainWindow* openWithARefusedUpload(const fs::path& locked) {
        writeRandom(local() / "again.bin", 64 * 1024 + 9, 7);
        fs::create_directories(locked);
        giveTo(remote(), uid_);
        if (chmod(locked.c_str(), 0555) != 0) return nullptr;
        FileTransferMainWindow* window = openAtTestFolders();
        if (!window) return nullptr;
        QString lockedWire = QString::fromStdString(locked.string());
        lockedWire.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!goTo(pane(window, true), QString::fromStdString(locked.string()), lockedWire)) return nullptr;
        check(pane(window, false), rowOf(pane(window, false), QStringLiteral("again.bin")));
        clickSend(window, false);
        if (!kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("again.bin")) == 6; }, 30000)) {
            ADD_FAILURE() << "the upload into the locked folder did not fail, status "
                          << statusOf(window, QStringLiteral("again.bin"));
            return nullptr;
        }
        delete window->toast();
        return window;
    }

    // Checks `name`, whose row has failed (status 6), in the source pane and
    // sends it again; the row's status once that try has ended: 4 when the
    // file arrived, 6 when it failed anew.
    static int sendFailedAgain(FileTransferMainWindow* window, bool remoteSide, const QString& name) {
        bool restarted = false;
        const QMetaObject::Connection watch =
            QObject::connect(window->contentWindow()->transferList()->model(), &QAbstractItemModel::dataChanged,
                             [&] { restarted = restarted || statusOf(window, name) != 6; });
        check(pane(window, remoteSide), rowOf(pane(window, remoteSide), name));
        clickSend(window, remoteSide);
        kit_test::waitUntil([&] { return statusOf(window, name) == 4 || (restarted && statusOf(window, name) == 6); },
                            30000);
        QObject::disconnect(watch);
        return statusOf(window, name);
    }

    // Clicks the left or right row button of a transfer row.
    static void clickRowButton(FileTransferMainWindow* window, int row, bool left) {
        TransferListTableView* table = window->contentWindow()->transferList()->tableView();
        const QRect cell = table->visualRect(table->model()->index(row, TransferListModel::kActionColumn));
        const QRect button =
            left ? TransferListDelegate::leftButtonRect(cell) : TransferListDelegate::rightButtonRect(cell);
        QTest::mouseMove(table->viewport(), button.center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    }

    orvo_test::TempDir dir_{"orvo-ft-window-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    uid_t uid_ = 0;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    orvo_test::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<HomeFileTransferWindowManager> manager_ = std::make_unique<HomeFileTransferWindowManager>();
};

TEST_F(FileTransferWindowTest, MovesFilesBothWaysAndKeepsTheListAcrossWindows) {
    FileTransferMainWindow* window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->stackedWidget()->currentIndex(), 0) << "the loading page first";
    shoot(window, "file_transfer_loading");
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->contentWindow() != nullptr; }, 30000)) << "never connected";
    EXPECT_EQ(window->stackedWidget()->currentIndex(), 1);
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return pane(window, false)->model() && pane(window, true)->model(); }, 15000));
    // Both panes start at the root of their side once the preset path came.
    ASSERT_TRUE(kit_test::waitUntil([&] { return pane(window, true)->currentPath() == kVirtualRoot; }, 15000));
    EXPECT_FALSE(pane(window, true)->loadingCover()) << "the remote pane's cover goes with its first listing";

    const QString localDir = QString::fromStdString(local().string());
    const QString remoteDir = QString::fromStdString(remote().string());
    { std::ofstream(local() / "desk.lnk") << "shortcut"; }
    QString remoteWire = remoteDir;
    remoteWire.replace(QLatin1Char('/'), QLatin1Char('\\'));
    ASSERT_TRUE(goTo(pane(window, false), localDir, localDir));
    ASSERT_TRUE(goTo(pane(window, true), remoteDir, remoteWire)) << "the peer lists in its separator form";
    ASSERT_GE(rowOf(pane(window, true), QStringLiteral("down.bin")), 0);
    EXPECT_EQ(pane(window, true)->toolBar()->pathBox()->lineEdit()->text(), remoteDir)
        << "a Linux device's folder reads with its own separators";
    shoot(window, "file_transfer_both_sides");

    // A shortcut alone is not sent, and the window says why.
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("desk.lnk")));
    clickSend(window, false);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = window->toast();
        return toast && toast->isVisible() && toast->textLabel()->text() == ui_text::kCannotTransferShortcutFiles;
    })) << "a lone shortcut is refused in words";
    EXPECT_EQ(window->contentWindow()->transferList()->model()->rowCount(), 0);

    // Upload: check up.bin on this machine and send it to the device's folder.
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("up.bin")));
    ASSERT_EQ(pane(window, false)->model()->checkedCount(), 1);
    EXPECT_TRUE(window->contentWindow()->localPane()->titleWidget()->sendButton()->isIconEnabled());
    clickSend(window, false);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = window->toast();
        return toast && toast->isVisible() && toast->textLabel()->text() == ui_text::kStartTransfer;
    })) << "starting transfers says so";
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("up.bin")) == 4; }, 60000))
        << "status " << statusOf(window, QStringLiteral("up.bin"));
    ASSERT_TRUE(waitForPlaced(remote() / "up.bin", fs::file_size(local() / "up.bin")));
    EXPECT_EQ(sha256(remote() / "up.bin"), sha256(local() / "up.bin"));
    EXPECT_EQ(pane(window, false)->model()->checkedCount(), 0) << "sending clears the marks";
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(pane(window, true), QStringLiteral("up.bin")) >= 0; }))
        << "the device's pane refreshes when the upload into it ends";

    // Download: check down.bin on the device and send it here.
    check(pane(window, true), rowOf(pane(window, true), QStringLiteral("down.bin")));
    clickSend(window, true);
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("down.bin")) == 4; }, 60000));
    EXPECT_EQ(sha256(local() / "down.bin"), sha256(remote() / "down.bin"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(pane(window, false), QStringLiteral("down.bin")) >= 0; }));
    TransferListMainWindow* list = window->contentWindow()->transferList();
    // The rows show the device's side of each transfer in its own form too.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const TransferItem item = list->model()->taskItem(row);
        const int column =
            item.type == kUpload ? TransferListModel::kRecvPathColumn : TransferListModel::kSendPathColumn;
        const QString shown = list->model()->index(row, column).data().toString();
        EXPECT_TRUE(shown.startsWith(remoteDir)) << shown.toStdString();
    }
    ASSERT_TRUE(kit_test::waitUntil([&] { return list->removeCompleteButton()->isIconEnabled(); }));
    EXPECT_FALSE(list->pauseAllButton()->isIconEnabled());
    EXPECT_FALSE(list->startAllButton()->isIconEnabled());
    EXPECT_TRUE(list->titleWidget()->selectedLabel()->isVisible());
    EXPECT_EQ(list->titleWidget()->selectedLabel()->text(), ui_text::kTransferred1FileS.arg(2));
    shoot(window, "file_transfer_after_transfers");

    // The same name again: the conflict prompt asks, and "Replace" overwrites.
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("up.bin")));
    clickSend(window, false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->conflictBox() && window->conflictBox()->isVisible(); }));
    shoot(window, "file_transfer_conflict");
    QTest::mouseClick(window->conflictBox()->card()->button(2), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            const auto* model = window->contentWindow()->transferList()->model();
            return model->rowCount() == 3 && model->taskItem(0).status == 4;
        },
        60000));
    ASSERT_TRUE(waitForPlaced(remote() / "up.bin", fs::file_size(local() / "up.bin")));
    EXPECT_FALSE(fs::exists(remote() / "up(1).bin")) << "replaced, not kept beside";
    EXPECT_EQ(sha256(remote() / "up.bin"), sha256(local() / "up.bin"));

    // Closing saves the list; the next window of the device shows it again.
    window->close();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager_->hasWindow("ft-dev"); }));
    const std::string history = historyFilePath(QStringLiteral("ft-dev")).toStdString();
    QTest::qWait(10);
    FileTransferMainWindow* again = open();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return again->contentWindow() != nullptr; }, 30000));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            const auto* model = again->contentWindow()->transferList()->model();
            return model && model->rowCount() == 3;
        },
        15000))
        << "history file " << history;
    EXPECT_EQ(statusOf(again, QStringLiteral("down.bin")), 4);
    shoot(again, "file_transfer_history");
}

}  // namespace
}  // namespace client_ui::file_transfer

namespace client_ui::file_transfer {
namespace {

std::map<std::string, QByteArray> treeOf(const fs::path& root) {
    std::map<std::string, QByteArray> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = sha256(entry.path());
    }
    return files;
}

TEST_F(FileTransferWindowTest, UploadsAFolderAndResumesAPausedTransferFromItsRow) {
    writeRandom(local() / "tree" / "a.bin", 300 * 1024 + 3, 3);
    writeRandom(local() / "tree" / "sub" / "b.bin", 70 * 1024, 4);
    writeBig(local() / "big.bin", 5);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->presenter()->supportResumableTransfer(); }, 10000));

    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("tree")));
    clickSend(window, false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("tree")) == 4; }, 60000));
    // Each file goes to its name when its complete arrives, after the window showed the folder done.
    EXPECT_TRUE(kit_test::waitUntil([&] {
        try {
            return treeOf(remote() / "tree") == treeOf(local() / "tree");
        } catch (const fs::filesystem_error&) {
            return false;  // a file went to its name while the tree was read
        }
    }));

    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("big.bin")));
    clickSend(window, false);
    TransferListModel* model = window->contentWindow()->transferList()->model();
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 3; }, 30000));
    // Closing while it runs asks first: the prompt's Cancel keeps the window.
    QPointer<FileTransferMainWindow> open(window);
    QTest::mouseClick(window->titleWidget()->findChild<QWidget*>(QStringLiteral("closeBtn")), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
    QTest::mouseClick(window->messageBox()->card()->button(2), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(open && open->isVisible()) << "Cancel keeps the window and its transfer";
    clickRowButton(window, 0, true);  // pause
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 8; }, 30000))
        << "status " << statusOf(window, QStringLiteral("big.bin"));
    const std::uint64_t pausedAt = model->taskItem(0).transferedSize;
    const SharedTaskKey key = model->taskItem(0).taskKey;
    shoot(window, "file_transfer_paused");
    EXPECT_LT(pausedAt, kBig) << "paused before the end";
    EXPECT_TRUE(!fs::exists(remote() / "big.bin") || fs::file_size(remote() / "big.bin") < kBig)
        << "the peer keeps only a partial file while paused";
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    clickRowButton(window, 0, true);  // resume
    ASSERT_TRUE(waitForTransferEnd(window, QStringLiteral("big.bin")))
        << "status " << statusOf(window, QStringLiteral("big.bin"));
    EXPECT_EQ(model->taskItem(0).taskKey, key) << "a resumed transfer keeps its task";
    ASSERT_TRUE(waitForPlaced(remote() / "big.bin", kBig));
    EXPECT_TRUE(sameBytes(remote() / "big.bin", local() / "big.bin"));
    EXPECT_EQ(model->rowCount(), 2);
}

}  // namespace
}  // namespace client_ui::file_transfer

namespace client_ui::file_transfer {
namespace {

// The device starting its update stops every running transfer of the
// window, an upload and a download, each kept as stopped (to be started
// again), and the update panel covers the window.
TEST_F(FileTransferWindowTest, TheDevicesUpdateStopsEveryTransfer) {
    for (const fs::path& file : {local() / "up-big.bin", remote() / "down-big.bin"}) writeBig(file, 6);
    giveTo(remote(), uid_);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(pane(window, true), QStringLiteral("down-big.bin")) >= 0; }));
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("up-big.bin")));
    clickSend(window, false);
    check(pane(window, true), rowOf(pane(window, true), QStringLiteral("down-big.bin")));
    clickSend(window, true);
    const QStringList names{QStringLiteral("up-big.bin"), QStringLiteral("down-big.bin")};
    const auto statuses = [&] {
        QList<int> all;
        for (const QString& name : names) all << statusOf(window, name);
        return all;
    };
    // Both running: a task stopped before it runs reports no change.
    ASSERT_TRUE(kit_test::waitUntil([&] { return statuses() == QList<int>{3, 3}; }, 30000));

    window->onControlledUpgradeStarted();
    const auto unfinished = [](int status) { return status >= 0 && status <= 3; };
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            const QList<int> all = statuses();
            return std::none_of(all.begin(), all.end(), unfinished);
        },
        60000));
    EXPECT_EQ(statuses(), (QList<int>{7, 7})) << "stopped, not finished";
    ASSERT_NE(window->upgradePanel(), nullptr);
    EXPECT_TRUE(window->upgradePanel()->isVisible());
    shoot(window, "file_transfer_update_stopped");
}

// While the device fetches its update, the notice's Not now asks the
// device to stop fetching it.
TEST_F(FileTransferWindowTest, NotNowOnTheUpdateNoticeAsksTheDeviceToStopFetchingIt) {
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    window->onControlledUpgradeDownloaded();
    ui_kit::ToastWidget* toast = window->toast();
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return toast->actionButton() && toast->actionButton()->isVisible(); }));
    EXPECT_EQ(toast->textLabel()->text(), ui_text::kTheHostDeviceWillCompleteUpdatingAnd);
    EXPECT_EQ(toast->actionButton()->text(), ui_text::kNotUpdated);
    QTest::mouseClick(toast->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(peer_->expect("action " + std::to_string(qz_pb::SimpleAction::ACTION_TYPE_STOP_ACQUIRE_UPDATE), 10s))
        << "the device heard no stop";
}

// The device saying it may no longer be controlled stops the running
// transfer (kept as stopped) and shows the connection-lost box.
TEST_F(FileTransferWindowTest, ADeviceNoLongerControllableStopsTheRunningTransfer) {
    FileTransferMainWindow* window = openSendingBig(11);
    ASSERT_NE(window, nullptr);
    // The device holds still until the window has stopped the upload, which
    // a loaded machine could otherwise let finish first.
    ASSERT_EQ(::kill(peer_->pid(), SIGSTOP), 0);
    SystemMetricsData metrics;
    metrics.controlAllowed = 1;
    window->onSystemMetrics(metrics);
    ASSERT_EQ(::kill(peer_->pid(), SIGCONT), 0);
    ASSERT_NE(window->errorFrame(), nullptr);
    EXPECT_TRUE(window->errorFrame()->isVisible());
    EXPECT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 7; }, 60000))
        << "status " << statusOf(window, QStringLiteral("big.bin"));
}

// An upload the device refuses (its folder is not writable) fails on its
// row, and sending the file again takes that row up rather than adding one;
// once the folder can be written, the row's retry sends the file.
TEST_F(FileTransferWindowTest, ARefusedUploadArrivesOnItsRowsRetry) {
    const fs::path locked = remote() / "locked";
    FileTransferMainWindow* window = openWithARefusedUpload(locked);
    ASSERT_NE(window, nullptr);
    TransferListModel* model = window->contentWindow()->transferList()->model();
    // The row starts over and fails again before it can be retried.
    bool restarted = false;
    QObject watchScope;  // a failed wait below leaves no callback on this frame
    QObject::connect(model, &QAbstractItemModel::dataChanged, &watchScope, [&] {
        if (statusOf(window, QStringLiteral("again.bin")) != 6) restarted = true;
    });
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("again.bin")));
    clickSend(window, false);
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 1) << "sent again: no second row";
    EXPECT_EQ(window->toast(), nullptr) << "and nothing said to start";
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return restarted && statusOf(window, QStringLiteral("again.bin")) == 6; }, 30000));
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
    clickRowButton(window, 0, true);  // retry
    ASSERT_TRUE(waitForTransferEnd(window, QStringLiteral("again.bin")))
        << "status " << statusOf(window, QStringLiteral("again.bin"));
    ASSERT_TRUE(waitForPlaced(locked / "again.bin", fs::file_size(local() / "again.bin")));
    EXPECT_TRUE(sameBytes(locked / "again.bin", local() / "again.bin"));
    EXPECT_EQ(model->rowCount(), 1) << "the retry keeps its row";
}

// Once the folder can be written, sending the file again delivers it in the
// row the refusal left, just as that row's retry does.
TEST_F(FileTransferWindowTest, ARefusedUploadArrivesWhenSentAgain) {
    const fs::path locked = remote() / "locked";
    FileTransferMainWindow* window = openWithARefusedUpload(locked);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
    const QString name = QStringLiteral("again.bin");
    ASSERT_EQ(sendFailedAgain(window, false, name), 4)
        << "failed again, code " << window->contentWindow()->transferList()->model()->taskItem(0).failed_code;
    ASSERT_TRUE(waitForPlaced(locked / "again.bin", fs::file_size(local() / "again.bin")));
    EXPECT_TRUE(sameBytes(locked / "again.bin", local() / "again.bin"));
    EXPECT_EQ(window->contentWindow()->transferList()->model()->rowCount(), 1) << "in the row it failed in";
}

// The same for a download: a device file it may not read fails on its row,
// and once it can be read, sending it again fetches it in that row.
TEST_F(FileTransferWindowTest, ARefusedDownloadArrivesWhenSentAgain) {
    const fs::path shut = remote() / "shut.bin";
    writeRandom(shut, 64 * 1024 + 3, 8);
    giveTo(remote(), uid_);
    ASSERT_EQ(chmod(shut.c_str(), 0), 0);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    const QString name = QStringLiteral("shut.bin");
    check(pane(window, true), rowOf(pane(window, true), name));
    clickSend(window, true);
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, name) == 6; }, 30000))
        << "status " << statusOf(window, name);
    delete window->toast();
    ASSERT_EQ(chmod(shut.c_str(), 0644), 0);
    ASSERT_EQ(sendFailedAgain(window, true, name), 4)
        << "failed again, code " << window->contentWindow()->transferList()->model()->taskItem(0).failed_code;
    ASSERT_TRUE(waitForPlaced(local() / "shut.bin", fs::file_size(shut)));
    EXPECT_TRUE(sameBytes(local() / "shut.bin", shut));
    EXPECT_EQ(window->contentWindow()->transferList()->model()->rowCount(), 1) << "in the row it failed in";
}

TEST_F(FileTransferWindowTest, CreatesRenamesAndDeletesOnTheDeviceAndPicksPlacesFromThePathBox) {
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    FileListContentWidget* device = pane(window, true);

    // New folder: the peer picks the name, the editor opens on it, and what
    // the user types becomes a rename on the device.
    QTest::mouseClick(device->toolBar()->mkdirButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(device, ui_text::kNewFolder2) >= 0; }, 15000));
    EXPECT_TRUE(fs::is_directory(remote() / ui_text::kNewFolder2.toStdString()));
    FileListDelegate* delegate = qobject_cast<FileListDelegate*>(device->tableView()->itemDelegate());
    ASSERT_TRUE(kit_test::waitUntil([&] { return delegate->editor() && delegate->editor()->hasFocus(); }));
    shoot(window, "file_transfer_new_folder");
    QLineEdit* editor = delegate->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("photos"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return fs::is_directory(remote() / "photos"); }, 15000));
    EXPECT_FALSE(fs::exists(remote() / ui_text::kNewFolder2.toStdString()));
    const int row = rowOf(device, QStringLiteral("photos"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return device->model()->item(row).fullPath.endsWith(QStringLiteral("\\photos")); }));

    // Delete through the context menu's entry, confirmed in the prompt.
    check(device, row);
    device->onMenuActionTrigger(device->model()->index(row, 0), kDelete);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
    QTest::mouseClick(window->messageBox()->card()->button(1), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !fs::exists(remote() / "photos"); }, 15000));
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(device, QStringLiteral("photos")) < 0; }));

    // The path box's drop-down lists this machine's places; picking one reads it.
    FileComboBox* box = pane(window, false)->toolBar()->pathBox();
    QTest::mouseClick(box->button(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->popup() && box->popup()->isVisible(); }));
    const auto& items = box->popup()->items();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.first()->displayName(), ui_text::kThisPC);
    EXPECT_TRUE(items.last()->isChecked()) << "the current folder is no place: it follows, checked";
    EXPECT_EQ(items.last()->fullPath(), QString::fromStdString(local().string()));
    shoot(box->popup(), "file_transfer_places");
    QTest::mouseClick(items.first(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return pane(window, false)->currentPath() == kVirtualRoot; }));
    EXPECT_EQ(box->lineEdit()->text(), ui_text::kThisPC);
}

// Sending a file again while its transfer is unfinished makes no second
// row: while it runs nothing more is started, and once paused the send goes
// on with the same row and task until the file is whole on the device.
TEST_F(FileTransferWindowTest, SendingAnUnfinishedFileAgainGoesOnInItsOwnRow) {
    writeBig(local() / "big.bin", 9);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->presenter()->supportResumableTransfer(); }, 10000));
    TransferListModel* model = window->contentWindow()->transferList()->model();
    const auto sendBig = [&] {
        check(pane(window, false), rowOf(pane(window, false), QStringLiteral("big.bin")));
        clickSend(window, false);
    };
    sendBig();
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 3; }, 30000));
    const SharedTaskKey key = model->taskItem(0).taskKey;
    delete window->toast();
    sendBig();
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 1) << "running: nothing more is started";
    EXPECT_EQ(window->toast(), nullptr) << "and nothing said to start";

    clickRowButton(window, 0, true);  // pause
    ASSERT_TRUE(kit_test::waitUntil([&] { return statusOf(window, QStringLiteral("big.bin")) == 8; }, 30000));
    sendBig();
    EXPECT_TRUE(kit_test::waitUntil([&] {
        const int status = statusOf(window, QStringLiteral("big.bin"));
        return status == 3 || status == 4;
    })) << "paused: the send starts it again";
    ASSERT_TRUE(waitForTransferEnd(window, QStringLiteral("big.bin")))
        << "status " << statusOf(window, QStringLiteral("big.bin"));
    EXPECT_EQ(model->rowCount(), 1) << "in its own row";
    EXPECT_EQ(model->taskItem(0).taskKey, key) << "as its own task";
    ASSERT_TRUE(waitForPlaced(remote() / "big.bin", kBig));
    EXPECT_TRUE(sameBytes(remote() / "big.bin", local() / "big.bin"));
    EXPECT_FALSE(fs::exists(remote() / "big(1).bin")) << "not a second copy";
}

// A running upload's stop, confirmed, takes its row away and ends the
// transfer: the device drops the partial file and never gets the whole one.
TEST_F(FileTransferWindowTest, StoppingARunningUploadEndsItsTransfer) {
    FileTransferMainWindow* window = openSendingBig(10);
    ASSERT_NE(window, nullptr);
    const fs::path partial = remote() / "big.bin.downloading";
    ASSERT_TRUE(kit_test::waitUntil([&] { return fs::exists(partial); })) << "the device writes its partial file";
    clickRowButton(window, 0, false);  // stop
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
    QTest::mouseClick(window->messageBox()->card()->button(1), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->contentWindow()->transferList()->model()->rowCount() == 0; }));
    // The device lets its partial file go once it hears of the stop (had the
    // transfer gone on, the partial file would have become the file).
    EXPECT_TRUE(kit_test::waitUntil([&] { return !fs::exists(partial) && !fs::exists(remote() / "big.bin"); }, 30000));
    EXPECT_FALSE(fs::exists(remote() / "big.bin"));
}

// What the device cannot do or no longer has is said in words and changes
// nothing: a typed folder that is not there, a folder gone since it was
// listed, and a new folder, a rename and a delete in a folder the device
// may not write. A remembered folder that is gone opens the device's root.
TEST_F(FileTransferWindowTest, WhatTheDeviceRefusesOrNoLongerHasIsSaidInWords) {
    const fs::path locked = remote() / "locked";
    writeRandom(locked / "kept.bin", 4096, 8);
    fs::create_directories(remote() / "gone");
    fs::create_directories(remote() / "later-gone");
    giveTo(remote(), uid_);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // A signed-in user: the window remembers the device's folder.
    core_->configStore()->setUserIdProvider([] { return std::string("u-ft-refusals"); });
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    FileListContentWidget* device = pane(window, true);
    const auto wire = [](const fs::path& path) {
        QString shown = QString::fromStdString(path.string());
        return shown.replace(QLatin1Char('/'), QLatin1Char('\\'));
    };
    const auto said = [&](const QString& text) {
        return kit_test::waitUntil(
            [&] { return window->toast() && window->toast()->textLabel()->text() == text; }, 15000);
    };

    {
        SCOPED_TRACE("a typed folder that is not there");
        delete window->toast();
        QLineEdit* edit = device->toolBar()->pathBox()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString((remote() / "nowhere").string()));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(said(ui_text::kWindowsCantFindThePath));
        EXPECT_EQ(device->currentPath(), wire(remote()));
        // Leaving the box puts the folder shown back in it.
        QTest::mouseClick(device->tableView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(kit_test::waitUntil([&] { return edit->text() == QString::fromStdString(remote().string()); }))
            << edit->text().toStdString();
    }
    {
        SCOPED_TRACE("a folder gone since it was listed");
        const int row = rowOf(device, QStringLiteral("gone"));
        ASSERT_GE(row, 0);
        fs::remove_all(remote() / "gone");
        delete window->toast();
        FileListTableView* table = device->tableView();
        const QRect date = table->visualRect(device->model()->index(row, 1));
        ASSERT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(date.center())));
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "--repeat", "2", "--delay", "40", "1"}).exitCode, 0);
        EXPECT_TRUE(said(ui_text::kCannotOpenThisFolder));
        EXPECT_EQ(device->currentPath(), wire(remote()));
    }

    ASSERT_TRUE(goTo(device, QString::fromStdString(locked.string()), wire(locked)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(device, QStringLiteral("kept.bin")) >= 0; }));
    {
        SCOPED_TRACE("a new folder where the device may not write");
        delete window->toast();
        QTest::mouseClick(device->toolBar()->mkdirButton(), Qt::LeftButton);
        EXPECT_TRUE(said(ui_text::kFailedToCreateFolder));
        EXPECT_EQ(device->model()->itemNames(), QStringList{QStringLiteral("kept.bin")});
    }
    {
        SCOPED_TRACE("a rename there");
        delete window->toast();
        const int row = rowOf(device, QStringLiteral("kept.bin"));
        device->onMenuActionTrigger(device->model()->index(row, 0), kRename);
        auto* delegate = qobject_cast<FileListDelegate*>(device->tableView()->itemDelegate());
        ASSERT_TRUE(kit_test::waitUntil([&] { return delegate->editor() && delegate->editor()->hasFocus(); }));
        delegate->editor()->selectAll();
        QTest::keyClicks(delegate->editor(), QStringLiteral("moved.bin"));
        QTest::keyClick(delegate->editor(), Qt::Key_Return);
        EXPECT_TRUE(said(ui_text::kRenameFailed));
        EXPECT_TRUE(kit_test::waitUntil([&] { return rowOf(device, QStringLiteral("kept.bin")) == row; }))
            << "the row shows its name again";
        EXPECT_TRUE(fs::exists(locked / "kept.bin"));
    }
    {
        SCOPED_TRACE("a delete there");
        delete window->toast();
        const int row = rowOf(device, QStringLiteral("kept.bin"));
        check(device, row);
        device->onMenuActionTrigger(device->model()->index(row, 0), kDelete);
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->messageBox() && window->messageBox()->isVisible(); }));
        QTest::mouseClick(window->messageBox()->card()->button(1), Qt::LeftButton);
        EXPECT_TRUE(said(ui_text::kFailedToDelete));
        EXPECT_EQ(rowOf(device, QStringLiteral("kept.bin")), row) << "the row stays";
        EXPECT_TRUE(fs::exists(locked / "kept.bin"));
    }
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);

    ASSERT_TRUE(goTo(device, QString::fromStdString((remote() / "later-gone").string()), wire(remote() / "later-gone")));
    QPointer<FileTransferMainWindow> closing(window);
    window->close();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager_->hasWindow("ft-dev") && closing.isNull(); }));
    fs::remove_all(remote() / "later-gone");
    FileTransferMainWindow* again = open();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return again->contentWindow() != nullptr; }, 30000));
    EXPECT_TRUE(kit_test::waitUntil([&] { return pane(again, true)->currentPath() == kVirtualRoot; }, 15000))
        << "at " << pane(again, true)->currentPath().toStdString();
}

// Renaming an entry onto a name that another entry of the folder has would
// replace that entry on disk: both sides refuse it before asking, and both
// files and both rows stay as they were.
TEST_F(FileTransferWindowTest, RenamingOntoAnotherEntrysNameKeepsBothEntries) {
    writeRandom(local() / "keep.bin", 4096, 3);
    writeRandom(remote() / "keep.bin", 4096, 4);
    giveTo(remote(), uid_);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    const auto digest = [](const fs::path& path) {
        QFile file(QString::fromStdString(path.string()));
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    for (const bool remoteSide : {false, true}) {
        SCOPED_TRACE(remoteSide ? "device pane" : "local pane");
        const fs::path folder = remoteSide ? remote() : local();
        const char* moved = remoteSide ? "down.bin" : "up.bin";
        const QByteArray keptBefore = digest(folder / "keep.bin");
        const QByteArray movedBefore = digest(folder / moved);
        FileListContentWidget* side = pane(window, remoteSide);
        delete window->toast();
        const int row = rowOf(side, QString::fromLatin1(moved));
        ASSERT_GE(row, 0);
        const int entries = side->model()->itemCount();
        side->onMenuActionTrigger(side->model()->index(row, 0), kRename);
        auto* delegate = qobject_cast<FileListDelegate*>(side->tableView()->itemDelegate());
        ASSERT_TRUE(kit_test::waitUntil([&] { return delegate->editor() && delegate->editor()->hasFocus(); }));
        QLineEdit* editor = delegate->editor();
        ASSERT_EQ(editor->text(), QString::fromLatin1(moved)) << "the editor is the renamed entry's";
        ASSERT_EQ(side->model()->itemCount(), entries) << "no entry was added";
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("keep.bin"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Done once the rename failed (its toast) or went through (the row's path).
        const auto failed = [&] {
            return window->toast() && window->toast()->textLabel()->text() == ui_text::kRenameFailed;
        };
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return failed() || side->model()->item(row).fullPath.endsWith(QStringLiteral("keep.bin")); },
            15000));
        EXPECT_TRUE(failed());
        EXPECT_EQ(digest(folder / "keep.bin"), keptBefore) << "the other entry is intact";
        EXPECT_EQ(digest(folder / moved), movedBefore);
        // Each row still shows the name of the entry it stands for.
        for (int n = 0; n < side->model()->itemCount(); ++n) {
            const FileListItem& item = side->model()->item(n);
            EXPECT_TRUE(item.fullPath.endsWith(item.name)) << item.fullPath.toStdString();
        }
    }
}

TEST_F(FileTransferWindowTest, RemembersTheUsersFoldersAndSplitterPerDevice) {
    // A signed-in user: the window's settings go to that user's settings file.
    core_->configStore()->setUserIdProvider([] { return std::string("u-ft-user"); });
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    // The user drags the splitter between the panes and the transfer list
    // with the mouse, towards the side that can give room (an earlier run may
    // have left it at one end): the other side gets what the drag took.
    QSplitter* splitter = window->contentWindow()->splitter();
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip = handle->mapToGlobal(handle->rect().center());
    const QList<int> before = splitter->sizes();
    ASSERT_EQ(before.size(), 2);
    const auto room = [&](int index) {
        const QWidget* side = splitter->widget(index);
        return before[index] - std::max(side->minimumHeight(), side->minimumSizeHint().height());
    };
    const int distance = std::min(100, std::max(room(0), room(1)) - 4);
    ASSERT_GE(distance, 40) << "no room to drag the splitter";
    const int offset = room(0) > room(1) ? -distance : distance;
    ASSERT_TRUE(kit_test::movePointer(grip));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::movePointer(grip + QPoint(0, offset)));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return std::abs(splitter->sizes().value(0) - (before[0] + offset)) <= 2; }))
        << "the panes' height went from " << before[0] << " to " << splitter->sizes().value(0) << ", not by "
        << offset;
    const QList<int> dragged = splitter->sizes();
    ASSERT_EQ(dragged.size(), 2);
    const double ratio = static_cast<double>(dragged[0]) / (dragged[0] + dragged[1]);
    QPointer<FileTransferMainWindow> closing(window);
    window->close();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager_->hasWindow("ft-dev") && closing.isNull(); }));

    QFile settings(QString::fromStdString(client_core::config::dataFilePath("setting_u-ft-user.ini").string()));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    const QString stored = QString::fromUtf8(settings.readAll());
    EXPECT_TRUE(stored.contains(QStringLiteral("top_strench_factor"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("lastFolderPath=")) && stored.contains(QStringLiteral("[local]")))
        << stored.toStdString();

    // The next window of the device opens where the user left the device's
    // side, with the splitter where it was dragged. (This machine's side is
    // not checked: after other windows in the same process its pane falls
    // back to the root, as the places test shows.)
    FileTransferMainWindow* again = open();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return again->contentWindow() != nullptr; }, 30000));
    QString remoteWire = QString::fromStdString(remote().string());
    remoteWire.replace(QLatin1Char('/'), QLatin1Char('\\'));
    EXPECT_TRUE(kit_test::waitUntil([&] { return pane(again, true)->currentPath() == remoteWire; }, 15000))
        << pane(again, true)->currentPath().toStdString();
    const QList<int> restored = again->contentWindow()->splitter()->sizes();
    ASSERT_EQ(restored.size(), 2);
    EXPECT_NEAR(static_cast<double>(restored[0]) / (restored[0] + restored[1]), ratio, 0.02);
    shoot(again, "file_transfer_user_settings");
}

// What the window paints at its default size, in both editions: the
// device's paths in its own form on the transfer rows, and every name, size
// and date whole. The rows come from the device's history (a finished
// download of a large file); the panes list folders that hold one too.
TEST_F(FileTransferWindowTest, PaintsTheDevicesPathsInTheirFormAndEveryTextWholeInBothEditions) {
    fs::resize_file(fs::path(writeSparse(remote() / "camera-roll-2026.mp4")), 1023ull * 1024 * 1024 + 1000 * 1024);
    fs::resize_file(fs::path(writeSparse(local() / "camera-roll-2026.mp4")), 204800000);
    TransferItem row;
    row.taskKey = 41;
    row.displayName = QStringLiteral("holiday.mp4");
    row.sendPath = QStringLiteral("\\home\\ana\\holiday.mp4");
    row.recvPath = QString::fromStdString(local().string());
    row.fileType = 3;
    row.fileSize = 204800000;  // 195.31 MB
    row.transferedSize = row.fileSize;
    row.progressPercent = 100;
    row.status = 4;
    row.type = kDownload;
    QFile history(historyFilePath(QStringLiteral("ft-dev")));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly)) << history.fileName().toStdString();
    history.write(encodeHistory({row}));
    history.close();

    // The English texts go back when the test ends: the list's cell tests
    // after it in this program read the Chinese edition.
    std::optional<ui_text::testing::EnglishUiTexts> english;
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        if (QByteArray(edition) == "en") english.emplace();
        FileTransferMainWindow* window = openAtTestFolders();
        ASSERT_NE(window, nullptr);
        TransferListMainWindow* list = window->contentWindow()->transferList();
        ASSERT_TRUE(kit_test::waitUntil([&] { return list->model() && list->model()->rowCount() == 1; }, 15000));
        const auto listed = [&](bool remoteSide) {
            return rowOf(pane(window, remoteSide), QStringLiteral("camera-roll-2026.mp4")) >= 0;
        };
        ASSERT_TRUE(kit_test::waitUntil([&] { return listed(true) && listed(false); }));

        // The path column is narrow at this size: the path may end in "…".
        const QString peerPath = QStringLiteral("/home/ana/holiday.mp4");
        const auto paintedTexts = [&] {
            QStringList painted;
            for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(list->tableView()->viewport()))
                painted << drawn.text;
            return painted;
        };
        const auto showsPeerPath = [&](const QStringList& painted) {
            return std::any_of(painted.begin(), painted.end(),
                               [&](const QString& text) { return text == peerPath || isShortenedFrom(text, peerPath); });
        };

        // Names and paths shorten by design (names in the middle); sizes,
        // dates and the window's own texts never do.
        const QStringList shortenable = {QStringLiteral("camera-roll-2026.mp4"), QStringLiteral("down.bin"),
                                         QStringLiteral("up.bin"), QStringLiteral("/home/ana/holiday.mp4"),
                                         QString::fromStdString(local().string()),
                                         QString::fromStdString(remote().string())};
        const auto clippedUnshortenable = [&] {
            QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(window);
            clipped.erase(std::remove_if(clipped.begin(), clipped.end(),
                                         [&](const ui_kit::ClippedText& entry) {
                                             return std::any_of(shortenable.begin(), shortenable.end(),
                                                                [&](const QString& full) {
                                                                    return isShortenedFrom(entry.text, full);
                                                                });
                                         }),
                          clipped.end());
            return clipped;
        };

        // Layout passes follow the listings: run the pending ones, then give
        // a loaded machine time for the rest before checking what it shows.
        QApplication::sendPostedEvents();
        kit_test::waitUntil([&] { return showsPeerPath(paintedTexts()) && clippedUnshortenable().isEmpty(); }, 10000);
        const QStringList painted = paintedTexts();
        EXPECT_TRUE(showsPeerPath(painted)) << painted.join(" | ").toStdString();
        EXPECT_FALSE(painted.join(QString()).contains(QLatin1Char('\\'))) << painted.join(" | ").toStdString();
        const QVector<ui_kit::ClippedText> clipped = clippedUnshortenable();
        EXPECT_TRUE(clipped.isEmpty()) << ui_kit::describeClippedTexts(clipped).toStdString();
        if (QByteArray(edition) == "zh") {
            const QList<QWidget*> tags = window->findChildren<QWidget*>(QStringLiteral("tagLabel"));
            EXPECT_EQ(tags.size(), 2);
            for (QWidget* tag : tags) EXPECT_EQ(tag->width(), 36) << "the two characters fit the form's width";
        }
        shoot(window, (std::string("file_transfer_default_size_") + edition).c_str());
        QPointer<FileTransferMainWindow> closing(window);
        window->close();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !manager_->hasWindow("ft-dev") && closing.isNull(); }));
    }
}
// Each pane at the window's default size, with more files than it shows (so
// with its scroll bar): the columns fill the view beside the bar, the dates
// stay whole and two names that differ only at their end read apart without
// hovering.
TEST_F(FileTransferWindowTest, TwinNamesReadApartAndDatesStayWholeBesideTheScrollBar) {
    const QString twin = QStringLiteral("quarterly-report-final-version-2026-12-for-review.pdf");
    const QString twinCopy = QStringLiteral("quarterly-report-final-version-2026-12-for-review (1).pdf");
    for (const fs::path& folder : {local(), remote()}) {
        for (const QString& name : {twin, twinCopy}) writeSparse(folder / name.toStdString());
        for (int i = 0; i < 30; ++i) writeSparse(folder / ("filler-" + std::to_string(i) + ".txt"));
    }
    giveTo(remote(), uid_);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    for (const bool remoteSide : {false, true}) {
        SCOPED_TRACE(remoteSide ? "remote pane" : "local pane");
        FileListContentWidget* side = pane(window, remoteSide);
        ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(side, twin) >= 0 && rowOf(side, twinCopy) >= 0; }));
        FileListTableView* table = side->tableView();
        ASSERT_TRUE(kit_test::waitUntil([&] { return table->verticalScrollBar()->isVisible(); }));
        const auto columnsWidth = [&] {
            int sum = 0;
            for (int column = 0; column < 4; ++column) sum += table->columnWidth(column);
            return sum;
        };
        // The columns are fitted in a layout pass after the listing.
        QApplication::sendPostedEvents();
        kit_test::waitUntil([&] { return columnsWidth() == table->viewport()->width(); });
        EXPECT_EQ(columnsWidth(), table->viewport()->width());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());

        QStringList names, dates;
        for (const int row : {rowOf(side, twin), rowOf(side, twinCopy)}) {
            table->scrollTo(side->model()->index(row, 0));
            for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(table->viewport())) {
                const QModelIndex index = table->indexAt(drawn.rect.center().toPoint());
                if (index.column() == 0 && index.row() == row) names << drawn.text;
                if (index.column() == 1) dates << drawn.text;
            }
        }
        if (remoteSide) shoot(window, "file_transfer_twins_default_size");
        ASSERT_EQ(names.size(), 2) << names.join(" | ").toStdString();
        EXPECT_NE(names[0], names[1]);
        for (int i = 0; i < 2; ++i) {
            const QString& name = names[i];
            const QString& full = i == 0 ? twin : twinCopy;
            EXPECT_TRUE(name == full || isShortenedFrom(name, full)) << name.toStdString();
            // The start of the family and the end that tells the two apart.
            EXPECT_TRUE(name.startsWith(QStringLiteral("qu"))) << name.toStdString();
            EXPECT_EQ(name.endsWith(QStringLiteral("1).pdf")), i == 1) << name.toStdString();
            EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf"))) << name.toStdString();
        }
        ASSERT_FALSE(dates.isEmpty());
        for (const QString& date : dates) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$")).match(date).hasMatch())
                << date.toStdString();
        }
    }
}

// A shortcut left out of a send asks nothing, though the device's folder
// holds an entry of its name: the rest goes without a conflict prompt, the
// window says the shortcut stayed, and the device's entry is untouched.
TEST_F(FileTransferWindowTest, AShortcutLeftOutOfASendRaisesNoConflict) {
    { std::ofstream(local() / "desk.lnk") << "shortcut"; }
    { std::ofstream(remote() / "desk.lnk") << "the device's own"; }
    giveTo(remote(), uid_);
    FileTransferMainWindow* window = openAtTestFolders();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return rowOf(pane(window, true), QStringLiteral("desk.lnk")) >= 0; }));
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("desk.lnk")));
    check(pane(window, false), rowOf(pane(window, false), QStringLiteral("up.bin")));
    ASSERT_EQ(pane(window, false)->model()->checkedCount(), 2);
    clickSend(window, false);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = window->toast();
        return toast && toast->isVisible() && toast->textLabel()->text() == ui_text::kCannotTransferShortcutFiles;
    })) << "the shortcut left out is not told";
    ASSERT_FALSE(window->conflictBox() && window->conflictBox()->isVisible()) << "asked about the shortcut";
    ASSERT_TRUE(waitForTransferEnd(window, QStringLiteral("up.bin")))
        << "status " << statusOf(window, QStringLiteral("up.bin"));
    ASSERT_TRUE(waitForPlaced(remote() / "up.bin", fs::file_size(local() / "up.bin")));
    EXPECT_EQ(window->contentWindow()->transferList()->model()->rowCount(), 1) << "a row for the shortcut";
    std::ifstream kept(remote() / "desk.lnk");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the device's own");
}
}  // namespace
}  // namespace client_ui::file_transfer
