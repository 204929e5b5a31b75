// The chooser's own image: the custom card, the checks of a chosen file
// before its upload, the feedback when the upload fails and the question
// whether to use an approved upload, asked in a dimmed overlay.
#include "client_core/video/presenter/privacy_screensaver_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/privacy_screensaver_widget.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/screensaver_cards.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/picture_decoder.h"
#include "client_ui/uikit/widgets/windows/host_file_dialogs.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace client_ui::video_ui {
namespace {

using namespace client::theme;

constexpr char kTag[] = "Client.Control";
constexpr char kCustom[] = "custom";
constexpr qint64 kMaxImageBytes = 2 * 1024 * 1024;
constexpr int kMinWidth = 1920;
constexpr int kMinHeight = 1080;

// A question over the chooser, which it dims; it closes itself when a
// button is pressed.
class PrivacyScreensaverOverlayDialog : public QWidget {
public:
    explicit PrivacyScreensaverOverlayDialog(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("PrivacyScreensaverOverlayDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_StyledBackground);
        setGeometry(parent->rect());
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setAlignment(Qt::AlignCenter);
        box_ = new VideoQuestionMessageBox(nullptr);
    }

    void init(const QString& title, const QString& text, const QString& primaryText, const QString& secondaryText,
              const std::function<void()>& primaryAction, const std::function<void()>& secondaryAction,
              bool showIcon) {
        QPointer<PrivacyScreensaverOverlayDialog> self(this);
        const auto wrap = [self](const std::function<void()>& action) {
            return [self, action] {
                if (self) self->close();
                if (action) action();
            };
        };
        // The text is shown as written (the box takes rich text).
        box_->setup(title, text.toHtmlEscaped(), primaryText, secondaryText, wrap(primaryAction),
                    wrap(secondaryAction));
        box_->setIconVisible(showIcon);
        // The shadow box takes the question's size once its texts are in.
        shadow_ = new ui_kit::CommonContentBox(box_->size(), this);
        shadow_->setContentWidget(box_, 80);
        layout_->addWidget(shadow_, 0, Qt::AlignCenter);
        connect(box_, &VideoQuestionMessageBox::sigCloseWindow, shadow_, &ui_kit::CommonContentBox::sigCloseWindow);
        connect(shadow_, &ui_kit::CommonContentBox::sigCloseWindow, this, &QWidget::close);
        box_->setAttribute(Qt::WA_StyledBackground, true);
        box_->setAttribute(Qt::WA_TranslucentBackground, false);
        box_->setStyleSheet(QStringLiteral(
            "#VideoQuestionMessageBox, #VideoQuestionMessageBoxClass { background-color: @ThemeColor(kFillTransparent); }"
            "#contentLabel { background-color: @ThemeColor(kFillTransparent); }"
            "#titleLabel { background-color: @ThemeColor(kFillTransparent); }"
            "QLabel { background-color: @ThemeColor(kFillTransparent); }"
            "ui_kit--SvgLabel { background-color: @ThemeColor(kFillTransparent); }"));
        resize(parentWidget()->size());
        raise();
        show();
    }

    VideoQuestionMessageBox* box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui_kit::themeColor(kBorderBlackAlpha76));
        painter.drawRoundedRect(rect(), 8, 8);
    }

private:
    QVBoxLayout* layout_;
    VideoQuestionMessageBox* box_;
    ui_kit::CommonContentBox* shadow_ = nullptr;
};

QString hintParagraph(const QString& text) {
    return QStringLiteral("<p style='%1'>%2</p>")
        .arg(ui_kit::buildTextStyle(kTextBlackAlpha115, 12, 0, 400, QStringLiteral("width:100%")),
             text.toHtmlEscaped());
}

QPixmap addIconPixmap(const QWidget* label) {
    qreal ratio = label->devicePixelRatioF();
    if (ratio <= 0) ratio = 1;
    QPixmap pixmap(QSize(qRound(label->width() * ratio), qRound(label->height() * ratio)));
    pixmap.fill(ui_kit::themeColor(kFillTransparent));
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QStringLiteral(":/control/privacy_screen/custom_screensaver_add.svg"))
        .render(&painter, QRectF(QPointF(0, 0), label->size()));
    return pixmap;
}

}  // namespace

