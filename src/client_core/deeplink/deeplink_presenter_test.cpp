#include "client_core/deeplink/deeplink_presenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/feedback/feedback_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "utils/log/log_test_util.h"

namespace client_core::deeplink {
namespace {

class RecordingView : public IDeeplinkView {
public:
    bool homeAvailable = true;
    bool browserAccepts = true;
    std::vector<std::string> opened;
    std::vector<DeeplinkFeedbackRequest> feedback;

    bool isHomeAvailable() override { return homeAvailable; }
    bool openBrowser(const std::string& url) override {
        opened.push_back(url);
        return browserAccepts;
    }
    void openFeedback(const DeeplinkFeedbackRequest& request) override { feedback.push_back(request); }
};

// The home window's side of the home frame model's tab requests.
class ScriptedHomeWindow {
public:
    uint32_t answer = 0;
    std::vector<homeframe::HomeFrameNavigationDispatch> seen;
    void onTab(const void*, homeframe::HomeFrameNavigationDispatch& dispatch) {
        seen.push_back(dispatch);
        if (answer != homeframe::kNavigationDispatchUntaken) dispatch.result = answer;
    }
};

class DeeplinkPresenterTest : public ::testing::Test {
protected:
    DeeplinkPresenterTest() {
        feedback::FeedbackModel::Dependencies dependencies;
        dependencies.fetchToken = [this](std::function<void(feedback::FeedbackTokenResult)>) { ++tokenRequests_; };
        feedbackModel_ = std::make_shared<feedback::FeedbackModel>(dependencies);
        homeFrame_->deviceTabRequested.connect(
            utils::makeSignalSlot<homeframe::HomeFrameNavigationDispatch>(&window_, &ScriptedHomeWindow::onTab));
        homeFrame_->remoteAssistTabRequested.connect(
            utils::makeSignalSlot<homeframe::HomeFrameNavigationDispatch>(&window_, &ScriptedHomeWindow::onTab));
        presenter_ = std::make_unique<DeeplinkPresenter>(&view_, homeFrame_, feedbackModel_,
                                                         FeedbackAddresses{"https://fb", "https://fb-test"});
    }
    feedback::FeedbackTokenEvent token(uint64_t id, const std::string& value = "tok") {
        feedback::FeedbackTokenEvent event;
        event.requestId = id;
        event.token = value;
        return event;
    }

