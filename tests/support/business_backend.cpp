/*
 * Runs one of two Python servers as the business backend and exchanges files with it in a
 * temporary directory. The constructor picks the script, starts it and waits for its port, which
 * the base URLs are then built from. Routes, faults and packages go to the running script through
 * writeAtomically, while its log and reply key are read back from the same directory.
 * writeClientSettings joins these pieces into a settings file that leads a client to this backend.
 */
#include "tests/support/business_backend.h"

#include "tests/support/script_server.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace orvo_test {

BusinessBackend::BusinessBackend() : BusinessBackend(Options{}) {}

// The options are copied because writeClientSettings needs both keys long after the constructor
// has returned.
BusinessBackend::BusinessBackend(const Options& options) : options_(options) {
    const std::string script =
        std::string(ORVO_TEST_SUPPORT_DIR) + (options.stateful ? "/backend_standin.py" : "/business_backend.py");
    std::vector<std::string> argv{"/usr/bin/python3", script, "--workdir", dir_.path().native(), "--signing-key",
                                  options.signingKey};
    // An empty plugin key leaves the flag out altogether instead of passing an empty argument.
    if (!options.pluginKey.empty()) {
        argv.insert(argv.end(), {"--plugin-key", options.pluginKey});
    }
    // The SMS code and relay are passed only to the stateful script; without `stateful` both
    // options have no effect.
    if (options.stateful) {
        argv.insert(argv.end(), {"--sms-code", options.smsCode});
        if (!options.relay.empty()) argv.insert(argv.end(), {"--relay", options.relay});
    }
    process_ = std::make_unique<BackgroundProcess>(argv);
    port_ = waitForPortFile(dir_.path() / "port", *process_, std::chrono::seconds(30), "business backend", error_,
                            " (python3 or openssl missing?)");
}

BusinessBackend::~BusinessBackend() { process_.reset(); }

std::string BusinessBackend::namedBaseUrl() const {
    return "https://business.orvo.test:" + std::to_string(port_);
}

std::string BusinessBackend::directBaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string BusinessBackend::replyPublicKeyPem() const { return readFile(dir_.path() / "reply_pub.pem"); }

bool BusinessBackend::writeClientSettings(const std::filesystem::path& settingsFile) const {
    const std::filesystem::path replyKey = settingsFile.parent_path() / "reply_pub.pem";
    std::ofstream key(replyKey);
    key << replyPublicKeyPem();
    std::ofstream settings(settingsFile);
    settings << "[Backend]\n"
             << "production_base_url=" << namedBaseUrl() << "\n"
             << "cdn_base_url=" << namedBaseUrl() << "\n"
             << "production_connect_ip=127.0.0.1\ntest_connect_ip=127.0.0.1\n"
             << "primary_connect_ip=127.0.0.1\ncdn_connect_ip=127.0.0.1\n"
             << "event_report_base_url=" << directBaseUrl() << "\n"
             << "lan_report_base_url=" << directBaseUrl() << "\n"
             << "signing_key=" << options_.signingKey << "\n"
             << "plugin_signing_key=" << options_.pluginKey << "\n"
             << "ca_bundle=" << certificate().native() << "\n"
             << "reply_public_key_file=" << replyKey.native() << "\n";
    // Closing flushes what is still buffered and records a failure in the stream state, so good()
    // is asked only afterwards; a full disk could otherwise go unnoticed.
    key.close();
    settings.close();
    return key.good() && settings.good();
}

// The content is written under a temporary name in the target's own directory and then renamed
// over it, so a reader sees either the old file or the whole new one. `name` may hold a
// subdirectory: "packages/a" goes through "packages/a.tmp".
void BusinessBackend::writeAtomically(const std::string& name, const std::string& content) const {
    const auto temporary = dir_.path() / (name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::rename(temporary, dir_.path() / name);
}

void BusinessBackend::setRoutes(const std::string& json) const { writeAtomically("routes.json", json); }
void BusinessBackend::addPackage(const std::string& name, const std::string& bytes) const {
    // The directory must exist before the temporary file is opened in it; a repeated call finds it
    // there and does nothing.
    std::filesystem::create_directories(dir_.path() / "packages");
    writeAtomically("packages/" + name, bytes);
}

void BusinessBackend::setFaults(const std::string& json) const { writeAtomically("faults.json", json); }

std::vector<std::string> BusinessBackend::requestLog() const { return readLines(dir_.path() / "requests.log"); }

}  // namespace orvo_test
