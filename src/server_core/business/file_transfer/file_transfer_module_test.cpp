#include "server_core/business/file_transfer/file_transfer_module.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server_core/business/file_transfer/file_transfer_test_fixture.h"
#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/logind_session_environment.h"
#include "utils/system/ini_settings_file.h"

namespace host::business::file_transfer {
namespace {

namespace fs = std::filesystem;
using ::file_transfer::testing::TransferFixture;

class FakeRuntime final : public foundation::IRuntimeContext {
public:
    FakeRuntime(utils::thread_runtime::ILoopRunner* loop, utils::thread_runtime::IThreadRunner* file)
        : loop_(loop), file_(file) {}
    utils::thread_runtime::ILoopRunner* mainLoop() override { return loop_; }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return file_; }
    bool isStopped() const override { return false; }
    utils::Signal<>& startedSignal() override { return started_; }
    utils::Signal<>& stoppingSignal() override { return stopping_; }

private:
    utils::thread_runtime::ILoopRunner* loop_;
    utils::thread_runtime::IThreadRunner* file_;
    utils::Signal<> started_;
    utils::Signal<> stopping_;
};

// The controller connection: envelopes sent on the regular and file paths.
class FakeConnection final : public host::business::testing::ControllerStub {
public:
    bool connected = true;
    std::vector<qz_pb::Message> sent;

    foundation::IConnectionContext* currentConnection() override { return connected ? this : nullptr; }
    uint32_t currentHandle() const override { return connected ? 5 : 0; }
    bool isCurrentHandle(uint32_t handle) const override { return connected && handle == 5; }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return -1; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return -1; }

    uint32_t handle() const override { return 5; }
    bool isControllable() const override { return true; }
    std::string controllerPlatform() const override { return "Linux"; }
    bool supportsCliV2() const override { return true; }
    bool sendTextData(qz_pb::Message& message) override {
        sent.push_back(message);
        return true;
    }
    bool sendFileData(qz_pb::Message& message) override {
        sent.push_back(message);
        return true;
    }
};

class FakeIpc final : public foundation::IIpcSender {
public:
    std::vector<foundation::IpcMessage> sent;
    bool send(const foundation::IpcMessage& message) override {
        sent.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return true; }
    bool isClientUiReady() const override { return true; }
};

class Module : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        runtime_ = std::make_unique<FakeRuntime>(loop_.get(), fileRunner_.get());
        context_.runtime = runtime_.get();
        context_.connection = &connection_;
        context_.ipcSender = &ipc_;
        const uid_t uid = uid_;
        start([uid](std::error_code&) { return uid; });
    }
    void start(DesktopUserResolver resolver) {
        module_ = std::make_unique<FileTransferModule>(nullptr, std::move(resolver));
        module_->initialize(context_);
        module_->onControlledStateChanged(foundation::SessionPhase::Controlled);
    }
    void TearDown() override {
        module_.reset();
        TransferFixture::TearDown();
    }

    bool ipc(int32_t cmd, const std::string& payload) {
        foundation::IpcMessage message;
        message.cmd = cmd;
        message.payload = payload;
        return module_->onIpcMessage(message);
    }
    bool deliver(const qz_pb::Message& envelope) {
        const std::string bytes = envelope.SerializeAsString();
        foundation::ControllerMessage message;
        message.type = envelope.which_case();
        message.size = bytes.size();
        message.data = reinterpret_cast<const uint8_t*>(bytes.data());
        return module_->onControllerMessage(message);
    }
    static qz_pb::Message ftpRequest(const qz_pb::FileTransferFtpRequest& request, int64_t id = 3) {
        qz_pb::Message envelope;
        envelope.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
        *envelope.mutable_rpc_request()->mutable_file_transfer_ftp_request() = request;
        return envelope;
    }
    nlohmann::json lastGuiPayload(int32_t cmd) {
        EXPECT_FALSE(ipc_.sent.empty());
        if (ipc_.sent.empty()) return {};
        EXPECT_EQ(ipc_.sent.back().cmd, cmd);
        return nlohmann::json::parse(ipc_.sent.back().payload);
    }

    std::unique_ptr<FakeRuntime> runtime_;
    FakeConnection connection_;
    FakeIpc ipc_;
    foundation::BusinessContext context_;
    std::unique_ptr<FileTransferModule> module_;
};

