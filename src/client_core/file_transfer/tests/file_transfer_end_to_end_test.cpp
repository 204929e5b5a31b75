// The controller's file transfer end to end: the presenter and its model in
// a client core, the connection through the business backend stand-in and
// the engine stand-in's relay, and on the other end the controlled side's
// real file-transfer module (orvo_file_transfer_test_peer), whose file
// operations run as a test user. Trees travel both ways byte-exact, paused
// transfers resume from their partial offset, and name conflicts are
// settled by each action on both sides.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "client_core/file_transfer/model/file_transfer_model.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_events.h"
#include "client_core/connection/controller_wrapper.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_backend.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace file_transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helper programs are looked for next to the running test binary, so the working directory
// does not matter but the build must put them all in one directory.
std::string besideMe(const char* name) {
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size is compared first because the subtraction is unsigned and would wrap for an ending
    // longer than the text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch instead of an exception.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeRandom(const fs::path& path, std::size_t bytes, unsigned seed) {
    fs::create_directories(path.parent_path());
    // The standard fixes the sequence of mt19937 for a given seed, so each run writes the same
    // bytes; different seeds keep files from being mistaken for one another.
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << data;
}

// Relative path -> content of every regular file below `root`.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Only regular files are recorded: an empty file counts, with empty content, but an empty
        // directory leaves no trace in a comparison of two trees. The map sorts by path, so the
        // order of the walk does not matter.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = readAll(entry.path());
    }
    return files;
}

// An upload counts as done on this side once its last block is confirmed;
// the controlled side moves its partial file into place just after. True
// once no partial file is left below `root`.
bool waitUntilPlaced(const fs::path& root) {
    return orvo_test::waitFor([&] {
        std::error_code error;
        // The tree changes while it is walked, as partial files are renamed. The error_code forms
        // turn an entry that vanishes into a failed attempt, which waitFor repeats, instead of an
        // exception.
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            // The extension is what follows the last dot, so big.bin.downloading matches and
            // big.bin does not.
            if (it->path().extension() == ".downloading") return false;
        }
        return !error;
    });
}

void giveTo(const fs::path& root, uid_t uid) {
    // Only root can give files away. In any other run the test user is the process's own user, so
    // the files already belong to it.
    if (geteuid() != 0) return;
    // Only entries that exist now are changed, so files made later need another call. lchown
    // changes a symbolic link itself rather than its target.
    for (const auto& entry : fs::recursive_directory_iterator(root)) (void)lchown(entry.path().c_str(), uid, uid);
    (void)lchown(root.c_str(), uid, uid);
}

// Keeps what the tests ask about, which is task states, access notices and disconnect offers, and
// ignores the rest. The presenter calls it on the GUI thread while the test thread reads, hence
// the mutex and the atomic counter.
class RecordingView : public IFileTransferView {
public:
    void onReportErrorInfo(const ReportErrorInfo&) override {}
    void onPbConnected() override {}
    void onNotifyConnectedError(const NotifyConnectedError&) override {}
    void onConnectErrorMessage(const ConnectErrorMessage&) override {}
    void onDeviceDisconnected() override { ++disconnects_; }
    void onControlledUpgradeStarted() override {}
    void onControlledUpgradeDownloaded() override {}
    void onSystemMetrics(const SystemMetricsData&) override {}
    void onControlledUpgradeResult(std::int32_t) override {}
    void onTaskStateChanged(const TaskStateChange& event) override {
        std::lock_guard lock(mutex_);
        // The whole history of a key is kept in order of arrival, and last() reads its end.
        states_[event.key].push_back(event);
    }
    void onTaskProgressChanged(const TaskProgressChange&) override {}
    void showFileAccessNotice(bool denied) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(denied);
    }
    void onSpeedStateChanged(std::uint32_t) override {}

    int disconnects() const { return disconnects_; }
    std::vector<bool> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    // A resumed transfer keeps its key: its events start afresh.
    void forget(std::uint64_t key) {
        std::lock_guard lock(mutex_);
        states_.erase(key);
    }
    // Returns a copy made under the lock, so the caller can inspect it while further events
    // arrive. Empty means no event since the start or since forget().
    std::optional<TaskStateChange> last(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        const auto found = states_.find(key);
        if (found == states_.end() || found->second.empty()) return std::nullopt;
        return found->second.back();
    }
    // Waits for any final state and only then compares it with the wanted one, so a transfer that
    // ends differently fails at once instead of using up the limit. The dereference of last(key)
    // is reached only after the wait has seen an event. A final state left from an earlier run of
    // the same key would end the wait immediately, which is why forget() comes first on a resume.
    bool waitFinal(std::uint64_t key, std::int32_t state, std::chrono::milliseconds limit = 60s) const {
        return orvo_test::waitFor(
            [&] {
                const auto event = last(key);
                return event && event->newState >= Canceled;
            },
            limit) &&
               last(key)->newState == state;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::vector<TaskStateChange>> states_;
    std::vector<bool> notices_;
    std::atomic<int> disconnects_{0};
};

