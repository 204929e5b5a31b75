#pragma once

// The area-code button of the SMS page: the calling code with a drop-down
// arrow; a click opens the country picker. GUI thread only.

#include <QWidget>

class QSvgWidget;

namespace ui_kit {
class ThemedLabel;
}

namespace client_ui::login {

class AreaCodeButton : public QWidget {
    Q_OBJECT
public:
    explicit AreaCodeButton(QWidget* parent = nullptr);

    // Shown with a leading "+" (added when missing).
    void setAreaCode(const QString& code);
    QString areaCode() const;
    bool isMainlandCode() const;

Q_SIGNALS:
    void btnClicked();

protected:
    bool event(QEvent* event) override;

private:
    void showIcon(int index);

    ui_kit::ThemedLabel* label_;
    QSvgWidget* icon_;
    QString iconPaths_[3];
};

}  // namespace client_ui::login