TEST_F(Module, KeepsTheReceiveDirectoryForTheGui) {
    EXPECT_TRUE(ipc(14, R"({"data":"/srv/incoming"})"));
    EXPECT_EQ(utils::IniSettingsFile(machine_ / "file_transfer.ini").getValue("file_transfer", "receive_path"),
              "/srv/incoming");
    EXPECT_TRUE(ipc(52, ""));
    EXPECT_EQ(lastGuiPayload(47)["path"], "/srv/incoming");

    for (const char* bad : {"not json", R"({"other":1})", R"({"data":{"path":"/x"}})", R"({"data":["/x"]})"}) {
        EXPECT_TRUE(ipc(14, bad));
        ipc(52, "");
        EXPECT_EQ(lastGuiPayload(47)["path"], "/srv/incoming") << bad;
    }
    ipc(14, R"({"data":42})");
    ipc(52, "");
    EXPECT_EQ(lastGuiPayload(47)["path"], "42");

    // An empty value brings back the desktop user's Downloads.
    ipc(14, R"({"data":""})");
    ipc(52, "");
    EXPECT_EQ(lastGuiPayload(47)["path"], (fs::path(getpwuid(uid_)->pw_dir) / "Downloads").string());
    EXPECT_FALSE(ipc(15, ""));

    module_->deinitialize();
    const std::size_t before = ipc_.sent.size();
    EXPECT_TRUE(ipc(52, ""));
    EXPECT_EQ(ipc_.sent.size(), before) << "handled, not answered";
    const auto stored = [&] {
        return utils::IniSettingsFile(machine_ / "file_transfer.ini").getValue("file_transfer", "receive_path");
    };
    const std::optional<std::string> kept = stored();
    EXPECT_TRUE(ipc(14, R"({"data":"/srv/later"})"));
    EXPECT_EQ(stored(), kept) << "handled, not stored";
}

TEST_F(Module, RoutesControllerMessages) {
    qz_pb::Message download;
    download.mutable_remote_download_path()->set_download_path("/home/peer/Downloads");
    EXPECT_TRUE(deliver(download));
    EXPECT_EQ(lastGuiPayload(37)["download_path"], "/home/peer/Downloads");

    userFile(work_ / "a.txt", "a");
    qz_pb::FileTransferFtpRequest read;
    read.mutable_read_dir()->set_path(TransferFixture::peer(work_));
    EXPECT_TRUE(deliver(ftpRequest(read, 77)));
    ASSERT_EQ(connection_.sent.size(), 1u);
    const qz_pb::RpcResponse& answer = connection_.sent[0].rpc_response();
    EXPECT_EQ(answer.response_header().request_id(), 77);
    EXPECT_EQ(answer.file_transfer_ftp_response().file_directory().entries_size(), 1);

    qz_pb::Message other;
    other.mutable_rpc_request()->mutable_request_header()->set_request_id(1);
    EXPECT_FALSE(deliver(other)) << "an RPC of another feature";
    qz_pb::Message otherAnswer;
    otherAnswer.mutable_rpc_response()->mutable_response_header()->set_request_id(1);
    EXPECT_FALSE(deliver(otherAnswer)) << "an answer of another feature";
    qz_pb::Message ftpAnswer;
    ftpAnswer.mutable_rpc_response()->mutable_file_transfer_ftp_response()->mutable_block_confirm();
    EXPECT_TRUE(deliver(ftpAnswer)) << "a file-transfer answer, though of no task";
    // The kind the message is delivered as must be the kind it carries.
    const struct {
        int32_t deliveredAs;
        const qz_pb::Message* carried;
    } mismatched[] = {{qz_pb::Message::kRpcRequest, &ftpAnswer},
                      {qz_pb::Message::kRpcResponse, &other},
                      {qz_pb::Message::kRemoteDownloadPath, &ftpAnswer}};
    for (const auto& m : mismatched) {
        const std::string bytes = m.carried->SerializeAsString();
        foundation::ControllerMessage message;
        message.type = m.deliveredAs;
        message.size = bytes.size();
        message.data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_FALSE(module_->onControllerMessage(message)) << m.deliveredAs;
    }
    foundation::ControllerMessage empty;
    empty.type = qz_pb::Message::kRemoteDownloadPath;
    EXPECT_FALSE(module_->onControllerMessage(empty)) << "no bytes";
    foundation::ControllerMessage garbage;
    const uint8_t bytes[] = {0xff, 0xff, 0xff};
    garbage.type = 21;
    garbage.size = sizeof(bytes);
    garbage.data = bytes;
    EXPECT_FALSE(module_->onControllerMessage(garbage));

    connection_.connected = false;
    EXPECT_TRUE(deliver(ftpRequest(read)));
    EXPECT_EQ(connection_.sent.size(), 1u) << "no controller, no answer";
}