// The controlled side: backend routes, relay and the peer with the real module.
class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        // Run as root, the peer's file operations use a separate test user; otherwise they use the
        // current one. Without either the tests are skipped, not failed.
        const auto user = geteuid() == 0 ? orvo_test::ensureTestUser() : std::optional<uid_t>(geteuid());
        if (!user) GTEST_SKIP() << "no test user";
        uid_ = *user;
        fs::create_directory(machine() / "ftp_metadata");
        // Set by chmod because the mode of a newly created directory is cut by the umask. With
        // 01777 any user may add entries, and the sticky bit keeps users from removing each
        // other's.
        chmod((machine() / "ftp_metadata").c_str(), 01777);
        shared::business_state::setMachineDataDirectoryOverride(machine());
        fs::create_directories(remote());
        fs::create_directories(local());
        // The test user must be able to pass through the temporary directory to reach remote()
        // below it.
        chmod(dir_.path().c_str(), 0755);
        giveTo(remote(), uid_);
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        // The join answer sends the controller to the relay's address with the token ft-room, the
        // same room name the peer process gets below. That is how the two ends meet.
        const std::string data = "{\"token\":\"ft-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        // The default device list: this machine is me-dev, and the peer is ft-dev with an alias
        // and platform 8 but no participants. Tests that need another list replace the routes.
        const std::string devices = "{\"current_device\":{\"device_id\":\"me-dev\",\"platform\":8},"
                                    "\"my_binded_devices\":[{\"device_id\":\"ft-dev\",\"alias\":\"Studio PC\","
                                    "\"status\":\"CONNECTED\",\"platform\":8}]}";
        backend_.setRoutes("{\"/api/v1/room/join/by_device/ft-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" +
                           data + "},\"/api/v1/device/list\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" +
                           devices + "}}");
        // The peer gets its room, the relay, the user for its file operations, the machine data
        // directory and an inbox below remote(). It shares the machine data directory with this
        // process through the override set above.
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(std::vector<std::string>{
            besideMe("orvo_file_transfer_test_peer"), "ft-room", relay_.address(), std::to_string(uid_),
            machine().native(), (remote() / "inbox").native()});
        // The peer prints this line when it holds its room. Waiting for it keeps a controller from
        // joining a room that does not exist yet.
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());

    }
    void TearDown() override {
        // The peer ends before the override is cleared, and both happen for skipped tests too,
        // since TearDown runs after a skip in SetUp.
        peer_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    fs::path machine() const { return dir_.path(); }
    fs::path remote() const { return dir_.path() / "remote"; }
    fs::path local() const { return dir_.path() / "local"; }

    // The session notes the downloads folder of HOME.
    orvo_test::PrivateHome home_;
    orvo_test::TempDir dir_{"orvo-ft-e2e-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    uid_t uid_ = 0;
    // Declared after the relay, the backend and the directories, so that it is destroyed before
    // the things it uses.
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
};

// A client core with the presenter of the peer, connected.
class FileTransferEndToEnd : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        // The core and the presenter are made, used and destroyed on the GUI thread. run() waits
        // for the closure and hands back its value, so closures with nothing to report return 0.
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
        gui_.run([&] {
            presenter_ = std::make_unique<FileTransferPresenter>("ft-dev");
            presenter_->setView(&view_);
            presenter_->startSession(false, 60, "test");
            return 0;
        });
        // startSession only begins connecting, so the result is polled, each time on the GUI
        // thread.
        ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return presenter_->isPbConnected(); }); }, 30s));
        // Waited for separately because it can turn true after the connection is up, and the
        // resume tests depend on it.
        ASSERT_TRUE(orvo_test::waitFor(
            [&] { return gui_.run([&] { return presenter_->supportResumableTransfer(); }); }, 10s));
    }

    void TearDown() override {
        // core_ is null when SetUp stopped early; init had then perhaps not run either, so stop()
        // is tied to the same check.
        if (core_) {
            gui_.run([&] {
                if (presenter_) {
                    // The view is detached before the session closes, so the events of closing do
                    // not reach it. The presenter then goes before the core, whose models its
                    // destructor unsubscribes from.
                    presenter_->setView(nullptr);
                    presenter_->closeSession();
                }
                presenter_.reset();
                core_.reset();
                return 0;
            });
            shared::business_api::stop();
        }
        PeerFixture::TearDown();
    }

    // Returns the task's key. It starts at 0, so a task that was not created can be told by a 0
    // result. A non-zero resumeKey continues the paused task of that key.
    std::uint64_t upload(const fs::path& from, const std::string& name, const fs::path& to,
                         FileTransferOverwriteAction action, std::uint64_t resumeKey = 0) {
        return gui_.run([&] {
            std::uint64_t key = 0;
            presenter_->createSendTask(key, from.wstring(), to.wstring(), fs::path(name).wstring(),
                                       static_cast<int>(action), resumeKey);
            return key;
        });
    }
    // The mirror of upload: here `from` is a folder of the peer and `to` a local one.
    std::uint64_t download(const fs::path& from, const std::string& name, const fs::path& to,
                           FileTransferOverwriteAction action, std::uint64_t resumeKey = 0) {
        return gui_.run([&] {
            std::uint64_t key = 0;
            presenter_->createReceiveTask(key, from.wstring(), to.wstring(), fs::path(name).wstring(),
                                          static_cast<int>(action), resumeKey);
            return key;
        });
    }
    void pause(std::uint64_t key) {
        // The result is dropped, as the tests wait for the Paused state instead.
        gui_.run([&] { return presenter_->onPauseTask(key); });
    }
    FileAccessResult listRemote(const fs::path& folder) {
        std::promise<FileAccessResult> answer;
        gui_.run([&] {
            // Side 1 is the peer. The callback runs later on the GUI thread and refers to the
            // promise on this stack, so the function must not return before the answer is in.
            presenter_->getFolders(1, folder.wstring(), [&](const FileAccessResult& result) { answer.set_value(result); });
            return 0;
        });
        // Taking the future after the request is fine: the promise keeps a value that was set
        // before anyone asked for it.
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    // Declared first, and so destroyed last, because the core and the presenter rely on the GUI
    // thread until they are gone.
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<FileTransferPresenter> presenter_;
    RecordingView view_;
};

