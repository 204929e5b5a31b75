#include "server_core/business/wallpaper/linux_wallpaper_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "server_core/business/testing/worker_runtime.h"
#include "server_core/foundation/i_product_context.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_state/business_data.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "utils/string/digest.h"

namespace host::business::wallpaper {
namespace {

using namespace std::chrono_literals;
using shared::business_api::testing::Delivery;

class Product final : public foundation::IProductContext {
public:
    shared::business_state::BusinessData* businessData() override { return &data; }
    shared::business_state::BusinessData data;
};

// Hands the module its session user and counts the refreshes that asked
// for it: refreshes run one after another, so the start of refresh n + 1
// shows that refresh n has finished.
class RefreshCounter {
public:
    explicit RefreshCounter(platform::UserProcessContext user) : user_(std::move(user)) {}

    LinuxWallpaperModule::UserContextProvider provider() {
        return [this](std::error_code&, const char*&) {
            ++count_;
            return std::optional<platform::UserProcessContext>(user_);
        };
    }
    int count() const { return count_; }
    // Waits until `more` further refreshes have started.
    bool waitForMore(int more) {
        const int target = count_ + more;
        return orvo_test::waitFor([&] { return count_ >= target; }, 20s);
    }

private:
    const platform::UserProcessContext user_;
    std::atomic<int> count_{0};
};

class WallpaperTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::init(true, "s", 0, "1.0.0", "", cache_.path());
        shared::business_api::setDeviceIdentity("client", "device-1");
        shared::business_api::setLoginIdentity("user-token", "user-1");
        context_.runtime = &runtime_;
        // Made after the fixture moved the machine data directory into its
        // temporary folder: the store reads its path when it is built.
        product_ = std::make_unique<Product>();
        context_.product = product_.get();
    }
    void TearDown() override {
        shared::business_api::stop();
        BackendTest::TearDown();
    }

    int requestsTo(const std::string& path) {
        int count = 0;
        for (const std::string& entry : backend_->requestLog()) {
            if (entry.find("\"path\": \"" + path) != std::string::npos) ++count;
        }
        return count;
    }

    // The session user: a test user whose background lives in a key file and names `picture`.
    std::optional<platform::UserProcessContext> sessionUser(const std::filesystem::path& picture) {
        const std::optional<uid_t> uid = orvo_test::ensureTestUser();
        if (!uid) return std::nullopt;
        std::error_code error;
        std::optional<platform::UserProcessContext> user = platform::makeUserProcessContext(*uid, error);
        if (!user) return std::nullopt;
        ::chmod(home_.path().c_str(), 0755);
        const std::filesystem::path config = home_ / "config";
        std::filesystem::create_directories(config);
        if (::chown(config.c_str(), *uid, static_cast<gid_t>(-1)) != 0) return std::nullopt;
        const std::vector<std::string> env = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                              "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"};
        user->environment.insert(user->environment.end(), env.begin(), env.end());
        orvo_test::ProcessOptions options;
        options.environment = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config.string()}};
        const auto set = orvo_test::runProcess(
            {"setpriv", "--reuid", std::to_string(*uid), "--regid", std::to_string(user->gid), "--clear-groups",
             "/usr/bin/gsettings", "set", "org.gnome.desktop.background", "picture-uri", "file://" + picture.string()},
            options);
        if (set.exitCode != 0) return std::nullopt;
        return user;
    }

    orvo_test::TempDir cache_{"orvo-cache-"};
    orvo_test::TempDir home_{"orvo-home-"};
    host::business::testing::WorkerRuntime runtime_;
    std::unique_ptr<Product> product_;
    foundation::BusinessContext context_;
};

