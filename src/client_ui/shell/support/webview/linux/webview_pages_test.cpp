// Real pages in real hosts: orvo_webview_host as the test user under Xvfb
// with openbox, pages from a local HTTPS server whose test CA the host
// trusts through the system bundle (see testing/page_namespace.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QX11Info>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "client_ui/shell/support/webview/linux/linux_webview_container.h"
#include "client_ui/shell/support/webview/linux/linux_webview_session.h"
#include "client_ui/shell/support/webview/linux/testing/page_namespace.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"
#include "client_ui/shell/support/webview/webview_frame.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/child_process.h"
#include "tests/support/https_server.h"

// Last: Xlib defines names that Qt uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace client_ui::webview;
// Upper bound for a wait, not a pause: the tests poll and go on once the condition holds. It
// exceeds the 10 seconds evaluateNow allows one script, so a wait built on scripts still gets
// several tries when an answer never comes.
constexpr int kPageWaitMs = 40000;

// The script's JSON answer, or an empty text while it has none.
QString evaluateNow(WebViewWidget* view, const QString& script) {
    // Both values are shared with the callback by copy of the pointers, because the answer may
    // arrive after the wait below has given up and this function has returned. References to
    // locals would then dangle. A late answer is written to memory nobody reads any more, and the
    // caller has had an empty text.
    auto answer = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    view->evaluateJavaScript(script, [answer, done](const std::wstring& value) {
        *answer = QString::fromStdWString(value);
        *done = true;
    });
    kit_test::waitUntil([&] { return *done; }, 10000);
    return *answer;
}

// Polls a script until it answers `expected`.
bool waitForScript(WebViewWidget* view, const QString& script, const QString& expected, int ms = kPageWaitMs) {
    // The comparison is on JSON text, so a string needs its quotes: the title orvo page is
    // expected as "\"orvo page\"", while the number 1 is just "1". Each poll runs the script
    // again, so it should only read state, not change it.
    return kit_test::waitUntil([&] { return evaluateNow(view, script) == expected; }, ms);
}

// The X parent chain of a window, nearest first.
std::vector<unsigned long> xAncestors(unsigned long window) {
    std::vector<unsigned long> result;
    Display* display = QX11Info::display();
    // Climbs one parent per round and stops below the root window, which is never in the result. A
    // window directly under the root gives an empty list. If XQueryTree fails, the chain found so
    // far is returned. The children list is not used, but Xlib allocates it on each query and the
    // caller has to free it.
    for (Window current = window;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        if (parent == 0 || parent == root) break;
        result.push_back(parent);
        current = parent;
    }
    return result;
}

QColor screenColour(const QPoint& global) {
    Display* display = QX11Info::display();
    // Reads one pixel of the root window, so the result is what the screen shows there, including
    // windows of other processes such as the web view host. Asking Qt for the widget's own picture
    // would not prove that the page is visible.
    XImage* image = XGetImage(display, DefaultRootWindow(display), global.x(), global.y(), 1, 1, AllPlanes, ZPixmap);
    // An invalid colour equals none of the expected ones, so a failed read counts as "not yet" in
    // the polling waits.
    if (image == nullptr) return {};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Takes the pixel as 0xRRGGBB: 0x2a7de1 gives red 0x2a, green 0x7d and blue 0xe1. A display
    // with another pixel layout would need other shifts.
    return QColor((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

// The web process of a host: a process named WebKitWebProcess below it.
pid_t webProcessOf(pid_t host) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        // The kernel cuts the name in comm to 15 characters, so WebKitWebProcess appears there
        // without its last letter. Comparing with the full name would never match.
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        // Follows parent pids upwards from the candidate, since the web process need not be a
        // direct child of the host. The parent is the fourth field of stat, after three skipped
        // ones. If a process ends meanwhile, its file cannot be read, parent is 0 and the climb
        // stops; reaching pid 1 stops it too.
        for (pid_t pid = std::stoi(name); pid > 1;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string skip;
            pid_t parent = 0;
            stat >> skip >> skip >> skip >> parent;
            if (parent == host) return std::stoi(name);
            pid = parent;
        }
    }
    return 0;
}

class WebViewPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display is checked only inside the page namespace. Outside it the test body must
        // still be entered, because its first line, RUN_IN_PAGE_NAMESPACE, has to run there.
        if (webview_test::insidePageNamespace() && kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    }
};

