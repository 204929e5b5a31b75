// An internal deep link from the client's own pages opens its web address in
// the desktop's browser, as the browser would be asked for it.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <cstring>

#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"

namespace client_ui::mainline {
namespace {

// Stands in for the desktop's browser.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(DeeplinkBrowser, AnInternalLinkOpensItsAddressInTheBrowser) {
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    DeeplinkCommandDispatcher* dispatcher = app->deeplinkCommandDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

    const char* link = "zoremote://internal/openbrowser?url=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1";
    EXPECT_EQ(dispatcher->dispatch(link, std::strlen(link), DeeplinkOrigin::InApp), DeeplinkDispatchResult::Accepted);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(), QUrl(QStringLiteral("https://example.org/a?b=1")));
}

}  // namespace
}  // namespace client_ui::mainline

#include "deeplink_browser_test.moc"
