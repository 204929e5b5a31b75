// The saved partners against the business backend stand-in and a real
// keyring: the lists as the backend gives them (valid ids only, the eight
// newest recent entries, favourites always marked), their codes from the
// saved-device code file, changes through the backend, a reset that drops
// replies in flight, and the codes of connected remote-assistance sessions.

#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/remote_assist/model/keyring_for_tests.h"
#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace client_core::remote_assist {
namespace {

using namespace std::chrono_literals;
using ListType = RemoteAssistSavedDeviceListType;

constexpr const char kRecentPath[] = "/api/v1/device/share/saved/recent";
constexpr const char kFavoritesPath[] = "/api/v1/device/share/saved/favorites";

std::string item(const std::string& connectId, const std::string& publisher, int64_t lastConnected,
                 int64_t favoritedAt = 0, bool favorite = false) {
    return R"({"connect_id":")" + connectId + R"(","publisher_device_id":")" + publisher +
           R"(","remark":"r-)" + connectId + R"(","is_favorite":)" + (favorite ? "true" : "false") +
           R"(,"last_connected_at":)" + std::to_string(lastConnected) + R"(,"favorited_at":)" +
           std::to_string(favoritedAt) + "}";
}

std::string savedList(const std::vector<std::string>& items) {
    std::string joined;
    for (const auto& i : items) joined += (joined.empty() ? "" : ",") + i;
    return R"({"saved":[)" + joined + "]}";
}

struct Recorder {
    std::vector<RemoteAssistSavedDeviceListChangedEvent> lists;
    std::vector<RemoteAssistSavedDeviceRecentDeletedEvent> deleted;
    std::vector<RemoteAssistSavedDeviceRecentClearedEvent> cleared;
    std::vector<RemoteAssistSavedDeviceHistoryFavoritedEvent> favorited;
    std::vector<RemoteAssistSavedDeviceFavoriteChangedEvent> changed;
    std::vector<RemoteAssistSavedDeviceHistoryUnfavoritedEvent> unfavorited;

    void attach(RemoteAssistSavedDeviceModel& m) {
        using utils::makeSignalSlot;
        m.listChanged.connect(makeSignalSlot<const RemoteAssistSavedDeviceListChangedEvent>(this, &Recorder::onList));
        m.recentDeleted.connect(
            makeSignalSlot<const RemoteAssistSavedDeviceRecentDeletedEvent>(this, &Recorder::onDeleted));
        m.recentCleared.connect(
            makeSignalSlot<const RemoteAssistSavedDeviceRecentClearedEvent>(this, &Recorder::onCleared));
        m.historyFavorited.connect(
            makeSignalSlot<const RemoteAssistSavedDeviceHistoryFavoritedEvent>(this, &Recorder::onFavorited));
        m.favoriteChanged.connect(
            makeSignalSlot<const RemoteAssistSavedDeviceFavoriteChangedEvent>(this, &Recorder::onChanged));
        m.historyUnfavorited.connect(
            makeSignalSlot<const RemoteAssistSavedDeviceHistoryUnfavoritedEvent>(this, &Recorder::onUnfavorited));
    }
    void onList(const RemoteAssistSavedDeviceListChangedEvent& e) { lists.push_back(e); }
    void onDeleted(const RemoteAssistSavedDeviceRecentDeletedEvent& e) { deleted.push_back(e); }
    void onCleared(const RemoteAssistSavedDeviceRecentClearedEvent& e) { cleared.push_back(e); }
    void onFavorited(const RemoteAssistSavedDeviceHistoryFavoritedEvent& e) { favorited.push_back(e); }
    void onChanged(const RemoteAssistSavedDeviceFavoriteChangedEvent& e) { changed.push_back(e); }
    void onUnfavorited(const RemoteAssistSavedDeviceHistoryUnfavoritedEvent& e) { unfavorited.push_back(e); }
};

class SavedDeviceModelTest : public testing::ClientCoreBackendTest {
protected:
    void SetUp() override {
        if (const std::string why = keyring_.start(); !why.empty()) GTEST_SKIP() << why;
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        model_ = gui_.run([&] {
            auto model = std::make_shared<RemoteAssistSavedDeviceModel>([this] { return user_; }, data_.path());
            recorder_.attach(*model);
            return model;
        });
    }
    void releaseModels() override { model_.reset(); }

