/*
 * Builds a text field from a QLineEdit and a clear button and paints the frame around them itself.
 * One status number drives the look: event() moves it between normal and hover, the filter on the
 * inner edit sets focused or normal, and setEditable switches read-only on and off; a repaint then
 * picks the background by that number. Text changes, typed or set, pass through onTextChanged,
 * which shows or hides the button before it emits the signal. Before a setup method has run there
 * is no inner edit, so setText does nothing, while flags are still stored.
 */
#include "client_ui/uikit/controls/line_edit_widget.h"

#include "client_ui/uikit/buttons/svg_pixmap.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/placeholder_colour.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace ui_kit {

using namespace client::theme;

QValidator::State UpperCaseValidator::validate(QString& input, int& pos) const {
    // QLineEdit takes back the string its validator changed, so the capitals appear in the field,
    // and a pattern such as [A-Z] accepts a typed "a".
    input = input.toUpper();
    return QRegularExpressionValidator::validate(input, pos);
}

LineEditWidget::LineEditWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

QString LineEditWidget::editStyleSheet(ThemeColorToken color) {
    return QStringLiteral("font-family:\"Microsoft YaHei UI\";font-size:14px;color:%1;border-style:none;background:transparent;")
        .arg(themeColorCss(color));
}

void LineEditWidget::setupEdit(int width, int maxLength, const QString& placeholder, bool focusLater) {
    setFixedSize(width, 32);
    maxLength_ = maxLength;
    buildEdit(placeholder, focusLater);
}

void LineEditWidget::setupEditKeepingWidth(int maxLength, const QString& placeholder) {
    // A width the parent already gave is kept, so 220 stays 220; only a width of 0 becomes 170.
    setFixedSize(width() > 0 ? width() : 170, 32);
    maxLength_ = maxLength;
    buildEdit(placeholder, false);
}

// Leaves the size alone and uses the limit that setMaxLength stored earlier, or Qt's largest if
// none was.
void LineEditWidget::setupEditOnly(const QString& placeholder) { buildEdit(placeholder, false); }

void LineEditWidget::buildEdit(const QString& placeholder, bool focusLater) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 4, 6);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(edit_);
    // The filter turns the inner edit's focus changes into status_ and sees its paste keys first.
    edit_->installEventFilter(this);
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    edit_->setStyleSheet(editStyleSheet(kTextBlackAlpha230));
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Must come after edit_ is created, since applyMaxLength does nothing while it is null.
    applyMaxLength();
    layout->addWidget(edit_);
    QPalette palette = edit_->palette();
    // The container paints the field's background for every state.
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    keepPlaceholderColour(edit_, themeColor(kTextBlackAlpha115));
    edit_->setPlaceholderText(placeholder);
    connect(edit_, &QLineEdit::textChanged, this, &LineEditWidget::onTextChanged);
    clearButton_ = new SvgPushButton(this);
    clearButton_->setIconPrefix(QStringLiteral("device/alldevice/lineedit_close"));
    clearButton_->setFixedSize(24, 20);
    clearButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a focus policy of its own, the button leaves the focus in the edit when clicked.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->hide();
    connect(clearButton_, &SvgPushButton::btnClicked, this, &LineEditWidget::onClearBtnClicked);
    layout->addWidget(clearButton_);
    if (focusLater) {
        // The zero timer waits for the event loop, so text set right after setup is selected too,
        // and a field made read-only in the meantime is left alone. Passing this as context drops
        // the call if the widget is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (status_ == kReadOnly) return;
            edit_->selectAll();
            edit_->setFocus(Qt::OtherFocusReason);
        });
    }
}