TEST_F(WebViewPagesTest, APageShowsInsideTheClientWindowAndAnswersThroughTheBridge) {
    RUN_IN_PAGE_NAMESPACE();
    QWidget window;
    window.setWindowTitle(QStringLiteral("orvo embedded page"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new WebViewWidget(&window);
    layout->addWidget(view);
    window.resize(800, 600);
    window.show();
    window.activateWindow();

    // The receivers are connected before initialize, so that no signal of the first load is
    // missed. The later checks compare the whole URL list, which also shows that the three refused
    // calls below announced nothing.
    std::vector<std::pair<bool, int>> finished;
    QStringList urls;
    QObject::connect(view, &WebViewWidget::navigationFinished,
                     [&](bool ok, int code) { finished.emplace_back(ok, code); });
    QObject::connect(view, &WebViewWidget::urlChanged, [&](const QString& url) { urls << url; });
    // Three refusals on one view, each differing from the accepted call in one point: the last
    // argument, the port, the scheme. The fourth call then succeeds on the same view, so a refusal
    // must leave it ready for another initialize.
    EXPECT_EQ(view->initialize("remote-Window", "https://pages.orvo.test/page.html", true), -1) << "menus";
    EXPECT_EQ(view->initialize("remote-Window", "https://pages.orvo.test:8443/page.html", false), -1);
    EXPECT_EQ(view->initialize("remote-Window", "http://pages.orvo.test/page.html", false), -1);
    ASSERT_EQ(view->initialize("remote-Window", "https://pages.orvo.test/page.html", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !finished.empty(); }, kPageWaitMs));
    ASSERT_EQ(finished.front(), std::make_pair(true, 0));
    EXPECT_EQ(urls, QStringList{"https://pages.orvo.test/page.html"});

    LinuxWebViewContainer* container = view->container();
    ASSERT_TRUE(kit_test::waitUntil([&] { return container->visibilityConfirmed(); }, kPageWaitMs));
    // The host's page window is a child of the client's window.
    const unsigned long hostWindow = view->session()->windowId();
    const auto ancestors = xAncestors(hostWindow);
    ASSERT_FALSE(ancestors.empty());
    // The direct parent must be the container's own native window, and the client's top-level
    // window must come somewhere above it. Together they tell a truly embedded page from a
    // separate window that merely lies over the client.
    EXPECT_EQ(ancestors.front(), container->windowContainer()->winId());
    EXPECT_NE(std::find(ancestors.begin(), ancestors.end(), window.winId()), ancestors.end());
    const QPoint centre = view->mapToGlobal(view->rect().center());
    // Another process paints the page, so its pixels may reach the screen later than the signals
    // in this one. The colour is therefore polled instead of being read once.
    EXPECT_TRUE(kit_test::waitUntil([&] { return screenColour(centre) == QColor(0x2a, 0x7d, 0xe1); }, kPageWaitMs))
        << screenColour(centre).name().toStdString();
    webview_test::takeScreenshot("webview_embedded_page");
    EXPECT_EQ(evaluateNow(view, "document.title"), "\"orvo page\"");

    // Keeping the handles here lets the test answer after the slot has returned, as a client with
    // slow work would.
    std::vector<std::shared_ptr<IWebViewCallback::Handle>> handles;
    QStringList messages;
    QObject::connect(view, &WebViewWidget::jsCallCppFunctionWithCallBackParameter,
                     [&](const QString& message, std::shared_ptr<IWebViewCallback::Handle> handle) {
                         messages << message;
                         handles.push_back(handle);
                     });
    view->loadUrl("https://pages.orvo.test/bridge.html");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handles.empty(); }, kPageWaitMs));
    EXPECT_EQ(QJsonDocument::fromJson(messages.front().toUtf8()).object().value("functions").toString(), "echo");
    ASSERT_TRUE(handles.front());
    EXPECT_EQ(handles.front()->success(L"pong"), 0);
    EXPECT_EQ(handles.front()->failure(L"again"), -1) << "a handle answers once";
    // The page joins all answers it received, so a second one from the refused failure call would
    // make this text longer than "ok:pong".
    EXPECT_TRUE(waitForScript(view, "window.answers.join(',')", "\"ok:pong\""));

    view->loadUrl("https://elsewhere.orvo.test/");
    // Read without any wait: the refusal has to be signalled during loadUrl itself. If it came
    // later, back() would still be the result of an earlier load.
    EXPECT_EQ(finished.back(), std::make_pair(false, -1)) << "another host than the page's origin";
}

