#pragma once

// Shows one of several SVG images (resource names without ":/" and ".svg"),
// optionally switching to "_hover" images under the pointer. The set forms
// (setSvg, setSvgList, setToggleSvg, setStateSvg) build the image widget and
// its layout once; the change forms fall back to them until then. Every
// lookup by index is skipped when the index lies outside the list.
// GUI thread only.

#include <QMargins>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QSvgWidget;

namespace ui_kit {

class SvgLabel : public QWidget {
    Q_OBJECT
public:
    explicit SvgLabel(QWidget* parent = nullptr);

    void setSvg(const QString& name, bool hoverEnabled = false, const QMargins& margins = {});
    void changeSvg(const QString& name, const QMargins& margins = {});
    void setSvgList(const QStringList& names, bool hoverEnabled = false);
    // `path` is a full resource path.
    void setToggleSvg(const QString& path, const QMargins& margins = {});
    void changeToggleSvg(const QString& path, const QMargins& margins = {});
    // normal, hover, clicked, disabled; missing ones fall back to normal.
    void setStateSvg(const QString& prefix);
    void changeStateSvg(const QString& prefix);

    void showSvgAt(int index);
    // Alternates between the first two images.
    void toggleSvg();
    // Loads the image at `state` without changing the current index.
    void loadStateIcon(int state);
    void setClickable(bool clickable) { clickable_ = clickable; }

    int currentIndex() const { return index_; }
    const QStringList& paths() const { return paths_; }
    const QString& currentImage() const { return currentImage_; }

Q_SIGNALS:
    void clicked(int index);
    void sendHover(bool on, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ensureSvgWidget();
    void ensureLayout(const QMargins& margins);
    void load(const QString& path);
    void fillStatePaths(const QString& prefix);

    QSvgWidget* svg_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QStringList paths_;
    QStringList hoverPaths_;
    int index_ = 0;
    bool clickable_ = false;
    bool hoverEnabled_ = false;
    QString currentImage_;
};

}  // namespace ui_kit
