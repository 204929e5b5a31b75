// The XEmbed container against a window of the test's own: the scripted
// host announces it as its page window, and the test reads, on its own X
// connection, the XEmbed messages the container sends that window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <vector>

#include "client_ui/shell/support/webview/linux/linux_webview_container.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

// Last: Xlib defines names that Qt uses.
#include <X11/Xlib.h>

namespace {

using client_ui::webview::LinuxWebViewContainer;
using client_ui::webview::LinuxWebViewSession;
using Message = LinuxWebViewContainer::XEmbedMessage;

struct XEmbedEvent {
    long message = -1;
    long detail = -1;
    long data1 = -1;
};

// A plain X window standing in for the host's plug, with the XEmbed
// messages it has received.
class PlugWindow {
public:
    PlugWindow() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        xembed_ = XInternAtom(display_, "_XEMBED", False);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 40, 0, 0, 0x2a7de1);
        XSelectInput(display_, window_, StructureNotifyMask);
        XFlush(display_);
    }
    ~PlugWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    unsigned long id() const { return window_; }

    // Reads what has arrived; true once a message of this kind is there.
    bool received(long message) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == xembed_)
                events.push_back({event.xclient.data.l[1], event.xclient.data.l[2], event.xclient.data.l[3]});
        }
        for (const XEmbedEvent& event : events)
            if (event.message == message) return true;
        return false;
    }
    const XEmbedEvent* last(long message) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->message == message) return &*it;
        return nullptr;
    }

    // The plug sizes itself, as a toolkit does on its own schedule.
    void resize(unsigned width, unsigned height) {
        XResizeWindow(display_, window_, width, height);
        XSync(display_, False);
    }

    XWindowAttributes attributes() const {
        XWindowAttributes result{};
        XGetWindowAttributes(display_, window_, &result);
        return result;
    }

    // An XEmbed message from the plug to its embedder.
    void sendToEmbedder(unsigned long embedder, long message) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = embedder;
        event.xclient.message_type = xembed_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = message;
        XSendEvent(display_, embedder, False, NoEventMask, &event);
        XFlush(display_);
    }

    std::vector<XEmbedEvent> events;

private:
    Display* display_ = nullptr;
    Atom xembed_ = 0;
    Window window_ = 0;
};

class WebViewContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kit_test::display() == nullptr || !plug_.ok()) GTEST_SKIP() << "no X server";
        auto* layout = new QVBoxLayout(&top_);
        before_ = new QLineEdit(&top_);
        container_ = new LinuxWebViewContainer(&top_);
        after_ = new QLineEdit(&top_);
        layout->addWidget(before_);
        layout->addWidget(container_);
        layout->addWidget(after_);
        top_.resize(400, 300);
    }

    // Starts the container's session on a scripted host announcing the
    // plug window and running these further lines.
    bool startHost(const std::string& lines) {
        const std::string script =
            R"(send {"kind":"event","action":"ready","id":0,"generation":0,"payload":{"window":")" +
            std::to_string(plug_.id()) + R"(","api":"4.1"}})" + "\nexpect configure\nreply " + R"({"ok":true})" + "\n" +
            lines + "\n";
        const QString path = QString::fromStdString((dir_.path() / "script").string());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QByteArray::fromStdString(script));
        file.close();
        environment_.set("ORVO_FAKE_HOST_SCRIPT", path.toStdString());
        return container_->session()->start({QStringLiteral("https://pages.orvo.test")},
                                            QStringLiteral("remote-Window"));
    }
    void TearDown() override { environment_.restore(); }

    orvo_test::TempDir dir_;
    orvo_test::ScopedEnvironments environment_;
    PlugWindow plug_;
    QWidget top_;
    QLineEdit* before_ = nullptr;
    LinuxWebViewContainer* container_ = nullptr;
    QLineEdit* after_ = nullptr;
};

TEST_F(WebViewContainerTest, TheHostWindowIsEmbeddedShownAndGivenActivationAndFocus) {
    ASSERT_TRUE(startHost("expect visibility\nreply {\"ok\":true}\nexpect visibility\nreply {\"ok\":true}\ndrain"));
    top_.show();
    top_.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return container_->visibilityConfirmed(); }, 10000));

    // Named as embedded, then sized to its place and mapped.
    ASSERT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kEmbeddedNotify); }));
    EXPECT_EQ(static_cast<unsigned long>(plug_.last(Message::kEmbeddedNotify)->data1),
              container_->windowContainer()->winId());
    const auto fillsItsPlace = [&] {
        const XWindowAttributes a = plug_.attributes();
        return a.map_state == IsViewable && a.width == container_->windowContainer()->width() &&
               a.height == container_->windowContainer()->height();
    };
    EXPECT_TRUE(kit_test::waitUntil(fillsItsPlace));
    // The host resizing its own window after it was fitted (to a size it
    // was told earlier) is undone.
    plug_.resize(30, 20);
    EXPECT_TRUE(kit_test::waitUntil(fillsItsPlace));
    ASSERT_TRUE(kit_test::waitUntil([&] { return top_.isActiveWindow(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kWindowActivate); }));

    // Focus arriving by Tab, by Backtab and otherwise names where it came from.
    struct FocusCase {
        Qt::FocusReason reason;
        long detail;
    };
    for (const FocusCase c :
         {FocusCase{Qt::TabFocusReason, 1}, {Qt::BacktabFocusReason, 2}, {Qt::MouseFocusReason, 0}}) {
        SCOPED_TRACE(c.detail);
        before_->setFocus(Qt::OtherFocusReason);
        plug_.events.clear();
        container_->windowContainer()->setFocus(c.reason);
        ASSERT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kFocusIn); }));
        EXPECT_EQ(plug_.last(Message::kFocusIn)->detail, c.detail);
        before_->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kFocusOut); }));
    }

    // The page hands focus on, or asks for it.
    container_->windowContainer()->setFocus(Qt::OtherFocusReason);
    plug_.sendToEmbedder(container_->embedder(), Message::kFocusNext);
    EXPECT_TRUE(kit_test::waitUntil([&] { return QApplication::focusWidget() == after_; }));
    container_->windowContainer()->setFocus(Qt::OtherFocusReason);
    plug_.sendToEmbedder(container_->embedder(), Message::kFocusPrev);
    EXPECT_TRUE(kit_test::waitUntil([&] { return QApplication::focusWidget() == before_; }));
    plug_.events.clear();
    plug_.sendToEmbedder(container_->embedder(), Message::kRequestFocus);
    EXPECT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kFocusIn); }));
    EXPECT_EQ(plug_.last(Message::kFocusIn)->detail, 0);

    // Hidden: the host is told, and the page is no longer active.
    plug_.events.clear();
    container_->hide();
    EXPECT_TRUE(kit_test::waitUntil([&] { return plug_.received(Message::kWindowDeactivate); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return container_->visibilityConfirmed() == false; }));
}

TEST_F(WebViewContainerTest, AVisibilityCommandThatIsNeverAnsweredClosesTheSession) {
    ASSERT_TRUE(startHost("drain"));
    bool closed = false;
    QObject::connect(container_->session(), &LinuxWebViewSession::closed, [&] { closed = true; });
    top_.show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return container_->windowContainer() != nullptr; }, 10000));
    // The request expires after 10 s (swept once a second); the kill 1.5 s
    // later at the most.
    EXPECT_TRUE(kit_test::waitUntil([&] { return closed; }, 15000));
    EXPECT_EQ(container_->windowContainer(), nullptr);
    EXPECT_FALSE(plug_.received(Message::kWindowActivate));
}

}  // namespace