TEST_F(WebViewPagesTest, TheMessageCenterRendersAnswersItsPageAndRecoversFromCrashes) {
    RUN_IN_PAGE_NAMESPACE();
    auto* window = new MessageBoxCenterWidget("https://msg.orvo.app/message-center", QString());
    // The window is on the heap and nothing here deletes it. The guard turns null when the object
    // is destroyed, which the last check of this test expects to follow from close().
    QPointer<MessageBoxCenterWidget> guard(window);
    std::vector<bool> navigation;
    QObject::connect(window, &MessageBoxCenterWidget::navigationConfigChanged,
                     [&](bool v) { navigation.push_back(v); });
    EXPECT_EQ(window->loadResult(), 0);
    window->show();
    window->activateWindow();
    SkeletonWebWidget* skeleton = window->skeleton();
    WebViewWidget* view = skeleton->contentView();
    // A host that overruns its start-up deadline (a loaded machine) brings
    // the error page, as it should; the user's retry is then taken once
    // more for each such start before the page must show.
    int startupTimeouts = 0;
    int retriedTimeouts = 0;
    QObject::connect(view->session(), &LinuxWebViewSession::hostError, [&](const QString& code) {
        if (code == QStringLiteral("startup_timeout")) ++startupTimeouts;
    });
    // Waits for page 1, the content; 0 is the loading page and 2 the error page. The counts live
    // outside the lambda and carry over between its calls. With one timeout counted and none
    // retried, it clicks once and makes both counts 1. An error page without a new timeout is not
    // clicked, so other failures still fail the test.
    const auto contentShown = [&] {
        return kit_test::waitUntil(
            [&] {
                auto* again = window->findChild<ui_kit::ThemedPushButton*>();
                if (skeleton->currentPage() == 2 && retriedTimeouts < startupTimeouts && again != nullptr) {
                    retriedTimeouts = startupTimeouts;
                    again->click();
                }
                return skeleton->currentPage() == 1;
            },
            kPageWaitMs);
    };
    EXPECT_EQ(skeleton->currentPage(), 0) << "the loading page first";
    ASSERT_TRUE(contentShown());
    // On a clean start the signal must have come exactly once, with true. A start that timed out
    // showed the error page first and may have added entries, so then only the latest value
    // counts.
    if (startupTimeouts == 0) {
        EXPECT_EQ(navigation, std::vector<bool>{true});
    } else {
        ASSERT_FALSE(navigation.empty());
        EXPECT_TRUE(navigation.back());
    }
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->container()->visibilityConfirmed(); }, kPageWaitMs))
        << "the page shows once it has rendered";
    const QPoint row = view->mapToGlobal(QPoint(40, 24));
    EXPECT_TRUE(kit_test::waitUntil([&] { return screenColour(row) == QColor(0xee, 0xf3, 0xfe); }, kPageWaitMs))
        << screenColour(row).name().toStdString();
    EXPECT_TRUE(waitForScript(view, "window.answers.syncClientStatus", "\"ok:online\""));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            // There are two forms of "nothing yet": an empty text when the script gave no answer
            // in time, and a pair of quotes, the JSON for an empty string, when the page has no
            // headers so far. Both must be ruled out before the headers are read.
            return !evaluateNow(view, "window.answers.getHeaderParams || ''").isEmpty() &&
                   evaluateNow(view, "window.answers.getHeaderParams || ''") != "\"\"";
        },
        kPageWaitMs));
    const QString headers = evaluateNow(view, "window.answers.getHeaderParams");
    EXPECT_TRUE(headers.contains("X-Param-PLAT")) << headers.toStdString();
    EXPECT_FALSE(headers.contains("X-Param-user-id")) << "no user is signed in";
    window->notifyAllMessagesRead();
    // The other direction of the bridge: the client calls, and the page records the event it was
    // sent. The event takes its way through the host process, hence the polling.
    EXPECT_TRUE(waitForScript(view, "window.lastClientEvent", "\"markAllMessagesAsRead\""));
    window->setReadAllButtonVisible(true);
    QTest::qWait(300);
    webview_test::takeScreenshot("message_center_embedded");

    // The host's web process dies: the error page, and the retry reloads.
    const pid_t web = webProcessOf(static_cast<pid_t>(view->session()->hostPid()));
    // This must stop the test before the kill below: webProcessOf returns 0 when it finds nothing,
    // and kill with pid 0 signals the caller's whole process group, which includes the test
    // itself.
    ASSERT_GT(web, 0);
    ::kill(web, SIGKILL);
    ASSERT_TRUE(kit_test::waitUntil([&] { return skeleton->currentPage() == 2; }, kPageWaitMs));
    webview_test::takeScreenshot("message_center_error_page");
    auto* retry = window->findChild<ui_kit::ThemedPushButton*>();
    // The pointer is used again after the second crash, so the button has to outlive the reload in
    // between.
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(contentShown());

    // The host itself dies: the same.
    ::kill(static_cast<pid_t>(view->session()->hostPid()), SIGKILL);
    // A host killed this way cannot report anything, so the client has to notice the end of the
    // process itself. The pid was asked from the session again because the host may have been
    // replaced since the first crash.
    ASSERT_TRUE(kit_test::waitUntil([&] { return skeleton->currentPage() == 2; }, kPageWaitMs));
    retry->click();
    ASSERT_TRUE(contentShown());
    window->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); }));
}

