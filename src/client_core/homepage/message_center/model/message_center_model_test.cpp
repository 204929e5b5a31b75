#include "client_core/homepage/message_center/model/message_center_model.h"

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/settings_store.h"

namespace client_core::message_center {
namespace {

using client_core::testing::waitFor;

TEST(MessageSummaryParseTest, OnlyAValidCountIsRead) {
    struct Case {
        const char* body;
        bool parsed;
        int32_t code;
        std::optional<int32_t> unread;
    };
    const Case cases[] = {
        {R"({"code":0,"data":{"no_read_num":3}})", true, 0, 3},
        {R"({"code":0,"data":{"no_read_num":0}})", true, 0, 0},
        {R"({"code":0,"data":{"no_read_num":2147483647},"extra":1})", true, 0, 2147483647},
        {R"({"code":0,"data":{"no_read_num":-1}})", true, 0, std::nullopt},
        {R"({"code":0,"data":{"no_read_num":2147483648}})", true, 0, std::nullopt},
        {R"({"code":0,"data":{"no_read_num":"3"}})", true, 0, std::nullopt},
        {R"({"code":5,"data":{"no_read_num":3}})", true, 5, std::nullopt},
        {R"({"code":-1,"data":{"no_read_num":3}})", true, -1, std::nullopt},
        {R"({"code":0,"data":[1]})", true, 0, std::nullopt},
        {R"({"data":{"no_read_num":3}})", true, 0, std::nullopt},
        {R"({"code":4294967296,"data":{"no_read_num":3}})", true, 0, std::nullopt},
        {R"([1,2])", false, 0, std::nullopt},
        {"not json", false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const MessageSummaryParse parse = parseMessageSummary(c.body);
        EXPECT_EQ(parse.parsed, c.parsed) << c.body;
        EXPECT_EQ(parse.code, c.code) << c.body;
        EXPECT_EQ(parse.unread, c.unread) << c.body;
        EXPECT_EQ(parse.error.empty(), c.unread.has_value() || c.code != 0) << c.body;
    }
}

class FakeLogin : public ILoginIdentityModel {
public:
    LoginIdentityState state = LoginIdentityState::kUser;
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
};

// The model on a GUI thread of its own, with scripted backend replies that
// the test delivers from its own thread, as the transport would.
class MessageCenterModelTest : public ::testing::Test {
protected:
    MessageCenterModelTest() {
        core_ = gui_.run([this] { return std::make_unique<ClientCore>(&gui_); });
        dependencies_.requestSummary = [this](std::function<void(const MessageSummaryResult&)> done) {
            std::lock_guard lock(mutex_);
            summaries_.push_back(std::move(done));
        };
        dependencies_.requestTrustedWebAppDomain = [this](std::function<void(const TrustedWebAppDomainResult&)> done) {
            std::lock_guard lock(mutex_);
            domains_.push_back(std::move(done));
        };
        dependencies_.nowSeconds = [this] { return now_; };
        dependencies_.globalPreferences = [this] { return config::GlobalPreferences(&settings_); };
        dependencies_.userSettings = [this] { return config::UserSettingsFile(&settings_); };
    }
    ~MessageCenterModelTest() override {
        gui_.run([this] {
            model_.reset();
            core_.reset();
            return 0;
        });
    }

    void create() {
        model_ = gui_.run([this] {
            auto model = std::make_unique<MessageCenterModel>(dependencies_);
            model->unreadCountChanged.connect(utils::makeSignalSlot<const int>(this, &MessageCenterModelTest::onCount));
            return model;
        });
    }
    void onCount(const void*, const int& count) { counts_.push_back(count); }

    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    size_t summaryRequests() {
        std::lock_guard lock(mutex_);
        return summaries_.size();
    }
    // Answers request `index` and waits until its result has been applied.
    void reply(size_t index, bool success, const std::string& body) {
        std::function<void(const MessageSummaryResult&)> done;
        {
            std::lock_guard lock(mutex_);
            done = summaries_.at(index);
        }
        done(MessageSummaryResult{success, body});
        gui([] { return 0; });
    }
    static std::string count(int n) { return R"({"code":0,"data":{"no_read_num":)" + std::to_string(n) + "}}"; }

    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    orvo_test::TempDir dir_;
    utils::SettingsStore settings_{dir_ / "setting.ini"};
    int64_t now_ = 1'700'000'000;
    MessageCenterModel::Dependencies dependencies_;
    std::mutex mutex_;
    std::vector<std::function<void(const MessageSummaryResult&)>> summaries_;
    std::vector<std::function<void(const TrustedWebAppDomainResult&)>> domains_;
    std::vector<int> counts_;
    std::unique_ptr<MessageCenterModel> model_;
};

// The summary request as the product sends it, against the local backend:
// a reply counts as received by its HTTP status, whatever its body says.
TEST(MessageSummaryRequestTest, TheReplysHttpStatusDecidesWhetherItArrived) {
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir;
    ASSERT_TRUE(backend.writeClientSettings(dir.path() / "backend.ini"));
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir.path() / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir.path() / "cache");
    const auto requestSummary = makeDefaultDependencies().requestSummary;
    struct Case {
        const char* route;
        bool success;
        std::optional<int32_t> unread;  // read from the body when it arrived
    };
    const Case cases[] = {
        {R"({"status":200,"code":0,"msg":"ok","data":{"no_read_num":3}})", true, 3},
        {R"({"status":200,"code":5,"msg":"refused"})", true, std::nullopt},
        {R"({"status":500,"code":0,"msg":"ok","data":{"no_read_num":3}})", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        backend.setRoutes(std::string(R"({"/api/v1/message/summary":)") + c.route + "}");
        std::mutex mutex;
        std::optional<MessageSummaryResult> result;
        requestSummary([&](const MessageSummaryResult& r) {
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
        });
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return result.has_value();
        }));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(result->success, c.success);
        if (c.success) { EXPECT_EQ(parseMessageSummary(result->payload).unread, c.unread); }
    }
    shared::business_api::stop();
}

