#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"

#include <QBoxLayout>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "client_ui/uikit/buttons/spin_icon_widget.h"

#include "client_core/file_transfer/model/file_data_engine.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/utils/image_render.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";

struct IconCache {
    QMap<QString, QIcon> icons;
    QMap<QString, QString> aliases;
    double ratio = 0;
};

IconCache& iconCache() {
    static IconCache cache;
    return cache;
}

void registerIcon(IconCache& cache, const QString& name, const QSize& size) {
    const bool checkBox = name.startsWith(QLatin1String("checked_")) || name.startsWith(QLatin1String("unchecked_"));
    const QString path = checkBox ? QStringLiteral(":/file_transfer/checkbox/file_transfer_item_%1.svg").arg(name)
                                  : itemIconPath(name);
    cache.icons.insert(name, QIcon(ui_kit::renderSvgPixmap(path, size, cache.ratio)));
}

}  // namespace

FileTransferMainWindow* findFileTransferWindow(QObject* object) {
    for (QObject* current = object; current; current = current->parent()) {
        if (current->objectName() == QLatin1String("FileTransferMainWindow")) {
            return qobject_cast<FileTransferMainWindow*>(current);
        }
    }
    return nullptr;
}

QString controlledDeviceIdOf(QObject* object) {
    auto* window = findFileTransferWindow(object);
    return window ? window->controlledDeviceId() : QString();
}

void showToastIn(QObject* object, int kind, const QString& text) {
    if (auto* window = findFileTransferWindow(object)) window->showToast(kind, text, QString(), 3);
}

void showMessageBox(QObject* object, MessageBoxCallback callback, const QString& title, const QString& content,
                    const QString& button1, const QString& button2, const QString& button3) {
    if (auto* window = findFileTransferWindow(object)) {
        window->showMessageBox(std::move(callback), title, content, button1, button2, button3);
    }
}

void showConflictBox(QObject* object, ConflictBoxCallback callback, const QStringList& names) {
    if (auto* window = findFileTransferWindow(object)) window->showConflictBox(std::move(callback), names);
}

bool splitFilePath(const QString& fullPath, QString* folder, QString* name) {
    folder->clear();
    name->clear();
    const bool rooted = fullPath.startsWith(QLatin1Char('/'));
    const int split = rooted ? fullPath.lastIndexOf(QLatin1Char('/'))
                             : std::max(fullPath.lastIndexOf(QLatin1Char('\\')), fullPath.lastIndexOf(QLatin1Char('/')));
    if (split < 0 || split == fullPath.size() - 1) {
        ORVO_LOG_WARN(kTag) << "file_transfer_path_validate result=failed reason=invalid_path";
        return false;
    }
    *folder = (rooted && split == 0) ? QStringLiteral("/") : fullPath.left(split);
    *name = fullPath.mid(split + 1);
    return true;
}

QString peerDisplayPath(const QString& wirePath, int platform) {
    constexpr int kUnknownPlatform = 0;
    constexpr int kWindowsPlatform = 1;
    if (platform == kWindowsPlatform || wirePath == kVirtualRoot) return wirePath;
    // An unknown device shows by the path's own form: Windows paths start
    // with a drive or with two backslashes, the others with one separator.
    const bool rootedInOne = wirePath.startsWith(QLatin1Char('\\')) && !wirePath.startsWith(QLatin1String("\\\\"));
    if (platform == kUnknownPlatform && !rootedInOne) return wirePath;
    QString shown = wirePath;
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

QString elideFileName(const QString& name) { return elideTextForFont(name, 230, 14, Qt::ElideRight, QFont::Normal); }

namespace {

enum class TextEnd { Head, Tail };

// The longest head or tail of `text` that fits in `width` (binary search:
// names may be long and this runs for every painted row).
QString fittingPart(const QFontMetrics& metrics, const QString& text, int width, TextEnd end) {
    const auto part = [&](int length) { return end == TextEnd::Head ? text.left(length) : text.right(length); };
    int low = 0, high = text.size();
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(part(mid)) <= width) low = mid; else high = mid - 1;
    }
    // A character of two UTF-16 units stays whole or goes.
    if (low > 0) {
        const QChar edge = end == TextEnd::Head ? text.at(low - 1) : text.at(text.size() - low);
        if (end == TextEnd::Head ? edge.isHighSurrogate() : edge.isLowSurrogate()) --low;
    }
    return part(low);
}

// Where the last word of the name starts: after the last blank, dash,
// underscore or opening bracket before its extension.
int lastWordStart(const QString& name) {
    int end = name.lastIndexOf(QLatin1Char('.'));
    if (end <= 0) end = name.size();
    for (int i = end - 1; i > 0; --i) {
        const QChar c = name.at(i - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('('))
            return i - (c == QLatin1Char('(') ? 1 : 0);
    }
    return 0;
}

}  // namespace

