/*
 * Builds the about panel as one centred column: logo, version line, then a stack of flat links
 * that open web pages or a local notices file. The constructor does all the work, taking the link
 * targets from the agreement and site helpers and wiring each button to its own opener. Texts are
 * shortened against a widget's current width and font, so both must be settled before a text is
 * set.
 */
#include "client_ui/shell/features/about/about_view.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "shared/business/business_state/business_data_paths.h"

namespace client_ui::about {
namespace {

// Width of the version line and the least width of a link.
constexpr int kTextWidth = 200;
// A link may grow to the column's width before it is shortened.
constexpr int kColumnWidth = 288;

QFont linkFont() {
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(14);
    return font;
}

// Shows `text` elided at the right to the widget's width, the whole text as
// tool tip when it had to be shortened.
template <typename Widget>
void setElidedText(Widget* widget, const QString& text) {
    // Resolves the style first, since a pending style could still change the font that the text is
    // measured with below.
    widget->ensurePolished();
    const QString shown = ui_kit::elideText(text, widget->width(), widget->font(), Qt::ElideRight);
    widget->setText(shown);
    if (shown != text) widget->setToolTip(text);
}

// Tolerant parsing lets Qt correct small mistakes in an address, such as an unescaped space.
void openPage(const QString& address) { QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode)); }

void openNotices() {
    // Looked up beside the executable, so the working directory does not matter; if the file is
    // absent, the click does nothing.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("licenses.txt"));
    if (QFileInfo::exists(path)) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

QString shortVersion(const QString& version) { return version.section(QLatin1Char('.'), 0, 2); }

AboutView::AboutView(QWidget* parent) : ui_kit::ModalContentBase(parent) {
    setObjectName(QStringLiteral("AboutView"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setAlignment(Qt::AlignTop | Qt::AlignVCenter);

    auto* column = new QWidget(this);
    column->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* logo = new ui_kit::BrandLogo(36, 19, column);
    logo->setFixedSize(logo->naturalWidth(), 36);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    auto* version = new ui_kit::ThemedLabel(this);
    versionLabel_ = version;
    version->setObjectName(QStringLiteral("versionLabel"));
    // The fixed width has to precede setElidedText, which reads it back as the room for the text.
    version->setFixedSize(kTextWidth, 20);
    ui_kit::applyLabelTextStyle(version, client::theme::kTextBlackAlpha154, 14, 400);
    version->setAlignment(Qt::AlignCenter);
    version->setFont(linkFont());
    setElidedText(version, shortVersion(QString::fromStdString(shared::business_state::getAppVersion())));
    layout->addWidget(version, 0, Qt::AlignHCenter);

    const mainline::AgreementLinks& legal = mainline::agreementLinks();
    const QUrl site = notify_center::officialSiteUrl();
    // The openers run long after the constructor has returned, so they capture their address by
    // value. The first entry shows just the host but opens the full site address.
    const struct {
        QString text;
        std::function<void()> open;
        int spacingBefore;
    } entries[] = {
        {site.host(), [site] { QDesktopServices::openUrl(site); }, 6},
        {ui_text::kTermsOfService, [url = legal.userAgreement] { openPage(url); }, 18},
        {ui_text::kPrivacyPolicy, [url = legal.privacyPolicy] { openPage(url); }, 8},
        {ui_text::kChildrensPrivacyPolicy, [url = legal.childrenPrivacy] { openPage(url); }, 8},
        {ui_text::kThirdPartyServiceSharingList, [url = legal.sharingList] { openPage(url); }, 8},
        {ui_text::kThirdPartyCopyright, &openNotices, 8},
    };
    for (const auto& entry : entries) {
        layout->addSpacing(entry.spacingBefore);
        // The button starts as a child of the view; adding it to the layout moves it under the
        // column, which then owns it.
        QPushButton* link = addLink(entry.text);
        connect(link, &QPushButton::clicked, this, entry.open);
        layout->addWidget(link, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(30);

    outer->addWidget(column, 0);
    outer->addSpacing(12);
    adjustSize();
}

QPushButton* AboutView::addLink(const QString& text) {
    auto* link = new ui_kit::ThemedPushButton(this);
    link->setFont(linkFont());
    // Long English titles take the column's width rather than a "…".
    const int wanted = QFontMetrics(link->font()).horizontalAdvance(text) + 8;
    // The text width plus 8 is held between 200 and 288: a 150-pixel title gets 200, a 250-pixel
    // one 258, and a 300-pixel one 288, where it is elided and gains a tool tip.
    link->setFixedSize(std::min(kColumnWidth, std::max(kTextWidth, wanted)), 22);
    link->setFlat(true);
    link->setFocusPolicy(Qt::NoFocus);
    link->setContextMenuPolicy(Qt::NoContextMenu);
    link->setButtonStyleId(ui_kit::ThemedPushButton::ButtonStyleId::kAboutLink);
    link->setCursor(Qt::PointingHandCursor);
    setElidedText(link, text);
    links_.append(link);
    return link;
}

}  // namespace client_ui::about
