// The feedback window's own controls and what it does with its web view's
// navigation reports: the close button closes it, a navigation shows the
// loading page (its animation running) under the time-out, a failed one
// the retry page.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_ui::feedback::FeedbackWidget;

// Page 0 is expected to be a label that carries the animation. The result is null if it is some
// other widget or has no movie, so callers assert on it before use.
QMovie* loadingMovie(FeedbackWidget* window) {
    auto* label = qobject_cast<QLabel*>(window->pages()->widget(0));
    return label != nullptr ? label->movie() : nullptr;
}

TEST(FeedbackWindow, TheCloseButtonClosesAndDeletesTheWindow) {
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    // Allocated on the heap because closing deletes it; the guarded pointer shows when that has
    // happened.
    QPointer<FeedbackWidget> window = new FeedbackWidget();
    window->show();
    // The layout gives the children their final places when the window is shown, so the geometry
    // checks below have to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    auto* close = window->findChild<ui_kit::SvgPushButton*>(QStringLiteral("feedbackCloseBtn"));
    ASSERT_NE(close, nullptr);
    // A 32-high title bar across the window, its close button at the right
    // end, the pages filling the rest.
    EXPECT_EQ(window->size(), QSize(716, 540));
    auto* bar = window->findChild<QWidget*>(QStringLiteral("feedbackTitleBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 716, 32));
    // The button is 48 wide and ends at the window's right edge: 716 - 48 = 668.
    EXPECT_EQ(close->geometry(), QRect(668, 0, 48, 32));
    auto* title = bar->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->contentsMargins().left(), 20);
    // The pages start below the title bar and take the remaining height: 540 - 32 = 508.
    EXPECT_EQ(window->pages()->geometry(), QRect(0, 32, 716, 508));
    ASSERT_NE(loadingMovie(window), nullptr);
    // The animation is scaled to the whole page area, so it has to change along with the window's
    // size.
    EXPECT_EQ(loadingMovie(window)->scaledSize(), QSize(716, 508));
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
}

// Only a well-formed feedback call from the page counts: the page's own
// load report shows it; a report missing, mistyped or from another domain
// leaves the loading page.
TEST(FeedbackWindow, OnlyAWellFormedLoadReportShowsThePage) {
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    // Apart from the first, the entries keep close to the accepted message at the end of the test
    // and spoil one part of it: the domain, the api or the params. The params are JSON text inside
    // a JSON string, so the same content given as an object is refused as well.
    const char* refused[] = {
        "not json",
        R"({"api":"event_call_back","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"other","api":"event_call_back","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":7,"params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":"event_call_back"})",
        R"({"domain":"feedback","api":"event_call_back","params":null})",
        R"({"domain":"feedback","api":"event_call_back","params":{"event":"page_load_success"}})",
        R"({"domain":"feedback","api":"event_call_back","params":"not json"})",
        R"({"domain":"feedback","api":"event_call_back","params":"{\"event\":\"page_load_failed\"}"})",
        R"({"domain":"feedback","api":"event_call_back","params":"{}"})",
        R"({"domain":"feedback","api":"get_token","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":"get_client_extra_info","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":"get_fp_urls","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":"Event_Call_Back","params":"{\"event\":\"page_load_success\"}"})",
        R"({"domain":"feedback","api":"event_call_back;x","params":"{\"event\":\"page_load_success\"}"})",
    };
    // This window may live on the stack because the test never closes it; closing would delete it.
    FeedbackWidget window;
    EXPECT_EQ(window.loadingTimer()->interval(), 30000) << "the page has 30 s to load";
    EXPECT_TRUE(window.loadingTimer()->isSingleShot());
    // Started by hand, as no navigation happens here. A refused message must leave it running and
    // the accepted one must stop it.
    window.loadingTimer()->start();
    for (const char* message : refused) {
        // One window takes all the messages, so after one that gets through the later ones fail
        // too; the first message printed is the one to look at.
        window.onJsCallCppWithCallBackParameter(QString::fromUtf8(message), nullptr);
        EXPECT_EQ(window.pages()->currentIndex(), 0) << message;
        EXPECT_TRUE(window.loadingTimer()->isActive()) << message;
    }
    // The same window still accepts a good report after all the refused ones.
    window.onJsCallCppWithCallBackParameter(
        QStringLiteral(R"({"domain":"feedback","api":"event_call_back","params":"{\"event\":\"page_load_success\"}"})"),
        nullptr);
    EXPECT_EQ(window.pages()->currentIndex(), 1);
    EXPECT_FALSE(window.loadingTimer()->isActive());
}

TEST(FeedbackWindow, NavigationReportsMoveBetweenTheLoadingAndRetryPages) {
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    FeedbackWidget window;
    // The movie belongs to the loading label, so the pointer stays good for the window's whole
    // life.
    QMovie* movie = loadingMovie(&window);
    ASSERT_NE(movie, nullptr);
    // Changing the page is enough to stop the animation; no report from the web view is involved.
    window.pages()->setCurrentIndex(1);
    EXPECT_EQ(movie->state(), QMovie::NotRunning) << "the animation stops under the page";

    // Qt's signals are public functions, so the test can emit them for the view and needs neither
    // a page nor a network.
    Q_EMIT window.webView()->navigationStarted();
    EXPECT_EQ(window.pages()->currentIndex(), 0);
    EXPECT_TRUE(window.loadingTimer()->isActive());
    EXPECT_EQ(movie->state(), QMovie::Running);

    // A successful navigation changes nothing and the time-out keeps running, so a page that
    // arrives but never reports itself loaded can still end on the retry page.
    Q_EMIT window.webView()->navigationFinished(true, 200);
    EXPECT_EQ(window.pages()->currentIndex(), 0) << "the page itself says when it has loaded";
    EXPECT_TRUE(window.loadingTimer()->isActive());

    // Comes while the timer is still running from the start above, so it also shows that a failure
    // stops the timer.
    Q_EMIT window.webView()->navigationFinished(false, 404);
    EXPECT_EQ(window.pages()->currentIndex(), 2);
    EXPECT_FALSE(window.loadingTimer()->isActive());
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
}

}  // namespace