void PrivacyScreensaverWidget::buildCustomCard() {
    customCard_ = new CustomScreensaverCardWidget(customContainer_);
    customCard_->setObjectName(QStringLiteral("customScreensaverCard"));
    auto* layout = new QVBoxLayout(customCard_);
    layout->setContentsMargins(15, 18, 15, 17);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    thumbnail_ = new ui_kit::MediaLabel(customCard_);
    thumbnail_->setGeometry(4, 4, 174, 97);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setScaledContents(false);
    thumbnail_->hide();

    addIcon_ = new ui_kit::MediaLabel(customCard_);
    addIcon_->setFixedSize(32, 32);
    addIcon_->setAlignment(Qt::AlignCenter);
    addIcon_->setStyleSheet(QStringLiteral("border: none; background: @ThemeColor(kFillTransparent);"));
    addIcon_->setPixmap(addIconPixmap(addIcon_));
    layout->addWidget(addIcon_, 0, Qt::AlignHCenter);

    hint_ = new ui_kit::HtmlLabel(customCard_);
    hint_->setText(hintParagraph(ui_text::kJPGPNGAtLeast1920x1080Max2MB));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setFixedWidth(150);
    layout->addWidget(hint_, 0, Qt::AlignHCenter);

    uploadButton_ = new ui_kit::SvgPushButton(customCard_);
    uploadButton_->setFixedSize(24, 24);
    uploadButton_->setIconPrefix(QStringLiteral("control/privacy_screen/upload_custom_screensaver"));
    uploadButton_->hide();
    connect(uploadButton_, &ui_kit::SvgPushButton::btnClicked, this, &PrivacyScreensaverWidget::onUploadClicked);

    customBadge_ = makeScreensaverBadge(customCard_);

    uploadOverlay_ = new QWidget(this);
    uploadOverlay_->setObjectName(QStringLiteral("customScreensaverUploadLoadingOverlay"));
    uploadOverlay_->setAttribute(Qt::WA_StyledBackground);
    uploadOverlay_->setStyleSheet(
        QStringLiteral("#customScreensaverUploadLoadingOverlay { background-color: @ThemeColor(kFillWhiteAlpha0); }"));
    uploadOverlay_->setGeometry(rect());
    auto* overlayLayout = new QVBoxLayout(uploadOverlay_);
    overlayLayout->setAlignment(Qt::AlignCenter);
    auto* overlayBox = new QWidget(uploadOverlay_);
    overlayBox->setFixedSize(80, 80);
    overlayBox->setStyleSheet(QStringLiteral("background: @ThemeColor(kFillSolidWhite); border: 0.5px solid "
                                             "@ThemeColor(kBorderBlackAlpha24); border-radius: %1px;")
                                  .arg(8));
    auto* boxLayout = new QVBoxLayout(overlayBox);
    boxLayout->setAlignment(Qt::AlignCenter);
    spinner_ = new ui_kit::SpinIconWidget(QSize(28, 28), overlayBox);
    spinner_->setImageName(QStringLiteral("control/privacy_screen/screensaver_loading"));
    spinner_->setSpinning(true);
    boxLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    overlayLayout->addWidget(overlayBox, 0, Qt::AlignCenter);
    uploadOverlay_->hide();

    connect(customCard_, &CustomScreensaverCardWidget::sigClicked, this,
            &PrivacyScreensaverWidget::onCustomCardClicked);
    customLayout_->addWidget(customCard_);
}

void PrivacyScreensaverWidget::updateCustomCard() {
    if (!customCard_) return;
    const bool hasImage = !content_.customImageUrl.trimmed().isEmpty();
    setScreensaverBadgeText(customBadge_, screensaverActive_ ? ui_text::kInUse : ui_text::kLastUsed);
    customBadge_->setVisible(hasImage && savedType_ == kCustom);
    if (hasImage) {
        addIcon_->hide();
        hint_->hide();
        thumbnail_->show();
        customCard_->setEmpty(false);
        customCard_->setSelected(isCustom_);
        uploadButton_->move(151, 7);
        uploadButton_->show();
        uploadButton_->raise();
    } else {
        thumbnail_->hide();
        addIcon_->show();
        hint_->show();
        customCard_->clearImage();
        customCard_->setSelected(false);
        uploadButton_->hide();
    }
}