    template <typename F>
    auto onGui(F f) {
        return gui_.run(f);
    }
    bool waitLists(size_t n, std::chrono::milliseconds limit = 10s) {
        return orvo_test::waitFor([&] { return onGui([&] { return recorder_.lists.size() >= n; }); }, limit);
    }
    std::vector<orvo_test::RecordedRequest> requests(const std::string& method, const std::string& path) {
        std::vector<orvo_test::RecordedRequest> found;
        for (auto& r : orvo_test::recordedRequests(*backend_)) {
            if (r.method == method && r.path == path) found.push_back(r);
        }
        return found;
    }

    testing::KeyringForTests keyring_;
    std::string user_ = "u1";
    Recorder recorder_;
    std::shared_ptr<RemoteAssistSavedDeviceModel> model_;
};

TEST_F(SavedDeviceModelTest, ListsKeepValidIdsTheEightNewestAndTheSavedCodes) {
    std::vector<std::string> items;
    // Nine valid entries: one past the eight kept.
    for (int i = 1; i < 10; ++i) items.push_back(item("10000000" + std::to_string(i), "p" + std::to_string(i), i));
    items.push_back(item("12345678", "short", 99));
    items.push_back(item("1234567890", "long", 98));
    items.push_back(item("12345678x", "letter", 97));
    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok", savedList(items)},
                                               {kFavoritesPath, 200, 0, "ok",
                                                savedList({item("200000001", "f1", 1, 5), item("200000002", "f2", 3, 9),
                                                           item("200000003", "f3", 2, 1)})}}));
    writeSavedCode(data_.path(), "u1", "100000009", "code-9");  // kept from an earlier session,
    writeRecentFlag(data_.path(), "u1", "100000009", true);      // where it was a recent partner
    onGui([&] {
        model_->refreshRecentList();
        model_->refreshFavoriteList();
        return 0;
    });
    ASSERT_TRUE(waitLists(2));
    onGui([&] {
        const auto& recent = recorder_.lists[0].listType == ListType::Recent ? recorder_.lists[0] : recorder_.lists[1];
        const auto& favorites = recorder_.lists[0].listType == ListType::Recent ? recorder_.lists[1] : recorder_.lists[0];
        EXPECT_TRUE(recent.success);
        EXPECT_EQ(recent.devices.size(), 8u);
        if (recent.devices.size() != 8u) return 0;
        EXPECT_EQ(recent.devices.front().connectId, "100000009") << "newest first";
        EXPECT_EQ(recent.devices.front().code, "code-9");
        EXPECT_EQ(recent.devices.front().id, "100000009");
        EXPECT_EQ(recent.devices.back().connectId, "100000002");
        std::vector<std::string> favoriteOrder;
        for (const auto& device : favorites.devices) favoriteOrder.push_back(device.connectId);
        EXPECT_EQ(favoriteOrder, (std::vector<std::string>{"200000002", "200000001", "200000003"}))
            << "latest favourited first, whenever they were last connected";
        if (favorites.devices.empty()) return 0;
        EXPECT_TRUE(favorites.devices[0].isFavorite) << "favourites are marked whatever the backend says";
        EXPECT_EQ(model_->recentDevices().size(), 8u);
        return 0;
    });
    const auto codes = readSavedCodes(data_.path(), "u1", {"100000009"});
    EXPECT_EQ(codes.at("100000009"), "code-9") << "the group stays: the device is on the recent list";

    // A failed refresh empties the list; without a user nothing is asked.
    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 500, 0, "down"}}));
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(3));
    onGui([&] {
        EXPECT_FALSE(recorder_.lists[2].success);
        EXPECT_TRUE(recorder_.lists[2].devices.empty());
        user_.clear();
        model_->refreshRecentList();
        EXPECT_EQ(recorder_.lists.size(), 4u) << "answered at once";
        EXPECT_FALSE(recorder_.lists[3].success);
        return 0;
    });
    EXPECT_EQ(requests("GET", kRecentPath).size(), 2u);
}

// A reply of HTTP 200 whose business code is not 0 is a failure: the list
// it carries is not taken.
TEST_F(SavedDeviceModelTest, AListAnsweredWithABusinessErrorIsAFailure) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecentPath, 200, 7, "busy", savedList({item("300000001", "pub-1", 5)})}}));
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    onGui([&] {
        EXPECT_FALSE(recorder_.lists[0].success);
        EXPECT_TRUE(recorder_.lists[0].devices.empty());
        EXPECT_TRUE(model_->recentDevices().empty());
        return 0;
    });
}