TEST_F(MessageCenterModelTest, RefreshesAskedDuringARequestLeadToOneMore) {
    create();
    gui([&] {
        model_->switchSession("u1");
        for (int i = 0; i < 5; ++i) model_->refreshSummary();
        model_->switchSession("u1");
        return 0;
    });
    EXPECT_EQ(summaryRequests(), 1u) << "the same user starts no second session";
    reply(0, true, count(4));
    EXPECT_EQ(summaryRequests(), 2u) << "exactly one follow-up";
    reply(1, true, count(4));
    EXPECT_EQ(counts_, std::vector<int>{4}) << "an unchanged count is not published again";
    EXPECT_FALSE(gui([&] { return model_->requestInFlight(); }));

    gui([&] {
        model_->refreshSummary();
        model_->refreshSummary();
        return 0;
    });
    reply(2, false, "");
    EXPECT_EQ(summaryRequests(), 4u) << "a failed request still runs the pending refresh";
    EXPECT_EQ(gui([&] { return model_->unreadCount(); }), 4);
}

TEST_F(MessageCenterModelTest, RepliesOfAnEndedSessionAreDropped) {
    create();
    gui([&] {
        model_->switchSession("u1");
        return 0;
    });
    reply(0, true, count(7));
    gui([&] {
        model_->refreshSummary();
        model_->switchSession("u2");
        return 0;
    });
    EXPECT_EQ(counts_, (std::vector<int>{7, 0})) << "a switch stops the previous session and clears its count";
    ASSERT_EQ(summaryRequests(), 3u);
    reply(1, true, count(9));
    EXPECT_TRUE(counts_.size() == 2 && gui([&] { return model_->requestInFlight(); }))
        << "the old reply changes nothing of the new session";
    reply(2, true, count(2));
    EXPECT_EQ(counts_, (std::vector<int>{7, 0, 2}));

    orvo_test::StderrCapture log;
    gui([&] {
        model_->switchSession("");
        EXPECT_TRUE(model_->sessionStarted()) << "an empty user leaves the session running";
        model_->stopSession();
        model_->stopSession();
        return 0;
    });
    const std::string text = log.finish();
    EXPECT_NE(text.find("message_session result=ignored reason=empty_user"), std::string::npos);
    EXPECT_EQ(counts_, (std::vector<int>{7, 0, 2, 0}));
    const size_t first = text.find("message_session result=stopped");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("message_session result=stopped", first + 1), std::string::npos)
        << "a stop with nothing running logs nothing";
}