// Closing the window's session closes its channel: a connection nothing
// else used ends with it instead of staying up with the device.
TEST_F(FileTransferEndToEnd, ClosingTheSessionEndsAConnectionOnlyItUsed) {
    // The fixture's session carries only the file-transfer flag, so no other channel holds this
    // connection open.
    gui_.run([&] {
        presenter_->closeSession();
        return 0;
    });
    const auto ended = [&] {
        return gui_.run([&] {
            auto connection = core_->modelContext()->findConnectionModel("ft-dev", false);
            // The connection model is expected to stay known to the core; what must end are its
            // open channels and the peer-to-peer link. Closing takes effect later, so the
            // condition is polled.
            return connection && !connection->hasOpenChannel() && !connection->session()->isP2PConnected();
        });
    };
    EXPECT_TRUE(orvo_test::waitFor(ended, 10s));
}

// The window names the peer as the device list does, whatever another
// feature named the shared connection, and its start gives the connection
// that name back.
TEST_F(FileTransferEndToEnd, ThePeerIsNamedAsTheDeviceListNamesIt) {
    // The list gives the device a platform of its own: the window takes it
    // from there, not from the connection.
    backend_.setRoutes("{\"/api/v1/device/list\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":"
                       "{\"current_device\":{\"device_id\":\"me-dev\",\"platform\":8},\"my_binded_devices\":"
                       "[{\"device_id\":\"ft-dev\",\"alias\":\"Studio PC\",\"status\":\"CONNECTED\","
                       "\"platform\":2}]}}}");
    // The fixture makes its presenter before the device model is created, so this test creates the
    // model here and later builds a second presenter that finds it.
    const auto connection = gui_.run([&] {
        core_->modelContext()->createModels();
        core_->modelContext()->myDeviceModel()->start("ft-user");
        return core_->modelContext()->findConnectionModel("ft-dev", false);
    });
    ASSERT_NE(connection, nullptr);
    // The list arrives asynchronously. Without this wait the name and platform below could come
    // from the connection, and the test would not show which source wins.
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return gui_.run([&] { return core_->modelContext()->myDeviceModel()->findDevice("ft-dev").has_value(); }); },
        10s));
    // As the home page's upgrade and take-over steps do: they pass the
    // device's version where the connection takes a name.
    gui_.run([&] {
        // Leaves 4.3.1 as the name given to the shared connection, which the window must neither
        // show nor keep.
        core_->modelContext()->ensureControlConnectionModel("ft-dev", 0, "4.3.1");
        return 0;
    });
    std::unique_ptr<FileTransferPresenter> window;
    gui_.run([&] {
        window = std::make_unique<FileTransferPresenter>("ft-dev");
        // Another feature gives the shared connection another platform.
        connection->setPlatform(1);
        return 0;
    });
    // The alias in the list wins over the name on the connection, even before this window starts a
    // session.
    EXPECT_EQ(gui_.run([&] { return window->deviceName(); }), "Studio PC");
    // The list says 2 and the connection was just set to 1, so a 2 can only come from the list.
    EXPECT_EQ(gui_.run([&] { return window->devicePlatform(true); }), 2);
    EXPECT_EQ(gui_.run([&] { return window->devicePlatform(false); }), 8) << "this machine runs Linux";
    gui_.run([&] {
        // The connection is already up, so this start writes the name and platform and adds the
        // flag without connecting again. The connection's platform goes from 1 to 2.
        window->startSession(false, 60, "test");
        return 0;
    });
    EXPECT_EQ(gui_.run([&] { return connection->deviceName(); }), "Studio PC");
    EXPECT_EQ(gui_.run([&] { return connection->platform(); }), 2);
    gui_.run([&] {
        // Destroyed on the GUI thread, like every presenter here, rather than at the end of the
        // scope on the test thread.
        window.reset();
        return 0;
    });
}