TEST_F(SavedDeviceModelTest, ChangesGoThroughTheBackendAndTheCodeFile) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecentPath, 200, 0, "ok", savedList({item("300000001", "pub-1", 5), item("300000002", "pub-2", 6)})},
         {kFavoritesPath, 200, 0, "ok", savedList({item("300000001", "pub-1", 0, 77, true)})}}));
    writeSavedCode(data_.path(), "u1", "300000002", "code-2");
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    ASSERT_EQ(readSavedCodes(data_.path(), "u1", {"300000002"}).count("300000002"), 1u);

    // Deleting by connect id sends the publisher id and forgets the code of
    // a partner that is on no other list, the newest partner as any other.
    onGui([&] { return model_->deleteRecentByPublisherId("300000002"), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return onGui([&] { return recorder_.deleted.size() == 1; }); }, 10s));
    onGui([&] {
        const auto& e = recorder_.deleted[0];
        EXPECT_TRUE(e.success);
        EXPECT_EQ(e.connectId, "300000002");
        EXPECT_EQ(e.publisherDeviceId, "pub-2");
        EXPECT_EQ(e.recentSnapshot.size(), 1u);
        return 0;
    });
    EXPECT_EQ(requests("DELETE", std::string(kRecentPath) + "/pub-2").size(), 1u);
    EXPECT_TRUE(readSavedCodes(data_.path(), "u1", {"300000002"}).empty()) << "the deleted partner is no recent one";

    // Favouriting a history entry marks it and takes the backend's remark;
    // adding a favourite saves its code sealed.
    onGui([&] {
        model_->favoriteHistoryDevice("300000001", "pub-1", "mine");
        model_->addFavoriteDevice("300000001", "sec-55", "mine");
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return onGui([&] { return recorder_.changed.size() == 1 && recorder_.favorited.size() == 1; }); }, 10s));
    onGui([&] {
        EXPECT_EQ(model_->recentDevices().at(0).code, "sec-55");
        if (recorder_.favorited.empty() || recorder_.favorited[0].recentSnapshot.empty()) return 0;
        EXPECT_TRUE(recorder_.favorited[0].success);
        EXPECT_TRUE(recorder_.favorited[0].recentSnapshot[0].isFavorite);
        EXPECT_EQ(recorder_.favorited[0].recentSnapshot[0].remark, "r-300000001");
        EXPECT_TRUE(recorder_.changed[0].success);
        return 0;
    });
    const std::string file = orvo_test::readFile(savedDeviceCodeFilePath(data_.path(), "u1"));
    EXPECT_EQ(file.find("sec-55"), std::string::npos) << file;

    // An upsert that saves nothing is an invalid device; editing keeps the
    // favourited time a favourite has.
    onGui([&] { return model_->refreshFavoriteList(), 0; });
    ASSERT_TRUE(waitLists(2));
    backend_->setRoutes(orvo_test::routesJson({{kFavoritesPath, 200, 0, "ok", savedList({})}}));
    onGui([&] { return model_->updateFavoriteDevice("300000001", "sec-66", "renamed"), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return onGui([&] { return recorder_.changed.size() == 2; }); }, 10s));
    onGui([&] {
        EXPECT_FALSE(recorder_.changed[1].success);
        EXPECT_TRUE(recorder_.changed[1].invalidDevice);
        EXPECT_EQ(model_->recentDevices().at(0).code, "sec-55") << "nothing written";
        return 0;
    });
    const auto posts = requests("POST", kFavoritesPath);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_NE(posts[2].body.find(R"("favorited_at":77)"), std::string::npos) << posts[2].body;
    EXPECT_NE(posts[2].body.find(R"("remark":"renamed")"), std::string::npos) << posts[2].body;
}