QString elideFileNameInMiddle(const QFontMetrics& metrics, const QString& name, int width) {
    if (metrics.horizontalAdvance(name) <= width) return name;
    const QString ellipsis(QChar(0x2026));
    const int room = width - metrics.horizontalAdvance(ellipsis);
    if (room <= 0) return fittingPart(metrics, ellipsis, width, TextEnd::Head);
    const int lastWord = metrics.horizontalAdvance(name.mid(lastWordStart(name)));
    // The first two characters stay too: they name the family.
    const int headRoom = std::min(room / 2, metrics.horizontalAdvance(name.left(2)));
    const int tailRoom = std::max(room / 2, std::min(lastWord, room - headRoom));
    const QString tail = fittingPart(metrics, name, tailRoom, TextEnd::Tail);
    const QString head = fittingPart(metrics, name.left(name.size() - tail.size()),
                                     room - metrics.horizontalAdvance(tail), TextEnd::Head);
    return head + ellipsis + tail;
}

QString fileTransferDataDirectory(bool ensureExists) {
    static QString cached;
    const QString userData = client_ui::common::userDataDirectory();
    if (userData.isEmpty()) return QString();
    if (cached.isEmpty()) {
        QDir(userData).mkdir(QStringLiteral("file_transfer"));
        cached = userData + QStringLiteral("/file_transfer/");
    } else if (ensureExists && !QDir(cached).exists()) {
        QDir(userData).mkdir(QStringLiteral("file_transfer"));
    }
    return cached;
}

bool isActiveStatus(int status) { return status >= 1 && status <= 3; }
bool isPausedStatus(int status) { return status == 7 || status == 8; }

QString formatFileSize(std::uint64_t bytes) {
    constexpr std::uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024, kTb = kGb * 1024;
    if (bytes == 0) return QStringLiteral("0 KB");
    if (bytes <= kKb) return QStringLiteral("1.00 KB");
    const auto scaled = [bytes](std::uint64_t unit, const char* suffix) {
        return QString::number(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 2) +
               QLatin1String(suffix);
    };
    if (bytes < kMb) return scaled(kKb, " KB");
    if (bytes < kGb) return scaled(kMb, " MB");
    if (bytes < kTb) return scaled(kGb, " GB");
    return scaled(kTb, " TB");
}

