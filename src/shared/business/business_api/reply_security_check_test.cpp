#include "shared/business/business_api/reply_security_check.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace shared::business_api {
namespace {

// An RSA key pair made with the openssl command, and signatures in hex.
class ReplySecurityCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = dir_ / "key.pem";
        if (orvo_test::runProcess({"openssl", "genrsa", "-out", key_.native(), "2048"}).exitCode != 0 ||
            orvo_test::runProcess({"openssl", "rsa", "-in", key_.native(), "-pubout", "-out", (dir_ / "pub.pem").native()})
                    .exitCode != 0) {
            GTEST_SKIP() << "openssl command not available";
        }
        publicKey_ = orvo_test::readFile(dir_ / "pub.pem");
    }

    std::string signHex(const std::string& message) {
        const auto input = dir_.writeFile("message", message);
        const auto result = orvo_test::runProcess({"openssl", "dgst", "-sha1", "-sign", key_.native(), input.native()});
        std::string hex;
        static const char* digits = "0123456789abcdef";
        for (const unsigned char c : result.out) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }

    orvo_test::TempDir dir_;
    std::filesystem::path key_;
    std::string publicKey_;
};

TEST_F(ReplySecurityCheckTest, SignedHeaderTextIsSortedParamHeadersOnly) {
    const HeaderList headers{{"X-Param-TS", "t"},
                             {"Content-Type", "application/json"},
                             {"X-Param-Nonce", "n"},
                             {"kvot-trace-id", "x"},
                             {"X-Param-Sign", "ab"}};
    EXPECT_EQ(replySignedHeaderText(headers), "x-param-nonce=n&x-param-ts=t");
    EXPECT_EQ(signatureHexToBytes("0aFf1"), std::string("\x0a\xff", 2));
    EXPECT_EQ(signatureHexToBytes("a"), "");
}

TEST_F(ReplySecurityCheckTest, AcceptsOnlyEchoedNonceAndValidSignature) {
    const std::string body = R"({"code":0})";
    HeaderList headers{{"X-Param-Nonce", "n1"}, {"X-Param-TS", "17"}};
    const std::string signature = signHex("x-param-nonce=n1&x-param-ts=17" + body);

    struct Case {
        const char* name;
        std::string nonce;
        HeaderList headers;
        bool expected;
    };
    const Case cases[] = {
        {"valid", "n1", {headers[0], headers[1], {"X-Param-Sign", signature}}, true},
        {"lower-case signature name", "n1", {headers[0], headers[1], {"x-param-sign", signature}}, true},
        {"odd length ignores last character", "n1", {headers[0], headers[1], {"X-Param-Sign", signature + "f"}}, true},
        {"nonce missing", "n1", {headers[1], {"X-Param-Sign", signature}}, false},
        {"nonce differs", "n2", {headers[0], headers[1], {"X-Param-Sign", signature}}, false},
        {"signature missing", "n1", headers, false},
        {"one character", "n1", {headers[0], headers[1], {"X-Param-Sign", "a"}}, false},
        {"extra signed header", "n1", {headers[0], headers[1], {"X-Param-Extra", "1"}, {"X-Param-Sign", signature}},
         false},
        {"signature before the signed headers", "n1", {{"X-Param-Sign", signature}, headers[0], headers[1]}, true},
        {"lower-case nonce name", "n1", {{"x-param-nonce", "n1"}, headers[1], {"X-Param-Sign", signature}}, true},
        {"other headers are not signed", "n1",
         {headers[0], {"Content-Type", "x"}, headers[1], {"X-Param-Sign", signature}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verifyReplySecurity(c.nonce, c.headers, body, publicKey_), c.expected) << c.name;
    }
    EXPECT_FALSE(verifyReplySecurity("n1", cases[0].headers, body + " ", publicKey_)) << "body is signed";
}

}  // namespace
}  // namespace shared::business_api