// Requests that cannot be sent fail at once and send nothing: an unknown
// favourite, an id that is no assistance id, and anything without a user.
TEST_F(SavedDeviceModelTest, RequestsThatCannotBeSentFailAtOnce) {
    onGui([&] {
        model_->removeFavoriteDevice("300000009");
        model_->updateFavoriteDevice("not-an-id", "code", "remark");
        EXPECT_TRUE(model_->favoriteDevices().empty());
        return 0;
    });
    user_.clear();
    onGui([&] {
        model_->addFavoriteDevice("300000001", "code", "remark");
        model_->clearAllRecent();
        return 0;
    });
    onGui([&] {
        EXPECT_EQ(recorder_.changed.size(), 3u);
        EXPECT_EQ(recorder_.cleared.size(), 1u);
        if (recorder_.changed.size() != 3u || recorder_.cleared.size() != 1u) return 0;
        for (const auto& e : recorder_.changed) {
            EXPECT_FALSE(e.success);
            EXPECT_FALSE(e.invalidDevice);
        }
        EXPECT_EQ(recorder_.changed[0].connectId, "300000009");
        EXPECT_EQ(recorder_.changed[1].connectId, "not-an-id");
        EXPECT_EQ(recorder_.changed[2].connectId, "300000001");
        EXPECT_FALSE(recorder_.cleared[0].success);
        return 0;
    });
    // A list query sent after them is the first request the backend sees.
    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok", savedList({})}}));
    user_ = "u1";
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    const auto sent = orvo_test::recordedRequests(*backend_);
    ASSERT_EQ(sent.size(), 1u) << sent.back().method << " " << sent.back().path;
    EXPECT_EQ(sent[0].path, kRecentPath);
    EXPECT_EQ(onGui([&] { return recorder_.cleared.size(); }), 1u);
}

// Deleting or clearing recent partners takes effect only when the backend
// agrees; clearing then forgets the codes of the partners that are not also
// favourites.
TEST_F(SavedDeviceModelTest, RecentPartnersAreForgottenOnlyWhenTheBackendAgrees) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecentPath, 200, 0, "ok", savedList({item("600000001", "pub-1", 5), item("600000002", "pub-2", 4)})},
         {kFavoritesPath, 200, 0, "ok", savedList({item("600000001", "pub-1", 0, 7, true)})}}));
    writeSavedCode(data_.path(), "u1", "600000001", "code-1");
    writeSavedCode(data_.path(), "u1", "600000002", "code-2");
    // The recent list first: a code held without a list is kept only by it.
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    onGui([&] { return model_->refreshFavoriteList(), 0; });
    ASSERT_TRUE(waitLists(2));
    const std::vector<std::string> ids{"600000001", "600000002"};

    backend_->setRoutes(orvo_test::routesJson(
        {{kRecentPath, 500, 0, "down"}, {std::string(kRecentPath) + "/pub-2", 200, 7, "busy"}}));
    onGui([&] {
        model_->deleteRecentByPublisherId("600000002");
        model_->clearAllRecent();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return onGui([&] { return recorder_.deleted.size() == 1 && recorder_.cleared.size() == 1; }); }, 10s));
    onGui([&] {
        EXPECT_FALSE(recorder_.deleted[0].success);
        EXPECT_EQ(recorder_.deleted[0].recentSnapshot.size(), 2u);
        EXPECT_FALSE(recorder_.cleared[0].success);
        EXPECT_EQ(model_->recentDevices().size(), 2u);
        return 0;
    });
    EXPECT_EQ(readSavedCodes(data_.path(), "u1", ids).size(), 2u) << "a refused change keeps the codes";

    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok"}}));
    onGui([&] { return model_->clearAllRecent(), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return onGui([&] { return recorder_.cleared.size() == 2; }); }, 10s));
    onGui([&] {
        EXPECT_TRUE(recorder_.cleared[1].success);
        EXPECT_TRUE(model_->recentDevices().empty());
        return 0;
    });
    const auto codes = readSavedCodes(data_.path(), "u1", ids);
    EXPECT_EQ(codes.count("600000002"), 0u) << "only on the recent list";
    EXPECT_EQ(codes.count("600000001"), 1u) << "still a favourite";

    // Signed out, a deletion fails at once and asks the backend nothing.
    onGui([&] {
        user_.clear();
        model_->deleteRecentByPublisherId("pub-9");
        EXPECT_EQ(recorder_.deleted.size(), 2u);
        EXPECT_FALSE(recorder_.deleted.back().success);
        return 0;
    });
    EXPECT_TRUE(requests("DELETE", std::string(kRecentPath) + "/pub-9").empty());
}

