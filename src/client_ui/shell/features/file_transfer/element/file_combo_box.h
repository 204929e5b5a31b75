#pragma once

// The path box of a file pane: shows the folder the pane lists, takes a
// typed path or the name of a quick-access folder, and opens a drop-down of
// the side's quick-access folders. Every choice leaves as sendSelectPath;
// the pane reads the folder and hands the path back through setPath. The
// last folder of each side ("local", or the controlled device's id) is
// remembered in the user's settings and proposed the next time.
//
// Threading: GUI thread only; presenter answers arrive there and do nothing
// once the box is gone.

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <memory>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

class QLineEdit;

namespace file_transfer {
class FileTransferPresenter;
}
namespace ui_kit {
class SvgLabel;
class SvgSelectButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::file_transfer {

class FileComboBoxViewItem : public QWidget {
    Q_OBJECT
public:
    explicit FileComboBoxViewItem(QWidget* parent = nullptr);
    void setItem(const FileListItem& item, const QString& currentPath, int width);
    // The folder the box is at when no place matches it; `shown` is the path
    // as its side's user reads it.
    void setCurrentPathItem(const QString& path, const QString& shown, int width, const QString& iconKey);
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    QString displayName() const { return displayName_; }
    QString fullPath() const { return fullPath_; }

Q_SIGNALS:
    void itemClicked(QString display_name, QString full_path);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::SvgLabel* check_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* text_;
    int state_ = 0;
    bool checked_ = false;
    QString iconPath_;
    QString displayName_;
    QString fullPath_;
};

class FileComboBoxView : public QWidget {
    Q_OBJECT
public:
    // The places come from the side's file engine, the controlled side's
    // among them: a root listing of any length must not turn into as many
    // rows and a window taller than the display server takes. A real list of
    // drives and quick-access folders stays far below this.
    static constexpr int kMaxRows = 64;

    explicit FileComboBoxView(QWidget* parent);
    void showItems(const QVector<FileListItem>& items, int boxWidth, const QPoint& globalPos,
                   const QString& currentPath, const QString& currentPathShown, const QString& folderIconKey);
    void moveAndShow(const QPoint& globalPos);
    void closeLater();
    const QVector<FileComboBoxViewItem*>& items() const { return items_; }

Q_SIGNALS:
    void itemClicked(QString display_name, QString full_path);
    void sendClose();

public Q_SLOTS:
    void onItemClicked(const QString& display_name, const QString& full_path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QVector<FileComboBoxViewItem*> items_;
    int popupWidth_ = 0;
    QPoint popupPos_;
    QString currentPath_;
    QString currentPathShown_;
    QString currentFolderIconKey_;
};

class FileComboBox : public QWidget {
    Q_OBJECT
public:
    explicit FileComboBox(QWidget* parent = nullptr);

    void setSide(int side);
    void setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter);
    void initPresetPath();
    void setPath(const QString& path);
    void markPathFailed() { restoreOnFocusOut_ = true; }

    QString currentPath() const { return currentPath_; }
    QString displayText() const { return displayText_; }
    QLineEdit* lineEdit() const { return lineEdit_; }
    ui_kit::SvgSelectButton* button() const { return button_; }
    FileComboBoxView* popup() const { return popup_; }
    const QMap<QString, QString>& quickAccessNames() const { return quickAccessNames_; }

Q_SIGNALS:
    void sendSelectPath(QString path, client_ui::file_transfer::ReadFolderSourceType source_type);

public Q_SLOTS:
    void onComboBtnClicked();
    void onComboViewClose();
    void onItemChecked(const QString& display_name, const QString& full_path);
    void onLineEditReturn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showText();
    // The path as the side's user reads it (the controlled side's own separators).
    QString readablePath(const QString& path) const;

    QLineEdit* lineEdit_;
    ui_kit::SvgSelectButton* button_;
    QString sideKey_;
    bool editing_ = false;
    QString displayText_;
    QString currentPath_;
    int side_ = 0;
    std::weak_ptr<::file_transfer::FileTransferPresenter> presenter_;
    QMap<QString, QString> quickAccessNames_;
    bool restoreOnFocusOut_ = false;
    QPointer<FileComboBoxView> popup_;
};

}  // namespace client_ui::file_transfer
