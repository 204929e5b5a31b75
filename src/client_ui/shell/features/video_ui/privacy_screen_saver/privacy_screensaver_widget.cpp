#include "client_ui/shell/features/video_ui/privacy_screen_saver/privacy_screensaver_widget.h"

#include "client_core/video/presenter/privacy_screensaver_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/screensaver_cards.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/utils/picture_decode_queue.h"
#include "utils/log/log_line.h"

#include <QGridLayout>
#include <QMovie>
#include <QScrollBar>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace client_ui::video_ui {
namespace {

using namespace client::theme;

constexpr char kTag[] = "Client.Control";
constexpr char kPreset[] = "preset";
constexpr char kCustom[] = "custom";
constexpr int kHeaderHeight = 84;
constexpr int kPageHeight = 335;
constexpr int kConfirmY = 444;

QString paragraph(ThemeColorToken color, int size, int weight, const QString& text) {
    return QStringLiteral("<p style='%1'>%2</p>")
        .arg(ui_kit::buildTextStyle(color, size, 0, weight, QStringLiteral("width:100%")), text.toHtmlEscaped());
}

// A button shows "&" as written, not as a shortcut mark.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: @ThemeColor(kFillBlackAlpha13);"));
    return line;
}

}  // namespace

PrivacyScreensaverWidget::PrivacyScreensaverWidget(
    const QString& deviceId, bool screensaverActive,
    std::unique_ptr<client_core::video::PrivacyScreensaverPresenter> presenter, QWidget* parent)
    : ui_kit::ModalContentBase(parent),
      deviceId_(deviceId),
      presenter_(std::move(presenter)),
      screensaverActive_(screensaverActive) {
    setObjectName(QStringLiteral("PrivacyScreensaverWidget"));
    setFixedSize(640, 500);
    buildPages();
    QTimer::singleShot(0, this, [this] {
        if (!presenter_) return;
        presenter_->setView(this);
        presenter_->loadConfig();
    });
}

PrivacyScreensaverWidget::~PrivacyScreensaverWidget() {
    // No answer may reach the widget while it goes.
    if (presenter_) presenter_->clearView();
}

