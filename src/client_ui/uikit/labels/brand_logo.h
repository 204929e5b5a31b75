#pragma once

// The product's logo: the mark with the edition's product name beside it
// ("HollinZo远程" in the Chinese edition, "Kerrowin" in the English one), the
// name drawn as text so that each edition shows its own. The widget is as
// wide as the mark, a gap and the name need and as high as it is made (the
// mark is centred in that height). GUI thread only.

#include <QWidget>

namespace ui_kit {

class BrandLogo : public QWidget {
    Q_OBJECT
public:
    // `markSize` is the mark's side, `textPixelSize` the name's bold font size.
    BrandLogo(int markSize, int textPixelSize, QWidget* parent = nullptr);

    QString name() const { return name_; }
    QSize sizeHint() const override;
    // The width the mark, the gap and the name need.
    int naturalWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont nameFont() const;

    int markSize_;
    int textPixelSize_;
    QString name_;
};

}  // namespace ui_kit