void PrivacyScreensaverWidget::onUploadClicked() {
    if (uploading_) return;
    const QString path = chooseFile_ ? chooseFile_(this)
                                     : ui_kit::chooseFilesToOpen(this, ui_text::kSelectImage,
                                                                 QStringLiteral("Images (*.jpg *.jpeg *.png)"), false)
                                           .value(0);
    if (!path.isEmpty()) uploadCustomImage(path);
}

bool PrivacyScreensaverWidget::uploadCustomImage(const QString& path) {
    const QFileInfo file(path);
    const QString suffix = file.suffix().toLower();
    const auto fail = [this] {
        showUploadFailedFeedback(ui_text::kPleaseUploadAJPGPNGImageAt, false);
        return false;
    };
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg") && suffix != QLatin1String("png")) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image format is invalid: " << suffix.toStdString();
        return fail();
    }
    if (file.size() > kMaxImageBytes) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image too large: " << file.size();
        return fail();
    }
    // The size is read from the header first, so a huge picture is refused
    // before it is decoded.
    ui_kit::PictureLimits limits = ui_kit::pictureLimits(ui_kit::PictureUse::ScreenPicture);
    limits.maxBytes = kMaxImageBytes;
    const ui_kit::DecodedPicture header = ui_kit::readPictureSize(path, limits);
    if (header.error == ui_kit::PictureError::TooManyPixels) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image resolution too high: " << header.size.width() << "x"
                            << header.size.height();
        return fail();
    }
    if (!header.ok()) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image load failed";
        return fail();
    }
    if (header.size.width() < kMinWidth || header.size.height() < kMinHeight) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image resolution too low: " << header.size.width() << "x"
                            << header.size.height();
        return fail();
    }
    if (!ui_kit::decodePictureFile(path, limits).ok()) {
        ORVO_LOG_WARN(kTag) << "Custom screensaver image load failed";
        return fail();
    }
    if (presenter_) presenter_->onUploadRequested(path.toStdString());
    return true;
}

void PrivacyScreensaverWidget::showUploadFailed(bool rejectedByReview) {
    if (postToGuiThread([this, rejectedByReview] { showUploadFailed(rejectedByReview); })) return;
    if (rejectedByReview) {
        showUploadFailedFeedback(ui_text::kThisImageContainsInappropriateContentPleaseUpload, false);
    } else {
        showUploadFailedFeedback(ui_text::kUploadFailedPleaseCheckYourNetworkAnd, true);
    }
}

void PrivacyScreensaverWidget::showUploadFailedFeedback(const QString& text, bool noRetry) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    QPointer<PrivacyScreensaverWidget> self(this);
    showOverlayQuestion(
        trimmed, noRetry ? QString() : ui_text::kReUpload, ui_text::kGotIt3,
        [self, noRetry] {
            if (self && !noRetry) self->onUploadClicked();
        },
        {}, true);
}

void PrivacyScreensaverWidget::promptUseUploadedImage(const std::string& url) {
    if (postToGuiThread([this, url] { promptUseUploadedImage(url); })) return;
    const QString imageUrl = QString::fromStdString(url);
    content_.customImageUrl = imageUrl;
    content_.customImageId = imageUrl;
    refresh();
    promptUseUploadedCustomImage(imageUrl);
}

void PrivacyScreensaverWidget::promptUseUploadedCustomImage(const QString&) {
    auto* token = new QObject(this);
    promptToken_ = token;
    QPointer<QObject> guard(token);
    QPointer<PrivacyScreensaverWidget> self(this);
    const auto answer = [self, guard](bool use) {
        if (!guard || !self) return;
        self->promptToken_ = nullptr;
        if (self->presenter_) self->presenter_->onUseUploadedImage(use);
    };
    showOverlayQuestion(
        ui_text::kUploadSuccessfulUseAsPrivacyScreen, ui_text::kUseNow, ui_text::kMaybeLater,
        [answer] { answer(true); }, [answer] { answer(false); }, false);
}

void PrivacyScreensaverWidget::showOverlayQuestion(const QString& text, const QString& primary,
                                                   const QString& secondary, std::function<void()> primaryAction,
                                                   std::function<void()> secondaryAction, bool showIcon) {
    auto* dialog = new PrivacyScreensaverOverlayDialog(this);
    dialog->init(QString(), text, primary, secondary, primaryAction, secondaryAction, showIcon);
}

}  // namespace client_ui::video_ui
