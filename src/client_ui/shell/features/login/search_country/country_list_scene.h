#pragma once

// The scrolled list of the calling-code picker: a popular and an other
// group, each under its header, filtered by the search text. It is laid
// out as one tall widget inside the picker's 364-pixel viewport and
// scrolls by the wheel. GUI thread only.

#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>

namespace ui_kit {
class ThemedLabel;
}

namespace client_ui::login {

class CountryItem;

class CountryListScene : public QWidget {
    Q_OBJECT
public:
    static constexpr int kViewportHeight = 364;

    CountryListScene(const QMap<QString, QString>& popular, const QMap<QString, QString>& others,
                     QWidget* parent = nullptr);

    void filter(const QString& text);

    int contentHeight() const { return contentHeight_; }
    bool isTallerThanViewport() const { return tallerThanViewport_; }
    int lowestPosition() const { return lowestY_; }
    const QVector<CountryItem*>& popularRows() const { return popularRows_; }
    const QVector<CountryItem*>& otherRows() const { return otherRows_; }
    ui_kit::ThemedLabel* popularHeader() const { return popularHeader_; }
    ui_kit::ThemedLabel* otherHeader() const { return otherHeader_; }

Q_SIGNALS:
    void sendItemSelected(QString code);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutGroup(const QVector<CountryItem*>& rows, const QString& text, ui_kit::ThemedLabel* header, int* y);

    QVector<CountryItem*> popularRows_;
    QVector<CountryItem*> otherRows_;
    ui_kit::ThemedLabel* popularHeader_;
    ui_kit::ThemedLabel* otherHeader_;
    QString filterText_;
    int contentHeight_ = 0;
    bool tallerThanViewport_ = false;
    int lowestY_ = 0;
};

}  // namespace client_ui::login
