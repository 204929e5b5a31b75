#pragma once

// One row of the calling-code picker: the country or region's name and its
// code. It filters itself against the search text and highlights the match.
// GUI thread only.

#include <QString>
#include <QWidget>

namespace ui_kit {
class HtmlLabel;
}

namespace client_ui::login {

class CountryItem : public QWidget {
    Q_OBJECT
public:
    CountryItem(const QString& name, const QString& code, QWidget* parent = nullptr);

    // Shows the row (true) when the text is empty, the name contains it
    // (any case) or the code starts with it (a leading "+" is allowed);
    // hides it otherwise.
    bool applyFilter(const QString& text);
    const QString& name() const { return name_; }
    const QString& code() const { return code_; }
    ui_kit::HtmlLabel* titleLabel() const { return titleLabel_; }
    ui_kit::HtmlLabel* codeLabel() const { return codeLabel_; }

    // Every case-insensitive occurrence of `text` in `source` wrapped in the
    // brand-coloured span; the text is inserted as typed, escaped.
    static QString highlightMatch(const QString& source, const QString& text);

Q_SIGNALS:
    void sendItemSelected(QString code);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QString code_;
    ui_kit::HtmlLabel* titleLabel_;
    ui_kit::HtmlLabel* codeLabel_;
    int state_ = 0;  // 0 normal, 1 hovered, 2 pressed
};

}  // namespace client_ui::login
