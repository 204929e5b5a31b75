#pragma once

// The table of one file pane: its look and column widths, the index under
// the mouse and the index pressed, the context menu (entries by where the
// user clicked and how many rows are selected) and the persistent name
// editor the pane opens for a rename or a new folder. While an editor is
// open, a press anywhere else in the application commits and closes it.
//
// Threading: GUI thread only.

#include <QModelIndex>
#include <QTableView>

class QAction;

namespace ui_kit {
class CustomMenu;
}

namespace client_ui::file_transfer {

enum MenuActionOperate : int { kDelete = 0, kRename = 1, kNewFolder = 2, kSelectAll = 3 };

class FileListTableView : public QTableView {
    Q_OBJECT
public:
    explicit FileListTableView(QWidget* parent = nullptr);
    ~FileListTableView() override;

    void initTableView();
    void setColumnWidths(int width);
    void openRenameEditor(int row);
    void openNewFolderEditor(int row);
    void closeRenameEditor();
    QModelIndex lastEditingIndex() const { return lastEditingIndex_; }

    // The menu as it would open at `pos` (for tests and for the slot).
    void prepareMenu(const QPoint& pos);
    ui_kit::CustomMenu* contextMenu() const { return menu_; }
    QAction* menuAction(MenuActionOperate operate) const;

Q_SIGNALS:
    void hoverIndexChanged(QModelIndex index);
    void rowClicked(QModelIndex index);
    void menuActionTrigger(QModelIndex index, client_ui::file_transfer::MenuActionOperate operate);

public Q_SLOTS:
    void onCustomMenuRequested(const QPoint& pos);
    void onCustomMenuTriggered(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int wantedColumnWidth(int column) const;

    ui_kit::CustomMenu* menu_ = nullptr;
    QAction* actions_[4] = {};
    // Persistent: the menu waits for the user while a listing may replace
    // the rows, and the entry must not fall on another file then.
    QPersistentModelIndex menuIndex_;
    QPersistentModelIndex lastEditingIndex_;
    int lastWidth_ = 0;
    int lastSizeWidth_ = 0;
    bool watchingPresses_ = false;
};

}  // namespace client_ui::file_transfer

Q_DECLARE_METATYPE(client_ui::file_transfer::MenuActionOperate)
