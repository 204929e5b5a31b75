/*
 * Shows the current folder in an editable path box with a drop-down of quick access places, and
 * reports the folder the user picks or types through sendSelectPath. The box does not navigate:
 * its owner answers by calling setPath, which updates the text and stores the folder for next
 * time. Places are fetched through the presenter, whose answer may come late, so the callbacks
 * hold guarded pointers to the box. A button press builds a new FileComboBoxView filled with
 * FileComboBoxViewItem rows; the view deletes itself on closing, and its signals reach the box
 * through queued connections.
 */
#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

#include "client_core/config/config_store.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

using client::theme::ThemeColorToken;

constexpr const char* kTag = "Client.Transfer";

// The icon keys a row may use as they are; setItem shows any other key as a plain folder.
const QStringList kKnownIcons = {"disk",         "my_computer",   "desktop",        "document",
                                 "download",     "picture",       "video",          "music",
                                 "folder",       "linux_folder",  "linux_desktop",  "linux_document",
                                 "linux_download", "linux_picture", "linux_video", "linux_music"};

// Empty while the client core or its config store does not exist. Callers then start from defaults
// and skip saving.
std::optional<client_core::config::FileTransferWindowPreferences> preferences() {
    auto* core = client_core::ClientCore::instance();
    if (!core || !core->configStore()) return std::nullopt;
    return core->configStore()->fileTransferWindowPreferences();
}

}  // namespace

// --- FileComboBoxViewItem ---

FileComboBoxViewItem::FileComboBoxViewItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FileComboBoxViewItemClass"));
    // The popup stacks its rows in steps of the same 26 pixels, so the two numbers must change
    // together.
    setFixedHeight(26);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(12, 5, 5, 5);
    check_ = new ui_kit::SvgLabel(this);
    check_->setFixedSize(16, 16);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setFixedSize(16, 16);
    text_ = new ui_kit::ThemedLabel(this);
    text_->setFixedHeight(16);
    text_->setTextPixelSize(14);
    // Folder names are data: as plain text, a name that looks like markup is shown letter by
    // letter.
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(check_);
    layout->addWidget(icon_);
    layout->addWidget(text_, 1);
}

void FileComboBoxViewItem::setItem(const FileListItem& item, const QString& currentPath, int width) {
    setFixedSize(width, 26);
    displayName_ = item.name;
    fullPath_ = item.fullPath;
    checked_ = currentPath == item.fullPath;
    const QString key = kKnownIcons.contains(item.iconKey) ? item.iconKey : QStringLiteral("folder");
    iconPath_ = itemIconPath(key);
    icon_->setToggleSvg(iconPath_, QMargins());
    // Margins of 12 and 5, two 16-pixel pictures and two gaps of 12 take 73 pixels of the row, so
    // 80 leaves the text a little to spare.
    text_->setText(ui_kit::elideText(displayName_, width - 80, text_->font(), Qt::ElideRight));
    setChecked(checked_);
}

// Makes the row for a current folder that is not among the places. The path is what a click
// reports and the shown text is only for reading, so the two may differ.
void FileComboBoxViewItem::setCurrentPathItem(const QString& path, const QString& shown, int width,
                                              const QString& iconKey) {
    setFixedSize(width, 26);
    displayName_ = shown;
    fullPath_ = path;
    iconPath_ = itemIconPath(iconKey);
    icon_->setToggleSvg(iconPath_, QMargins());
    bool elided = false;
    text_->setText(ui_kit::elideTextMeasured(shown, width - 76, text_->font(), Qt::ElideRight, nullptr, &elided));
    // A tooltip guesses whether its text is rich. Converting the name first keeps markup in it
    // from being interpreted.
    if (elided) text_->setToolTip(Qt::convertFromPlainText(shown));
    setChecked(true);
}

void FileComboBoxViewItem::setChecked(bool checked) {
    checked_ = checked;
    check_->setVisible(checked);
    if (checked) check_->changeSvg(QStringLiteral("control/menu/new_menu_checked"));
}

