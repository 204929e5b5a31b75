#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

// A local HTTPS server (https_server.py) on 127.0.0.1 with a self-signed
// certificate made at start, on a port chosen by the kernel. See the script
// for its built-in routes (/status/<code>, /echo, /gzip, /redirect/<n>,
// /delay/<ms>, /bytes/<n>, /headers, /reset, /close) and the routes file.
// Stopped (and its files removed) when the object goes away.
class HttpsServer {
public:
    struct Options {
        std::string routesJson;  // contents of a routes file; empty for none
        bool plainHttp = false;  // serve HTTP without TLS
    };

    HttpsServer();
    explicit HttpsServer(const Options& options);
    ~HttpsServer();

    // False when the server did not come up (python3 or openssl missing);
    // the test should skip with error().
    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "https://127.0.0.1:<port>" (or http:// for a plain server).
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }
    std::filesystem::path certificate() const { return dir_.path() / "cert.pem"; }
    // One JSON object per request received so far, in arrival order.
    std::vector<std::string> requestLog() const;
    // What the last /endless reply has sent so far, and whether its client
    // has gone away (the reply ended).
    struct EndlessProgress {
        long long bytesSent = 0;
        bool clientGone = false;
    };
    EndlessProgress endlessProgress() const;

private:
    TempDir dir_{"orvo-https-"};
    std::unique_ptr<BackgroundProcess> process_;
    bool plain_ = false;
    int port_ = 0;
    std::string error_;
};

// A local HTTP CONNECT proxy (connect_proxy.py) on 127.0.0.1.
class ConnectProxy {
public:
    // With credentials ("user:password"), CONNECT without them gets 407.
    explicit ConnectProxy(const std::string& credentials = {});
    ~ConnectProxy();

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The CONNECT targets ("host:port") seen so far.
    std::vector<std::string> connectLog() const;

private:
    TempDir dir_{"orvo-proxy-"};
    std::unique_ptr<BackgroundProcess> process_;
    int port_ = 0;
    std::string error_;
};

}  // namespace orvo_test