    RecordingView view_;
    ScriptedHomeWindow window_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrame_ =
        std::make_shared<homeframe::HomeFrameModel>(homeframe::HomeFrameModel::Dependencies{});
    int tokenRequests_ = 0;
    std::shared_ptr<feedback::FeedbackModel> feedbackModel_;
    std::unique_ptr<DeeplinkPresenter> presenter_;
};

TEST_F(DeeplinkPresenterTest, BrowserLinksOpenOnlyWebAddresses) {
    using R = DeeplinkDispatchResult;
    EXPECT_EQ(presenter_->dispatch(OpenBrowserRoute{"https://example.org/a"}), R::Handled);
    EXPECT_EQ(presenter_->dispatch(OpenBrowserRoute{"HTTP://example.org/"}), R::Handled);
    for (const char* url : {"file:///etc/passwd", "javascript://x/alert(1)", "/usr/bin/xterm", "zoremote://internal/close",
                            "https:///no-host", "http://", "https:", "ftp://example.org/"}) {
        EXPECT_EQ(presenter_->dispatch(OpenBrowserRoute{url}), R::Rejected) << url;
    }
    view_.browserAccepts = false;
    EXPECT_EQ(presenter_->dispatch(OpenBrowserRoute{"https://example.org/b"}), R::Rejected);
    EXPECT_EQ(view_.opened, (std::vector<std::string>{"https://example.org/a", "HTTP://example.org/", "https://example.org/b"}));
    EXPECT_EQ(presenter_->dispatch(CloseRoute{}), R::Rejected);
}

TEST_F(DeeplinkPresenterTest, HomeRoutes) {
    using R = DeeplinkDispatchResult;
    struct Case {
        HomeTab tab;
        bool withArgs;
        int32_t answer;
        R expected;
    };
    const Case cases[] = {
        {HomeTab::Unchanged, false, 1, R::Handled},   {HomeTab::Unsupported, false, 1, R::Handled},
        {HomeTab::Device, false, 0, R::Handled},      {HomeTab::Device, false, 1, R::Rejected},
        {HomeTab::Device, false, 2, R::Deferred},     {HomeTab::Assist, true, 1, R::Deferred},
        {HomeTab::Assist, false, 1, R::Handled},      {HomeTab::Assist, false, 7, R::Rejected},
        {static_cast<HomeTab>(9), false, 0, R::Rejected},
    };
    for (const Case& c : cases) {
        window_.answer = c.answer;
        HomeRoute route{c.tab, c.withArgs ? std::optional(RemoteAssistRouteArgs{"d", "c", true}) : std::nullopt};
        EXPECT_EQ(presenter_->dispatch(route), c.expected) << static_cast<int>(c.tab) << "/" << c.answer;
    }
    ASSERT_EQ(window_.seen.size(), 6u);
    for (const auto& dispatch : window_.seen) EXPECT_EQ(dispatch.trigger, navigation::HomeNavigationTrigger::ExternalRequest);
    EXPECT_EQ(window_.seen[3].remoteAssistArgs, (RemoteAssistRouteArgs{"d", "c", true}));
    EXPECT_FALSE(window_.seen[4].remoteAssistArgs);
    view_.homeAvailable = false;
    EXPECT_EQ(presenter_->dispatch(HomeRoute{}), R::Deferred);
}

TEST_F(DeeplinkPresenterTest, FeedbackLinksWaitForTheirToken) {
    view_.homeAvailable = false;
    EXPECT_EQ(presenter_->dispatch(FeedbackRoute{"faq", "7"}), DeeplinkDispatchResult::Deferred);
    EXPECT_EQ(tokenRequests_, 0);
    view_.homeAvailable = true;
    EXPECT_EQ(presenter_->dispatch(FeedbackRoute{"faq", "7"}), DeeplinkDispatchResult::Handled);
    EXPECT_EQ(presenter_->dispatch(FeedbackRoute{"../../evil?x=1#", "a/b"}), DeeplinkDispatchResult::Handled);
    presenter_->onFeedbackToken(nullptr, token(99));
    presenter_->onFeedbackToken(nullptr, token(2));
    presenter_->onFeedbackToken(nullptr, token(1));
    presenter_->onFeedbackToken(nullptr, token(1));
    ASSERT_EQ(view_.feedback.size(), 2u);
    EXPECT_EQ(view_.feedback[0].url, "https://fb/..%2F..%2Fevil%3Fx%3D1%23") << "the page name cannot leave the site";
    EXPECT_EQ(view_.feedback[1].url, "https://fb/qa_detail/7");
    EXPECT_EQ(view_.feedback[1].token, "tok");

    EXPECT_EQ(presenter_->dispatch(FeedbackRoute{"main", ""}), DeeplinkDispatchResult::Handled);
    orvo_test::StderrCapture capture;
    presenter_->cancelSession();
    EXPECT_NE(capture.finish().find("pending_feedback_count=1"), std::string::npos);
    presenter_->onFeedbackToken(nullptr, token(3));
    EXPECT_EQ(view_.feedback.size(), 2u);
}

TEST_F(DeeplinkPresenterTest, FeedbackTokensOpenOnlyAReadyHome) {
    ASSERT_EQ(presenter_->dispatch(FeedbackRoute{"faq", "1"}), DeeplinkDispatchResult::Handled);
    ASSERT_EQ(presenter_->dispatch(FeedbackRoute{"faq", "2"}), DeeplinkDispatchResult::Handled);
    ASSERT_EQ(presenter_->dispatch(FeedbackRoute{"detail", "3"}), DeeplinkDispatchResult::Handled);
    presenter_->onFeedbackToken(nullptr, token(1, ""));
    presenter_->onFeedbackToken(nullptr, token(1));
    view_.homeAvailable = false;
    presenter_->onFeedbackToken(nullptr, token(2));
    view_.homeAvailable = true;
    presenter_->onFeedbackToken(nullptr, token(2));
    EXPECT_TRUE(view_.feedback.empty()) << "a failed or discarded token ends its link";

    feedback::FeedbackTokenEvent event = token(3, "t3");
    event.context = {true, {"c1", "c2"}, "cv", "dev", "log", "sys"};
    presenter_->onFeedbackToken(nullptr, event);
    ASSERT_EQ(view_.feedback.size(), 1u);
    const DeeplinkFeedbackRequest& opened = view_.feedback[0];
    EXPECT_EQ(opened.url, "https://fb-test/detail/3");
    EXPECT_EQ(opened.token, "t3");
    EXPECT_TRUE(opened.isTestEnvironment);
    EXPECT_EQ(opened.controlledDeviceIds, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(opened.controllerVersion, "cv");
    EXPECT_EQ(opened.deviceId, "dev");
    EXPECT_EQ(opened.logCollectId, "log");
    EXPECT_EQ(opened.systemVersion, "sys");
}

TEST(DeeplinkPresenterPartsTest, MissingModelsDeferTheirRoutes) {
    RecordingView view;
    DeeplinkPresenter presenter(&view, nullptr, nullptr, FeedbackAddresses{"https://fb", "https://fb-test"});
    using R = DeeplinkDispatchResult;
    EXPECT_EQ(presenter.dispatch(FeedbackRoute{"faq", "1"}), R::Deferred);
    EXPECT_EQ(presenter.dispatch(HomeRoute{HomeTab::Device, std::nullopt}), R::Deferred);
    EXPECT_EQ(presenter.dispatch(HomeRoute{HomeTab::Assist, std::nullopt}), R::Deferred);
    EXPECT_EQ(presenter.dispatch(HomeRoute{HomeTab::Unchanged, std::nullopt}), R::Handled);

    auto unreachable = std::make_shared<feedback::FeedbackModel>(feedback::FeedbackModel::Dependencies{});
    DeeplinkPresenter withoutTokens(&view, nullptr, unreachable, FeedbackAddresses{});
    EXPECT_EQ(withoutTokens.dispatch(FeedbackRoute{"faq", "1"}), R::Rejected) << "no token can be asked for";
}

TEST(FeedbackAddressTest, PagesByName) {
    const FeedbackAddresses addresses{"https://fb", "https://fb-test"};
    const struct {
        bool test;
        const char* path;
        const char* id;
        const char* address;
    } cases[] = {{false, "", "", "https://fb"},          {false, "", "5", "https://fb/5"},
                 {false, "new", "42", "https://fb/add"},  {false, "faq", "", "https://fb/qa_detail/"},
                 {true, "main", "", "https://fb-test/main"}, {false, "detail", "x y", "https://fb/detail/x%20y"},
                 {false, "history", "1", "https://fb/list"}, {false, "Main", "", "https://fb/Main"},
                 {false, "detail", "aZ09-._~", "https://fb/detail/aZ09-._~"},
                 {false, "detail", "\xc3\xbc/", "https://fb/detail/%C3%BC%2F"}};
    for (const auto& c : cases) EXPECT_EQ(feedbackPageAddress(addresses, c.test, c.path, c.id), c.address) << c.path;
}

}  // namespace
}  // namespace client_core::deeplink