TEST_F(Module, TellsTheGuiAboutFinishedTasksAndCancelsThemWhenTheControllerLeaves) {
    receiveDirectory_.clear();
    ipc(14, "{\"data\":\"" + work_.string() + "\"}");
    qz_pb::FileTransferFtpRequest receive;
    receive.mutable_receive_request()->mutable_id()->set_task_id(4);
    receive.mutable_receive_request()->set_path(":/Default");
    receive.mutable_receive_request()->set_file_op_strategy(qz_pb::FOS_DUPLICATE);
    qz_pb::FileInfo* info = receive.mutable_receive_request()->add_files();
    info->set_rel_path("up.txt");
    info->set_size(2);
    deliver(ftpRequest(receive));
    qz_pb::FileTransferFtpRequest ask;
    *ask.mutable_file_ask()->mutable_id() = receive.receive_request().id();
    ask.mutable_file_ask()->mutable_id()->set_file_index(1);
    ask.mutable_file_ask()->set_file_size(2);
    deliver(ftpRequest(ask));
    qz_pb::FileTransferFtpRequest block;
    *block.mutable_file_block()->mutable_id() = ask.file_ask().id();
    block.mutable_file_block()->set_block_id(1);
    block.mutable_file_block()->set_data("hi");
    deliver(ftpRequest(block));
    qz_pb::FileTransferFtpRequest complete;
    *complete.mutable_complete()->mutable_id() = ask.file_ask().id();
    complete.mutable_complete()->set_error(qz_pb::FT_SUCCEEDED);
    deliver(ftpRequest(complete));
    EXPECT_EQ(::file_transfer::testing::readAll(work_ / "up.txt"), "hi");
    // The controller had the file, the block and the result confirmed.
    ASSERT_EQ(connection_.sent.size(), 3u);
    EXPECT_EQ(connection_.sent[2].rpc_response().file_transfer_ftp_response().result().file_error(),
              qz_pb::FT_SUCCEEDED);
    const nlohmann::json result = lastGuiPayload(16);
    EXPECT_EQ(result["is_send"], false);
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["path"], work_.string());
    EXPECT_EQ(result["file_name"], "up.txt");

    receive.mutable_receive_request()->mutable_id()->set_task_id(6);
    deliver(ftpRequest(receive));
    const auto task = module_->browsingHandler()->tasks().findTask(6);
    ASSERT_TRUE(task);
    module_->onControlledStateChanged(foundation::SessionPhase::RoomCreated);
    EXPECT_EQ(task->state(), ::file_transfer::Canceled);
    const std::size_t sent = connection_.sent.size();
    deliver(ftpRequest(receive));
    ask.mutable_file_ask()->mutable_id()->set_task_id(6);
    deliver(ftpRequest(ask));
    EXPECT_EQ(connection_.sent.size(), sent) << "no senders while no controller is connected";
}

// Without a resolver the module asks logind for the session's user, as
// orvo_server does: a user session lends its user, a greeter nobody.
class DesktopSession : public Module {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        Module::SetUp();
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        logind_ = bus_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_) << "python3-dbusmock";
        sessionEnvironment_.emplace();
    }
    void addSession(const std::string& extra) {
        bus_.addLogindSession("c1", "seat0", uid_, orvo_test::testUserName("orvoftuser"), true,
                              "{'Type': <'x11'>, 'Display': <':7'>, 'TimestampMonotonic': <uint64 500>" + extra + "}");
    }
    qz_pb::FileTransferError createFolder() {
        connection_.sent.clear();
        qz_pb::FileTransferFtpRequest create;
        create.mutable_dir_create()->set_path(TransferFixture::peer(work_));
        deliver(ftpRequest(create));
        EXPECT_EQ(connection_.sent.size(), 1u);
        return connection_.sent.empty()
                   ? qz_pb::FT_UNSPECIFIED
                   : connection_.sent[0].rpc_response().file_transfer_ftp_response().operation_result().file_error();
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    std::optional<orvo_test::LogindSessionEnvironment> sessionEnvironment_;
};

TEST_F(DesktopSession, FilesAreTouchedAsTheSessionsUser) {
    addSession("");
    start({});
    EXPECT_EQ(createFolder(), qz_pb::FT_SUCCEEDED);
    struct stat status {};
    ASSERT_EQ(stat((work_ / "新建文件夹").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, uid_);
}

TEST_F(DesktopSession, AGreeterLendsNoIdentity) {
    addSession(", 'Class': <'greeter'>");
    start({});
    EXPECT_EQ(createFolder(), qz_pb::FT_PERMISSION_DENIED);
    EXPECT_FALSE(fs::exists(work_ / "新建文件夹"));
}

}  // namespace
}  // namespace host::business::file_transfer
