#pragma once

// The smart-paste card under the partner-ID field. Modes: 0 hidden, 1 the ID
// was filled in from the clipboard, 2 a usable ID was found over a typed one
// (the user may replace the field's content), 3 clipboard detection is off.
// The card does not run its own transition: the content adds the card's
// animations to the group that also moves the rest of the partner card, and
// settles it with applyFinalState when that group ends. GUI thread only.

#include <QWidget>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;
class QStackedLayout;

namespace client_core::remote_assist {
struct RemoteAssistSmartPasteCardData;
}
namespace ui_kit {
class CustomPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class RemoteAssistSmartPasteWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 568;

    explicit RemoteAssistSmartPasteWidget(QWidget* parent = nullptr);

    void showSmartPaste(const client_core::remote_assist::RemoteAssistSmartPasteCardData& data);
    bool needsAnimation() const { return animate_; }
    void addTransitionAnimations(QParallelAnimationGroup* group);
    void applyFinalState();
    QSize sizeHint() const override;

    int mode() const { return mode_; }
    QString titleText() const;
    QString codeText() const;
    bool isCodeRowShown() const;
    bool isReplaceShown() const;

Q_SIGNALS:
    void replaceRequested();
    void disableRequested();

private:
    void buildPanel();
    void showDisabledMode();
    void showHiddenMode(int previousMode);
    void showFoundMode(const client_core::remote_assist::RemoteAssistSmartPasteCardData& data);

    QStackedLayout* stack_ = nullptr;
    QWidget* panel_ = nullptr;
    ui_kit::ThemedLabel* title_ = nullptr;
    QWidget* codeRow_ = nullptr;
    ui_kit::ThemedLabel* code_ = nullptr;
    ui_kit::CustomPushButton* replaceBtn_ = nullptr;
    ui_kit::CustomPushButton* disableBtn_ = nullptr;
    ui_kit::ThemedLabel* disabledLabel_ = nullptr;
    QGraphicsOpacityEffect* panelOpacity_ = nullptr;
    QGraphicsOpacityEffect* disabledOpacity_ = nullptr;
    int mode_ = 0;
    int targetHeight_ = 0;
    bool animate_ = false;
    bool shown_ = false;
};

}  // namespace client_ui::remote_assist