TEST_F(MessageCenterModelTest, InvalidRepliesKeepTheCount) {
    create();
    gui([&] {
        model_->switchSession("u1");
        return 0;
    });
    reply(0, true, count(3));
    orvo_test::StderrCapture log;
    gui([&] {
        model_->refreshSummary();
        return 0;
    });
    const std::string codeFive = R"({"code":5,"data":{"no_read_num":1}})";
    reply(1, true, codeFive);
    gui([&] {
        model_->refreshSummary();
        return 0;
    });
    reply(2, true, "<html>");
    gui([&] {
        model_->refreshSummary();
        return 0;
    });
    reply(3, false, count(7));
    const std::string text = log.finish();
    EXPECT_EQ(counts_, std::vector<int>{3}) << "the body of a request that failed is not read";
    EXPECT_EQ(text.find("unread_count=7"), std::string::npos);
    EXPECT_NE(text.find("message_summary result=failed reason=invalid_payload code=5 payload_bytes=" +
                        std::to_string(codeFive.size())),
              std::string::npos);
    EXPECT_NE(text.find("message_summary result=failed reason=parse_failed payload_bytes=6"), std::string::npos);
    EXPECT_NE(text.find("message_summary result=invalid_payload generation=0"), std::string::npos);
    EXPECT_NE(text.find("unread_count=-1"), std::string::npos);
}

TEST_F(MessageCenterModelTest, FollowsSignInAndMessagePushes) {
    create();
    FakeLogin login;
    auto push = std::make_shared<push::PushModel>();
    gui([&] {
        model_->attachLogin(&login);
        model_->attachPush(push);
        model_->switchSession("u1");
        login.change(LoginIdentityState::kUser);
        EXPECT_TRUE(model_->sessionStarted());
        return 0;
    });
    reply(0, true, count(1));
    gui([&] {
        push->messageCenterUserPush.emit(push.get(), push::MessageCenterUserPushEvent{});
        return 0;
    });
    EXPECT_EQ(summaryRequests(), 2u) << "a message-center push refreshes the count";
    gui([&] {
        login.change(LoginIdentityState::kGuest);
        EXPECT_FALSE(model_->sessionStarted());
        model_.reset();
        login.change(LoginIdentityState::kUser);  // reaches no destroyed model
        return 0;
    });
    reply(1, true, count(5));
    EXPECT_EQ(counts_, (std::vector<int>{1, 0}));
}

TEST_F(MessageCenterModelTest, WithoutABackendNoRequestStateStays) {
    dependencies_.requestSummary = nullptr;
    create();
    orvo_test::StderrCapture log;
    EXPECT_FALSE(gui([&] {
        model_->switchSession("u1");
        model_->refreshSummary();
        return model_->requestInFlight();
    }));
    EXPECT_NE(log.finish().find("message_summary result=failed reason=dependency_unavailable"), std::string::npos);
}

