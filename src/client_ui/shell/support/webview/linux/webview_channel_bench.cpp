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
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/webview_frame.h"
#include "tests/support/benchmark_pairs.h"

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
    static const std::string script = [] {
        const std::string path = (std::filesystem::temp_directory_path() / "orvo-webview-bench-echo").string();
        std::ofstream(path) << "echo\n";
        return path;
    }();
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

BENCHMARK(BM_FrameDecode)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostEcho)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocatEcho)->Arg(1024)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_FrameDecode", "BM_JsonParse", "nlohmann::json::parse of the frame's JSON alone"},
         {"BM_HostEcho", "BM_SocatEcho", "socat -b 1048576 -u STDIN STDOUT, the same frame bytes"}});
}