TEST_F(WebViewPagesTest, ThePagesFileChooserIsAnsweredInTheClientsFileDialog) {
    RUN_IN_PAGE_NAMESPACE();
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string picture = std::string(home) + "/pick.png";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog looks for it. Its content is no real picture; the checks below look at the name and
    // the number of files.
    std::ofstream(picture) << "png";
    // Typed keys must not repeat: on a loaded machine the X server may run
    // its repeat timer between a key's press and release, and a doubled
    // letter names a file that does not exist, which keeps the dialog open.
    ASSERT_EQ(orvo_test::runProcess({"xset", "r", "off"}).exitCode, 0);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WebViewWidget(&window);
    layout->addWidget(view);
    window.resize(500, 400);
    window.show();
    int finished = 0;
    QObject::connect(view, &WebViewWidget::navigationFinished, [&](bool ok, int) { finished += ok ? 1 : 0; });
    ASSERT_EQ(view->initialize("remote-Window", "https://pages.orvo.test/upload.html", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return finished == 1; }, kPageWaitMs));

    // A user at the dialog, which runs modal inside this thread's event
    // loop: finds it, then types the path and confirms, or presses Escape.
    std::atomic<bool> answered{false};
    using Steps = std::vector<std::vector<std::string>>;
    // The flag is reset before the thread starts, so a true left from the previous dialog cannot
    // end the next wait early. The thread holds a reference to it and must be joined while the
    // flag still exists, which click does.
    const auto answerDialog = [&answered](Steps steps) {
        answered = false;
        return std::thread([steps = std::move(steps), &answered] {
            orvo_test::ProcessOptions options;
            options.timeout = std::chrono::milliseconds(30000);
            // With --sync the search waits for a matching window to appear, and the 30 second
            // limit ends it if none does. The pattern is anchored and covers both languages of the
            // title, so windows that merely contain these words do not match.
            const orvo_test::ProcessResult found = orvo_test::runProcess(
                {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^(选择文件|Select file)$"}, options);
            // Several matches come one per line and the first is taken. Without a line break find
            // returns npos, and substr then gives the whole text.
            const std::string dialog = found.out.substr(0, found.out.find('\n'));
            if (found.exitCode != 0 || dialog.empty()) return;  // no keys into another window
            orvo_test::runProcess({"xdotool", "windowactivate", "--sync", dialog}, options);
            // Each step is copied so that the program name can be put in front: {"key", "Return"}
            // runs as xdotool key Return.
            for (std::vector<std::string> step : steps) {
                step.insert(step.begin(), "xdotool");
                orvo_test::runProcess(step, options);
            }
            answered = true;
        });
    };
    const auto click = [&](Steps steps) {
        // The thread must be running before the script opens the dialog, because the dialog's
        // modal loop then holds this thread inside the wait below. That wait of 40 seconds is
        // longer than the search's 30, so a dialog that never appears is normally given up by the
        // thread first.
        std::thread user = answerDialog(std::move(steps));
        view->evaluateJavaScript("document.querySelector('input').click()", nullptr);
        const bool done = kit_test::waitUntil([&] { return answered.load(); }, 40000);
        // Joined on success and on timeout alike: destroying a thread that is still joinable would
        // terminate the whole test program.
        user.join();
        return done;
    };
    ASSERT_TRUE(click({{"type", "--delay", "20", picture}, {"key", "Return"}}));
    EXPECT_TRUE(waitForScript(view, "document.title", "\"pick.png\""));
    webview_test::takeScreenshot("webview_file_chosen");

    // Cancelled: the page keeps its file, and the host takes the next chooser.
    ASSERT_TRUE(click({{"key", "Escape"}}));
    EXPECT_TRUE(waitForScript(view, "document.querySelector('input').files.length", "1"));
    // A second cancel in a row shows that the first one was really answered; a chooser left
    // pending would keep a new one from opening.
    ASSERT_TRUE(click({{"key", "Escape"}}));
    EXPECT_TRUE(waitForScript(view, "document.title", "\"pick.png\""));
}

TEST_F(WebViewPagesTest, OnlyHostsThatMatchTheTrustedPatternWholeGetHeaders) {
    RUN_IN_PAGE_NAMESPACE();
    // A cached pattern without anchors: "msg.orvo.app" merely contains a
    // match of it and must not be trusted.
    MessageBoxCenterWidget window("https://msg.orvo.app/message-center", "orvo\\.app");
    window.show();
    WebViewWidget* view = window.skeleton()->contentView();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.skeleton()->currentPage() == 1; }, kPageWaitMs));
    // The refused calls are answered with an error the page can handle, so a page does not wait
    // forever for headers or a ticket.
    EXPECT_TRUE(waitForScript(view, "window.answers.getHeaderParams", "\"error:unauthorized\""));
    EXPECT_TRUE(waitForScript(view, "window.answers.getTicket", "\"error:unauthorized\""));
    EXPECT_TRUE(waitForScript(view, "window.answers.syncClientStatus", "\"ok:online\"")) << "other calls still work";
}

}  // namespace