// Removing a favourite deletes it under its publisher id and, once the
// backend agrees, unmarks the recent partner without dropping it.
TEST_F(SavedDeviceModelTest, AnUnfavouritedPartnerStaysRecentUnmarkedWhenTheBackendAgrees) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecentPath, 200, 0, "ok",
          savedList({item("700000001", "pub-1", 5, 0, true), item("700000002", "pub-2", 4, 0, true)})},
         {kFavoritesPath, 200, 0, "ok",
          savedList({item("700000001", "pub-1", 0, 8, true), item("700000002", "pub-2", 0, 7, true)})},
         {std::string(kFavoritesPath) + "/pub-1", 200, 0, "ok"},
         {std::string(kFavoritesPath) + "/pub-2", 200, 7, "busy"}}));
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    onGui([&] { return model_->refreshFavoriteList(), 0; });
    ASSERT_TRUE(waitLists(2));

    onGui([&] {
        model_->removeFavoriteDevice("700000001");
        model_->unfavoriteHistoryDevice("700000002", "pub-2");
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return onGui([&] { return recorder_.changed.size() == 1 && recorder_.unfavorited.size() == 1; }); },
        10s));
    onGui([&] {
        EXPECT_TRUE(recorder_.changed[0].success);
        EXPECT_EQ(recorder_.changed[0].publisherDeviceId, "pub-1");
        EXPECT_FALSE(recorder_.unfavorited[0].success) << "the backend refused";
        EXPECT_EQ(recorder_.unfavorited[0].publisherDeviceId, "pub-2");
        const auto recent = model_->recentDevices();
        EXPECT_EQ(recent.size(), 2u);
        for (const auto& device : recent) {
            EXPECT_EQ(device.isFavorite, device.publisherDeviceId == "pub-2") << device.publisherDeviceId;
        }
        return 0;
    });
    EXPECT_EQ(requests("DELETE", std::string(kFavoritesPath) + "/pub-1").size(), 1u);
    EXPECT_EQ(requests("DELETE", std::string(kFavoritesPath) + "/pub-2").size(), 1u);
}

// A reset (another user) drops the replies of earlier requests.
TEST_F(SavedDeviceModelTest, RepliesFromBeforeAResetAreDropped) {
    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok", savedList({item("400000001", "p", 1)})}}));
    backend_->setFaults(std::string(R"({")") + kRecentPath + R"(":{"kind":"delay","delay_ms":800,"count":1}})");
    onGui([&] {
        model_->refreshRecentList();
        model_->reset();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return !requests("GET", kRecentPath).empty(); }, 10s));
    // The reply leaves the backend 800 ms after the request arrived.
    EXPECT_FALSE(waitLists(1, 2s)) << "no event for a reply from before the reset";
    onGui([&] { return model_->recentDevices().empty() ? 0 : (ADD_FAILURE() << "list changed", 0); });
}

