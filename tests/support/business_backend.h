#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

// A local stand-in for the business backend (business_backend.py) on
// 127.0.0.1 with a certificate for 127.0.0.1, localhost and
// business.orvo.test, made at start together with the RSA key it signs
// replies with. It checks request signatures with the given keys, answers
// with the reply envelope, echoes and signs nonces, and can be told to fail
// (see the script for routes and faults). Stopped when the object goes away.
class BusinessBackend {
public:
    struct Options {
        std::string signingKey = "TestSigningKey0123456789";
        std::string pluginKey = "TestPluginKey01234567890";
        // backend_standin.py in place of the scripted backend: accounts,
        // devices and rooms kept in memory, signed in by `smsCode`, rooms
        // naming `relay`.
        bool stateful = false;
        std::string smsCode = "246810";
        std::string relay;
    };

    BusinessBackend();
    explicit BusinessBackend(const Options& options);
    ~BusinessBackend();

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    const Options& options() const { return options_; }

    // "https://business.orvo.test:<port>": needs the connect address 127.0.0.1.
    std::string namedBaseUrl() const;
    // "https://127.0.0.1:<port>".
    std::string directBaseUrl() const;
    std::filesystem::path certificate() const { return dir_.path() / "cert.pem"; }
    std::string replyPublicKeyPem() const;
    // Writes the client's backend settings file that points at this backend
    // (the reply key beside it, as "reply_pub.pem"); false when either file
    // cannot be written.
    bool writeClientSettings(const std::filesystem::path& settingsFile) const;
    std::filesystem::path uploadsDirectory() const { return dir_.path() / "uploads"; }

    // Scripted answers and injected failures (JSON objects keyed by path).
    void setRoutes(const std::string& json) const;
    void setFaults(const std::string& json) const;
    // Bytes served at <base>/packages/<name> without the API's signatures.
    void addPackage(const std::string& name, const std::string& bytes) const;
    // One JSON object per request received so far.
    std::vector<std::string> requestLog() const;

private:
    void writeAtomically(const std::string& name, const std::string& content) const;

    Options options_;
    TempDir dir_{"orvo-backend-"};
    std::unique_ptr<BackgroundProcess> process_;
    int port_ = 0;
    std::string error_;
};

}  // namespace orvo_test