// A folder the peer may not read shows the window's notice of a refusal and
// never reaches the pane; a folder it reads reaches the pane and shows none.
TEST_F(FileTransferEndToEnd, AListingThePeerRefusesShowsTheNoticeInsteadOfTheAnswer) {
    const fs::path locked = remote() / "locked";
    fs::create_directories(locked);
    // Mode 0 shuts out the owner as well, so the listing is refused whether the folder belongs to
    // root or to the user the peer works as.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    std::atomic<int> answers{0};
    gui_.run([&] {
        presenter_->getFolders(1, locked.wstring(), [&](const FileAccessResult&) { ++answers; });
        return 0;
    });
    // The notice is the only sign of the end of this request, since the callback is not run for a
    // refusal.
    ASSERT_TRUE(orvo_test::waitFor([&] { return !view_.notices().empty(); }, 10s));
    EXPECT_EQ(view_.notices(), std::vector<bool>{true}) << "a refusal, not a pending authorization";
    // Read on the GUI thread, hence after the filter call that recorded the notice has returned. A
    // callback made in the same step would already be counted.
    EXPECT_EQ(gui_.run([&] { return answers.load(); }), 0) << "the refused listing reached the pane";

    const FileAccessResult listing = listRemote(remote());
    EXPECT_EQ(listing.code, kCallbackSuccess);
    // Still one notice, the one from the refused folder, so the successful listing added none.
    EXPECT_EQ(view_.notices().size(), 1u) << "a listing the peer answered showed a notice";
    // Opened again so that whatever walks the tree afterwards can enter the folder.
    chmod(locked.c_str(), 0755);
}