TEST_F(WallpaperTest, UploadClientTokenThenUpload) {
    WallpaperUploadClient client;
    EXPECT_TRUE(client.needsTokenRefresh());
    std::atomic<int> uploads{0};
    client.uploadBytes({1, 2, 3}, [&](const WallpaperUploadClient::UploadResult&) { ++uploads; });
    EXPECT_EQ(uploads, 0) << "no token: nothing sent";

    Delivery<std::tuple<bool, bool, std::uint32_t>> token;
    client.refreshFileToken([&](bool hasToken, bool hasAddress, std::uint32_t ttl, std::int64_t) {
        token.set({hasToken, hasAddress, ttl});
    });
    ASSERT_TRUE(token.wait().has_value());
    EXPECT_EQ(*token.wait(), std::make_tuple(true, true, 60u));
    EXPECT_FALSE(client.needsTokenRefresh());

    Delivery<WallpaperUploadClient::UploadResult> empty;
    client.uploadBytes({}, [&](const WallpaperUploadClient::UploadResult& r) { empty.set(r); });
    ASSERT_TRUE(empty.wait(1s).has_value());
    EXPECT_FALSE(empty.wait()->ok);
    EXPECT_EQ(empty.wait()->stage, 1);

    const std::vector<std::uint8_t> picture = {'p', 'n', 'g', 0, 1, 2};
    Delivery<WallpaperUploadClient::UploadResult> done;
    client.uploadBytes(picture, [&](const WallpaperUploadClient::UploadResult& r) { done.set(r); });
    ASSERT_TRUE(done.wait().has_value());
    EXPECT_TRUE(done.wait()->ok) << done.wait()->status << " " << done.wait()->replyText;
    EXPECT_EQ(done.wait()->size, picture.size());
    EXPECT_FALSE(done.wait()->address.empty());
    const std::string digest = utils::string::md5Hex(picture.data(), picture.size());
    EXPECT_TRUE(std::filesystem::exists(backend_->uploadsDirectory() / (digest + ".bin")));

    client.reset();
    EXPECT_TRUE(client.needsTokenRefresh());
    client.uploadBytes(picture, [&](const WallpaperUploadClient::UploadResult&) { ++uploads; });
    EXPECT_EQ(uploads, 0) << "after a reset nothing is sent";
}

// Only the newest token request is answered: a reply to one asked before
// it reaches neither its caller nor the kept token.
TEST_F(WallpaperTest, AnOlderTokenRequestsReplyIsDropped) {
    WallpaperUploadClient client;
    std::atomic<int> older{0};
    Delivery<bool> newer;
    client.refreshFileToken([&](bool, bool, std::uint32_t, std::int64_t) { ++older; });
    client.refreshFileToken([&](bool hasToken, bool, std::uint32_t, std::int64_t) { newer.set(hasToken); });
    ASSERT_TRUE(newer.wait().has_value());
    EXPECT_TRUE(*newer.wait());
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/tool/fp/token") == 2; }));
    // A third round trip on the same reply thread: the first reply, whatever
    // its order, has been handled by the time this one is.
    Delivery<bool> third;
    client.refreshFileToken([&](bool hasToken, bool, std::uint32_t, std::int64_t) { third.set(hasToken); });
    ASSERT_TRUE(third.wait().has_value());
    EXPECT_EQ(older, 0);
    EXPECT_FALSE(client.needsTokenRefresh());
}