// Keeps state_ for the paint: 0 is idle, 1 is hovered and 2 is pressed. Presses still go on to the
// base class, while a left release is consumed here after the click is reported.
bool FileComboBoxViewItem::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                state_ = 2;
                update();
            }
            break;
        case QEvent::Enter:
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Reports the full name, not the shortened text on the label.
                Q_EMIT itemClicked(displayName_, fullPath_);
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void FileComboBoxViewItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ThemeColorToken fill = state_ == 1   ? client::theme::kFillGray233
                                 : state_ == 2 ? client::theme::kFillGray224Alt
                                               : client::theme::kFillTransparent;
    painter.setBrush(ui_kit::themeColor(fill));
    painter.drawRoundedRect(rect(), 4, 4);
}

// --- FileComboBoxView ---

FileComboBoxView::FileComboBoxView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FileComboBoxViewClass"));
    // As a popup the window closes when the user clicks outside it, without any code here.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing is the end of the object, so nothing may keep a plain pointer to it past that.
    setAttribute(Qt::WA_DeleteOnClose);
}

// Fills and shows the view, and is meant for one call per view: rows are only ever added, and each
// call would start again at the top. Three rows, one of them the current folder, end at 6 + 3 * 26
// = 84, which makes the popup 92 high.
void FileComboBoxView::showItems(const QVector<FileListItem>& rows, int boxWidth, const QPoint& globalPos,
                                 const QString& currentPath, const QString& currentPathShown,
                                 const QString& folderIconKey) {
    popupWidth_ = boxWidth + 5;
    popupPos_ = globalPos;
    currentPath_ = currentPath;
    currentPathShown_ = currentPathShown;
    currentFolderIconKey_ = folderIconKey;
    int y = 6;
    bool anyChecked = false;
    // Rows sit 8 pixels in and are 16 narrower than the popup, which leaves the same margin on
    // both sides.
    const auto addItem = [&](FileComboBoxViewItem* item) {
        items_.push_back(item);
        connect(item, &FileComboBoxViewItem::itemClicked, this, &FileComboBoxView::onItemClicked);
        item->move(8, y);
        y += 26;
    };
    if (rows.size() > kMaxRows) {
        ORVO_LOG_WARN(kTag) << "file_combo_view result=truncated rows=" << rows.size() << " shown=" << kMaxRows;
    }
    // One widget is built for each row, so the cap bounds the work whatever the length of the
    // list.
    for (const FileListItem& row : rows.mid(0, kMaxRows)) {
        auto* item = new FileComboBoxViewItem(this);
        item->setItem(row, currentPath_, popupWidth_ - 16);
        anyChecked = anyChecked || item->isChecked();
        addItem(item);
    }
    // Reached when the current folder is no quick access place, or is one that the cap cut off. It
    // gets a checked row of its own at the end, so the list still shows where the user is.
    if (!anyChecked) {
        auto* item = new FileComboBoxViewItem(this);
        item->setCurrentPathItem(currentPath_, currentPathShown_, popupWidth_ - 16, currentFolderIconKey_);
        addItem(item);
    }
    setFixedSize(popupWidth_, y + 8);
    moveAndShow(popupPos_);
}

void FileComboBoxView::moveAndShow(const QPoint& globalPos) {
    const int scale = ui_kit::assetScaleFactor(this, true);
    // For a position of 100, 200 the popup goes to 98, 198, and with double-size assets to 97,
    // 198.
    move(globalPos.x() - 2 - (scale == 2 ? 1 : 0), globalPos.y() - 2);
    show();
}

// Leaves the list up for 200 ms, long enough for the moved check mark to be seen. The user may
// close the view in that time, which deletes it; the timer is bound to the view and the guard
// covers the rest.
void FileComboBoxView::closeLater() {
    QPointer<FileComboBoxView> guard(this);
    QTimer::singleShot(200, this, [guard] {
        if (guard) guard->close();
    });
}

