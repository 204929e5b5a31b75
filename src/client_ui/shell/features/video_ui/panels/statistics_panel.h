#pragma once

// The statistics panel: the drop-down under the title bar's signal icon
// with the network latency and labelled rows for the frame latency, frame
// rate, bandwidth, loss, encryption, addresses, versions and codecs. The
// session window creates it once, hidden, and feeds it each report of its
// screen. Mode 1 is the compact panel without addresses, version and
// system; mode 0 the full one.
//
// GUI thread only.

#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

struct StatisticsPanelData;

class StatisticsPanel : public QWidget {
    Q_OBJECT
public:
    StatisticsPanel(QWidget* parent, int mode);

    void updateStatistics(const StatisticsPanelData& data);

    int mode() const { return mode_; }
    int signalIndex() const { return signalIndex_; }
    QString titleText() const;
    // The value label of a row by its name text ("Frame Rate:"); null when
    // the mode has no such row.
    ui_kit::SingleLineOpticallyAlignedLabel* valueOf(const QString& name) const;

Q_SIGNALS:
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ui_kit::SingleLineOpticallyAlignedLabel* addRow(const QString& name, const QString& value);
    void addDivider();
    void prepareBackground();

    QVBoxLayout* layout_;
    ui_kit::SvgLabel* signalIcon_;
    ui_kit::SingleLineOpticallyAlignedLabel* title_;
    ui_kit::SingleLineOpticallyAlignedLabel* frameDelay_;
    ui_kit::SingleLineOpticallyAlignedLabel* frameRate_;
    ui_kit::SingleLineOpticallyAlignedLabel* bandwidth_;
    ui_kit::SingleLineOpticallyAlignedLabel* loss_;
    ui_kit::SingleLineOpticallyAlignedLabel* encryption_;
    ui_kit::SingleLineOpticallyAlignedLabel* peerAddress_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* localAddress_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* codec_;
    ui_kit::SingleLineOpticallyAlignedLabel* codingMode_;
    ui_kit::SingleLineOpticallyAlignedLabel* capture_;
    QPixmap top_;
    QPixmap middle_;
    QPixmap bottom_;
    int middleHeight_ = 0;
    int nameWidth_;
    int valueWidth_;
    int mode_;
    int signalIndex_ = 0;
};

}  // namespace client_ui::video_ui