namespace {

// The message center's own sign-in: its unread-summary request waits for
// the page's ticket login and goes out only after a successful one.
TEST_F(WebViewPagesTest, TheMessageCenterSummaryWaitsForTheTicketSignIn) {
    RUN_IN_PAGE_NAMESPACE();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WebViewWidget(&window);
    layout->addWidget(view);
    window.resize(400, 300);
    window.show();
    int finished = 0;
    QObject::connect(view, &WebViewWidget::navigationFinished, [&](bool ok, int) { finished += ok ? 1 : 0; });

    ASSERT_EQ(view->initialize("remote-Window", "https://msg.orvo.app/message-center/login.html?ticket=bad", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return finished == 1; }, kPageWaitMs));
    EXPECT_TRUE(waitForScript(view, "window.summary", "\"error\"")) << "a failed sign-in fails the held request";
    // The number is 200 although the sign-in failed, so it cannot serve as the sign of success.
    // One read is enough here, since the wait above has already seen the outcome.
    EXPECT_EQ(evaluateNow(view, "window.login"), "200");

    view->loadUrl("https://msg.orvo.app/message-center/login.html?ticket=tk-1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return finished == 2; }, kPageWaitMs));
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return evaluateNow(view, "window.summary").startsWith("\"loaded:"); }, kPageWaitMs));
    const QString summary = evaluateNow(view, "window.summary");
    // The summary is a string that itself holds JSON, and evaluateNow encodes it once more. Its
    // inner quotes therefore arrive with a backslash before them, and the search text has to
    // contain those backslashes.
    EXPECT_TRUE(summary.contains("\\\"signed_in\\\": true"))
        << summary.toStdString() << " (the request reached the backend only after the sign-in)";
}

}  // namespace

