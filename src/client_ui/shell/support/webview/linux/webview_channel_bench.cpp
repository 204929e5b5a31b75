// The web-view channel's cost per frame, beside plain peers doing the same
// work in the same run:
//   BM_FrameDecode/<n>   decoding one "evaluate" reply frame whose value is n
//                        bytes (the codec's checks included)
//   BM_JsonParse/<n>     nlohmann-json parsing the same JSON text alone
//   BM_HostEcho/<n>      one "evaluate" of n bytes written to a host's standard
//                        input and its reply read back and decoded (the
//                        scripted host answers with the script's text)
//   BM_SocatEcho/<n>     the same frame bytes through "socat -u STDIN STDOUT",
//                        one process in between as well
//   BM_RealHostEcho/<n>  one "evaluate" through orvo_webview_host itself (as
//                        the test user, on an Xvfb of its own, about:blank
//                        loaded): the script is a JSON text of n bytes that
//                        the page returns as its value; the host takes
//                        scripts of at most 262144 characters, so the largest
//                        size is that
//   BM_RealHostSocatEcho/<n>  socat with the same command bytes
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/webview_frame.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"

namespace {

using client_ui::webview::encodeWebViewFrame;
using client_ui::webview::HostMessage;
using client_ui::webview::WebViewFrameDecoder;

// Under the 1 MiB frame limit once the JSON around the value is added.
int valueBytes(std::int64_t size) { return static_cast<int>(size >= 1048576 ? size - 256 : size); }

QByteArray replyFrame(std::int64_t size) {
    const QJsonObject payload{{"ok", true}, {"value", QString(valueBytes(size), QLatin1Char('x'))}, {"error", ""}};
    return encodeWebViewFrame(HostMessage{HostMessage::Kind::Reply, "evaluate", 7, 1, payload});
}

QByteArray evaluateFrame(std::int64_t size) {
    const QJsonObject payload{{"script", QString(valueBytes(size), QLatin1Char('x'))}};
    return encodeWebViewFrame(HostMessage{HostMessage::Kind::Command, "evaluate", 7, 1, payload});
}

void BM_FrameDecode(benchmark::State& state) {
    const QByteArray frame = replyFrame(state.range(0));
    QVector<HostMessage> messages;
    for (auto _ : state) {
        WebViewFrameDecoder decoder;
        if (!decoder.decode(frame, &messages) || messages.size() != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}

void BM_JsonParse(benchmark::State& state) {
    const QByteArray frame = replyFrame(state.range(0));
    const std::string text(frame.constData() + 4, static_cast<std::size_t>(frame.size() - 4));
    for (auto _ : state) {
        nlohmann::json parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}

// A child with its standard input and output as pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    explicit Child(const std::vector<std::string>& argv, const std::string& scriptVariable = {}) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            if (!scriptVariable.empty()) ::setenv("ORVO_FAKE_HOST_SCRIPT", scriptVariable.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        in = input[1];
        out = output[0];
        // Partial writes, so that a peer echoing while it reads never waits
        // on us.
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    }
    ~Child() {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Writes `bytes` while reading back until `expected` bytes came.
    bool roundTrip(const QByteArray& bytes, std::int64_t expected, QByteArray* back) {
        back->clear();
        std::int64_t written = 0;
        while (back->size() < expected) {
            pollfd fds[2] = {{out, POLLIN, 0}, {written < bytes.size() ? in : -1, POLLOUT, 0}};
            if (::poll(fds, 2, 10000) <= 0) return false;
            if (fds[1].revents & POLLOUT) {
                const ssize_t count =
                    ::write(in, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
                if (count < 0 && errno != EAGAIN) return false;
                if (count > 0) written += count;
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[65536];
                const ssize_t count = ::read(out, buffer, sizeof buffer);
                if (count <= 0) return false;
                back->append(buffer, static_cast<int>(count));
            }
        }
        return true;
    }
};

std::string fakeHost() {
    return (std::filesystem::path(ORVO_BINARY_DIR) / "src/client_ui/shell/support/webview/fake_host/orvo_webview_host")
        .string();
}

void BM_HostEcho(benchmark::State& state) {
    static const orvo_test::TempDir folder;  // removed as the program ends
    static const std::string script = folder.writeFile("echo-script", "echo\n").string();
    Child host({fakeHost()}, script);
    const QByteArray command = evaluateFrame(state.range(0));
    // The scripted host's reply: "ok" and the script's text as the value.
    const QByteArray expected = encodeWebViewFrame(
        HostMessage{HostMessage::Kind::Reply, "evaluate", 7, 1,
                    QJsonObject{{"ok", true}, {"value", QString(valueBytes(state.range(0)), QLatin1Char('x'))}}});
    QByteArray back;
    for (auto _ : state) {
        if (!host.roundTrip(command, expected.size(), &back)) {
            state.SkipWithError("the host did not answer");
            break;
        }
        QVector<HostMessage> messages;
        WebViewFrameDecoder decoder;
        if (!decoder.decode(back, &messages) || messages.size() != 1) {
            state.SkipWithError("bad reply");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (command.size() + back.size()));
}

void BM_SocatEcho(benchmark::State& state) {
    Child socat({"socat", "-b", "1048576", "-u", "STDIN", "STDOUT"});
    const QByteArray command = evaluateFrame(state.range(0));
    QByteArray back;
    for (auto _ : state) {
        if (!socat.roundTrip(command, command.size(), &back)) {
            state.SkipWithError("socat did not answer");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * command.size() * 2);
}

// The evaluate command of the real host for a JSON text of `size` bytes.
QByteArray realEvaluateFrame(std::int64_t size, std::uint64_t id) {
    const QString literal = QLatin1Char('"') + QString(static_cast<int>(size - 2), QLatin1Char('x')) + QLatin1Char('"');
    return encodeWebViewFrame(
        HostMessage{HostMessage::Kind::Command, "evaluate", id, 1, QJsonObject{{"script", literal}}});
}

// Writes `bytes` and reads until the decoder gives one message.
std::optional<HostMessage> exchange(Child& child, WebViewFrameDecoder& decoder, const QByteArray& bytes) {
    std::int64_t written = 0;
    QVector<HostMessage> messages;
    for (;;) {
        pollfd fds[2] = {{child.out, POLLIN, 0}, {written < bytes.size() ? child.in : -1, POLLOUT, 0}};
        if (::poll(fds, 2, 30000) <= 0) return std::nullopt;
        if (fds[1].revents & POLLOUT) {
            const ssize_t count =
                ::write(child.in, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (count < 0 && errno != EAGAIN) return std::nullopt;
            if (count > 0) written += count;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[65536];
            const ssize_t count = ::read(child.out, buffer, sizeof buffer);
            if (count <= 0 || !decoder.decode(QByteArray(buffer, static_cast<int>(count)), &messages))
                return std::nullopt;
            if (!messages.isEmpty()) return messages.front();
        }
    }
}

// orvo_webview_host as the test user on a display of its own, configured
// and showing about:blank; not ok (with the reason) when it cannot run here.
class RealHost {
public:
    RealHost() { start(); }
    bool ok() const { return error_.empty() && child_ != nullptr; }
    const std::string& error() const { return error_; }

    std::optional<HostMessage> evaluate(std::int64_t size) {
        return exchange(*child_, decoder_, realEvaluateFrame(size, nextId_++));
    }

private:
    void start() {
        const std::optional<uid_t> uid =
            ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::optional<uid_t>(::geteuid());
        if (!uid) return fail("no test user");
        display_ = std::make_unique<orvo_test::XvfbDisplay>();
        if (!display_->ok()) return fail(display_->error());
        const passwd* entry = ::getpwuid(*uid);
        const gid_t gid = entry != nullptr ? entry->pw_gid : *uid;
        ::chown(home_.path().c_str(), *uid, gid);
        const std::string h = home_.path().string();
        std::vector<std::string> argv;
        if (::geteuid() == 0)
            argv = {"setpriv", "--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(gid), "--clear-groups"};
        const std::vector<std::string> command = {
            "env",
            "-u",
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
            "DISPLAY=" + display_->name(),
            "HOME=" + h,
            "XDG_DATA_HOME=" + h + "/data",
            "XDG_CACHE_HOME=" + h + "/cache",
            "XDG_CONFIG_HOME=" + h + "/config",
            "XDG_RUNTIME_DIR=" + orvo_test::ensureUserRuntimeDirectory(*uid).string(),
            "NO_AT_BRIDGE=1",
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            (std::filesystem::path(ORVO_BINARY_DIR) / "bin/orvo_webview_host").string(),
            "--embedded"};
        argv.insert(argv.end(), command.begin(), command.end());
        child_ = std::make_unique<Child>(argv);
        if (!await({}, {}, 0, "ready")) return fail("the host did not start");
        const QJsonObject configure{{"origins", QJsonArray{}}, {"user_agent", ""}, {"proxy", QJsonObject{{"mode", 1}}}};
        if (!await("configure", configure, 0, "configure")) return fail("the host was not configured");
        if (!await("navigate", {{"url", "about:blank"}}, 1, "navigation_finished")) return fail("no about:blank");
    }

    // Sends a command (none for an empty action) and waits for `until`.
    bool await(const QString& action, const QJsonObject& payload, std::uint64_t generation, const QString& until) {
        QByteArray bytes;
        if (!action.isEmpty())
            bytes = encodeWebViewFrame(HostMessage{HostMessage::Kind::Command, action, nextId_++, generation, payload});
        for (auto message = exchange(*child_, decoder_, bytes); message; message = exchange(*child_, decoder_, {}))
            if (message->action == until) return true;
        return false;
    }

    void fail(const std::string& reason) { error_ = reason; }

    std::unique_ptr<orvo_test::XvfbDisplay> display_;
    orvo_test::TempDir home_{"orvo-webview-bench-"};
    std::unique_ptr<Child> child_;
    WebViewFrameDecoder decoder_;
    std::uint64_t nextId_ = 1;
    std::string error_;
};

void BM_RealHostEcho(benchmark::State& state) {
    static RealHost host;
    if (!host.ok()) {
        state.SkipWithError(host.error().c_str());
        return;
    }
    for (auto _ : state) {
        const std::optional<HostMessage> reply = host.evaluate(state.range(0));
        if (!reply || reply->action != "evaluate" || !reply->payload.value("ok").toBool() ||
            reply->payload.value("value").toString().size() != state.range(0)) {
            state.SkipWithError("the host did not echo the script");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_RealHostSocatEcho(benchmark::State& state) {
    Child socat({"socat", "-b", "1048576", "-u", "STDIN", "STDOUT"});
    const QByteArray command = realEvaluateFrame(state.range(0), 7);
    QByteArray back;
    for (auto _ : state) {
        if (!socat.roundTrip(command, command.size(), &back)) {
            state.SkipWithError("socat did not answer");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_FrameDecode)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostEcho)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocatEcho)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealHostEcho)->Arg(1024)->Arg(65536)->Arg(262144)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealHostSocatEcho)->Arg(1024)->Arg(65536)->Arg(262144)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_FrameDecode", "BM_JsonParse", "nlohmann::json::parse of the frame's JSON alone"},
         {"BM_HostEcho", "BM_SocatEcho", "socat -b 1048576 -u STDIN STDOUT, the same frame bytes"},
         {"BM_RealHostEcho", "BM_RealHostSocatEcho", "socat -b 1048576 -u STDIN STDOUT, the same command bytes"}});
}