// A token is usable only with its text, its address and a lifetime; each
// left empty alone sends nothing and asks for a new one.
TEST_F(WallpaperTest, EachTokenFieldLeftEmptyAloneMakesTheTokenUnusable) {
    const std::string upload = backend_->directBaseUrl() + "/fp/upload";
    struct Case {
        nlohmann::json data;
        std::tuple<bool, bool, std::uint32_t, std::int64_t> reported;
        bool usable;
    } cases[] = {
        {{{"token", "fp-token"}, {"req_url", upload}, {"ttl", 60}, {"max_size", 5000}}, {true, true, 60u, 5000}, true},
        {{{"token", ""}, {"req_url", upload}, {"ttl", 60}}, {false, true, 60u, 0}, false},
        {{{"token", "fp-token"}, {"req_url", ""}, {"ttl", 60}}, {true, false, 60u, 0}, false},
        {{{"token", "fp-token"}, {"req_url", upload}, {"ttl", 0}}, {true, true, 0u, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump());
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/tool/fp/token", 200, 0, "ok", c.data.dump()}}));
        WallpaperUploadClient client;
        Delivery<std::tuple<bool, bool, std::uint32_t, std::int64_t>> token;
        client.refreshFileToken([&](bool hasToken, bool hasAddress, std::uint32_t ttl, std::int64_t maxSize) {
            token.set({hasToken, hasAddress, ttl, maxSize});
        });
        ASSERT_TRUE(token.wait().has_value());
        EXPECT_EQ(*token.wait(), c.reported);
        EXPECT_EQ(client.maxUploadBytes(), std::get<3>(c.reported));
        EXPECT_EQ(client.needsTokenRefresh(), !c.usable);
        // An upload is sent only with a token and an address; a lifetime of 0
        // still sends (the refresh comes first at the next tick).
        Delivery<WallpaperUploadClient::UploadResult> done;
        client.uploadBytes({}, [&](const WallpaperUploadClient::UploadResult& r) { done.set(r); });
        const bool sendable = std::get<0>(c.reported) && std::get<1>(c.reported);
        EXPECT_EQ(done.wait(sendable ? 5s : 200ms).has_value(), sendable);
    }
}

// A reset client asked for a token again comes back to life; an upload
// answered without the file's address, or refused, failed at its stage.
TEST_F(WallpaperTest, ResetClientRevivesAndUploadsWithoutAnAddressFail) {
    WallpaperUploadClient client;
    client.reset();
    Delivery<bool> token;
    client.refreshFileToken([&](bool hasToken, bool, std::uint32_t, std::int64_t) { token.set(hasToken); });
    ASSERT_TRUE(token.wait().has_value());
    EXPECT_FALSE(client.needsTokenRefresh()) << "the reply after the reset is kept";

    struct Case {
        orvo_test::ScriptedReply reply;
        std::int32_t status;
    } cases[] = {
        {{"/fp/upload", 200, 0, "ok", "", std::string(R"({"fsize":3,"url":"","md5":"x","mime":"m"})")}, 200},
        {{"/fp/upload", 200, 0, "ok", "", std::string(R"({"fsize":3,"md5":"x"})")}, -1},
        {{"/fp/upload", 500, 0, "ok", "", std::string(R"({"url":"https://files.example/x"})")}, 500},
        {{"/fp/upload", 201, 0, "ok", "", std::string(R"({"fsize":3,"url":"https://files.example/x"})")}, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.reply.raw);
        backend_->setRoutes(orvo_test::routesJson({c.reply}));
        Delivery<WallpaperUploadClient::UploadResult> done;
        client.uploadBytes({1, 2, 3}, [&](const WallpaperUploadClient::UploadResult& r) { done.set(r); });
        ASSERT_TRUE(done.wait().has_value());
        EXPECT_FALSE(done.wait()->ok);
        EXPECT_EQ(done.wait()->stage, 3);
        EXPECT_EQ(done.wait()->status, c.status);
        EXPECT_EQ(done.wait()->size, 3u);
        EXPECT_EQ(done.wait()->address, "");
    }
}

// The module drops its client and goes away while an upload is under way:
// the late reply must not call back into it.
TEST_F(WallpaperTest, AnUploadRepliedAfterTheClientIsGoneCallsNoOne) {
    auto client = std::make_unique<WallpaperUploadClient>();
    Delivery<bool> token;
    client->refreshFileToken([&](bool hasToken, bool, std::uint32_t, std::int64_t) { token.set(hasToken); });
    ASSERT_TRUE(token.wait().has_value());
    backend_->setFaults(R"({"/fp/upload": {"kind": "delay", "delay_ms": 500}})");

    std::atomic<int> calls{0};
    // Gone once the reply was handled and the callback let go.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> handled = held;
    client->uploadBytes({1, 2, 3}, [&calls, held](const WallpaperUploadClient::UploadResult&) { ++calls; });
    held.reset();
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/fp/upload") == 1; }));
    client = nullptr;
    ASSERT_TRUE(orvo_test::waitFor([&] { return handled.expired(); }, 10s)) << "the upload is answered";
    EXPECT_EQ(calls, 0);
}

TEST_F(WallpaperTest, ChangedBackgroundIsUploadedOnceAcrossRestarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::filesystem::path picture = home_.writeFile("sea view.jpg", "jpeg bytes");
    const std::optional<platform::UserProcessContext> user = sessionUser(picture);
    if (!user) GTEST_SKIP() << "no test user or gsettings";
    RefreshCounter refreshes(*user);
    {
        LinuxWallpaperModule module(200, refreshes.provider());
        module.initialize(context_);
        module.onLoginCompleted();
        ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/device/wallpaper") == 1; }, 10s));
        // A few more refreshes: the same picture is not sent again.
        ASSERT_TRUE(refreshes.waitForMore(3));
        module.deinitialize();
    }
    EXPECT_EQ(requestsTo("/fp/upload"), 1);
    EXPECT_EQ(requestsTo("/api/v1/device/wallpaper"), 1);
    EXPECT_EQ(product_->data.getWallpaperMd5(), utils::string::md5Hex(std::string("jpeg bytes")));

    // A restarted server knows the digest: the same picture is not uploaded
    // again, however many refreshes read and hash it.
    LinuxWallpaperModule restarted(200, refreshes.provider());
    restarted.initialize(context_);
    restarted.onLoginCompleted();
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/tool/fp/token") == 2; }, 10s));
    ASSERT_TRUE(refreshes.waitForMore(4));
    restarted.deinitialize();
    EXPECT_EQ(requestsTo("/fp/upload"), 1);
}

// The backend's largest size is the first one refused; without one the
// module's own limit holds. An empty picture is never sent. (Each picture
// differs: a digest once sent is remembered.)
TEST_F(WallpaperTest, PicturesAtTheLargestSizeAreNotSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::string upload = backend_->directBaseUrl() + "/fp/upload";
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t maxSize;
        int uploads;
    } cases[] = {
        {"at-largest.jpg", "0123456789", 10, 0},
        {"below-largest.jpg", "abcdefghij", 11, 1},
        {"one-byte-largest.jpg", "u", 1, 0},
        {"no-largest.jpg", "klmnopqrst", 0, 1},
        {"empty.jpg", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json token{{"token", "fp-token"}, {"req_url", upload}, {"ttl", 60}, {"max_size", c.maxSize}};
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/tool/fp/token", 200, 0, "ok", token.dump()}}));
        const std::filesystem::path picture = home_.writeFile(c.name, c.bytes);
        const std::optional<platform::UserProcessContext> user = sessionUser(picture);
        if (!user) GTEST_SKIP() << "no test user or gsettings";
        const int before = requestsTo("/fp/upload");
        RefreshCounter refreshes(*user);
        LinuxWallpaperModule module(200, refreshes.provider());
        module.initialize(context_);
        module.onLoginCompleted();
        // The first refresh asks for the token; the later ones read the picture.
        ASSERT_TRUE(refreshes.waitForMore(4));
        module.deinitialize();
        EXPECT_EQ(requestsTo("/fp/upload") - before, c.uploads);
    }
}

// A new user's logon forgets the picture sent: the same one goes again.
TEST_F(WallpaperTest, ALogonForgetsTheSentPicture) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::filesystem::path picture = home_.writeFile("logon.jpg", "logon bytes");
    const std::optional<platform::UserProcessContext> user = sessionUser(picture);
    if (!user) GTEST_SKIP() << "no test user or gsettings";
    RefreshCounter refreshes(*user);
    LinuxWallpaperModule module(200, refreshes.provider());
    module.initialize(context_);
    // A cleared session flag starts nothing: the control beside it refreshes.
    RefreshCounter idle(*user);
    LinuxWallpaperModule cleared(200, idle.provider());
    cleared.initialize(context_);
    cleared.onSessionFlagChanged(false);
    module.onSessionFlagChanged(true);
    ASSERT_TRUE(refreshes.waitForMore(2));
    EXPECT_EQ(idle.count(), 0);
    cleared.deinitialize();
    // The device record follows the upload once the picture is remembered.
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/device/wallpaper") == 1; }, 10s));
    module.onUserLogon(1000);
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/device/wallpaper") == 2; }, 10s));
    EXPECT_EQ(requestsTo("/fp/upload"), 2);
    module.onLogout();
    const int tokens = requestsTo("/api/v1/tool/fp/token");
    const int seen = refreshes.count();
    // Stopped: a later session flag starts it again, and only that.
    module.onSessionFlagChanged(true);
    ASSERT_TRUE(refreshes.waitForMore(1));
    EXPECT_GT(requestsTo("/api/v1/tool/fp/token"), tokens);
    EXPECT_GT(refreshes.count(), seen);
    module.deinitialize();
}

TEST_F(WallpaperTest, AFailedUploadIsNotRememberedAndIsTriedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::filesystem::path picture = home_.writeFile("retry.jpg", "retried bytes");
    const std::optional<platform::UserProcessContext> user = sessionUser(picture);
    if (!user) GTEST_SKIP() << "no test user or gsettings";
    backend_->setFaults(R"({"/fp/upload": {"kind": "status", "status": 500, "count": 1}})");
    RefreshCounter refreshes(*user);
    LinuxWallpaperModule module(200, refreshes.provider());
    module.initialize(context_);
    module.onLoginCompleted();
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/device/wallpaper") == 1; }, 10s))
        << "uploads: " << requestsTo("/fp/upload");
    module.deinitialize();
    EXPECT_EQ(requestsTo("/fp/upload"), 2);
    EXPECT_EQ(product_->data.getWallpaperMd5(), utils::string::md5Hex(std::string("retried bytes")));
}

TEST_F(WallpaperTest, RefusedTokensWaitForTheNextTick) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::filesystem::path picture = home_.writeFile("pending.jpg", "new picture");
    const std::optional<platform::UserProcessContext> user = sessionUser(picture);
    if (!user) GTEST_SKIP() << "no test user or gsettings";
    backend_->setFaults(R"({"/api/v1/tool/fp/token": {"kind": "status", "status": 503}})");
    RefreshCounter refreshes(*user);
    const auto started = std::chrono::steady_clock::now();
    LinuxWallpaperModule module(300, refreshes.provider());
    module.initialize(context_);
    module.onLoginCompleted();
    // Every refresh asks for a token again; only the 300 ms timer starts
    // one, never the refused reply, so six of them take five periods at
    // least (a load can only make them slower).
    ASSERT_TRUE(refreshes.waitForMore(6));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    module.deinitialize();
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LE(requestsTo("/api/v1/tool/fp/token"), refreshes.count() + 1) << "one at start, one per refresh";
    EXPECT_EQ(requestsTo("/fp/upload"), 0);
}

// The session user owns the picture's folder and may swap the checked file
// for a FIFO before it is opened: the refresh must refuse it, not wait on it
// for a writer and hold the io thread for good.
TEST_F(WallpaperTest, APictureSwappedForAFifoDoesNotHoldTheIoThread) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the settings tool as a test user";
    const std::filesystem::path picture = home_.writeFile("swapped.jpg", "");
    const std::filesystem::path fifo = home_ / "swapped.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::optional<platform::UserProcessContext> user = sessionUser(picture);
    if (!user) GTEST_SKIP() << "no test user or gsettings";
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        while (swapping.load()) ::renameat2(AT_FDCWD, picture.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
    });
    RefreshCounter refreshes(*user);
    LinuxWallpaperModule module(100, refreshes.provider());
    module.initialize(context_);
    module.onLoginCompleted();
    const bool progressed = refreshes.waitForMore(15);
    swapping.store(false);
    swapper.join();
    // A reader left waiting on the FIFO is let go, so that the module can stop.
    std::atomic<bool> releasing{true};
    std::thread releaser([&] {
        while (releasing.load()) {
            for (const std::filesystem::path& name : {picture, fifo}) {
                const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) ::close(writer);
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    module.deinitialize();
    host::business::testing::WorkerRuntime::settle(*runtime_.io);
    releasing.store(false);
    releaser.join();
    EXPECT_TRUE(progressed) << "refreshes: " << refreshes.count();
    EXPECT_EQ(requestsTo("/fp/upload"), 0);
}

}  // namespace
}  // namespace host::business::wallpaper
