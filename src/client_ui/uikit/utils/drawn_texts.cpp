#include "client_ui/uikit/utils/drawn_texts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QWidget>

#include <climits>

namespace ui_kit {
namespace {

// Keeps the text items and drops every other drawing. It claims every
// feature, so that the painter hands it text as text items, not as paths.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) transform_ = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& origin, const QTextItem& item) override {
        const QRectF covered(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts_.push_back({item.text(), transform_.mapRect(covered)});
    }

    QVector<DrawnText> texts_;

private:
    QTransform transform_;
};

// QWidget::metric is protected; the device asks its widget through this.
struct MetricReader : QWidget {
    static int read(const QWidget* widget, QPaintDevice::PaintDeviceMetric metric) {
        return static_cast<const MetricReader*>(widget)->metric(metric);
    }
};

// A device of the widget's size and resolution, so fonts measure as on screen.
class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(const QWidget* widget) : widget_(widget) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QVector<DrawnText> texts() const { return engine_.texts_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return widget_->width();
            case PdmHeight: return widget_->height();
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            default: return MetricReader::read(widget_, metric);
        }
    }

private:
    const QWidget* widget_;
    mutable TextRecordingEngine engine_;
};

}  // namespace

QVector<DrawnText> drawnTexts(QWidget* widget) {
    if (widget == nullptr || widget->size().isEmpty()) return {};
    TextRecordingDevice device(widget);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return device.texts();
}

bool isElided(const QString& drawn) { return drawn.contains(QChar(0x2026)); }

}  // namespace ui_kit