QString formatRemainingTime(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString folderIconKey(const QString& iconType, int platform) {
    const QString key = iconType.isEmpty() ? QStringLiteral("folder") : iconType;
    static const QStringList kLinuxKeys = {QStringLiteral("folder"),   QStringLiteral("desktop"),
                                           QStringLiteral("document"), QStringLiteral("download"),
                                           QStringLiteral("picture"),  QStringLiteral("video"),
                                           QStringLiteral("music")};
    if (platform == 8 && kLinuxKeys.contains(key)) return QStringLiteral("linux_") + key;
    return key;
}

QString fileTypeText(int fileType, const QString& iconType) {
    if (fileType == kEntryDirectory) return ui_text::kFolder;
    if (iconType == QLatin1String("disk")) return ui_text::kDisk;
    if (iconType.isEmpty()) return ui_text::kFile;
    return iconType.startsWith(QLatin1Char('.')) ? iconType.mid(1) : iconType;
}

FileListItem makeFileListItem(const ::file_transfer::FileItem& entry, int platform) {
    FileListItem item;
    const QString iconType = QString::fromStdWString(entry.iconType);
    item.fullPath = QString::fromStdWString(entry.filePath);
    static const QMap<QString, const QString*> kPlaceNames = {
        {QStringLiteral("desktop"), &ui_text::kDesktop},   {QStringLiteral("document"), &ui_text::kDocuments},
        {QStringLiteral("download"), &ui_text::kDownloads}, {QStringLiteral("picture"), &ui_text::kPictures},
        {QStringLiteral("video"), &ui_text::kVideos},       {QStringLiteral("music"), &ui_text::kMusic}};
    if (item.fullPath == kVirtualRoot && iconType == QLatin1String("my_computer")) {
        item.name = ui_text::kThisPC;
    } else if (const auto place = kPlaceNames.find(iconType); place != kPlaceNames.end()) {
        item.name = **place;
    } else {
        item.name = QString::fromStdWString(entry.displayName);
    }
    item.fileType = entry.fileType;
    item.iconKey = entry.fileType == kEntryDirectory ? folderIconKey(iconType, platform) : iconType;
    item.typeText = fileTypeText(entry.fileType, iconType);
    item.modifiedTime = entry.modifiedTimestamp;
    item.size = entry.fileSize;
    return item;
}

QVector<FileListItem> makeFileListItems(const std::vector<::file_transfer::FileItem>& entries, int platform) {
    QVector<FileListItem> items;
    items.reserve(static_cast<int>(entries.size()));
    for (const auto& entry : entries) items.push_back(makeFileListItem(entry, platform));
    return items;
}

void refreshIconCache(double ratio) {
    IconCache& cache = iconCache();
    if (!cache.icons.isEmpty() && qFuzzyCompare(ratio, cache.ratio)) return;
    cache.ratio = ratio;
    cache.icons.clear();
    cache.aliases.clear();
    const auto add = [&cache](const QStringList& names, const QSize& size) {
        for (const QString& name : names) registerIcon(cache, name, size);
    };
    add({"arrive", "send", "checked_normal", "checked_hover", "checked_clicked", "unchecked_normal", "unchecked_hover",
         "unchecked_clicked"},
        QSize(16, 16));
    add({"open_normal",      "open_hover",      "open_clicked",   "remove_normal",    "remove_hover",
         "remove_clicked",   "terminate_normal", "terminate_hover", "terminate_clicked", "retry_normal",
         "retry_hover",      "retry_clicked",   "pause_normal",   "pause_hover",      "pause_clicked",
         "resume_normal",    "resume_hover",    "resume_clicked"},
        QSize(28, 22));
    add({"arrow_left", "arrow_right", "arrow_left_pause", "arrow_right_pause", "arrow_failed"}, QSize(16, 16));
    add({"header_ascending", "header_descending"}, QSize(6, 4));
    add({"disk",          "folder",         "file",           "desktop",       "document",      "download",
         "picture",       "video",          "music",          "linux_folder",  "linux_desktop", "linux_document",
         "linux_download", "linux_picture", "linux_video",    "linux_music",   "excel",         "other",
         "pdf",           "ppt",            "text",           "word",          "file_picture",  "file_video",
         "link",          "my_computer"},
        QSize(22, 22));
    const std::pair<const char*, const char*> aliases[] = {
        {".xlsx", "excel"},        {".xls", "excel"},         {".docx", "word"},         {".doc", "word"},
        {".pptx", "ppt"},          {".ppt", "ppt"},           {".pdf", "pdf"},           {".jpg", "picture"},
        {".mp3", "file_video"},    {".wav", "file_video"},    {".mp4", "file_video"},    {".avi", "file_video"},
        {".png", "file_picture"},  {".jpg", "file_picture"},  {".jpeg", "file_picture"}, {".txt", "text"},
        {".log", "text"},          {".lnk", "link"}};
    for (const auto& [suffix, name] : aliases) cache.aliases.insert(QLatin1String(suffix), QLatin1String(name));
}

double iconCacheRatio() { return iconCache().ratio; }

QIcon cachedIcon(const QString& name) { return iconCache().icons.value(name); }

QString iconAlias(const QString& suffix) { return iconCache().aliases.value(suffix); }

QIcon checkBoxIcon(bool checked, bool hovered) {
    if (checked) return cachedIcon(hovered ? QStringLiteral("checked_hover") : QStringLiteral("checked_normal"));
    return cachedIcon(hovered ? QStringLiteral("unchecked_hover") : QStringLiteral("unchecked_normal"));
}

QIcon buttonIcon(const QString& name, int state) {
    static const char* const kSuffixes[] = {"_normal", "_hover", "_clicked", "_disabled"};
    if (state < 0 || state > 3) return cachedIcon(name);
    return cachedIcon(name + QLatin1String(kSuffixes[state]));
}

QString itemIconPath(const QString& name) {
    return QStringLiteral(":/file_transfer/item/file_transfer_item_") +
           (name == QLatin1String("file_video") ? QStringLiteral("video") : name) + QStringLiteral(".svg");
}

QIcon fileIcon(const QString& key) {
    QIcon icon = cachedIcon(key);
    if (!icon.isNull()) return icon;
    QString alias = iconAlias(key);
    if (alias.isEmpty()) alias = QStringLiteral("other");
    return cachedIcon(alias);
}

ui_kit::SpinIconWidget* addCentredLoadingSpinner(QVBoxLayout* layout, QWidget* parent, int size) {
    layout->addStretch(1);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addStretch(1);
    auto* spinner = new ui_kit::SpinIconWidget(parent);
    spinner->setObjectName(QStringLiteral("loadingLabel"));
    spinner->setFixedSize(size, size);
    spinner->setImageName(QStringLiteral("file_transfer/file_transfer_loading.svg"));
    spinner->setSpinning(true);
    row->addWidget(spinner);
    row->addStretch(1);
    layout->addLayout(row);
    return spinner;
}

}  // namespace client_ui::file_transfer
