/*
 * Lets a test write logs under a throwaway RSA key and decrypt them again. Building a TestLogKey
 * puts the public half into the environment, where logEncryptionKeyInfo picks it up, so it must
 * exist before the logger asks for its key. Run ORVO_REQUIRE_LOG_READER on it first, then write
 * logs, then call read.
 */
#pragma once

// Test helpers for the encrypted log: a key pair made at test time with the
// openssl command, the environment that points the logger at its public
// half, and scripts/read-log run as a child process.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

// Gives the first interpreter that can import cryptography, trying the system one before the one
// on PATH; empty when neither can.
inline std::string readLogPython() {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        if (runProcess({candidate, "-c", "import cryptography"}).exitCode == 0) return candidate;
    }
    return {};
}

class TestLogKey {
public:
    explicit TestLogKey(int bits = 2048) {
        privateKey_ = dir_ / "log-private.pem";
        publicKey_ = dir_ / "log-public.pem";
        ok_ = runProcess({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                          "rsa_keygen_bits:" + std::to_string(bits), "-out", privateKey_.string()})
                      .exitCode == 0 &&
              runProcess({"openssl", "pkey", "-in", privateKey_.string(), "-pubout", "-out", publicKey_.string()})
                      .exitCode == 0;
        // Without a full pair the environment stays as it was, and ok() tells the test to skip.
        if (ok_) {
            keyFileSetting_.emplace("ZRB_LOG_PUBLIC_KEY_FILE", publicKey_.string());
            keyIdSetting_.emplace("ZRB_LOG_KEY_ID", "test-key");
        }
    }
    bool ok() const { return ok_; }
    const std::filesystem::path& publicKey() const { return publicKey_; }
    std::string publicKeyPem() const { return readFile(publicKey_); }

    // Runs scripts/read-log over the paths with this key.
    ProcessResult read(const std::vector<std::string>& paths, bool listRecords = false) const {
        std::vector<std::string> argv{readLogPython(),
                                      std::string(ORVO_TEST_SUPPORT_DIR) + "/../../scripts/read-log", "--key",
                                      privateKey_.string()};
        if (listRecords) argv.push_back("--list-records");
        argv.insert(argv.end(), paths.begin(), paths.end());
        return runProcess(argv);
    }

private:
    TempDir dir_;
    std::filesystem::path privateKey_;
    std::filesystem::path publicKey_;
    bool ok_ = false;
    // Declared after dir_, so both settings are destroyed before the folder that holds the key
    // file they name.
    std::optional<ScopedEnvironment> keyFileSetting_;
    std::optional<ScopedEnvironment> keyIdSetting_;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself.
#define ORVO_REQUIRE_LOG_READER(key)                                                          \
    do {                                                                                      \
        if (!(key).ok()) GTEST_SKIP() << "openssl could not make a test key pair";            \
        if (orvo_test::readLogPython().empty()) GTEST_SKIP() << "python3-cryptography missing"; \
    } while (0)

}  // namespace orvo_test