namespace {

// orvo_webview_host itself, spoken to frame by frame.
class HostProcess {
public:
    HostProcess() {
        process_.setProgram(QCoreApplication::applicationDirPath() + "/orvo_webview_host");
        process_.setArguments({"--embedded"});
        process_.start();
    }
    ~HostProcess() {
        // Also ends a host that a failed assertion left running in the middle of a test. The wait
        // lets the process finish before the QProcess member is destroyed.
        process_.kill();
        process_.waitForFinished(5000);
    }
    qint64 pid() const { return process_.processId(); }
    // The tests count ids up from 1, with generation 0 for configure. Each navigate brings the
    // next generation, and the evaluate or close that follows carries that of the latest navigate.
    void send(const QString& action, std::uint64_t id, std::uint64_t generation, const QJsonObject& payload) {
        process_.write(encodeWebViewFrame(HostMessage{HostMessage::Kind::Command, action, id, generation, payload}));
    }
    // The next event or reply with this action.
    std::optional<HostMessage> waitFor(const QString& action) {
        // Takes the oldest frame with this action out of the queue and leaves the others for later
        // calls. If a bridge event arrives before the evaluate reply, waiting for evaluate keeps
        // it for the next waitFor("bridge"). Ids are not compared, so a reply must be consumed
        // before the same action is awaited again. After the time limit the result is empty.
        std::optional<HostMessage> found;
        kit_test::waitUntil(
            [&] {
                QVector<HostMessage> frames;
                decoder_.decode(process_.readAllStandardOutput(), &frames);
                queue_.append(frames);
                for (int i = 0; i < queue_.size(); ++i)
                    if (queue_[i].action == action) {
                        found = queue_.takeAt(i);
                        return true;
                    }
                return false;
            },
            kPageWaitMs);
        return found;
    }

private:
    QProcess process_;
    WebViewFrameDecoder decoder_;
    QVector<HostMessage> queue_;
};

// Configures the host for the test origin, without a proxy, and loads
// page.html (commands 1 and 2).
::testing::AssertionResult loadTestPage(HostProcess& host) {
    // The order is fixed: the host is configured after it reports ready, and navigates after it
    // has answered configure. Callers continue with id 3 and generation 1.
    if (!host.waitFor("ready")) return ::testing::AssertionFailure() << "the host never said it was ready";
    host.send("configure", 1, 0,
              {{"origins", QJsonArray{"https://pages.orvo.test"}}, {"user_agent", ""}, {"proxy", QJsonObject{{"mode", 1}}}});
    if (!host.waitFor("configure")) return ::testing::AssertionFailure() << "no answer to configure";
    host.send("navigate", 2, 1, {{"url", "https://pages.orvo.test/page.html"}});
    const auto loaded = host.waitFor("navigation_finished");
    if (!loaded || !loaded->payload.value("ok").toBool()) return ::testing::AssertionFailure() << "page.html did not load";
    return ::testing::AssertionSuccess();
}

QJsonObject proxyConfigure(int port, const QString& user, const QString& password) {
    const QJsonObject proxy{{"mode", 2},
                            {"url", QStringLiteral("http://127.0.0.1:%1").arg(port)},
                            {"username", user},
                            {"password", password},
                            {"bypass", ""}};
    return {{"origins", QJsonArray{"https://pages.orvo.test"}}, {"user_agent", ""}, {"proxy", proxy}};
}

TEST_F(WebViewPagesTest, PagesLoadThroughAnAuthenticatingProxyWithTheStoredCredentials) {
    RUN_IN_PAGE_NAMESPACE();
    orvo_test::ConnectProxy proxy("orvo:s3cret");
    if (!proxy.ok()) GTEST_SKIP() << proxy.error();
    // The wrong password must come first. One proxy serves both rounds and its log is kept, so
    // after a successful round the check for an empty log could no longer hold.
    for (const auto& [password, loads] : {std::pair<QString, bool>{"wrong", false}, {"s3cret", true}}) {
        SCOPED_TRACE(password.toStdString());
        HostProcess host;
        ASSERT_TRUE(host.waitFor("ready"));
        host.send("configure", 1, 0, proxyConfigure(proxy.port(), "orvo", password));
        const auto configured = host.waitFor("configure");
        ASSERT_TRUE(configured);
        // Configuring succeeds even with the wrong password, since the credentials are first put
        // to the test when a page is requested.
        ASSERT_TRUE(configured->payload.value("ok").toBool());
        host.send("navigate", 2, 1, {{"url", "https://pages.orvo.test/page.html"}});
        ASSERT_TRUE(host.waitFor("navigation_finished"));
        host.send("evaluate", 3, 1, {{"script", "document.title"}});
        const auto title = host.waitFor("evaluate");
        ASSERT_TRUE(title);
        // Compares two truths: the title must match when the page should load and must differ when
        // it should not. The navigation's own result is not examined above; what the view really
        // holds decides.
        EXPECT_EQ(title->payload.value("value").toString() == "\"orvo page\"", loads)
            << title->payload.value("value").toString().toStdString();
        EXPECT_EQ(proxy.connectLog().empty(), !loads) << "only a tunnel with the right credentials opens";
        host.send("close", 4, 1, {});
        EXPECT_TRUE(host.waitFor("closed"));
    }
    const auto connects = proxy.connectLog();
    EXPECT_NE(std::find(connects.begin(), connects.end(), "pages.orvo.test:443"), connects.end());
}

// Files under a folder whose name begins with `prefix`, partial ones too.
std::vector<std::string> filesNamed(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> found;
    // With an error code the iterator does not throw: a folder that cannot be opened gives an
    // empty walk, and a failing step ends it. The result is then what was found up to that point.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path().string());
    }
    return found;
}

