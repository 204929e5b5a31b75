#include "client_core/homepage/message_center/presenter/message_center_presenter.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/feedback/feedback_model.h"
#include "utils/log/log_test_util.h"

namespace client_core::message_center {
namespace {

struct RecordingView : IMessageCenterView {
    std::vector<std::string> calls;
    std::vector<FeedbackPageRequest> feedback;
    void setNavigationBarVisible(bool visible) override { calls.push_back(visible ? "bar:1" : "bar:0"); }
    void setBackEnabled(bool enabled) override { calls.push_back(enabled ? "back:1" : "back:0"); }
    void markAllRead() override { calls.push_back("read_all"); }
    void openExternalLink(const std::string& url) override { calls.push_back("external:" + url); }
    void openDeeplink(const std::string& link) override { calls.push_back("deeplink:" + link); }
    void showFeedback(const FeedbackPageRequest& request) override { feedback.push_back(request); }
    void openCustomerService() override { calls.push_back("customer_service"); }
    void closeWindow() override { calls.push_back("close"); }
};

class MessageCenterPresenterTest : public ::testing::Test {
protected:
    MessageCenterPresenterTest() {
        feedback::FeedbackModel::Dependencies dependencies;
        dependencies.fetchToken = [this](std::function<void(feedback::FeedbackTokenResult)>) { ++tokenRequests_; };
        feedbackModel_ = std::make_unique<feedback::FeedbackModel>(dependencies);
        presenter_ = std::make_unique<MessageCenterPresenter>(nullptr, feedbackModel_.get(),
                                                              deeplink::FeedbackAddresses{"https://fb", "https://fb-t"});
        presenter_->attachView(&view_);
    }
    void token(uint64_t id, const std::string& value, bool test = false) {
        feedback::FeedbackTokenEvent event;
        event.requestId = id;
        event.token = value;
        event.context.isTestEnvironment = test;
        event.context.deviceId = "dev";
        event.context.controlledDeviceIds = {"a", "b"};
        feedbackModel_->tokenReceived.emit(feedbackModel_.get(), event);
    }

    RecordingView view_;
    int tokenRequests_ = 0;
    std::unique_ptr<feedback::FeedbackModel> feedbackModel_;
    std::unique_ptr<MessageCenterPresenter> presenter_;
};

TEST_F(MessageCenterPresenterTest, FeedbackLinksOpenTheirPageWhenTheTokenArrives) {
    struct Case {
        const char* link;
        bool testEnvironment;
        const char* address;
    };
    const Case cases[] = {
        {"zoremote://internal/feedback?path=faq&id=12", false, "https://fb/qa_detail/12"},
        {"zoremote://internal/feedback?path=new", true, "https://fb-t/add"},
        {"zoremote://internal/feedback?id=7", false, "https://fb/7"},
        {"zoremote://internal/feedback?id=..%2F..%2Fadmin%3Fx", false, "https://fb/..%2F..%2Fadmin%3Fx"},
        {"zoremote://internal/feedback", false, "https://fb"},
    };
    uint64_t id = 0;
    orvo_test::StderrCapture log;
    for (const Case& c : cases) {
        presenter_->handleMessageUri(c.link);
        ++id;
        token(id, "tok" + std::to_string(id), c.testEnvironment);
        ASSERT_EQ(view_.feedback.size(), id) << c.link;
        EXPECT_EQ(view_.feedback.back().url, c.address) << c.link;
        EXPECT_EQ(view_.feedback.back().token, "tok" + std::to_string(id));
    }
    EXPECT_EQ(view_.feedback[0].controlledDeviceIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(view_.feedback[0].deviceId, "dev");
    EXPECT_NE(log.finish().find("feedback token routed to message center view, path=faq, has_id=1"),
              std::string::npos);
}

TEST_F(MessageCenterPresenterTest, EachTokenCompletesOnlyItsOwnRoute) {
    presenter_->handleMessageUri("zoremote://internal/feedback?path=main");
    presenter_->handleMessageUri("zoremote://internal/feedback?path=history");
    EXPECT_EQ(presenter_->pendingFeedbackCount(), 2u);
    token(2, "t2");
    token(1, "");
    EXPECT_EQ(presenter_->pendingFeedbackCount(), 0u) << "a failed token still ends its route";
    ASSERT_EQ(view_.feedback.size(), 1u);
    EXPECT_EQ(view_.feedback[0].url, "https://fb/list");

    presenter_->handleMessageUri("zoremote://internal/feedback?path=main");
    orvo_test::StderrCapture log;
    presenter_->endSession();
    token(3, "late");
    EXPECT_EQ(view_.feedback.size(), 1u);
    EXPECT_NE(log.finish().find("feedback_token_route result=ignored reason=request_not_found"), std::string::npos);
    EXPECT_EQ(tokenRequests_, 3);
}

TEST_F(MessageCenterPresenterTest, LinksAreRoutedByTheirAction) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"zoremote://internal/customerservice", {"customer_service"}},
        {"zoremote://internal/openbrowser?url=https%3A%2F%2Fexample.org%2Fa", {"external:https://example.org/a"}},
        {"zoremote://internal/openbrowser?url=file%3A%2F%2F%2Fetc%2Fpasswd", {}},
        {"zoremote://internal/openbrowser?url=javascript%3Aalert(1)", {}},
        {"zoremote://internal/openbrowser", {}},
        {"zoremote://internal/close", {"close"}},
        {"zoremote://external/home?tab=device", {"deeplink:zoremote://external/home?tab=device"}},
        {"zoremote://internal/purchase", {"deeplink:zoremote://internal/purchase"}},
        {"https://example.org", {"deeplink:https://example.org"}},
        {"", {}},
    };
    for (const auto& [link, expected] : cases) {
        view_.calls.clear();
        presenter_->handleMessageUri(link);
        EXPECT_EQ(view_.calls, expected) << link;
    }

    presenter_->detachView();
    orvo_test::StderrCapture log;
    presenter_->handleMessageUri("zoremote://internal/close");
    presenter_->readAll();
    EXPECT_NE(log.finish().find("message_route result=ignored reason=view_unavailable"), std::string::npos);
    EXPECT_TRUE(view_.calls.empty());
}

TEST_F(MessageCenterPresenterTest, NavigationStateFollowsThePage) {
    presenter_->onHistoryChanged(1);
    presenter_->onHistoryChanged(2);
    presenter_->onPageUrlChanged("https://m/a", "https://m/a");
    presenter_->onPageUrlChanged("https://m/b", "https://m/a");
    presenter_->setNavigationBarVisible(false);
    presenter_->readAll();
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"back:0", "back:1", "back:0", "back:1", "bar:0", "read_all"}));
    const MessageCenterWindowConfig config = presenter_->windowConfig();
    EXPECT_TRUE(config.url.empty() && config.trustedHostPattern.empty() && !config.position.valid)
        << "no model: an empty configuration";
}

}  // namespace
}  // namespace client_core::message_center