void LineEditWidget::applyMaxLength() {
    // Zero or less means no limit of our own: 32767 is QLineEdit's default maximum.
    if (edit_ != nullptr) edit_->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void LineEditWidget::setMaxLength(int maxLength) {
    maxLength_ = maxLength;
    applyMaxLength();
}

void LineEditWidget::setText(const QString& text) {
    if (edit_ != nullptr) edit_->setText(text);
}

QString LineEditWidget::text() const { return edit_ != nullptr ? edit_->text() : QString(); }

void LineEditWidget::setEditFocus(Qt::FocusReason reason) {
    if (edit_ != nullptr && status_ != kReadOnly) edit_->setFocus(reason);
}

void LineEditWidget::updateClearButton() {
    if (clearButton_ == nullptr) return;
    clearButton_->setVisible(clearButtonEnabled_ && edit_ != nullptr && !edit_->text().isEmpty());
}

void LineEditWidget::setEditable(bool editable) {
    // Set before clearFocus below: eventFilter ignores a read-only field, whereas the FocusOut
    // would otherwise put status_ back to kNormal.
    status_ = editable ? kNormal : kReadOnly;
    if (edit_ != nullptr) {
        if (editable) {
            edit_->setReadOnly(false);
            edit_->setEnabled(true);
            edit_->setFocusPolicy(Qt::StrongFocus);
            edit_->setStyleSheet(editStyleSheet(kTextBlackAlpha230));
            updateClearButton();
        } else {
            edit_->clearFocus();
            edit_->deselect();
            edit_->setReadOnly(true);
            edit_->setStyleSheet(editStyleSheet(kTextBlackAlpha89));
            if (clearButton_ != nullptr) clearButton_->hide();
        }
    }
    update();
}

void LineEditWidget::setInputPattern(const QString& pattern, bool uppercase, bool filterDigitsOnPaste) {
    const QRegularExpression expression(pattern);
    uppercaseEnabled_ = uppercase;
    if (edit_ != nullptr) {
        // QLineEdit does not own its validator, so this widget is made the parent.
        edit_->setValidator(uppercase ? new UpperCaseValidator(expression, this)
                                      : new QRegularExpressionValidator(expression, this));
    }
    filterDigitsOnPaste_ = filterDigitsOnPaste;
}

bool LineEditWidget::isTextAcceptable() const {
    if (edit_ == nullptr) return false;
    if (edit_->validator() == nullptr) return true;
    // The validator may rewrite its argument, so it gets a copy and the field's text stays as it
    // is. Only a full match counts: "12" against [0-9]{3} is Intermediate and gives false.
    QString text = edit_->text();
    int pos = 0;
    return edit_->validator()->validate(text, pos) == QValidator::Acceptable;
}

void LineEditWidget::setClearButtonEnabled(bool enabled) {
    clearButtonEnabled_ = enabled;
    updateClearButton();
}

void LineEditWidget::setError(bool error) {
    error_ = error;
    update();
}

void LineEditWidget::setMouseStatus(int status) {
    // status_ indexes the four images in buildBackgroundPixmap, so a value outside the enum must
    // never be stored.
    if (status < kNormal || status > kReadOnly) return;
    status_ = status;
    update();
}

void LineEditWidget::setEditSize(const QSize& size) {
    // Zero is a valid dimension here; a negative one would make the hint invalid and send sizeHint
    // back to the QWidget default.
    if (size.width() < 0 || size.height() < 0) return;
    sizeHint_ = size;
    resize(size);
    updateGeometry();
}

QSize LineEditWidget::sizeHint() const { return sizeHint_.isValid() ? sizeHint_ : QWidget::sizeHint(); }

void LineEditWidget::onTextChanged(const QString& text) {
    if (clearButton_ != nullptr) clearButton_->setVisible(clearButtonEnabled_ && !text.isEmpty());
    emit sigTextChanged(text);
}

void LineEditWidget::onClearBtnClicked() {
    if (edit_ == nullptr) return;
    // Clearing emits textChanged, which hides the button and tells listeners; nothing more is
    // needed here for either.
    edit_->clear();
    edit_->setFocus(Qt::OtherFocusReason);
}

bool LineEditWidget::event(QEvent* event) {
    if (status_ != kReadOnly) {
        // Hover starts only from kNormal and Leave ends only kHover, so the pointer never disturbs
        // the focused look.
        if (event->type() == QEvent::Enter && status_ == kNormal) {
            status_ = kHover;
            update();
        } else if (event->type() == QEvent::Leave) {
            if (status_ == kHover) status_ = kNormal;
            update();
        }
    }
    return QWidget::event(event);
}

// Keeps the ASCII digits of the clipboard, "12-34 ab5" giving "12345", and inserts them at the
// cursor in place of any selection; the validator and the length limit still apply. Returning true
// makes eventFilter swallow the key, so QLineEdit does not paste a second time.
bool LineEditWidget::pasteDigits() {
    QString digits = QGuiApplication::clipboard()->text();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    edit_->insert(digits);
    return true;
}

bool LineEditWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (status_ == kReadOnly) return false;
    switch (event->type()) {
        case QEvent::FocusIn:
            status_ = kFocused;
            update();
            break;
        case QEvent::FocusOut:
            status_ = kNormal;
            update();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Shift+Insert is tested separately because not every platform lists it among its
            // paste keys.
            const bool paste = key->matches(QKeySequence::Paste) ||
                               (key->key() == Qt::Key_Insert && (key->modifiers() & Qt::ShiftModifier));
            if (paste && filterDigitsOnPaste_ && edit_->validator() != nullptr) {
                event->accept();
                return pasteDigits();
            }
            break;
        }
        default:
            break;
    }
    return false;
}

QPixmap LineEditWidget::buildBackgroundPixmap() const {
    // The order must match the Status enum, as status_ is the index.
    static const char* const kSources[] = {
        ":/device/alldevice/lineedit_bk_normal.svg", ":/device/alldevice/lineedit_bk_hover.svg",
        ":/device/alldevice/lineedit_bk_clicked.svg", ":/device/alldevice/lineedit_bk_disabled.svg"};
    const qreal dpr = devicePixelRatioF();
    const QImage source = svgPixmapForWidget(QLatin1String(kSources[status_]), QSize(170, 32), this).toImage();
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    // The image is cut into two 8-pixel caps and a single column between them, and only that
    // column is stretched across, so the rounded ends keep their width. At ratio 1 and a width of
    // 400, the caps land at 0 and 392 with 384 pixels between them.
    const qreal cap = 8 * dpr;
    const int c = int(cap);
    const QImage left = source.copy(0, 0, c, sourceHeight);
    const QImage middle = source.copy(int(cap + 2), 0, 1, sourceHeight);
    const QImage right = source.copy(int(sourceWidth - cap), 0, c, sourceHeight);
    const int tw = int(width() * dpr);
    const int th = int(height() * dpr);
    // At least one pixel each way, because a QPainter cannot open on an empty image.
    QImage target(std::max(tw, 1), std::max(th, 1), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.drawImage(QRect(0, 0, c, th), left);
    const int middleWidth = std::max(int(tw - 2 * cap), 0);
    if (middleWidth > 0) {
        painter.drawImage(QRect(c, 0, middleWidth, th),
                          middle.scaled(middleWidth, sourceHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawImage(QRect(int(tw - cap), 0, c, th), right);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(target);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void LineEditWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), buildBackgroundPixmap());
    if (error_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(themeColor(kBorderRed201), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // Half a pixel in, the one-pixel pen covers the outermost row and column exactly instead
        // of being blurred over two.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 4, 4);
    }
}

}  // namespace ui_kit