// While a desktop session shares the connection, the window offers to close
// when a pushed change of its device ends the device's session with this
// machine, and at no other change.
TEST_F(FileTransferEndToEnd, APushedEndOfTheSessionWithThisMachineOffersToCloseTheWindow) {
    // Each push asks for the device list again: the list says what the
    // push before a case said, so a refresh between the two changes nothing.
    const std::string withMe = "{\"current_device\":{\"device_id\":\"me-dev\",\"platform\":8},"
                               "\"my_binded_devices\":[{\"device_id\":\"ft-dev\",\"alias\":\"Studio PC\","
                               "\"status\":\"CONNECTED\",\"platform\":8,\"participants_info\":[{\"device_id\":"
                               "\"me-dev\"}]}]}";
    // Builds a device list answer that differs from the others only in the peer's status and
    // participants, the two things the offer is judged by.
    const auto listOf = [](const std::string& status, const std::string& participants) {
        return "{\"current_device\":{\"device_id\":\"me-dev\",\"platform\":8},\"my_binded_devices\":[{"
               "\"device_id\":\"ft-dev\",\"alias\":\"Studio PC\",\"status\":\"" +
               status + "\",\"platform\":8,\"participants_info\":[" + participants + "]}]}";
    };
    const std::string withoutMe = listOf("CONNECTED", "{\"device_id\":\"other-me\"}");
    const std::string offline = listOf("OFFLINE", "");
    std::shared_ptr<client_core::my_device::MyDeviceModel> devices;
    // A list answer asked for before a route changed is not left to land later.
    const auto listRoute = [&](const std::string& list) {
        // On the first call there is no device model yet, so there is nothing to wait for. Later
        // calls let a running list request finish first, or its old answer could overwrite the
        // state set up for the next case.
        if (devices) {
            EXPECT_TRUE(orvo_test::waitFor(
                [&] { return gui_.run([&] { return !devices->deviceListRequestInFlight(); }); }, 10s));
        }
        backend_.setRoutes("{\"/api/v1/device/list\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" +
                           list + "}}");
    };
    listRoute(withMe);
    devices = gui_.run([&] {
        core_->modelContext()->createModels();
        core_->modelContext()->myDeviceModel()->start("ft-user");
        return core_->modelContext()->myDeviceModel();
    });
    const auto cachedWithMe = [&] {
        return gui_.run([&] {
            const auto device = devices->findDevice("ft-dev");
            // The local id is part of the condition because the presenter compares participants
            // with it. Until it is known, no change could be recognised as the end of this
            // machine's session.
            return device && device->participants.size() == 1 && devices->localDeviceId() == "me-dev";
        });
    };
    ASSERT_TRUE(orvo_test::waitFor(cachedWithMe, 10s));
    // The presenter follows the device list it finds when it is made.
    std::unique_ptr<FileTransferPresenter> window;
    RecordingView windowView;
    gui_.run([&] {
        window = std::make_unique<FileTransferPresenter>("ft-dev");
        window->setView(&windowView);
        // The offer is made only while the desktop flag is set on the shared connection.
        core_->modelContext()->findConnectionModel("ft-dev", false)->addConnectFlags(kConnectFlagDesktop);
        return 0;
    });
    // Only the id matters, as it is the one field of a participant the presenter compares.
    const auto participant = [](const std::string& deviceId) {
        client_core::push::ParticipantInfo info;
        info.deviceId = deviceId;
        return info;
    };
    const auto pushed = [&](const std::string& deviceId, const std::string& status,
                            std::vector<client_core::push::ParticipantInfo> participants, const std::string& alias = "Studio PC") {
        client_core::push::DeviceChangedEvent event;
        event.changeKind = client_core::push::DeviceChangeKind::InfoChanged;
        event.deviceId = deviceId;
        event.alias = alias;
        event.status = status;
        event.platform = 8;
        event.participants = std::move(participants);
        // Fed straight into the device model on the GUI thread, as a push and not as an answer to
        // a list request.
        gui_.run([&] {
            devices->onDeviceChanged(nullptr, event);
            return 0;
        });
    };
    // The window's answers come through the GUI thread's queue: once a job
    // posted after them ran, they all did.
    const auto settled = [&] {
        std::promise<void> ran;
        gui_.run([&] {
            // Relies on the queue running tasks in order. The promise is captured by reference,
            // and the wait below keeps it alive until the task has run.
            core_->postMainThreadTask([&] { ran.set_value(); });
            return 0;
        });
        ran.get_future().wait();
        return windowView.disconnects();
    };
    // Each row gives the state before, through previousWithMe, then the pushed change, whether a
    // desktop session shares the connection, and how many offers must follow.
    const struct {
        const char* what;
        bool previousWithMe;
        const char* deviceId;
        const char* status;
        std::vector<const char*> participants;
        bool desktop;
        int offers;
    } cases[] = {
        {"renamed, still with this machine", true, "ft-dev", "CONNECTED", {"me-dev"}, true, 0},
        {"another device ended its session", true, "other-dev", "OFFLINE", {}, true, 0},
        {"only another machine left with it", true, "ft-dev", "CONNECTED", {"other-me"}, true, 1},
        {"went offline", true, "ft-dev", "OFFLINE", {"me-dev"}, true, 1},
        {"connected to nobody", true, "ft-dev", "CONNECTED", {}, true, 1},
        {"went offline without a desktop session", true, "ft-dev", "OFFLINE", {}, false, 0},
        {"went offline while with another machine", false, "ft-dev", "OFFLINE", {}, true, 0},
    };
    for (const auto& c : cases) {
        gui_.run([&] {
            const auto connection = core_->modelContext()->findConnectionModel("ft-dev", false);
            // Set or cleared anew for each row, because the connection is shared by all rows and
            // keeps its flags between them.
            if (c.desktop) {
                connection->addConnectFlags(kConnectFlagDesktop);
            } else {
                connection->session()->removeConnectFlags(kConnectFlagDesktop);
            }
            return 0;
        });
        // The list is made to agree with the state pushed next, because a push triggers a refresh
        // whose answer would otherwise change the state between the two pushes.
        listRoute(c.previousWithMe ? withMe : withoutMe);
        // Brings the device to the row's starting state, whatever the row before left behind.
        pushed(c.deviceId, "CONNECTED", {participant(c.previousWithMe ? "me-dev" : "other-me")});
        // Counted only after that first push has settled, so an offer it may cause is not charged
        // to the row.
        const int before = settled();
        std::vector<client_core::push::ParticipantInfo> participants;
        for (const char* id : c.participants) participants.push_back(participant(id));
        // The new alias makes each second push a real change, even in the first row, where status
        // and participants stay the same. In the third row the participants go from me-dev to
        // other-me, which gives one offer; in the last they start with other-me, so going offline
        // gives none.
        pushed(c.deviceId, c.status, participants, "Renamed");
        // windowView counts over the whole test, so each row looks at the difference.
        EXPECT_EQ(settled() - before, c.offers) << c.what;
    }

    // A list refresh that finds the device offline is no pushed change.
    gui_.run([&] {
        core_->modelContext()->findConnectionModel("ft-dev", false)->addConnectFlags(kConnectFlagDesktop);
        return 0;
    });
    listRoute(withMe);
    // Starts from connected with this machine again, a state from which a pushed OFFLINE would
    // offer to close. Only the way the news arrives differs from the rows above.
    pushed("ft-dev", "CONNECTED", {participant("me-dev")});
    const int before = settled();
    listRoute(offline);
    gui_.run([&] {
        // The change now comes as a list answer, which the presenter drops because the event is
        // not marked as pushed.
        devices->refreshDeviceList();
        return 0;
    });
    // Shows that the refresh really landed. Without it the unchanged count below would prove
    // nothing.
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return gui_.run([&] { return devices->findDevice("ft-dev")->status == "OFFLINE"; }); }, 10s));
    EXPECT_EQ(settled(), before) << "a refreshed list offered to close";
    gui_.run([&] {
        // windowView is declared after the window and so would be destroyed first. Detaching it
        // and ending the window here keeps the window from holding a dead view.
        window->setView(nullptr);
        window.reset();
        return 0;
    });
}

