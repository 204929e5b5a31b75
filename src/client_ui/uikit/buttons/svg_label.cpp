#include "client_ui/uikit/buttons/svg_label.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSvgWidget>

namespace ui_kit {
namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/") + name + QStringLiteral(".svg"); }
QString hoverPath(const QString& name) { return QStringLiteral(":/") + name + QStringLiteral("_hover.svg"); }

}  // namespace

SvgLabel::SvgLabel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void SvgLabel::ensureSvgWidget() {
    if (svg_ != nullptr) return;
    svg_ = new QSvgWidget(this);
    svg_->setAttribute(Qt::WA_TranslucentBackground);
    svg_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SvgLabel::ensureLayout(const QMargins& margins) {
    if (layout_ == nullptr) {
        layout_ = new QHBoxLayout(this);
        layout_->addWidget(svg_);
    }
    layout_->setContentsMargins(margins);
}

void SvgLabel::load(const QString& path) {
    currentImage_ = path;
    if (svg_ != nullptr) svg_->load(path);
}

void SvgLabel::setSvg(const QString& name, bool hoverEnabled, const QMargins& margins) {
    hoverEnabled_ = hoverEnabled;
    paths_.append(resourcePath(name));
    if (hoverEnabled) hoverPaths_.append(hoverPath(name));
    ensureSvgWidget();
    load(paths_.value(index_, paths_.constLast()));
    ensureLayout(margins);
}

void SvgLabel::changeSvg(const QString& name, const QMargins& margins) {
    if (svg_ == nullptr) {
        setSvg(name, false, margins);
        return;
    }
    const QString path = resourcePath(name);
    if (paths_.size() == 1 && paths_.first() == path) return;
    paths_ = QStringList{path};
    hoverPaths_.clear();
    index_ = 0;
    load(path);
    ensureLayout(margins);
}

void SvgLabel::setSvgList(const QStringList& names, bool hoverEnabled) {
    if (names.isEmpty()) return;
    hoverEnabled_ = hoverEnabled;
    for (const QString& name : names) {
        paths_.append(resourcePath(name));
        if (hoverEnabled) hoverPaths_.append(hoverPath(name));
    }
    ensureSvgWidget();
    load(resourcePath(names.first()));
    ensureLayout({});
}

void SvgLabel::setToggleSvg(const QString& path, const QMargins& margins) {
    paths_ = QStringList{path};
    hoverPaths_.clear();
    index_ = 0;
    ensureSvgWidget();
    load(path);
    ensureLayout(margins);
}

void SvgLabel::changeToggleSvg(const QString& path, const QMargins& margins) {
    if (svg_ == nullptr) {
        setToggleSvg(path, margins);
        return;
    }
    paths_ = QStringList{path};
    hoverPaths_.clear();
    index_ = 0;
    load(path);
    if (layout_ != nullptr) layout_->setContentsMargins(margins);
}

void SvgLabel::fillStatePaths(const QString& prefix) {
    const QString normal = QStringLiteral(":/%1_normal.svg").arg(prefix);
    paths_ = QStringList{normal};
    for (const char* state : {"hover", "clicked", "disabled"}) {
        const QString path = QStringLiteral(":/%1_%2.svg").arg(prefix, QLatin1String(state));
        paths_.append(QFile::exists(path) ? path : normal);
    }
    hoverPaths_.clear();
    index_ = 0;
}

void SvgLabel::setStateSvg(const QString& prefix) {
    fillStatePaths(prefix);
    ensureSvgWidget();
    load(paths_.first());
    ensureLayout({});
}

void SvgLabel::changeStateSvg(const QString& prefix) {
    if (svg_ == nullptr) {
        setStateSvg(prefix);
        return;
    }
    fillStatePaths(prefix);
    load(paths_.first());
    ensureLayout({});
}

void SvgLabel::showSvgAt(int index) {
    if (index < 0 || index >= paths_.size() || index == index_) return;
    index_ = index;
    load(paths_.at(index));
}

void SvgLabel::toggleSvg() {
    if (paths_.size() < 2) return;
    index_ = (index_ + 1) % 2;
    load(paths_.at(index_));
}

void SvgLabel::loadStateIcon(int state) {
    if (state >= 0 && state < paths_.size()) load(paths_.at(state));
}

void SvgLabel::mousePressEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton) {
        emit clicked(index_);
        return;
    }
    QWidget::mousePressEvent(event);
}

void SvgLabel::enterEvent(QEvent* event) {
    if (!hoverEnabled_) {
        QWidget::enterEvent(event);
        return;
    }
    emit sendHover(true, index_);
    if (index_ < hoverPaths_.size()) load(hoverPaths_.at(index_));
}

void SvgLabel::leaveEvent(QEvent* event) {
    if (!hoverEnabled_) {
        QWidget::leaveEvent(event);
        return;
    }
    emit sendHover(false, index_);
    if (index_ < paths_.size()) load(paths_.at(index_));
}

}  // namespace ui_kit
