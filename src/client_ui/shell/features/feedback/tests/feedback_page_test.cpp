// The feedback window on a real page in a real host (see the web-view
// tests' page namespace): the page receives the token and the client's
// information through its bridge and shows itself once it has loaded.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTabWidget>
#include <QTest>
#include <QX11Info>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/support/webview/linux/linux_webview_container.h"
#include "client_ui/shell/support/webview/linux/testing/page_namespace.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/uikit/tests/kit_test_env.h"

// Last: Xlib defines names that Qt uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using client_ui::feedback::FeedbackWidget;
// Longer than the 30 s the window itself gives a page to load, so a slow load that is still in
// time does not fail the wait.
constexpr int kPageWaitMs = 40000;

// Turns the asynchronous evaluation into a plain call by running the event loop until the callback
// has answered. With no answer in 10 s it returns an empty string, so a caller that polls simply
// asks again.
QString evaluateNow(client_ui::webview::WebViewWidget* view, const QString& script) {
    // The callback shares ownership of both values, so an answer that comes after the wait has
    // given up still writes to live memory.
    auto answer = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    view->evaluateJavaScript(script, [answer, done](const std::wstring& value) {
        *answer = QString::fromStdWString(value);
        *done = true;
    });
    kit_test::waitUntil([&] { return *done; }, 10000);
    return *answer;
}

// Reads one pixel of the X root window, so it sees what is really on the screen, including windows
// Qt does not paint. The colour is invalid if the server returns no image.
QColor screenColour(const QPoint& global) {
    Display* display = QX11Info::display();
    XImage* image = XGetImage(display, DefaultRootWindow(display), global.x(), global.y(), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    // The pixel is unpacked as eight bits each of red, green and blue: 0xff8000 becomes 255, 128,
    // 0. This assumes a true-colour screen with that layout.
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return QColor((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

TEST(FeedbackPage, ThePageGetsItsTokenAndClientInformationAndShowsOnceLoaded) {
    RUN_IN_PAGE_NAMESPACE();
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    // The ampersand and hash would split a web address and the separator could break script text,
    // so the token arrives whole only if each route encodes it. In the address below it ends at
    // the hash, as t%26k%231.
    const QString token = QStringLiteral("t&k#1") + QChar(0x2028);
    // Opened from a window off the screen's centre, it opens over that window.
    QWidget opener;
    opener.setGeometry(60, 70, 900, 700);
    opener.show();
    opener.activateWindow();
    // The opener has to be the active window before the call, since the feedback window is
    // expected to place itself over it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    FeedbackWidget::showInstance("https://feedback.orvo.app/feedback?token=t%26k%231&lang=zh-CN", token,
                                 R"({"log_collect_id":"a&b","controlled_device_id_1":"d1"})");
    // The window deletes itself on closing; the guarded pointer turns null then and is what the
    // last check waits for.
    QPointer<FeedbackWidget> window = FeedbackWidget::instance();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(716, 540));
    EXPECT_TRUE(kit_test::waitUntil([&] {
        // The distance is the sum of both offsets, so one pixel off each way still passes. Centres
        // of even-sized rectangles are rounded, hence the slack.
        return (window->frameGeometry().center() - opener.frameGeometry().center()).manhattanLength() <= 2;
    })) << "not over the window it was opened from";
    // With the opener hidden, the pixel read further down cannot come from it.
    opener.hide();
    // The pages are 0 for loading, 1 for the web page and 2 for retry.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->pages()->currentIndex() == 1; }, kPageWaitMs));
    // A timer left running would later put the retry page over a page that has loaded.
    EXPECT_FALSE(window->loadingTimer()->isActive());
    auto* view = window->webView();
    // The script's answer comes back as JSON. QJsonDocument is built from an array here, so the
    // expected token is encoded as a one-element array and the answer is put in brackets to match.
    const QString expectedToken = QString::fromUtf8(QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(kit_test::waitUntil([&] { return "[" + evaluateNow(view, "window.fb.token") + "]" == expectedToken; },
                                    kPageWaitMs));
    // The first operand keeps the expression from throwing while the information has not arrived
    // yet. The expected text has its own quotes because the answer is JSON.
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return evaluateNow(view, "window.fb.info && window.fb.info.log_collect_id") == "\"a&b\""; },
        kPageWaitMs));
    EXPECT_TRUE(kit_test::waitUntil([&] { return evaluateNow(view, "window.fb.urls") == "0"; }, kPageWaitMs))
        << "the picture addresses are answered with none";
    // The colour check means something only once the container has confirmed that its window is
    // visible.
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->container()->visibilityConfirmed(); }, kPageWaitMs));
    // A point near the lower right corner of the 716 by 508 page area, so a page that is too small
    // or out of place does not cover it.
    const QPoint page = view->mapToGlobal(QPoint(700, 480));
    EXPECT_TRUE(kit_test::waitUntil([&] { return screenColour(page) == QColor(Qt::white); }, kPageWaitMs))
        << "the page itself shows in the window";
    webview_test::takeScreenshot("feedback_embedded");

    // A second request only brings the open window forward.
    FeedbackWidget::showInstance("https://feedback.orvo.app/feedback?token=other", "other", "{}");
    EXPECT_EQ(FeedbackWidget::instance(), window.data());
    // The address and token of the second request are dropped; the page keeps the ones it was
    // opened with.
    EXPECT_EQ(window->url(), "https://feedback.orvo.app/feedback?token=t%26k%231&lang=zh-CN");
    window->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
}

// After a time-out the retry page's button loads the same address again,
// and the page shows once it reports that it has loaded.
TEST(FeedbackPage, RetryAfterATimeOutLoadsThePageAgain) {
    RUN_IN_PAGE_NAMESPACE();
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    const QString url = "https://feedback.orvo.app/feedback?token=t&lang=zh-CN";
    FeedbackWidget::showInstance(url, "t", "{}");
    QPointer<FeedbackWidget> window = FeedbackWidget::instance();
    ASSERT_TRUE(window);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->pages()->currentIndex() == 1; }, kPageWaitMs));

    // Starting with 1 ms forces the time-out without waiting for the real one, but it also
    // overwrites the timer's stored interval.
    window->loadingTimer()->start(1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->pages()->currentIndex() == 2; }));
    // Puts the stored interval back, or a later start without an argument would time out after 1
    // ms again.
    window->loadingTimer()->setInterval(FeedbackWidget::kLoadingTimeoutMs);
    ASSERT_TRUE(window->retryButton()->isVisible());
    QTest::mouseClick(window->retryButton(), Qt::LeftButton);
    // Checked without a wait: the click itself must turn the page and start the timer, before any
    // report from the web view.
    EXPECT_EQ(window->pages()->currentIndex(), 0) << "the loading page while the page loads again";
    EXPECT_TRUE(window->loadingTimer()->isActive());
    EXPECT_EQ(window->url(), url);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->pages()->currentIndex() == 1; }, kPageWaitMs));
    EXPECT_FALSE(window->loadingTimer()->isActive());
    window->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
}

TEST(FeedbackPage, ARefusedAddressOpensNoWindow) {
    if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
    // Host and path are those of the accepted address; the scheme is plain http and there is no
    // query.
    FeedbackWidget::showInstance("http://feedback.orvo.app/feedback", "t", "{}");
    EXPECT_EQ(FeedbackWidget::instance(), nullptr);
    // Runs any deletion the refusal has left pending, so that nothing of it lingers into the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
