#pragma once

// The two prompts the file-transfer window shows inside itself: the single
// prompt (title, warning icon, up to two lines of text, up to three buttons
// on the right) and the conflict prompt, which asks for each existing name
// in turn whether to keep both, replace or skip, with "apply to all files"
// when there are several names. Each window covers its host with a
// translucent backdrop and keeps its card centred; closing it only hides
// it, the host deletes it.
//
// Threading: GUI thread only.

#include <QStringList>
#include <QVector>
#include <QWidget>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace ui_kit {
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::file_transfer {

// Breaks a text once, where the next character would overflow `width` in
// the kit's 14 px font; never before its 17th character, and never leaves a
// single character on the second line. Sets *broken when it broke.
QString breakContentLine(const QString& text, int width, bool* broken = nullptr);

class MessageBoxCard : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxCard(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setContent(const QString& content);
    // An empty first text keeps button 1's text; empty second and third
    // texts hide their buttons.
    void setButtonTexts(const QString& button1, const QString& button2, const QString& button3);

    ui_kit::TextPushButton* button(int number) const;
    ui_kit::ThemedLabel* contentLabel() const { return content_; }

Q_SIGNALS:
    void sendRightBtn1Clicked();
    void sendRightBtn2Clicked();
    void sendRightBtn3Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* content_;
    ui_kit::TextPushButton* buttons_[3];
};

class MessageBoxWindow : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxWindow(QWidget* parent);
    void setTitle(const QString& title);
    void setContent(const QString& content);
    void setButtonTexts(const QString& button1, const QString& button2, const QString& button3);
    // Closes without emitting anything.
    void closeWithoutReturn();
    MessageBoxReturnButtonType returnType() const { return returnType_; }
    MessageBoxCard* card() const { return card_; }

public Q_SLOTS:
    void onRightBtn1Clicked();
    void onRightBtn2Clicked();
    void onRightBtn3Clicked();
    void onMainWindowResized(const QSize& new_size);

Q_SIGNALS:
    void sendReturnBtnClicked(client_ui::file_transfer::MessageBoxReturnButtonType type);
    void sendClose();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(MessageBoxReturnButtonType type);

    MessageBoxCard* card_;
    bool closedWithoutReturn_ = false;
    MessageBoxReturnButtonType returnType_ = kNoButton;
};

class MultiMessageBoxCard : public QWidget {
    Q_OBJECT
public:
    explicit MultiMessageBoxCard(QWidget* parent = nullptr);
    void setSingleFile(bool single);
    void setFileName(const QString& name);
    bool allChecked() const { return allChecked_; }
    ui_kit::TextPushButton* button(int number) const;
    ui_kit::SvgPushButton* checkAllButton() const { return checkAll_; }
    ui_kit::ThemedLabel* contentLabel() const { return content_; }
    ui_kit::SvgLabel* iconLabel() const { return icon_; }
    ui_kit::ThemedLabel* tipsLabel() const { return tips_; }

public Q_SLOTS:
    void onCheckAllClicked();

Q_SIGNALS:
    void sendRightBtn1Clicked(bool all);
    void sendRightBtn2Clicked(bool all);
    void sendRightBtn3Clicked(bool all);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* content_;
    ui_kit::TextPushButton* buttons_[3];
    ui_kit::SvgPushButton* checkAll_;
    ui_kit::ThemedLabel* tips_;
    bool allChecked_ = false;
    bool multipleFiles_ = true;
};

class MultiMessageBoxWindow : public QWidget {
    Q_OBJECT
public:
    explicit MultiMessageBoxWindow(QWidget* parent);
    // At least one name, before the window is shown.
    void setFileNames(const QStringList& names);
    void closeWithoutReturn();
    QVector<int> overwriteActions() const { return overwriteActions_; }
    MultiMessageBoxCard* card() const { return card_; }

public Q_SLOTS:
    void onRightBtn1Clicked(bool all);
    void onRightBtn2Clicked(bool all);
    void onRightBtn3Clicked(bool all);
    void onMainWindowResized(const QSize& new_size);

Q_SIGNALS:
    // One FileTransferOverwriteAction value per name, in order.
    void sendReturnBtnClicked(QVector<int> types);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void record(int action, bool all);

    MultiMessageBoxCard* card_;
    QStringList fileNames_;
    int currentIndex_ = 0;
    bool closedWithoutReturn_ = false;
    QVector<int> overwriteActions_;
};

}  // namespace client_ui::file_transfer