TEST_F(MessageCenterModelTest, TrustedDomainIsFetchedAtMostHourly) {
    create();
    const auto domainRequests = [&] {
        std::lock_guard lock(mutex_);
        return domains_.size();
    };
    MessageCenterWindowConfig config = gui([&] { return model_->prepareWindow(); });
    EXPECT_EQ(domainRequests(), 1u) << "never fetched";
    EXPECT_EQ(config.trustedHostPattern, MessageCenterAddresses{}.trustedHostPattern);
    EXPECT_EQ(config.url, MessageCenterAddresses{}.production) << "no environment check: production";
    EXPECT_FALSE(config.position.valid);

    domains_[0](TrustedWebAppDomainResult{R"(^([a-z]+\.)+example\.org$)"});
    gui([] { return 0; });
    EXPECT_EQ(config::GlobalPreferences(&settings_).trustedWebAppDomainLastFetch(), now_);
    now_ += 3599;
    config = gui([&] { return model_->prepareWindow(); });
    EXPECT_EQ(domainRequests(), 1u);
    EXPECT_EQ(config.trustedHostPattern, R"(^([a-z]+\.)+example\.org$)");

    now_ += 1;
    gui([&] { return model_->prepareWindow(); });
    ASSERT_EQ(domainRequests(), 2u);
    domains_[1](TrustedWebAppDomainResult{""});
    gui([] { return 0; });
    EXPECT_EQ(config::GlobalPreferences(&settings_).trustedWebAppDomain("none"), R"(^([a-z]+\.)+example\.org$)")
        << "an empty answer keeps the stored pattern";
    EXPECT_EQ(config::GlobalPreferences(&settings_).trustedWebAppDomainLastFetch(), now_);
}

TEST_F(MessageCenterModelTest, ADomainNeverFetchedIsFetchedWhateverTheClock) {
    now_ = 100;
    create();
    gui([&] { return model_->prepareWindow(); });
    std::lock_guard lock(mutex_);
    EXPECT_EQ(domains_.size(), 1u);
}

TEST_F(MessageCenterModelTest, AFetchTimeFarInThePastIsStale) {
    create();
    config::GlobalPreferences(&settings_).setTrustedWebAppDomainLastFetch(std::numeric_limits<int64_t>::min());
    gui([&] { return model_->prepareWindow(); });
    std::lock_guard lock(mutex_);
    EXPECT_EQ(domains_.size(), 1u) << "the age does not fit in 64 bits and must not wrap to a negative one";
}

TEST_F(MessageCenterModelTest, WindowPositionRoundTrips) {
    dependencies_.isTestEnvironment = [] { return true; };
    create();
    settings_.setString("webviewpos", "x", "40");
    MessageCenterWindowConfig config = gui([&] { return model_->prepareWindow(); });
    EXPECT_EQ(config.url, MessageCenterAddresses{}.test);
    EXPECT_EQ(config.position, (MessageCenterWindowPosition{40, 0, 0, 0, 0, 0, true}));

    gui([&] {
        model_->saveWindowPosition({-5, 10, -1920, 20, 1919, 1079, false});
        return 0;
    });
    utils::SettingsStore reread(dir_ / "setting.ini");
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"x", "-5"}, {"y", "10"}, {"sl", "-1920"}, {"st", "20"}, {"sr", "1919"}, {"sb", "1079"}}) {
        EXPECT_EQ(reread.getString("webviewpos", key), value) << key;
    }
    EXPECT_FALSE(reread.getString("webviewpos", "valid"));
    config = gui([&] { return model_->prepareWindow(); });
    EXPECT_EQ(config.position, (MessageCenterWindowPosition{-5, 10, -1920, 20, 1919, 1079, true}));
    settings_.setString("webviewpos", "y", "ten");
    EXPECT_EQ(gui([&] { return model_->prepareWindow(); }).position.y, -1);
}

// Without an account there is no settings file: the position is neither
// read nor written.
TEST_F(MessageCenterModelTest, WithoutASettingsFileThePositionIsNeitherReadNorWritten) {
    dependencies_.userSettings = [] { return config::UserSettingsFile(nullptr); };
    create();
    gui([&] {
        model_->saveWindowPosition({-5, 10, -1920, 20, 1919, 1079, true});
        return 0;
    });
    EXPECT_FALSE(gui([&] { return model_->prepareWindow(); }).position.valid);
}

}  // namespace
}  // namespace client_core::message_center