void PrivacyScreensaverWidget::buildPages() {
    header_ = new QWidget(this);
    title_ = new ui_kit::HtmlLabel(this);
    title_->setParent(header_);
    title_->setTextColor(kTextGray34);
    title_->setTextPixelSize(24);
    title_->setFontWeight(700);
    title_->setText(paragraph(kTextBlackAlpha230, 24, 700, ui_text::kPrivacyScreenSettings));
    title_->adjustSize();
    closeButton_ = new ui_kit::SvgPushButton(header_);
    closeButton_->setFixedSize(32, 32);
    closeButton_->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"));
    connect(closeButton_, &ui_kit::SvgPushButton::btnClicked, this, &PrivacyScreensaverWidget::sigCloseWindow);

    pageContainer_ = new QWidget(this);
    pageStack_ = new QStackedLayout(pageContainer_);
    pageStack_->setContentsMargins(0, 0, 0, 0);

    loadingPage_ = new QWidget(pageContainer_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLabel_ = new ui_kit::MediaLabel(loadingPage_);
    loadingLabel_->setFixedSize(48, 48);
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingLabel_->setStyleSheet(QStringLiteral("background: @ThemeColor(kFillTransparent);"));
    loadingMovie_ = new QMovie(QStringLiteral(":/control/privacy_screen/screensaver_loading.webp"), QByteArray(), this);
    loadingMovie_->setCacheMode(QMovie::CacheAll);
    if (loadingMovie_->isValid()) loadingMovie_->setScaledSize(QSize(48, 48));
    loadingLabel_->setMovie(loadingMovie_);
    loadingMovie_->start();
    loadingLayout->addWidget(loadingLabel_, 0, Qt::AlignCenter);

    failurePage_ = new QWidget(pageContainer_);
    auto* failureLayout = new QVBoxLayout(failurePage_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    failureLayout->setSpacing(0);
    failureLayout->addStretch(1);
    auto* failureColumn = new QVBoxLayout;
    failureColumn->setSpacing(10);
    failureIcon_ = new ui_kit::MediaLabel(failurePage_);
    failureIcon_->setFixedSize(80, 80);
    failureIcon_->setAlignment(Qt::AlignCenter);
    failureIcon_->setStyleSheet(QStringLiteral("background: @ThemeColor(kFillTransparent);"));
    failureIcon_->setPixmap(QPixmap(QStringLiteral(":/control/privacy_screen/screensaver_load_failed.svg"))
                                .scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    failureText_ = new ui_kit::HtmlLabel(failurePage_);
    failureText_->setText(paragraph(kTextBlackAlpha154, 14, 400, ui_text::kFailedToLoadPleaseTryAgainLater));
    failureText_->setAlignment(Qt::AlignCenter);
    retryButton_ = new ui_kit::TextPushButton(failurePage_);
    retryButton_->setButtonType(ui_kit::TextPushButton::kSecondary);
    retryButton_->setText(ui_text::kRetry);
    retryButton_->setFixedSize(108, 28);
    retryButton_->setFocusPolicy(Qt::ClickFocus);
    connect(retryButton_, &QPushButton::clicked, this, &PrivacyScreensaverWidget::onRetryClicked);
    failureColumn->addWidget(failureIcon_, 0, Qt::AlignHCenter);
    failureColumn->addWidget(failureText_, 0, Qt::AlignHCenter);
    failureColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
    failureLayout->addLayout(failureColumn);
    failureLayout->addStretch(1);

    contentPage_ = new QWidget(pageContainer_);
    scrollArea_ = new ui_kit::VerticalScrollArea(false, contentPage_);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->useDefaultVerticalPolicy();
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setStyleSheet(QStringLiteral("QScrollArea { background: @ThemeColor(kFillTransparent); }"));
    contentInner_ = new QWidget;
    auto* contentLayout = new QVBoxLayout(contentInner_);
    contentLayout->setContentsMargins(40, 0, 40, 0);
    contentLayout->setSpacing(12);

    auto* customLabel = new ui_kit::HtmlLabel(contentInner_);
    customLabel->setText(paragraph(kTextBlackAlpha255, 14, 400, ui_text::kCustom2));
    customLabel->setFixedHeight(22);
    contentLayout->addWidget(customLabel);
    customContainer_ = new QWidget(contentInner_);
    customLayout_ = new QVBoxLayout(customContainer_);
    customLayout_->setContentsMargins(0, 0, 0, 0);
    customLayout_->setSpacing(0);
    contentLayout->addWidget(customContainer_);

    auto* presetsLabel = new ui_kit::HtmlLabel(contentInner_);
    presetsLabel->setText(paragraph(kTextBlackAlpha255, 14, 400, ui_text::kPresets));
    presetsLabel->setFixedHeight(22);
    contentLayout->addWidget(presetsLabel);
    presetsContainer_ = new QWidget(contentInner_);
    presetsGrid_ = new QGridLayout(presetsContainer_);
    presetsGrid_->setSpacing(10);
    presetsGrid_->setContentsMargins(0, 3, 0, 3);
    presetsGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLayout->addWidget(presetsContainer_);
    contentLayout->addStretch(1);
    scrollArea_->setWidget(contentInner_);

    pageStack_->addWidget(loadingPage_);
    pageStack_->addWidget(failurePage_);
    pageStack_->addWidget(contentPage_);
    pageStack_->setCurrentIndex(kLoadingPage);

    topSeparator_ = separator(this);
    bottomSeparator_ = separator(this);
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PrivacyScreensaverWidget::updateSeparators);
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &PrivacyScreensaverWidget::updateSeparators);

    confirmButton_ = new ui_kit::TextPushButton(this);
    confirmButton_->setButtonType(ui_kit::TextPushButton::kPrimary);
    confirmButton_->setTextPixelSize(14);
    confirmButton_->setText(buttonText(ui_text::kConfirmEnable));
    confirmButton_->setFixedSize(276, 32);
    confirmButton_->setFocusPolicy(Qt::ClickFocus);
    confirmButton_->hide();
    connect(confirmButton_, &QPushButton::clicked, this, &PrivacyScreensaverWidget::onConfirmClicked);
    updatePages();
}

void PrivacyScreensaverWidget::resizeEvent(QResizeEvent* event) {
    ui_kit::ModalContentBase::resizeEvent(event);
    header_->setGeometry(0, 0, width(), kHeaderHeight);
    pageContainer_->setGeometry(0, kHeaderHeight, width(), kPageHeight);
    scrollArea_->setGeometry(0, 0, width() - 2, kPageHeight);
    topSeparator_->setGeometry(0, kHeaderHeight, width(), 1);
    bottomSeparator_->setGeometry(0, kHeaderHeight + kPageHeight, width(), 1);
    confirmButton_->move((width() - confirmButton_->width()) / 2, kConfirmY);
    if (uploadOverlay_) uploadOverlay_->setGeometry(rect());
    title_->move(40, 39);
    closeButton_->move(header_->width() - closeButton_->width() - 6, 6);
}

bool PrivacyScreensaverWidget::postToGuiThread(std::function<void()> call) {
    if (QThread::currentThread() == thread()) return false;
    QPointer<PrivacyScreensaverWidget> self(this);
    QMetaObject::invokeMethod(
        this, [self, call = std::move(call)] {
            if (self) call();
        },
        Qt::QueuedConnection);
    return true;
}

int PrivacyScreensaverWidget::currentPage() const { return pageStack_->currentIndex(); }

void PrivacyScreensaverWidget::setPage(Page page) { pageStack_->setCurrentIndex(page); }

// The presenter's calls.

void PrivacyScreensaverWidget::showLoading() {
    if (postToGuiThread([this] { showLoading(); })) return;
    setPage(kLoadingPage);
    updatePages();
    loadingMovie_->start();
}

void PrivacyScreensaverWidget::render(const client_core::video::PrivacyScreensaverViewState& state) {
    if (postToGuiThread([this, state] { render(state); })) return;
    PrivacyScreensaverContent content;
    content.selectionType = QString::fromStdString(state.selectedType);
    content.selectedPresetId = QString::fromStdString(state.selectedPresetId);
    content.selectedIndex = state.selectedIndex;
    content.customImageId = QString::fromStdString(state.customImage);
    for (const auto& preset : state.presets) {
        content.items.push_back({QString::fromStdString(preset.id), QString::fromStdString(preset.imageUrl)});
    }
    content.customImageUrl = QString::fromStdString(state.customImage);

    selectionType_ = content.selectionType;
    selectedPresetId_ = content.selectedPresetId;
    selectedIndex_ = content.selectedIndex;
    selectedCustomImage_ = selectionType_ == kCustom ? content.customImageUrl : QString();
    savedType_ = QString::fromStdString(state.savedType);
    savedPresetId_ = QString::fromStdString(state.savedPresetId);
    savedIndex_ = state.savedIndex;
    savedCustomImageId_ = QString::fromStdString(state.savedImageUrl);
    isCustom_ = selectionType_ == kCustom;
    selectionChanged_ = state.selectionChanged;

    applyContent(content);
    saving_ = state.saving;
    uploading_ = state.uploading;
    screensaverActive_ = state.privacyScreenOn;
    refresh();
}

void PrivacyScreensaverWidget::showLoadFailed() {
    if (postToGuiThread([this] { showLoadFailed(); })) return;
    setPage(kFailurePage);
    updatePages();
    loadingMovie_->stop();
}

void PrivacyScreensaverWidget::onImageLoaded(const std::string& url, const std::vector<uint8_t>& bytes) {
    if (postToGuiThread([this, url, bytes] { onImageLoaded(url, bytes); })) return;
    handleImageDataReady(QString::fromStdString(url),
                         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
}

void PrivacyScreensaverWidget::onImageLoadFailed(const std::string& url) {
    if (postToGuiThread([this, url] { onImageLoadFailed(url); })) return;
    markImageFailed(QString::fromStdString(url));
}

void PrivacyScreensaverWidget::showSaveFailed(int32_t code) {
    if (postToGuiThread([this, code] { showSaveFailed(code); })) return;
    // The code the backend gave, so that a failure can be told apart.
    const QString text = ui_text::kFailedToSetBlackScreenProtectionOn.arg(code);
    ORVO_LOG_WARN(kTag) << "privacy_screensaver_save result=failed code=" << code;
    if (findVideoContentWindow(this)) {
        showVideoToast(this, 3, text);
        return;
    }
    auto* toast = new ui_kit::ToastWidget(ui_kit::ToastType::kCritical, text, QString(), QPoint(-1, 80), false, this);
    toast->setAttribute(Qt::WA_DeleteOnClose);
    toast->showToast(3, true);
}

void PrivacyScreensaverWidget::closeDialog() {
    if (postToGuiThread([this] { closeDialog(); })) return;
    Q_EMIT sigCloseWindow();
}

// The user's actions.

void PrivacyScreensaverWidget::onCardClicked(int index) {
    if (presenter_) presenter_->onCardClicked(index);
}

void PrivacyScreensaverWidget::onCustomCardClicked() {
    if (!content_.customImageUrl.trimmed().isEmpty()) {
        if (presenter_) presenter_->onCustomCardClicked();
        return;
    }
    onUploadClicked();
}

void PrivacyScreensaverWidget::onConfirmClicked() {
    if (presenter_) presenter_->onSaveRequested();
}

void PrivacyScreensaverWidget::onRetryClicked() {
    if (presenter_) presenter_->loadConfig();
}

// The content.

void PrivacyScreensaverWidget::applyContent(const PrivacyScreensaverContent& content) {
    const bool changed = contentChanged(content);
    content_ = content;
    loadingMovie_->stop();
    if (changed) rebuildContent(content);
    setPage(kContentPage);
    refresh();
    contentBuilt_ = true;
}

bool PrivacyScreensaverWidget::contentChanged(const PrivacyScreensaverContent& content) const {
    if (!contentBuilt_ || !customCard_) return true;
    if (presetCards_.size() != content.items.size()) return true;
    for (size_t i = 0; i < presetCards_.size(); ++i) {
        if (presetCards_[i]->presetId() != content.items[i].presetId ||
            presetCards_[i]->imageUrl() != content.items[i].imageUrl) {
            return true;
        }
    }
    return false;
}

void PrivacyScreensaverWidget::rebuildContent(const PrivacyScreensaverContent& content) {
    contentInner_->setUpdatesEnabled(false);
    if (customCard_) {
        customLayout_->removeWidget(customCard_);
        customCard_->deleteLater();
    }
    if (uploadOverlay_) uploadOverlay_->deleteLater();
    customCard_ = nullptr;
    thumbnail_ = nullptr;
    addIcon_ = nullptr;
    hint_ = nullptr;
    uploadButton_ = nullptr;
    customBadge_ = nullptr;
    uploadOverlay_ = nullptr;
    spinner_ = nullptr;
    for (ScreensaverCardWidget* card : presetCards_) {
        presetsGrid_->removeWidget(card);
        card->deleteLater();
    }
    presetCards_.clear();
    buildCustomCard();
    for (size_t i = 0; i < content.items.size(); ++i) {
        const int index = static_cast<int>(i);
        auto* card = new ScreensaverCardWidget(index, content.items[i].presetId, content.items[i].imageUrl,
                                               presetsContainer_);
        connect(card, &ScreensaverCardWidget::sigClicked, this, &PrivacyScreensaverWidget::onCardClicked);
        presetsGrid_->addWidget(card, index / 3, index % 3);
        presetCards_.push_back(card);
    }
    ++rebuilds_;
    ORVO_LOG_INFO(kTag) << "privacy_screensaver_content result=rebuilt preset_count=" << content.items.size();
    contentInner_->setUpdatesEnabled(true);
    contentInner_->update();
}

void PrivacyScreensaverWidget::refresh() {
    updateCustomCard();
    updatePresetBadges();
    updateSelection();
    updateConfirmButton();
    updatePages();
}

void PrivacyScreensaverWidget::updatePages() {
    const bool content = currentPage() == kContentPage;
    const bool failure = currentPage() == kFailurePage;
    confirmButton_->setVisible(content);
    updateSeparators();
    scrollArea_->setVisible(content);
    contentInner_->setVisible(content);
    retryButton_->setVisible(failure);
    retryButton_->setEnabled(failure);
    failureIcon_->setVisible(failure);
    failureText_->setVisible(failure);
}

void PrivacyScreensaverWidget::updateSeparators() {
    const QScrollBar* bar = scrollArea_->verticalScrollBar();
    const bool content = currentPage() == kContentPage;
    topSeparator_->setVisible(content && bar->value() > bar->minimum());
    bottomSeparator_->setVisible(content && bar->value() < bar->maximum());
}

void PrivacyScreensaverWidget::updateConfirmButton() {
    confirmButton_->show();
    bool enabled = !saving_ && !uploading_ && !selectionType_.isEmpty();
    if (screensaverActive_) enabled = enabled && selectionChanged_;
    confirmButton_->setEnabled(enabled);
    confirmButton_->setText(buttonText(screensaverActive_ ? ui_text::kChangePrivacyScreen : ui_text::kConfirmEnable));
    if (customCard_) customCard_->setEnabled(true);
    if (uploadButton_) uploadButton_->setEnabled(!uploading_);
    if (uploadOverlay_) {
        uploadOverlay_->setVisible(uploading_);
        if (uploading_) uploadOverlay_->raise();
    }
}

void PrivacyScreensaverWidget::updatePresetBadges() {
    const QString text = screensaverActive_ ? ui_text::kInUse : ui_text::kLastUsed;
    for (ScreensaverCardWidget* card : presetCards_) {
        card->setBadgeText(text);
        card->setBadgeVisible(savedType_ == kPreset && card->presetId() == savedPresetId_);
    }
}

void PrivacyScreensaverWidget::updateSelection() {
    for (ScreensaverCardWidget* card : presetCards_) {
        card->setSelected(!isCustom_ && selectionType_ == kPreset && card->presetId() == selectedPresetId_);
    }
    if (customCard_ && !content_.customImageUrl.trimmed().isEmpty()) customCard_->setSelected(isCustom_);
}

void PrivacyScreensaverWidget::handleImageDataReady(const QString& rawKey, const QByteArray& bytes) {
    const QString key = rawKey.trimmed();
    if (key.isEmpty()) return;
    if (bytes.isEmpty()) {
        markImageFailed(key);
        return;
    }
    // Preset and custom pictures come from the backend's storage.
    ui_kit::queuePictureDecode(this, bytes, ui_kit::pictureLimits(ui_kit::PictureUse::ScreenPicture),
                               [this, key](const ui_kit::DecodedPicture& picture) {
                                   if (picture.ok()) {
                                       applyLoadedImage(key, QPixmap::fromImage(picture.image));
                                   } else {
                                       markImageFailed(key);
                                   }
                               });
}

void PrivacyScreensaverWidget::applyLoadedImage(const QString& key, const QPixmap& image) {
    if (image.isNull()) return;
    if (customCard_ && key == content_.customImageUrl) {
        const qreal ratio = devicePixelRatioF();
        QPixmap thumb = image.scaled(thumbnail_->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        thumb.setDevicePixelRatio(ratio);
        thumbnail_->setPixmap(thumb);
        thumbnail_->show();
        addIcon_->hide();
        hint_->hide();
        customCard_->setPixmap(image);
        customCard_->setSelected(isCustom_);
    }
    for (ScreensaverCardWidget* card : presetCards_) {
        if (card->imageUrl() == key) card->setImage(image);
    }
}

void PrivacyScreensaverWidget::markImageFailed(const QString& rawKey) {
    const QString key = rawKey.trimmed();
    if (!key.isEmpty() && customCard_ && key == content_.customImageUrl) {
        // The presenter holds the choice that Confirm saves: it takes back
        // the last used preset too (its render comes back at once).
        if (selectionType_ == kCustom && savedType_ == kPreset && presenter_) presenter_->onCardClicked(savedIndex_);
        thumbnail_->hide();
        addIcon_->show();
        hint_->show();
        customCard_->clearImage();
        customCard_->setSelected(false);
        isCustom_ = false;
        if (selectionType_ == kCustom) {
            // The picture of the custom choice is gone: the saved choice
            // shows again.
            selectionType_ = savedType_;
            selectedPresetId_ = savedPresetId_;
            selectedIndex_ = savedIndex_;
            selectedCustomImage_ = savedCustomImageId_;
            isCustom_ = savedType_ == kCustom;
        }
        updateSelection();
        updateConfirmButton();
    }
    for (ScreensaverCardWidget* card : presetCards_) {
        if (card->imageUrl() == key) card->setFailed();
    }
}

}  // namespace client_ui::video_ui
