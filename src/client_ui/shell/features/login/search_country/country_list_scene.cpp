#include "client_ui/shell/features/login/search_country/country_list_scene.h"

#include <QWheelEvent>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/search_country/country_item.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::login {
namespace {

ui_kit::ThemedLabel* groupHeader(QWidget* parent, const QString& text) {
    auto* header = new ui_kit::ThemedLabel(parent);
    ui_kit::applyLabelTextStyle(header, client::theme::kTextGray141, 12, 400);
    header->setFixedSize(500, 32);
    header->setPlainText(text);
    return header;
}

}  // namespace

CountryListScene::CountryListScene(const QMap<QString, QString>& popular, const QMap<QString, QString>& others,
                                   QWidget* parent)
    : QWidget(parent),
      popularHeader_(groupHeader(this, ::ui_text::kPopularCountriesRegions)),
      otherHeader_(groupHeader(this, ::ui_text::kOtherCountriesRegions)) {
    for (auto [map, rows] : {std::pair{&popular, &popularRows_}, std::pair{&others, &otherRows_}}) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            auto* row = new CountryItem(it.key(), it.value(), this);
            connect(row, &CountryItem::sendItemSelected, this, &CountryListScene::sendItemSelected);
            rows->append(row);
        }
    }
    filter(QString());
}

void CountryListScene::filter(const QString& text) {
    popularHeader_->hide();
    otherHeader_->hide();
    contentHeight_ = 0;
    tallerThanViewport_ = false;
    lowestY_ = 0;
    filterText_ = text;
    int y = 0;
    layoutGroup(popularRows_, text, popularHeader_, &y);
    layoutGroup(otherRows_, text, otherHeader_, &y);
    contentHeight_ = y;
    setFixedSize(616, contentHeight_);
    if (contentHeight_ > kViewportHeight) {
        tallerThanViewport_ = true;
        lowestY_ = kViewportHeight - contentHeight_;
    }
    move(0, 0);
}

void CountryListScene::layoutGroup(const QVector<CountryItem*>& rows, const QString& text, ui_kit::ThemedLabel* header,
                                   int* y) {
    if (rows.isEmpty()) return;
    bool any = false;
    for (CountryItem* row : rows) {
        if (row->applyFilter(text)) {
            any = true;
            break;
        }
    }
    if (!any) return;
    header->move(0, *y);
    header->show();
    *y += header->height();
    for (CountryItem* row : rows) {
        if (!row->applyFilter(text)) continue;
        row->move(0, *y);
        *y += row->height();
    }
}

void CountryListScene::wheelEvent(QWheelEvent* event) {
    if (tallerThanViewport_) move(0, qBound(lowestY_, y() + event->angleDelta().y(), 0));
    QWidget::wheelEvent(event);
}

}  // namespace client_ui::login