TEST_F(FileTransferEndToEnd, FolderTreeTravelsBothWaysByteExact) {
    const fs::path source = local() / "out";
    // The tree covers three depths and different sizes: 3145745 bytes, which is no multiple of
    // 204800, exactly 2 x 204800 = 409600 bytes, 1000 bytes, and an empty file.
    writeRandom(source / "tree" / "a.bin", 3 * 1024 * 1024 + 17, 1);
    writeRandom(source / "tree" / "sub" / "exact.bin", 2 * 204800, 2);
    writeRandom(source / "tree" / "sub" / "deep" / "c.txt", 1000, 3);
    // Opening the stream already creates the file, so closing it at once leaves it empty.
    std::ofstream(source / "tree" / "empty.txt").close();
    // Nothing named tree exists at the target yet, so KeepBoth has no conflict to settle and the
    // name stays as it is.
    const std::uint64_t up = upload(source, "tree", remote(), FileTransferOverwriteAction::KeepBoth);
    ASSERT_NE(up, 0u);
    ASSERT_TRUE(view_.waitFinal(up, Succeeded));
    // Needed before the comparison: the last block may be confirmed while the controlled side
    // still holds the file under its partial name.
    ASSERT_TRUE(waitUntilPlaced(remote() / "tree"));
    EXPECT_EQ(treeOf(remote() / "tree"), treeOf(source / "tree"));

    const FileAccessResult listing = listRemote(remote() / "tree");
    EXPECT_EQ(listing.code, kCallbackSuccess);
    std::vector<std::wstring> names;
    for (const auto& item : listing.items) names.push_back(item.displayName);
    // Sorted because the test makes no demand on the order of a listing. Only direct children are
    // expected, so sub appears but none of its contents.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.bin", L"empty.txt", L"sub"}));

    const std::uint64_t down = download(remote(), "tree", local() / "back", FileTransferOverwriteAction::KeepBoth);
    fs::create_directories(local() / "back");
    ASSERT_TRUE(view_.waitFinal(down, Succeeded));
    // Compared with the original, not with the copy on the peer, so the result covers both
    // journeys.
    EXPECT_EQ(treeOf(local() / "back" / "tree"), treeOf(source / "tree"));
}

TEST_F(FileTransferEndToEnd, PausedTransfersResumeFromThePartialOffset) {
    // 32 MiB leaves time to pause after the first megabyte and before the end.
    constexpr std::size_t kBytes = 32u * 1024 * 1024;
    writeRandom(remote() / "big.bin", kBytes, 4);
    giveTo(remote(), uid_);
    fs::create_directories(local() / "in");
    // A file in transit carries its final name plus .downloading, next to where it will end up.
    const fs::path partial = local() / "in" / "big.bin.downloading";
    const std::uint64_t down = download(remote(), "big.bin", local() / "in", FileTransferOverwriteAction::KeepBoth);
    // Polled every millisecond so that the pause comes soon after the first megabyte. Waiting for
    // the file size proves that data has been written, which a task state would not.
    ASSERT_TRUE(orvo_test::waitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 1024 * 1024; },
                                   30s, 1ms));
    pause(down);
    ASSERT_TRUE(view_.waitFinal(down, Paused));
    // Read only after the task reports Paused, when the partial file is taken to have stopped
    // growing. The check below makes sure that something is left to resume.
    const auto kept = fs::file_size(partial);
    ASSERT_LT(kept, kBytes);
    // Paused counts as a final state, so the old event would end the next wait at once with the
    // wrong state.
    view_.forget(down);
    // Passing the old key as resumeKey makes this a continuation, and the task is expected to keep
    // that key.
    const std::uint64_t resumed = download(remote(), "big.bin", local() / "in", FileTransferOverwriteAction::KeepBoth,
                                           down);
    ASSERT_TRUE(orvo_test::waitFor([&] { return resumed == down; }));
    ASSERT_TRUE(view_.waitFinal(resumed, Succeeded));
    EXPECT_TRUE(view_.last(resumed)->resume);
    // The count covers the resumed run alone. With 2 MiB kept of 32 MiB, at most 30 MiB may move;
    // a restart from zero would exceed that.
    EXPECT_LE(view_.last(resumed)->transferred, static_cast<std::int64_t>(kBytes - kept))
        << "the resumed run moved only what was missing";
    EXPECT_EQ(readAll(local() / "in" / "big.bin"), readAll(remote() / "big.bin"));

    // The same upward: the controlled side keeps the partial file.
    fs::create_directories(remote() / "up");
    // The new folder was made by the test process, so it has to be handed over before the peer can
    // write into it as the test user.
    giveTo(remote(), uid_);
    const fs::path remotePartial = remote() / "up" / "big.bin.downloading";
    // Sends the file that was just downloaded, whose content has been compared with the source
    // above.
    const std::uint64_t up = upload(local() / "in", "big.bin", remote() / "up", FileTransferOverwriteAction::KeepBoth);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return fs::exists(remotePartial) && fs::file_size(remotePartial) > 1024 * 1024; }, 30s, 1ms));
    pause(up);
    ASSERT_TRUE(view_.waitFinal(up, Paused));
    view_.forget(up);
    const std::uint64_t again = upload(local() / "in", "big.bin", remote() / "up", FileTransferOverwriteAction::KeepBoth, up);
    EXPECT_EQ(again, up);
    ASSERT_TRUE(view_.waitFinal(again, Succeeded));
    ASSERT_TRUE(waitUntilPlaced(remote() / "up"));
    EXPECT_TRUE(view_.last(again)->resume);
    EXPECT_EQ(readAll(remote() / "up" / "big.bin"), readAll(local() / "in" / "big.bin"));
    // A resume under KeepBoth must finish the file it began, not treat it as a name conflict and
    // store a second copy.
    EXPECT_FALSE(fs::exists(remote() / "up" / "big (1).bin"));
}

