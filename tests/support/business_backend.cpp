#include "tests/support/business_backend.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace orvo_test {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

BusinessBackend::BusinessBackend() : BusinessBackend(Options{}) {}

BusinessBackend::BusinessBackend(const Options& options) : options_(options) {
    const std::string script = std::string(ORVO_TEST_SUPPORT_DIR) + "/business_backend.py";
    std::vector<std::string> argv{"/usr/bin/python3", script, "--workdir", dir_.path().native(), "--signing-key",
                                  options.signingKey};
    if (!options.pluginKey.empty()) {
        argv.insert(argv.end(), {"--plugin-key", options.pluginKey});
    }
    process_ = std::make_unique<BackgroundProcess>(argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(dir_.path() / "port");
        int port = 0;
        if (in >> port && port > 0) {
            port_ = port;
            return;
        }
        if (!process_->running()) {
            error_ = "business backend ended before listening (python3 or openssl missing?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "business backend did not listen within 30 s";
}

BusinessBackend::~BusinessBackend() { process_.reset(); }

std::string BusinessBackend::namedBaseUrl() const {
    return "https://business.orvo.test:" + std::to_string(port_);
}

std::string BusinessBackend::directBaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string BusinessBackend::replyPublicKeyPem() const { return readFile(dir_.path() / "reply_pub.pem"); }

void BusinessBackend::writeAtomically(const std::string& name, const std::string& content) const {
    const auto temporary = dir_.path() / (name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::rename(temporary, dir_.path() / name);
}

void BusinessBackend::setRoutes(const std::string& json) const { writeAtomically("routes.json", json); }
void BusinessBackend::setFaults(const std::string& json) const { writeAtomically("faults.json", json); }

std::vector<std::string> BusinessBackend::requestLog() const { return readLines(dir_.path() / "requests.log"); }

}  // namespace orvo_test
