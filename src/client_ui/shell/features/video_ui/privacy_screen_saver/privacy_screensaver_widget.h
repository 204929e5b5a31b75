#pragma once

// The privacy screensaver chooser: the box in which the user picks the
// picture the controlled machine's monitor shows while its private screen
// is a screensaver — a preset of the backend or an own uploaded image —
// and confirms it. The view of PrivacyScreensaverPresenter: it shows what
// the presenter renders, forwards the user's actions and decodes images.
//
// Threading: GUI thread. View calls that arrive on another thread are
// posted to the GUI thread with copies of their arguments; images are
// decoded on the picture queue's thread (picture_decode_queue.h) and their
// results dropped once the widget is gone.

#include "client_core/video/presenter/privacy_screensaver_view.h"
// The kit header uses the message frame without including it.
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMovie;
class QStackedLayout;
class QGridLayout;
class QVBoxLayout;
class QLabel;

namespace client_core::video {
class PrivacyScreensaverPresenter;
}
namespace ui_kit {
class HtmlLabel;
class SpinIconWidget;
class StatefulLabel;
class SvgPushButton;
class TextPushButton;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::video_ui {

class CustomScreensaverCardWidget;
class ScreensaverCardWidget;

struct PrivacyScreensaverContent {
    struct Item {
        QString presetId;
        QString imageUrl;
    };
    QString selectionType;
    QString selectedPresetId;
    int selectedIndex = 0;
    QString customImageId;
    std::vector<Item> items;
    QString customImageUrl;
};

class PrivacyScreensaverWidget : public ui_kit::ModalContentBase, public client_core::video::IPrivacyScreensaverView {
    Q_OBJECT
public:
    // The file the user picks for an upload; the native file choice by
    // default.
    using ChooseFile = std::function<QString(QWidget* parent)>;

    PrivacyScreensaverWidget(const QString& deviceId, bool screensaverActive,
                             std::unique_ptr<client_core::video::PrivacyScreensaverPresenter> presenter,
                             QWidget* parent);
    ~PrivacyScreensaverWidget() override;

    void setChooseFile(ChooseFile choose) { chooseFile_ = std::move(choose); }

    // client_core::video::IPrivacyScreensaverView
    void showLoading() override;
    void render(const client_core::video::PrivacyScreensaverViewState& state) override;
    void showLoadFailed() override;
    void onImageLoaded(const std::string& url, const std::vector<uint8_t>& bytes) override;
    void onImageLoadFailed(const std::string& url) override;
    void showUploadFailed(bool rejectedByReview) override;
    void showSaveFailed(int32_t code) override;
    void promptUseUploadedImage(const std::string& url) override;
    void closeDialog() override;

    // The local checks of a chosen file, then the upload; false with the
    // format hint shown when a check fails.
    bool uploadCustomImage(const QString& path);

    // For checks.
    enum Page { kLoadingPage = 0, kFailurePage = 1, kContentPage = 2 };
    int currentPage() const;
    const std::vector<ScreensaverCardWidget*>& presetCards() const { return presetCards_; }
    CustomScreensaverCardWidget* customCard() const { return customCard_; }
    ui_kit::TextPushButton* confirmButton() const { return confirmButton_; }
    ui_kit::TextPushButton* retryButton() const { return retryButton_; }
    ui_kit::SvgPushButton* uploadButton() const { return uploadButton_; }
    ui_kit::StatefulLabel* customBadge() const { return customBadge_; }
    QWidget* uploadOverlay() const { return uploadOverlay_; }
    QWidget* topSeparator() const { return topSeparator_; }
    QWidget* bottomSeparator() const { return bottomSeparator_; }
    ui_kit::VerticalScrollArea* scrollArea() const { return scrollArea_; }
    int rebuilds() const { return rebuilds_; }

public Q_SLOTS:
    void onCardClicked(int index);
    void onCustomCardClicked();
    void onConfirmClicked();
    void onRetryClicked();
    void onUploadClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool postToGuiThread(std::function<void()> call);
    void buildPages();
    void buildCustomCard();
    void setPage(Page page);
    void applyContent(const PrivacyScreensaverContent& content);
    bool contentChanged(const PrivacyScreensaverContent& content) const;
    void rebuildContent(const PrivacyScreensaverContent& content);
    void refresh();
    void updatePages();
    void updateSeparators();
    void updateConfirmButton();
    void updatePresetBadges();
    void updateSelection();
    void updateCustomCard();
    void handleImageDataReady(const QString& key, const QByteArray& bytes);
    void applyLoadedImage(const QString& key, const QPixmap& image);
    void markImageFailed(const QString& key);
    void showUploadFailedFeedback(const QString& text, bool noRetry);
    void promptUseUploadedCustomImage(const QString& imageUrl);
    void showOverlayQuestion(const QString& text, const QString& primary, const QString& secondary,
                             std::function<void()> primaryAction, std::function<void()> secondaryAction,
                             bool showIcon);

    QString deviceId_;
    std::unique_ptr<client_core::video::PrivacyScreensaverPresenter> presenter_;
    bool screensaverActive_;
    ChooseFile chooseFile_;

    QWidget* header_ = nullptr;
    ui_kit::HtmlLabel* title_ = nullptr;
    ui_kit::SvgPushButton* closeButton_ = nullptr;
    QWidget* pageContainer_ = nullptr;
    QStackedLayout* pageStack_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* failurePage_ = nullptr;
    QWidget* contentPage_ = nullptr;
    QWidget* contentInner_ = nullptr;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    QMovie* loadingMovie_ = nullptr;
    QLabel* failureIcon_ = nullptr;
    ui_kit::HtmlLabel* failureText_ = nullptr;
    ui_kit::TextPushButton* retryButton_ = nullptr;
    QWidget* topSeparator_ = nullptr;
    QWidget* bottomSeparator_ = nullptr;
    ui_kit::TextPushButton* confirmButton_ = nullptr;
    QVBoxLayout* customLayout_ = nullptr;
    QWidget* customContainer_ = nullptr;
    QWidget* presetsContainer_ = nullptr;
    QGridLayout* presetsGrid_ = nullptr;

    CustomScreensaverCardWidget* customCard_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QLabel* addIcon_ = nullptr;
    ui_kit::HtmlLabel* hint_ = nullptr;
    ui_kit::SvgPushButton* uploadButton_ = nullptr;
    ui_kit::StatefulLabel* customBadge_ = nullptr;
    QWidget* uploadOverlay_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    std::vector<ScreensaverCardWidget*> presetCards_;

    PrivacyScreensaverContent content_;
    QString selectionType_;
    QString selectedPresetId_;
    int selectedIndex_ = 0;
    QString selectedCustomImage_;
    QString savedType_;
    QString savedPresetId_;
    int savedIndex_ = 0;
    QString savedCustomImageId_;
    bool isCustom_ = false;
    bool saving_ = false;
    bool uploading_ = false;
    QPointer<QObject> promptToken_;
    bool contentBuilt_ = false;
    bool selectionChanged_ = false;
    int rebuilds_ = 0;
};

}  // namespace client_ui::video_ui