TEST_F(WebViewPagesTest, ADownloadIsRefusedAndThePageGoesOn) {
    RUN_IN_PAGE_NAMESPACE();
    HostProcess host;
    ASSERT_TRUE(host.waitFor("ready"));
    host.send(
        "configure", 1, 0,
        {{"origins", QJsonArray{"https://pages.orvo.test"}}, {"user_agent", ""}, {"proxy", QJsonObject{{"mode", 1}}}});
    ASSERT_TRUE(host.waitFor("configure"));
    host.send("navigate", 2, 1, {{"url", "https://pages.orvo.test/download.bin"}});
    const auto finished = host.waitFor("navigation_finished");
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->payload.value("ok").toBool()) << "the attachment is not shown as a page";

    // The host stays up and shows the next page; by then a download that
    // went on would have landed in the user's folders.
    host.send("navigate", 3, 2, {{"url", "https://pages.orvo.test/page.html"}});
    // The first navigation_finished was taken out of the queue above, so this one belongs to the
    // second load.
    const auto next = host.waitFor("navigation_finished");
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->payload.value("ok").toBool());
    host.send("evaluate", 4, 2, {{"script", "document.title"}});
    const auto title = host.waitFor("evaluate");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->payload.value("value").toString(), "\"orvo page\"");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(filesNamed(home, "orvo-download"), std::vector<std::string>{});
    host.send("close", 5, 2, {});
    EXPECT_TRUE(host.waitFor("closed"));
}

// A page may hold 64 callbacks waiting for their answers; the 65th call
// with a callback throws, and calls without one still go.
TEST_F(WebViewPagesTest, APageHoldsAtMost64CallbacksWaitingForAnswers) {
    RUN_IN_PAGE_NAMESPACE();
    HostProcess host;
    ASSERT_TRUE(loadTestPage(host));
    // The loop sends 63 calls whose callbacks the test never answers, so they all stay waiting.
    // m64 fills the last place, m65 throws and its message becomes the second entry, and the
    // dispatch without a callback is sent as before.
    const QString script = QStringLiteral(
        "(() => { const bridge = chrome.webview.hostObjects; const waiting = {onResponse() {}};"
        "  const call = (send) => { try { send(); return 'sent'; } catch (e) { return e.message; } };"
        "  for (let i = 1; i < 64; ++i) bridge.host.JSCallCppWithCallbackParameter('m' + i, waiting);"
        "  return [call(() => bridge.host.JSCallCppWithCallbackParameter('m64', waiting)),"
        "          call(() => bridge.host.JSCallCppWithCallbackParameter('m65', waiting)),"
        "          call(() => bridge.fbwinsdk.dispatch('no callback'))].join(','); })()");
    host.send("evaluate", 3, 1, {{"script", script}});
    const auto evaluated = host.waitFor("evaluate");
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(evaluated->payload.value("value").toString().toStdString(), R"("sent,Bridge callback limit,sent")");
    host.send("close", 4, 1, {});
    EXPECT_TRUE(host.waitFor("closed"));
}