void FileComboBoxView::onItemClicked(const QString& display_name, const QString& full_path) {
    // The sender is the clicked row, which holds only while this slot is called directly by the
    // row's signal.
    auto* clicked = qobject_cast<FileComboBoxViewItem*>(sender());
    // The checked row is the current folder, so there is nowhere to go: the list closes at once
    // and reports nothing.
    if (clicked && clicked->isChecked()) {
        close();
        return;
    }
    for (FileComboBoxViewItem* item : items_) {
        if (item->isChecked()) {
            item->setChecked(false);
            break;
        }
    }
    // The mark moves before the signal goes out, so the list already shows the new choice during
    // the delay.
    if (clicked) clicked->setChecked(true);
    Q_EMIT itemClicked(display_name, full_path);
    closeLater();
}

void FileComboBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha15), 1));
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderAlmostWhiteAlpha250));
    // The half-pixel offset puts the one-pixel border on pixel centres; on whole coordinates
    // antialiasing would smear it over two pixels.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 6, 6);
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderProgressBlueDark), 4));
    // The pen is 4 wide and centred on the top edge, so the upper half is cut off and a 2-pixel
    // band remains.
    painter.drawLine(6, 0, width() - 6, 0);
}

void FileComboBoxView::closeEvent(QCloseEvent* event) {
    // Sent for every close, whether by a choice, a click outside or a newer list, so the box can
    // reset its button in one place.
    Q_EMIT sendClose();
    QWidget::closeEvent(event);
}

// --- FileComboBox ---

FileComboBox::FileComboBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FileComboBoxClass"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(16, 2, 4, 2);
    lineEdit_ = new QLineEdit(this);
    lineEdit_->setObjectName(QStringLiteral("lineEdit"));
    lineEdit_->setFixedHeight(32);
    // Tab does not stop here; a click is what puts the box into its editing look.
    lineEdit_->setFocusPolicy(Qt::ClickFocus);
    lineEdit_->setContextMenuPolicy(Qt::NoContextMenu);
    lineEdit_->setStyleSheet(
        QStringLiteral("#lineEdit{border:none;background:transparent;font-family:Microsoft YaHei UI; font-size:14px;}"));
    button_ = new ui_kit::SvgSelectButton(this);
    button_->setObjectName(QStringLiteral("btn"));
    button_->setFixedSize(32, 28);
    button_->setIconPrefix(QStringLiteral("file_transfer/file_transfer_menu"));
    layout->addWidget(lineEdit_, 1);
    layout->addWidget(button_);
    connect(button_, &ui_kit::SvgSelectButton::btnClicked, this, &FileComboBox::onComboBtnClicked);
    connect(lineEdit_, &QLineEdit::returnPressed, this, &FileComboBox::onLineEditReturn);
    // The box draws the editing frame itself and so has to hear when the line edit gains or loses
    // focus.
    lineEdit_->installEventFilter(this);
}

// Loads the last folder of this side. This computer uses a fixed key and other sides use the id of
// the controlled device, so each device remembers its own folder. Only the text is set here; the
// request to open the folder follows from initPresetPath.
void FileComboBox::setSide(int side) {
    side_ = side;
    sideKey_ = side == 0 ? QStringLiteral("local") : controlledDeviceIdOf(this);
    displayText_.clear();
    currentPath_.clear();
    if (const auto prefs = preferences()) {
        const auto last = prefs->lastFolder(sideKey_.toStdString());
        displayText_ = QString::fromStdString(last.name);
        currentPath_ = QString::fromStdString(last.path);
    }
    // A drive path without its letter leads nowhere and is taken as the root.
    if (currentPath_ == QLatin1String(":\\")) currentPath_ = kVirtualRoot;
    // An entry with only a name or only a path is not used either. The root then gets its name
    // from the current interface text, not from the stored one.
    if (displayText_.isEmpty() || currentPath_.isEmpty()) currentPath_ = kVirtualRoot;
    if (currentPath_ == kVirtualRoot) displayText_ = ui_text::kThisPC;
    lineEdit_->setText(displayText_);
    QPointer<FileComboBox> guard(this);
    // Runs from the event loop, so the caller can still connect signals and set the presenter
    // after this returns.
    QTimer::singleShot(0, this, [guard] {
        if (guard) guard->initPresetPath();
    });
}

