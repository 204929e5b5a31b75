#pragma once

// The calling-code picker the login window opens over its content: 190
// countries and regions in a popular and an other group, narrowed 100 ms
// after the last keystroke by part of a name or the leading digits of a
// code. The list comes from the compiled-in "code.json". The widget deletes
// itself when closed. GUI thread only.

#include <QMap>
#include <QString>
#include <QWidget>

class QLineEdit;
class QTimer;

namespace ui_kit {
class SvgLabel;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::login {

class CountryListScene;

class SearchCountryWidget : public QWidget {
    Q_OBJECT
public:
    explicit SearchCountryWidget(QWidget* parent = nullptr);

    // Reads the list and shows it; false (and an error line) when the data
    // is missing, malformed or lacks one of the groups.
    bool initializeCountryData();
    bool initializeCountryData(const QByteArray& data);
    QWidget* titleWidget() const { return titleWidget_; }
    QLineEdit* searchLineEdit() const { return searchLineEdit_; }
    ui_kit::SvgPushButton* clearButton() const { return clearBtn_; }
    ui_kit::SvgPushButton* backButton() const { return backBtn_; }
    ui_kit::SvgPushButton* closeButton() const { return closeBtn_; }
    CountryListScene* listScene() const { return scene_; }

Q_SIGNALS:
    void sendItemSelected(QString code);
    void sendBackBtnClicked();
    void sendCloseBtnClicked();

public Q_SLOTS:
    void onSearchTextChanged(const QString& text);
    void onSearchTimeOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm();

    QTimer* searchTimer_;
    QMap<QString, QString> popular_;
    QMap<QString, QString> others_;
    CountryListScene* scene_ = nullptr;
    QWidget* titleWidget_ = nullptr;
    ui_kit::SvgPushButton* closeBtn_ = nullptr;
    ui_kit::SvgPushButton* backBtn_ = nullptr;
    QWidget* editWidget_ = nullptr;
    ui_kit::SvgLabel* searchIconLabel_ = nullptr;
    QLineEdit* searchLineEdit_ = nullptr;
    ui_kit::SvgPushButton* clearBtn_ = nullptr;
    QWidget* viewportWidget_ = nullptr;
};

}  // namespace client_ui::login
