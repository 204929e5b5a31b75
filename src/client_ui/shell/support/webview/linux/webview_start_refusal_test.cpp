// A client that cannot run the web-view host at all: this program sits in a
// folder without orvo_webview_host, and runs once on X11 and once on a Qt
// platform the host cannot use. Each case makes its own application.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/linux/linux_webview_session.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace client_ui::webview;

// An application on the given Qt platform, with the arguments it keeps.
class Application {
public:
    // The argument pointers point into the strings held by arguments_, so that vector must not
    // grow or change after the loop.
    explicit Application(const char* platform) : arguments_{"webview_start_refusal_test", "-platform", platform} {
        for (std::string& argument : arguments_) argv_.push_back(argument.data());
        // argv_ ends with a null entry as C programs expect, so it holds four pointers while argc_
        // stays 3.
        argv_.push_back(nullptr);
        qputenv("NO_AT_BRIDGE", "1");
        application_ = std::make_unique<QApplication>(argc_, argv_.data());
    }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    // QApplication keeps a reference to argc, so the count has to be a member and not a
    // constructor local. It is declared before application_, as are the two vectors, so all three
    // outlive the application on destruction.
    int argc_ = 3;
    std::unique_ptr<QApplication> application_;
};

// The defaults, 0 and Starting, differ from the -1 and Idle of a refusal, so an Outcome that was
// never filled in cannot pass expectRefused.
struct Outcome {
    int initialize = 0;
    std::vector<std::pair<bool, int>> finished;
    QStringList errors;
    LinuxWebViewSession::State state = LinuxWebViewSession::Starting;
};

// Both signals are connected before initialize, because a refusal is announced while that call is
// still running. No event loop turns here, so whatever the Outcome holds happened inside
// initialize. It is declared before the view, so the lambdas' references to it stay valid until
// the view is gone.
Outcome startPage(const QString& url = QStringLiteral("https://pages.orvo.test/page.html")) {
    Outcome outcome;
    WebViewWidget view;
    QObject::connect(view.session(), &LinuxWebViewSession::hostError,
                     [&](const QString& code) { outcome.errors << code; });
    QObject::connect(&view, &WebViewWidget::navigationFinished,
                     [&](bool ok, int code) { outcome.finished.emplace_back(ok, code); });
    outcome.initialize = view.initialize("remote-Window", url, false);
    outcome.state = view.session()->state();
    return outcome;
}

// Joining the codes also catches a repeated error: two reports would read
// "host_missing,host_missing" and fail the comparison.
void expectRefused(const Outcome& outcome, const QString& code) {
    EXPECT_EQ(outcome.initialize, -1);
    EXPECT_EQ(outcome.errors.join(",").toStdString(), code.toStdString());
    // The single failure comes from the widget's hostError handler. When the start fails,
    // initialize returns -1 and emits nothing more of its own.
    EXPECT_EQ(outcome.finished, (std::vector<std::pair<bool, int>>{{false, -1}}));
    EXPECT_EQ(outcome.state, LinuxWebViewSession::Idle);
}

TEST(WebViewStartRefusal, WithoutTheHostBesideTheProgramPagesFailAtOnce) {
    // Display, bus and application are destroyed in reverse order, so the application goes first,
    // while the X server it is connected to still runs.
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    const auto sessionBus = orvo_test::sessionBusUnlessSet();
    // The message is evaluated only when the assertion fails, and that takes a non-null
    // sessionBus, so the dereference is valid.
    ASSERT_TRUE(!sessionBus || sessionBus->ok()) << sessionBus->error();
    Application application("xcb");
    const QString hostPath = QCoreApplication::applicationDirPath() + "/orvo_webview_host";
    // This also protects a real host: the steps below write to this path and then delete it.
    ASSERT_FALSE(QFile::exists(hostPath)) << "this program must sit where no host is";

    expectRefused(startPage(), "host_missing");

    // A file of that name that cannot be run counts as missing too.
    {
        QFile file(hostPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ::chmod(hostPath.toLocal8Bit().constData(), 0644);
        expectRefused(startPage(), "host_missing");
        // The message center below needs the path to be empty again, as does the next run of this
        // test.
        QFile::remove(hostPath);
    }

    // The message center shows its error page, with its picture.
    MessageBoxCenterWidget window("https://msg.orvo.app/message-center", QString());
    EXPECT_EQ(window.loadResult(), -1);
    EXPECT_EQ(window.skeleton()->currentPage(), 2);
    const auto* picture = window.findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
}

TEST(WebViewStartRefusal, AHostFileThatCannotRunEndsTheRunWithStartFailed) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    const auto sessionBus = orvo_test::sessionBusUnlessSet();
    ASSERT_TRUE(!sessionBus || sessionBus->ok()) << sessionBus->error();
    Application application("xcb");
    const QString hostPath = QCoreApplication::applicationDirPath() + "/orvo_webview_host";
    QFile file(hostPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The system must load the interpreter named after "#!" to run a script. With none at that
    // path the launch fails although the file exists and has its execute bits.
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    ::chmod(hostPath.toLocal8Bit().constData(), 0755);

    WebViewWidget view;
    QStringList events;
    LinuxWebViewSession* session = view.session();
    QObject::connect(session, &LinuxWebViewSession::aboutToClose, [&] { events << "aboutToClose"; });
    QObject::connect(session, &LinuxWebViewSession::hostError, [&](const QString& code) { events << code; });
    QObject::connect(session, &LinuxWebViewSession::closed, [&] { events << "closed"; });
    std::vector<std::pair<bool, int>> finished;
    QObject::connect(&view, &WebViewWidget::navigationFinished,
                     [&](bool ok, int code) { finished.emplace_back(ok, code); });
    EXPECT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/page.html", false), 0)
        << "the file is there and may be run";
    // Here the failure arrives through the event loop after initialize has returned 0, so the test
    // waits for "closed", the last of the expected events.
    EXPECT_TRUE(kit_test::waitUntil([&] { return events.contains("closed"); }, 10000));
    // Removed before the comparisons, and reached even after a time-out because EXPECT does not
    // end the test.
    QFile::remove(hostPath);
    EXPECT_EQ(events.join(",").toStdString(), "aboutToClose,start_failed,closed");
    // One failure only: hostError reports it, and the closed handler adds none because no restart
    // was pending.
    EXPECT_EQ(finished, (std::vector<std::pair<bool, int>>{{false, -1}}));
    EXPECT_EQ(session->state(), LinuxWebViewSession::Idle);
}

TEST(WebViewStartRefusal, APlatformOtherThanX11IsRefusedBeforeAnyHostStarts) {
    // The offscreen platform draws without an X server, so this case needs no Xvfb display.
    Application application("offscreen");
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    expectRefused(startPage(), "unsupported_display");

    // A blank page needs no trusted origin, so it too goes on to the start.
    expectRefused(startPage(QStringLiteral("about:blank")), "unsupported_display");

    // An untrusted address is turned away before any host is asked for.
    const Outcome untrusted = startPage(QStringLiteral("https://pages.orvo.test:8443/page.html"));
    // Unlike a refused start, a refused address gives no hostError and no navigationFinished. The
    // return value is the caller's only notice.
    EXPECT_EQ(untrusted.initialize, -1);
    EXPECT_TRUE(untrusted.errors.isEmpty()) << untrusted.errors.join(",").toStdString();
    EXPECT_TRUE(untrusted.finished.empty());

    MessageBoxCenterWidget window("https://msg.orvo.app/message-center", QString());
    EXPECT_EQ(window.loadResult(), -1);
    EXPECT_EQ(window.skeleton()->currentPage(), 2);
}

}  // namespace