// Each task control of the window, asked of a download in the middle of its
// file, reaches the task and says so: a pause stops it where it is, a
// terminate cancels it, and a resume of a running task leaves it running to
// the end.
TEST_F(FileTransferEndToEnd, EachTaskControlDoesItsOwnThingToARunningDownload) {
    constexpr std::size_t kBytes = 32u * 1024 * 1024;
    writeRandom(remote() / "big.bin", kBytes, 5);
    giveTo(remote(), uid_);
    // One control of the presenter, called with the running task's key, and the final state the
    // task must then reach.
    struct Row {
        const char* name;
        std::function<bool(std::uint64_t)> control;
        std::int32_t ends;
    };
    // The closures refer to the fixture's presenter and are run on the GUI thread further down.
    // Both resume rows expect success because the task was not paused, so the call must leave it
    // alone.
    const Row rows[] = {
        {"pause", [&](std::uint64_t key) { return presenter_->onPauseTask(key); }, Paused},
        {"terminate", [&](std::uint64_t key) { return presenter_->onTerminateTask(key); }, Canceled},
        {"resume", [&](std::uint64_t key) { return presenter_->resumeTask(key); }, Succeeded},
        {"resume several", [&](std::uint64_t key) { return presenter_->resumeTasks({key}); }, Succeeded},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row downloads into a folder of its own, so no partial or finished file of an
        // earlier row causes a name conflict.
        const fs::path into = local() / row.name;
        fs::create_directories(into);
        const fs::path partial = into / "big.bin.downloading";
        std::uint64_t key = 0;
        ASSERT_TRUE(gui_.run([&] {
            return presenter_->createReceiveTask(key, remote().wstring(), into.wstring(), L"big.bin",
                                                 static_cast<int>(FileTransferOverwriteAction::KeepBoth), 0);
        }));
        ASSERT_NE(key, 0u);
        // The control is tried only once more than a megabyte is on disk, so that it meets a task
        // in the middle of its file.
        ASSERT_TRUE(orvo_test::waitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 1024 * 1024; },
                                       30s, 1ms));
        // Before the first event has arrived, the state of a default TaskStateChange stands in.
        const auto state = [&] { return view_.last(key).value_or(TaskStateChange{}).newState; };
        // Guards the meaning of the row: a download that was already over would let the resume
        // rows pass without testing anything.
        ASSERT_FALSE(isFinalState(state())) << "ended before it was asked";
        // The control must report true, also for a resume of a task that is already running.
        EXPECT_TRUE(gui_.run([&] { return row.control(key); }));
        // The resume rows have to wait for the rest of the 32 MiB, while pause and terminate end
        // early.
        EXPECT_TRUE(view_.waitFinal(key, row.ends)) << "ended in " << state();
    }
}

TEST_F(FileTransferEndToEnd, ExistingNamesAreSettledByEachActionOnBothSides) {
    // newFile is null when the action must leave no new content behind. For Overwrite it names the
    // original file itself.
    struct Case {
        FileTransferOverwriteAction action;
        const char* newFile;       // where the new content lands
        const char* originalKeeps; // content of the original afterwards
    };
    const Case cases[] = {
        {FileTransferOverwriteAction::KeepBoth, "r (1).txt", "old"},
        {FileTransferOverwriteAction::Overwrite, "r.txt", "new"},
        {FileTransferOverwriteAction::Skip, nullptr, "old"},
    };
    fs::create_directories(local() / "src");
    std::ofstream(local() / "src" / "r.txt") << "new";
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        // Both targets are emptied and refilled for each action, so a copy named r (1).txt from
        // the first case cannot affect the next one.
        for (const fs::path& side : {remote() / "dst", local() / "dst"}) {
            fs::remove_all(side);
            fs::create_directories(side);
            std::ofstream(side / "r.txt") << "old";
        }
        fs::create_directories(remote() / "src");
        std::ofstream(remote() / "src" / "r.txt") << "new";
        // Comes after the writes, because ownership is given only to entries that exist; the files
        // recreated in each round would otherwise stay with the test process's user.
        giveTo(remote(), uid_);
        // Both directions run at the same time, each with its own key, and their states are waited
        // for separately.
        const std::uint64_t up = upload(local() / "src", "r.txt", remote() / "dst", c.action);
        const std::uint64_t down = download(remote() / "src", "r.txt", local() / "dst", c.action);
        // Success is expected for Skip too: leaving the existing file in place counts as a
        // completed transfer, not as a failed one.
        ASSERT_TRUE(view_.waitFinal(up, Succeeded));
        ASSERT_TRUE(view_.waitFinal(down, Succeeded));
        ASSERT_TRUE(waitUntilPlaced(remote() / "dst"));
        for (const fs::path& side : {remote() / "dst", local() / "dst"}) {
            EXPECT_EQ(readAll(side / "r.txt"), c.originalKeeps) << side;
            if (c.newFile != nullptr) { EXPECT_EQ(readAll(side / c.newFile), "new") << side; }
            // KeepBoth leaves two entries, the other actions one. The count also catches extra
            // copies and partial files that the content checks would not notice.
            EXPECT_EQ(std::distance(fs::directory_iterator(side), fs::directory_iterator()), c.newFile && c.action == FileTransferOverwriteAction::KeepBoth ? 2 : 1) << side;
        }
    }
}

}  // namespace
}  // namespace file_transfer

