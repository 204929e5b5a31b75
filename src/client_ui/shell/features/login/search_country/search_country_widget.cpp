#include "client_ui/shell/features/login/search_country/search_country_widget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/search_country/country_list_scene.h"
#include "client_ui/shell/support/common/embedded_file.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/placeholder_colour.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/json_files.h"
#include "utils/log/log_line.h"

namespace client_ui::login {
namespace {

constexpr const char* kTag = "Client.Login";
constexpr int kSearchDelayMs = 100;

bool isPopularLocale(const QString& locale) {
    static const QSet<QString> kPopular{QStringLiteral("CN"), QStringLiteral("HK"), QStringLiteral("MO"),
                                        QStringLiteral("TW"), QStringLiteral("US"), QStringLiteral("JP"),
                                        QStringLiteral("SG"), QStringLiteral("KR"), QStringLiteral("CA"),
                                        QStringLiteral("AU"), QStringLiteral("IT"), QStringLiteral("DE")};
    return kPopular.contains(locale);
}

}  // namespace

SearchCountryWidget::SearchCountryWidget(QWidget* parent) : QWidget(parent), searchTimer_(new QTimer(this)) {
    buildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    connect(searchTimer_, &QTimer::timeout, this, &SearchCountryWidget::onSearchTimeOut);
    connect(searchLineEdit_, &QLineEdit::textChanged, this, &SearchCountryWidget::onSearchTextChanged);
    connect(clearBtn_, &ui_kit::SvgPushButton::btnClicked, searchLineEdit_, &QLineEdit::clear);
    connect(backBtn_, &ui_kit::SvgPushButton::btnClicked, this, &SearchCountryWidget::sendBackBtnClicked);
    connect(closeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &SearchCountryWidget::sendCloseBtnClicked);
    QTimer::singleShot(kSearchDelayMs, this, [this] { initializeCountryData(); });
}

void SearchCountryWidget::buildForm() {
    setObjectName(QStringLiteral("SearchCountryWidgetClass"));
    setFixedSize(680, 480);
    titleWidget_ = new QWidget(this);
    titleWidget_->setObjectName(QStringLiteral("titleWidget"));
    titleWidget_->setGeometry(0, 0, 584, 32);
    closeBtn_ = new ui_kit::SvgPushButton(this);
    closeBtn_->setObjectName(QStringLiteral("closeBtn"));
    closeBtn_->setGeometry(632, 0, 48, 32);
    closeBtn_->setIconPrefix(QStringLiteral("login/close"));
    closeBtn_->setToolTipText(::ui_text::kClose);
    closeBtn_->setStyleSheet(QString());
    backBtn_ = new ui_kit::SvgPushButton(this);
    backBtn_->setObjectName(QStringLiteral("backBtn"));
    backBtn_->setGeometry(32, 64, 24, 24);
    backBtn_->setIconPrefix(QStringLiteral("window/back"));

    editWidget_ = new QWidget(this);
    editWidget_->setObjectName(QStringLiteral("editWidget"));
    editWidget_->setGeometry(68, 58, 580, 36);
    editWidget_->setAttribute(Qt::WA_StyledBackground);
    editWidget_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#editWidget{background-color:@ThemeColor(kFillTooltipBackground);border-radius:4px;"
                       "border:1px solid @ThemeColor(kBorderGray224);}")));
    searchIconLabel_ = new ui_kit::SvgLabel(editWidget_);
    searchIconLabel_->setObjectName(QStringLiteral("searchIconLabel"));
    searchIconLabel_->setGeometry(12, 8, 20, 20);
    searchIconLabel_->setSvg(QStringLiteral("apps_manager/icon_app_search"));
    searchLineEdit_ = new QLineEdit(editWidget_);
    searchLineEdit_->setObjectName(QStringLiteral("searchLineEdit"));
    searchLineEdit_->setGeometry(36, 8, 500, 20);
    searchLineEdit_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QLineEdit{font-family:'Microsoft YaHei UI';font-size:13px;border:none;background:transparent;"
                       "color:@ThemeColor(kBorderDeepPrimary);}")));
    searchLineEdit_->setPlaceholderText(::ui_text::kEnterCountryRegionNameOrAreaCode);
    ui_kit::keepPlaceholderColour(searchLineEdit_, ui_kit::themeColor(client::theme::kTextGray141));
    clearBtn_ = new ui_kit::SvgPushButton(editWidget_);
    clearBtn_->setObjectName(QStringLiteral("clearBtn"));
    clearBtn_->setGeometry(552, 8, 20, 20);
    clearBtn_->setIconPrefix(QStringLiteral("apps_manager/app_search_clear"));
    clearBtn_->hide();

    viewportWidget_ = new QWidget(this);
    viewportWidget_->setObjectName(QStringLiteral("viewportWidget"));
    viewportWidget_->setGeometry(32, 104, 616, CountryListScene::kViewportHeight);
}

bool SearchCountryWidget::initializeCountryData() {
    return initializeCountryData(client_ui::common::embeddedFile(QStringLiteral("code.json")));
}

bool SearchCountryWidget::initializeCountryData(const QByteArray& data) {
    popular_.clear();
    others_.clear();
    if (data.isEmpty()) {
        ORVO_LOG_ERROR(kTag) << "country_data_initialize result=failed reason=resource_missing";
        return false;
    }
    QJsonArray rows;
    QJsonParseError error{};
    const bool isArray = ui_kit::parseJsonArray(data, &rows, &error);
    if (error.error != QJsonParseError::NoError) {
        ORVO_LOG_ERROR(kTag) << "country_data_initialize result=failed reason=json_parse_error";
        return false;
    }
    if (!isArray) rows = QJsonArray();
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        const QString name = row.value(QStringLiteral("sc")).toString();
        const QString locale = row.value(QStringLiteral("locale")).toString();
        const QString code = QString::number(row.value(QStringLiteral("code")).toInt(0));
        (isPopularLocale(locale) ? popular_ : others_).insert(name, code);
    }
    if (popular_.isEmpty() || others_.isEmpty()) {
        ORVO_LOG_ERROR(kTag) << "country_data_initialize result=failed popular_count=" << popular_.size()
                             << " other_count=" << others_.size();
        return false;
    }
    if (!scene_) {
        scene_ = new CountryListScene(popular_, others_, viewportWidget_);
        connect(scene_, &CountryListScene::sendItemSelected, this, &SearchCountryWidget::sendItemSelected);
        scene_->move(0, 0);
    }
    scene_->show();
    return true;
}

void SearchCountryWidget::onSearchTextChanged(const QString& text) {
    clearBtn_->setVisible(!text.isEmpty());
    searchTimer_->stop();
    searchTimer_->start(kSearchDelayMs);
}

void SearchCountryWidget::onSearchTimeOut() {
    searchTimer_->stop();
    if (scene_) scene_->filter(searchLineEdit_->text());
}

void SearchCountryWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderWhite));
    painter.drawRect(rect());
}

}  // namespace client_ui::login