void FileComboBox::setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter) {
    presenter_ = std::move(presenter);
    initPresetPath();
}

void FileComboBox::initPresetPath() {
    // Filled names mean that the start-up request has been answered; without this check a later
    // setPresenter would send the user back through the preset path.
    if (!quickAccessNames_.isEmpty()) return;
    const auto presenter = presenter_.lock();
    // Nothing is lost by leaving: setPresenter calls this again once there is a presenter.
    if (!presenter) return;
    const int platform = presenter->devicePlatform(side_ != 0);
    QPointer<FileComboBox> guard(this);
    presenter->getQuickAccessItems(side_, [guard, platform](const ::file_transfer::FileAccessResult& result) {
        if (!guard) return;
        for (const auto& entry : result.items) {
            const FileListItem item = makeFileListItem(entry, platform);
            // Keyed by full path. setPath looks up a place's name here, and onLineEditReturn
            // searches the other way, from name to path.
            guard->quickAccessNames_.insert(item.fullPath, item.name);
        }
        // Sent even when no places came back, because this signal is what asks for the first
        // folder to be opened.
        Q_EMIT guard->sendSelectPath(guard->currentPath_, kPresetPath);
    });
}

// Asks for the places afresh on each press, so the list reflects the device as it is now. The
// names kept from start-up are not used for it.
void FileComboBox::onComboBtnClicked() {
    const auto presenter = presenter_.lock();
    if (!presenter) {
        button_->refreshHoverStateLater();
        return;
    }
    const int platform = presenter->devicePlatform(side_ != 0);
    QPointer<FileComboBox> guard(this);
    presenter->getQuickAccessItems(side_, [guard, platform](const ::file_transfer::FileAccessResult& result) {
        if (!guard) return;
        // The places come back later than the press, from the controlled side
        // much later: the list drops only from a box still on the screen, and
        // a list opened by an earlier press gives way to this one.
        if (!guard->isVisible() || guard->window()->isMinimized()) {
            guard->button_->refreshHoverStateLater();
            return;
        }
        if (guard->popup_) guard->popup_->close();
        auto* view = new FileComboBoxView(guard);
        guard->popup_ = view;
        // Queued, so these slots run after the view has finished its own click or close handling.
        connect(view, &FileComboBoxView::sendClose, guard.data(), &FileComboBox::onComboViewClose,
                Qt::QueuedConnection);
        connect(view, &FileComboBoxView::itemClicked, guard.data(), &FileComboBox::onItemChecked,
                Qt::QueuedConnection);
        const QPoint position = guard->mapToGlobal(QPoint(0, guard->height() - 2));
        // The current path goes in twice: the raw one is compared with the rows and reported on a
        // click, and the readable one is only shown.
        view->showItems(makeFileListItems(result.items, platform), guard->width(), position, guard->currentPath_,
                        guard->readablePath(guard->currentPath_), folderIconKey(QStringLiteral("folder"), platform));
    });
}

void FileComboBox::onComboViewClose() { button_->refreshHoverStateLater(); }

// The text in the box stays as it is; it changes when the owner answers with setPath.
void FileComboBox::onItemChecked(const QString&, const QString& full_path) { Q_EMIT sendSelectPath(full_path, kNavigate); }

