#pragma once

// The "More Tools" panel of a device page: a title with Reorder, the tool
// list, a save-error banner and a footer. It forwards tool activations, runs
// the reorder editing (enter, drag, save or cancel), asks its owner to save
// the new order and shows the outcome; a failed save keeps the draft. The
// owner decides its lifetime.
//
// Threading: GUI thread only.

#include <QWidget>
#include <vector>

#include "client_ui/shell/features/more_tools/tool_meta_types.h"

namespace ui_kit {
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::more_tools {

class MoreToolsList;

class MoreToolsWindow : public QWidget {
    Q_OBJECT

public:
    explicit MoreToolsWindow(QWidget* parent = nullptr);

    bool setTools(const std::vector<client_core::device_detail::DeviceDetailToolItem>& items);
    bool isSorting() const { return sortMode_; }
    bool isSaving() const { return saveInFlight_; }
    // 0 saved, 1 network error, any other value another error.
    void onSaveFinished(int errorType);
    void resetForDataRefresh();
    void showSaveError();
    void hideSaveError();
    QSize sizeHint() const override { return QSize(496, 600); }

    MoreToolsList* list() const { return list_; }
    ui_kit::TextPushButton* sortButton() const { return sortButton_; }
    ui_kit::TextPushButton* saveButton() const { return saveButton_; }
    ui_kit::TextPushButton* cancelButton() const { return cancelButton_; }
    ui_kit::TextPushButton* closeButton() const { return closeButton_; }
    QWidget* banner() const { return banner_; }

Q_SIGNALS:
    void toolActivated(client_core::device_detail::DeviceDetailToolType type);
    void orderSaveRequested(client_core::device_detail::DeviceDetailToolOrder order);
    void sigCloseWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void enterSortMode();
    void onSaveClicked();
    void onCancelClicked();
    void onOrderChanged(bool changed);
    void beginSave();
    void cancelSorting(bool keepOrder);
    void updateFooterButtons();
    void watchSubtree(QWidget* root);

    MoreToolsList* list_ = nullptr;
    ui_kit::TextPushButton* sortButton_ = nullptr;
    ui_kit::TextPushButton* saveButton_ = nullptr;
    ui_kit::TextPushButton* cancelButton_ = nullptr;
    ui_kit::TextPushButton* closeButton_ = nullptr;
    QWidget* banner_ = nullptr;
    ui_kit::ThemedLabel* bannerLabel_ = nullptr;
    bool sortMode_ = false;
    bool saveInFlight_ = false;
    bool orderDirty_ = false;
};

}  // namespace client_ui::more_tools