// Changes sent for one user whose answers arrive after a reset (another user
// signed in) are dropped: no event, and the old user's code never lands in
// the new user's file.
TEST_F(SavedDeviceModelTest, ChangesSentBeforeAResetAreDropped) {
    backend_->setRoutes(orvo_test::routesJson(
        {{kFavoritesPath, 200, 0, "ok", savedList({item("700000001", "pub-7", 0, 9, true)})},
         {kRecentPath, 200, 0, "ok", savedList({})},
         {std::string(kRecentPath) + "/pub-8", 200, 0, "ok"}}));
    onGui([&] {
        model_->addFavoriteDevice("700000001", "old-code", "mine");
        model_->deleteRecentByPublisherId("pub-8");
        model_->clearAllRecent();
        model_->reset();
        user_ = "u2";
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 3, 10s).has_value());
    // The new user's list answers late, after the old changes' answers.
    backend_->setFaults(std::string(R"({")") + kRecentPath + R"(":{"kind":"delay","delay_ms":300,"count":1}})");
    onGui([&] { return model_->refreshRecentList(), 0; });
    ASSERT_TRUE(waitLists(1));
    onGui([&] {
        EXPECT_TRUE(recorder_.changed.empty());
        EXPECT_TRUE(recorder_.deleted.empty());
        EXPECT_TRUE(recorder_.cleared.empty());
        return 0;
    });
    EXPECT_TRUE(readSavedCodes(data_.path(), "u2", {"700000001"}).empty());
    EXPECT_FALSE(std::filesystem::exists(savedDeviceCodeFilePath(data_.path(), "u2")));
}

// An attached remote-assistance connection that reports itself connected
// gives its code once and refreshes the recent list; a detached one no longer.
TEST_F(SavedDeviceModelTest, ConnectedRemoteAssistanceSavesItsCodeOnce) {
    // After the connection the backend lists the partner as recent.
    backend_->setRoutes(
        orvo_test::routesJson({{kRecentPath, 200, 0, "ok", savedList({item("500000001", "pub-5", 9)})}}));
    auto assist = onGui([&] {
        auto c = std::make_shared<ControlConnectionModel>("500000001", 8, "partner");
        c->setRemoteAssist(true);
        return c;
    });
    auto home = onGui([&] { return std::make_shared<ControlConnectionModel>("500000002", 8, "own"); });
    onGui([&] {
        model_->attachConnectionModel(assist, "pin-31");
        model_->attachConnectionModel(assist, "other");
        model_->attachConnectionModel(home, "pin-32");
        assist->session()->connectedSignal.emit(nullptr, NotifyConnected{assist->sessionHandle(), assist->deviceId()});
        assist->session()->connectedSignal.emit(nullptr, NotifyConnected{assist->sessionHandle(), assist->deviceId()});
        home->session()->connectedSignal.emit(nullptr, NotifyConnected{home->sessionHandle(), home->deviceId()});
        return 0;
    });
    ASSERT_TRUE(waitLists(1));
    EXPECT_FALSE(waitLists(2, 1500ms)) << "one refresh";
    const auto codes = readSavedCodes(data_.path(), "u1", {"500000001"});
    EXPECT_EQ(codes.count("500000001") ? codes.at("500000001") : "(none)", "pin-31");
    EXPECT_TRUE(readSavedCodes(data_.path(), "u1", {"500000002"}).empty()) << "not a remote-assistance connection";
    onGui([&] {
        model_->detachConnectionModel(assist.get());
        model_->attachConnectionModel(assist, "pin-99");
        model_->detachConnectionModel(assist.get());
        assist->session()->connectedSignal.emit(nullptr, NotifyConnected{assist->sessionHandle(), assist->deviceId()});
        return 0;
    });
    EXPECT_FALSE(waitLists(2, 1500ms));
    EXPECT_EQ(requests("GET", kRecentPath).size(), 1u);
    onGui([&] {
        home.reset();
        assist.reset();
        return 0;
    });
    // The model lets go of a connection that went away while attached.
}

// The recent list answers late: a favourites refresh that comes first keeps
// the code of the partner that has just connected.
TEST_F(SavedDeviceModelTest, AConnectedPartnersCodeOutlivesAFavouritesRefreshThatAnswersFirst) {
    backend_->setRoutes(orvo_test::routesJson({{kRecentPath, 200, 0, "ok", savedList({item("500000003", "pub-7", 9)})},
                                               {kFavoritesPath, 200, 0, "ok", savedList({})}}));
    backend_->setFaults(std::string("{\"") + kRecentPath + "\": {\"kind\": \"delay\", \"delay_ms\": 1500}}");
    auto assist = onGui([&] {
        auto c = std::make_shared<ControlConnectionModel>("500000003", 8, "partner");
        c->setRemoteAssist(true);
        model_->attachConnectionModel(c, "pin-41");
        c->session()->connectedSignal.emit(nullptr, NotifyConnected{c->sessionHandle(), c->deviceId()});
        return c;
    });
    auto savedCode = [&] {
        const auto codes = readSavedCodes(data_.path(), "u1", {"500000003"});
        return codes.count("500000003") ? codes.at("500000003") : std::string("(none)");
    };
    ASSERT_TRUE(orvo_test::waitFor([&] { return savedCode() == "pin-41"; }));
    onGui([&] { return model_->refreshFavoriteList(), 0; });
    ASSERT_TRUE(waitLists(1));
    ASSERT_EQ(onGui([&] { return recorder_.lists[0].listType; }), ListType::Favorites) << "the favourites came first";
    EXPECT_EQ(savedCode(), "pin-41");
    ASSERT_TRUE(waitLists(2));
    EXPECT_EQ(savedCode(), "pin-41") << "the recent list names the partner";
    onGui([&] { return model_->detachConnectionModel(assist.get()), 0; });
}

}  // namespace
}  // namespace client_core::remote_assist
