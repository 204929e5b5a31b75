/*
 * Runs the Python server and proxy scripts as background processes and reads what they report
 * through files. Each object shares a temporary directory with its script, passed as --workdir:
 * the port arrives there at start, and the logs and progress are read from it afresh on each
 * query.
 */
#include "tests/support/https_server.h"

#include "tests/support/script_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvo_test {
namespace {

// The Debian interpreter; the first python3 on PATH may be another one.
constexpr const char* kPython = "/usr/bin/python3";

std::string scriptPath(const char* name) { return std::string(ORVO_TEST_SUPPORT_DIR) + "/" + name; }

}  // namespace

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(const Options& options) : plain_(options.plainHttp) {
    std::vector<std::string> argv{kPython, scriptPath("https_server.py"), "--workdir", dir_.path().native()};
    if (!options.routesJson.empty()) {
        const auto routes = dir_.writeFile("routes.json", options.routesJson);
        argv.insert(argv.end(), {"--routes", routes.native()});
    }
    if (plain_) {
        argv.push_back("--plain");
    }
    process_ = std::make_unique<BackgroundProcess>(argv);
    // The script picks its port, so the constructor waits up to 20 seconds to learn it. Without a
    // port above zero ok() is false and the URLs are of no use.
    port_ = waitForPortFile(dir_.path() / "port", *process_, std::chrono::seconds(20), "server process", error_);
}

// The script must end before its directory is removed; dir_ is declared first and so destroyed
// last.
HttpsServer::~HttpsServer() { process_.reset(); }

std::string HttpsServer::baseUrl() const {
    return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> HttpsServer::requestLog() const { return readLines(dir_.path() / "requests.log"); }

HttpsServer::EndlessProgress HttpsServer::endlessProgress() const {
    EndlessProgress progress;
    std::ifstream file(dir_.path() / "endless_sent");
    std::string state;
    // The file holds a count and a word: "4096 gone" gives 4096 bytes and clientGone true. If it
    // does not exist yet, both fields keep their defaults.
    file >> progress.bytesSent >> state;
    progress.clientGone = state == "gone";
    return progress;
}

ConnectProxy::ConnectProxy(const std::string& credentials) {
    std::vector<std::string> argv{kPython, scriptPath("connect_proxy.py"), "--workdir", dir_.path().native()};
    // Without credentials the --user option is left out.
    if (!credentials.empty()) {
        argv.insert(argv.end(), {"--user", credentials});
    }
    process_ = std::make_unique<BackgroundProcess>(argv);
    port_ = waitForPortFile(dir_.path() / "port", *process_, std::chrono::seconds(20), "server process", error_);
}

ConnectProxy::~ConnectProxy() { process_.reset(); }

std::vector<std::string> ConnectProxy::connectLog() const { return readLines(dir_.path() / "connects.log"); }

}  // namespace orvo_test