// A field of /proc/PID/status, in KiB.
long statusKb(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon is part of the match, so a longer field name with the same start is not taken.
        // From "VmRSS:   51200 kB" atol skips the blanks, reads 51200 and stops at the unit. If
        // the process or the field is not there, the result is -1.
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

TEST_F(WebViewPagesTest, WhatAPagePostsIsCheckedBeforeTheHostConvertsIt) {
    RUN_IN_PAGE_NAMESPACE();
    HostProcess host;
    ASSERT_TRUE(loadTestPage(host));

    // Each value is posted straight to the bridge's handler, as a hostile
    // page would, and a bridge post follows it: the value never reaches the
    // host, and the host carries the post.
    constexpr long kPostedKb = 4096;
    // The last case carries the member names token, callback and message besides its million
    // others, so it looks like a bridge post at first sight, which the plain object before it does
    // not.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"a number", "7"},
        {"a typed array of 4 MB", "new Uint8Array(4 << 20)"},
        {"an object of a million members", "(() => { const o = {}; for (let i = 0; i < 1e6; ++i) o[i] = 0; return o; })()"},
        {"a bridge post's members and a million more",
         "(() => { const o = {token: 'x', callback: '0', message: 'm'}; for (let i = 0; i < 1e6; ++i) o[i] = 0; "
         "return o; })()"},
    };
    // loadTestPage has used ids 1 and 2. The four cases take 3 to 6, which leaves 7 for close.
    std::uint64_t id = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream("/proc/" + std::to_string(host.pid()) + "/clear_refs") << "5"; }
        // Writing 5 to clear_refs sets the peak, VmHWM, back to the current resident size, so the
        // peak read at the end covers this case alone. The growth allowed is 16 times 4096 KiB,
        // that is 64 MiB, against 4 MiB for the typed array itself.
        const long before = statusKb(host.pid(), "VmRSS");
        // The catch keeps an exception from the direct post from skipping the bridge post after
        // it. The final 1 gives the evaluation a plain result. Since arg fills the lowest marker
        // first, %1 becomes the value and %2 the id, as in 'after 3' for the first case.
        const QString script = QStringLiteral(
            "try { window.webkit.messageHandlers.zrb.postMessage(%1); } catch (e) {}"
            "chrome.webview.hostObjects.host.JSCallCppWithCallbackParameter('after %2'); 1").arg(c.value).arg(id);
        host.send("evaluate", id, 1, {{"script", script}});
        const auto evaluated = host.waitFor("evaluate");
        ASSERT_TRUE(evaluated);
        EXPECT_TRUE(evaluated->payload.value("ok").toBool()) << QJsonDocument(evaluated->payload).toJson().toStdString();
        // The oldest bridge event is taken, so one caused by the posted value would come first and
        // fail the comparison. The id in the text also keeps cases apart.
        const auto bridge = host.waitFor("bridge");
        ASSERT_TRUE(bridge) << "the host carries the next post";
        EXPECT_EQ(bridge->payload.value("message").toString(), QStringLiteral("after %1").arg(id))
            << "and nothing of the value before it";
        // WebKit would rebuild a value that reached the handler inside the
        // host, at gigabytes for these.
        EXPECT_LT(statusKb(host.pid(), "VmHWM") - before, 16 * kPostedKb);
        ++id;
    }
    host.send("close", id, 1, {});
    EXPECT_TRUE(host.waitFor("closed"));
}

}  // namespace