namespace file_transfer {
namespace {

// The headless controller program is killed in the middle of a file, each
// way, and a second run resumes the transfer from the partial file.
class HeadlessFileTransfer : public PeerFixture {
protected:
    std::vector<std::string> command(const std::string& direction, const fs::path& source, const std::string& name,
                                     const fs::path& target) {
        // The options come first, followed by direction, source folder, entry name and target
        // folder. Both runs use the same cache and machine data directories, so the second can
        // find what the first left behind.
        return {besideMe("orvo_headless_file_transfer"), "--backend-settings", (dir_ / "backend.ini").native(),
                "--device-id", "ft-dev", "--cache-dir", (dir_ / "cache").native(), "--machine-data",
                machine().native(), direction, source.native(), name, target.native()};
    }
    // True once the controlled side has seen the session of the killed run
    // end (peer state 0) and holds a room: the one it had or, when the relay
    // let it go (a kill in the middle of a frame), the one it made again.
    // Peer lines from `from` on count.
    bool controlledSideReady(std::size_t from) {
        return orvo_test::waitFor(
            [&] {
                const std::vector<std::string> lines = peer_->lines();
                bool ended = false;
                std::string room;
                // Later lines replace earlier ones, so the room judged is the last one reported
                // since `from`, while a single state line ending in 0 is enough to show that the
                // session ended.
                for (std::size_t i = from; i < lines.size(); ++i) {
                    if (lines[i].rfind("peer_state ", 0) == 0 && endsWith(lines[i], " 0")) ended = true;
                    if (lines[i].rfind("room ", 0) == 0) room = lines[i];
                }
                // No new room line means that the peer kept the room it had. If there is one, its
                // ending decides, and the wait goes on until that line ends in 2.
                return ended && (room.empty() || endsWith(room, " 2"));
            },
            30s);
    }
    // Runs the transfer, kills the program once `partial` holds a megabyte,
    // then resumes it in a second run; true when that run succeeded.
    bool killAndResume(std::vector<std::string> argv, const fs::path& partial) {
        // Taken before the first run starts, so that lines from an earlier transfer of the same
        // test cannot pass for the end of this one.
        const std::size_t peerLines = peer_->lines().size();
        std::string key;
        {
            zodizazuvov::testing::ChildLines first(argv);
            const auto line = first.expect("task_key ", 60s);
            if (!line) return false;
            // The prefix "task_key " is 9 characters long, so the rest of the line is the key.
            key = line->substr(9);
            EXPECT_TRUE(orvo_test::waitFor(
                [&] { return fs::exists(partial) && fs::file_size(partial) > 1024 * 1024; }, 60s, 1ms));
            // Ends the program without a pause or a close of the session, so the second run has
            // only what was already on disk to go by.
            first.terminate();
        }
        // A finished file would have lost its partial name, so this also shows that the first run
        // did not complete.
        EXPECT_TRUE(fs::exists(partial)) << "the kill came in the middle of the file";
        // Waits for the peer to notice the broken session. A second run started sooner could try
        // to join while the old session still stands.
        EXPECT_TRUE(controlledSideReady(peerLines)) << "the controlled side holds no room after the kill";
        argv.insert(argv.end(), {"--resume", key});
        zodizazuvov::testing::ChildLines second(argv);
        // The resumed run must announce the same key, which shows that it took up the old task
        // rather than starting a new one.
        EXPECT_EQ(second.expect("task_key ", 60s).value_or(""), "task_key " + key);
        for (;;) {
            const auto line = second.expect("task_state ", 60s);
            // No state line for 60 seconds, or none any more because the program ended, counts as
            // a failure.
            if (!line) return false;
            int from = 0, to = 0, code = 0;
            if (std::sscanf(line->c_str(), "task_state %d %d %d", &from, &to, &code) != 3) return false;
            // Intermediate states are passed over, and the first final one decides the result.
            if (isFinalState(to)) return to == Succeeded;
        }
    }
};

TEST_F(HeadlessFileTransfer, KilledTransfersResumeFromTheirPartialFilesEachWay) {
    const fs::path source = local() / "out";
    // 48 MiB gives the kill time to land in the middle of this file, while the small file checks
    // that the rest of the tree arrives as well.
    writeRandom(source / "tree" / "big.bin", 48u * 1024 * 1024, 7);
    writeRandom(source / "tree" / "sub" / "small.txt", 3000, 8);
    fs::create_directories(remote() / "in");
    // The program's uploads are written on the peer by the test user, who therefore has to own the
    // target folder.
    giveTo(remote(), uid_);
    // A folder transfer recreates its tree at the target, so the partial file is found under tree
    // and not directly in the target folder.
    ASSERT_TRUE(killAndResume(command("upload", source, "tree", remote() / "in"),
                              remote() / "in" / "tree" / "big.bin.downloading"));
    EXPECT_EQ(treeOf(remote() / "in" / "tree"), treeOf(source / "tree"));

    fs::create_directories(local() / "back");
    // Fetches what the upload has just placed on the peer, so this step depends on the first one
    // having succeeded.
    ASSERT_TRUE(killAndResume(command("download", remote() / "in", "tree", local() / "back"),
                              local() / "back" / "tree" / "big.bin.downloading"));
    // Measured against the original tree, so damage from either of the two resumed transfers would
    // show.
    EXPECT_EQ(treeOf(local() / "back" / "tree"), treeOf(source / "tree"));
}

}  // namespace
}  // namespace file_transfer