// Tries the typed text as the name of a place first and as a path second, so a place wins over a
// folder that is called the same. Blank text is ignored.
void FileComboBox::onLineEditReturn() {
    QString text = lineEdit_->text().trimmed();
    if (text.isEmpty()) return;
    // The map is keyed by path, so finding a name takes a walk through it; if two places share a
    // name, the first one met is taken.
    for (auto it = quickAccessNames_.cbegin(); it != quickAccessNames_.cend(); ++it) {
        if (it.value() == text) {
            Q_EMIT sendSelectPath(it.key(), kInputPath);
            return;
        }
    }
    const bool backslashSystem = QDir::separator() == QLatin1Char('\\');
    if (side_ == 0) {
        const QFileInfo info(text);
        if (!info.exists()) {
            // The wrong text stays in the box so that it can be corrected. Leaving the box puts
            // the current path back.
            restoreOnFocusOut_ = true;
            showToastIn(this, 3, ui_text::kWindowsCantFindThePath);
            return;
        }
        // A file leads to the folder that holds it: /home/a/x.txt opens /home/a.
        if (info.isFile()) text = info.absolutePath();
        if (backslashSystem) text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    } else if (side_ == 1) {
        // Paths of side 1 take backslashes whatever system this client runs on, so C:/data becomes
        // C:\data. Whether such a path exists is not checked here.
        text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    } else if (backslashSystem) {
        text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    // Entering the folder that is already open sends nothing.
    if (text != currentPath_) Q_EMIT sendSelectPath(text, kInputPath);
}

// The owner calls this with the folder that is now open. A path that is no quick access place
// serves as its own name. The pair is stored under the key that setSide reads, so the folder comes
// back next time.
void FileComboBox::setPath(const QString& path) {
    displayText_ = quickAccessNames_.contains(path) ? quickAccessNames_.value(path) : path;
    currentPath_ = path;
    if (auto prefs = preferences()) {
        prefs->setLastFolder(sideKey_.toStdString(), {displayText_.toStdString(), path.toStdString()});
    }
    showText();
}

void FileComboBox::showText() {
    QString shown = displayText_;
    if (currentPath_ != kVirtualRoot && currentPath_.size() == 2 && currentPath_.at(1) == QLatin1Char(':')) {
        shown += QLatin1Char('\\');
    }
    lineEdit_->setText(readablePath(shown));
}

QString FileComboBox::readablePath(const QString& path) const {
    // Only the paths of side 1 are rewritten for display. Without a presenter the platform is
    // passed as 0.
    if (side_ != 1) return path;
    const auto presenter = presenter_.lock();
    return peerDisplayPath(path, presenter ? presenter->devicePlatform(true) : 0);
}

bool FileComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit_) {
        if (event->type() == QEvent::FocusIn) {
            editing_ = true;
            update();
        } else if (event->type() == QEvent::FocusOut) {
            editing_ = false;
            // Set only after a path that was not found. Other unfinished text stays in the box
            // when the focus leaves.
            if (restoreOnFocusOut_) {
                restoreOnFocusOut_ = false;
                lineEdit_->setText(readablePath(currentPath_));
            }
            update();
        }
    }
    // The filter only watches: the line edit still has to receive its focus events.
    return QWidget::eventFilter(watched, event);
}

void FileComboBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha15), 1));
    painter.setBrush(ui_kit::themeColor(editing_ ? client::theme::kBorderWhite : client::theme::kFillWhiteAlpha179));
    painter.drawRoundedRect(QRect(1, 1, width() - 2, height() - 2), 4, 4);
    if (!editing_) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const int s = ui_kit::assetScaleFactor(this, true);
    // The bar is painted at the screen's scale to stay sharp. With a width of 300 and a scale of 2
    // the image is 600 by 4 pixels, and the pixel ratio lets the code below work in 300 by 2.
    QImage bar(width() * s, 2 * s, QImage::Format_ARGB32_Premultiplied);
    bar.fill(Qt::transparent);
    bar.setDevicePixelRatio(s);
    {
        // The inner block ends this painter before the image is drawn to the widget.
        QPainter barPainter(&bar);
        const auto piece = [s](const char* name, int w) {
            return ui_kit::renderSvgPixmap(QStringLiteral(":/file_transfer/%1.svg").arg(QLatin1String(name)),
                                           QSize(w, 2), s);
        };
        barPainter.drawPixmap(0, 0, piece("file_combo_left_corner", 4));
        // The two corners keep their 4 pixels and the middle is stretched between them, from 4 to
        // 296 in a box 300 wide. The lower bound of zero matters for a box narrower than both
        // corners.
        barPainter.drawPixmap(QRect(4, 0, std::max(0, width() - 8), 2), piece("file_combo_middle_area", 4));
        barPainter.drawPixmap(width() - 4, 0, piece("file_combo_right_corner", 4));
    }
    painter.drawImage(QPoint(0, height() - 2), bar);
}

}  // namespace client_ui::file_transfer
