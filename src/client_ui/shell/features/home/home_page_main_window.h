#pragma once

// The client's home window: a fixed-size frameless window with the title bar
// on top and the home content below. assemble() binds the home presenters
// to it once; the shell's window manager then shows it and listens to its
// shown, hidden and minimised signals.
//
// Threading: GUI thread only.

#include <QPointer>
#include <memory>

#include "client_ui/uikit/widgets/windows/basic_main_window.h"

namespace client_ui::home {

class HomeAccountView;
class HomePageAssembler;
class HomePageContent;
class HomePageTitle;

class HomePageMainWindow : public ui_kit::BasicMainWindow {
    Q_OBJECT

public:
    explicit HomePageMainWindow(QWidget* parent = nullptr);
    ~HomePageMainWindow() override;

    // Runs once: a null assembler or a second call does nothing.
    void assemble(std::unique_ptr<HomePageAssembler> assembler);
    bool isAssembled() const { return assembler_ != nullptr; }

    HomePageContent* content() const { return content_; }
    HomePageTitle* titleBar() const { return titleBar_; }
    HomeAccountView* accountView() const;

    void forwardWindowAction(int action);
    bool closeAllSessionWindows();

Q_SIGNALS:
    void sigWindowHidden();
    void sigWindowShown();
    void sigWindowMinimized();
    // The title bar's close button: the shell closes to the tray or quits.
    void sigCloseWindow();
    // The user confirmed signing out in the account popup.
    void sigLogoutRequested();
    void sigLoginRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<HomePageAssembler> assembler_;
    HomePageTitle* titleBar_ = nullptr;
    HomePageContent* content_ = nullptr;
    QPointer<HomeAccountView> accountView_;
};

}  // namespace client_ui::home
