/*
 * Checks the crypto helpers against results obtained elsewhere: published vectors for the HMAC and
 * PBKDF2 functions, and a signature made by the openssl command line for the RSA check. Digests
 * are compared as lower-case hex, so a mismatch prints readable text. The RSA tests share one key
 * pair and one signature, built before the first of them runs and kept in static members that the
 * tests read or copy but do not change. Refused inputs are mostly an accepted call with one
 * argument spoiled, so a false result points at that argument.
 */
#include "utils/crypto/crypto_utils.h"

#include <array>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/string/string_utils.h"

namespace utils::crypto {
namespace {

// The lengths come from the strings, so a zero byte inside a key or message would count. data() of
// an empty string is not null, which makes hmacHex("", "") a different input from the null
// pointers passed to hmacSha256 below.
std::string hmacHex(const std::string& key, const std::string& message) {
    std::string out;
    EXPECT_TRUE(hmacSha256Hex(key.data(), key.size(), message.data(), message.size(), out, false));
    return out;
}

// Random output has no expected value, so two draws are compared with each other. Both arrays
// start as zeros: a call that returned true without writing would leave them equal and fail the
// last check, while a chance match of 32 random bytes has odds of 1 in 2^256.
TEST(SecureRandom, CountAndNullBuffer) {
    EXPECT_TRUE(fillSecureRandom(nullptr, 0));
    EXPECT_FALSE(fillSecureRandom(nullptr, 16));
    std::array<std::uint8_t, 32> a{}, b{};
    ASSERT_TRUE(fillSecureRandom(a.data(), a.size()));
    ASSERT_TRUE(fillSecureRandom(b.data(), b.size()));
    EXPECT_NE(a, b);
}

TEST(Hmac, PublishedVectors) {
    // RFC 4231 test cases 1, 2 and 6, and the empty key over the empty message.
    EXPECT_EQ(hmacHex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmacHex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than SHA-256's 64-byte block is first replaced by its 32-byte digest, whereas
    // the shorter keys above are padded with zeros. At 131 bytes this row takes the first path.
    EXPECT_EQ(hmacHex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(hmacHex("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");

    // Starting from 100 bytes shows that the output is cut to 32 and neither appended to nor
    // overwritten in place.
    std::vector<std::uint8_t> raw(100, 1);
    ASSERT_TRUE(hmacSha256(nullptr, 0, nullptr, 0, raw));
    EXPECT_EQ(raw.size(), 32u);
    EXPECT_EQ(utils::string::toHex(raw), hmacHex("", ""));

    // Lowering the upper-case text must give the usual digest, and the unlowered text must differ
    // from it. The second check works because the digest contains letters as well as digits.
    std::string upper;
    ASSERT_TRUE(hmacSha256Hex("Jefe", 4, "x", 1, upper, true));
    EXPECT_EQ(utils::string::toLowerCopy(upper), hmacHex("Jefe", "x"));
    EXPECT_NE(upper, hmacHex("Jefe", "x"));
    // `raw` still holds the 32 bytes of the successful call above, so finding it empty afterwards
    // proves that a failure clears the old content.
    EXPECT_FALSE(hmacSha256(nullptr, 3, "x", 1, raw));
    EXPECT_TRUE(raw.empty());
    EXPECT_FALSE(hmacSha256(nullptr, 1, "x", 1, raw)) << "a key of one byte that is not there";
    EXPECT_FALSE(hmacSha256("k", 1, nullptr, 3, raw)) << "a message that is not there";
}

TEST(Pbkdf2, PublishedVectorsAndRefusals) {
    struct Case {
        std::uint32_t iterations;
        const char* hex;
    };
    // Password and salt stay the same, so the rows differ by the iteration count alone. With 1 the
    // result is the first HMAC itself, with 2 it is the XOR of two chained HMACs, and 4096
    // exercises the long loop.
    const Case cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> key(32);
        ASSERT_TRUE(pbkdf2HmacSha256("password", 8, "salt", 4, c.iterations, key.data(), key.size()));
        EXPECT_EQ(utils::string::toHex(key), c.hex) << c.iterations;
    }
    // RFC 7914 section 11: a 64-byte output spans two blocks.
    std::vector<std::uint8_t> longKey(64);
    // SHA-256 yields 32 bytes a block, so 64 bytes need blocks 1 and 2, each with its own index
    // hashed in. The two literals below are one block each; a wrong index would spoil the second
    // and leave the first intact.
    ASSERT_TRUE(pbkdf2HmacSha256("passwd", 6, "salt", 4, 1, longKey.data(), longKey.size()));
    EXPECT_EQ(utils::string::toHex(longKey),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");

    // Every refusal below changes one argument of a call that would otherwise succeed: iterations,
    // output length, output pointer, password pointer, then salt pointer. The last line shows that
    // null pointers are fine once their lengths are 0.
    std::array<std::uint8_t, 16> out{};
    EXPECT_FALSE(pbkdf2HmacSha256("p", 1, "s", 1, 0, out.data(), out.size()));
    EXPECT_FALSE(pbkdf2HmacSha256("p", 1, "s", 1, 1, out.data(), 0));
    EXPECT_FALSE(pbkdf2HmacSha256("p", 1, "s", 1, 1, nullptr, 16));
    EXPECT_FALSE(pbkdf2HmacSha256(nullptr, 1, "s", 1, 1, out.data(), out.size()));
    EXPECT_FALSE(pbkdf2HmacSha256("p", 1, nullptr, 1, 1, out.data(), out.size()));
    EXPECT_TRUE(pbkdf2HmacSha256(nullptr, 0, nullptr, 0, 1, out.data(), out.size()));
}

// One RSA key pair and an openssl signature for the whole suite.
class RsaSignature : public ::testing::Test {
protected:
    // The key comes first because the three commands after it read key.pem. A failed ASSERT
    // returns from this function at once, so no later step works on a file that was not written.
    static void SetUpTestSuite() {
        dir_ = new orvo_test::TempDir("orvo-rsa-");
        const auto key = (*dir_ / "key.pem").string();
        const auto message = dir_->writeFile("message", kMessage).string();
        const auto sig = (*dir_ / "sig").string();
        // A 1024-bit modulus gives a 128-byte signature, which the tests below rely on when they
        // alter the byte at index 10.
        ASSERT_EQ(run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", key}), 0);
        ASSERT_EQ(run({"openssl", "pkey", "-in", key, "-pubout", "-out", (*dir_ / "pub.pem").string()}), 0);
        // The same public key as a bare PKCS #1 structure, labelled "BEGIN RSA PUBLIC KEY". It
        // serves as a key that must be refused for its form, not for its numbers.
        ASSERT_EQ(run({"openssl", "rsa", "-in", key, "-RSAPublicKey_out", "-out", (*dir_ / "rsapub.pem").string()}), 0);
        ASSERT_EQ(run({"openssl", "dgst", "-sha1", "-sign", key, "-out", sig, message}), 0);
        publicPem_ = orvo_test::readFile(*dir_ / "pub.pem");
        pkcs1Pem_ = orvo_test::readFile(*dir_ / "rsapub.pem");
        const std::string sigText = orvo_test::readFile(sig);
        signature_.assign(sigText.begin(), sigText.end());
    }
    // Deleting here ties the directory's life to the suite. The tests need no files by then, as
    // the PEM texts and the signature were read into memory during set-up.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Returns the exit code so that the caller's ASSERT_EQ can stop the set-up, and first records
    // the child's error text, which that assertion would not show. `argv` needs at least two
    // entries, since the second names the openssl subcommand in the message.
    static int run(const std::vector<std::string>& argv) {
        const auto result = orvo_test::runProcess(argv);
        if (result.exitCode != 0) {
            ADD_FAILURE() << argv[1] << ": " << result.err;
        }
        return result.exitCode;
    }

    // Both signed through a file and passed to the verifier, so the file must hold exactly these
    // bytes; an added newline would change the digest.
    static constexpr const char* kMessage = "nonce=42&ts=1700000000";
    static orvo_test::TempDir* dir_;
    static std::string publicPem_;
    static std::string pkcs1Pem_;
    static std::vector<std::uint8_t> signature_;
};

orvo_test::TempDir* RsaSignature::dir_ = nullptr;
std::string RsaSignature::publicPem_;
std::string RsaSignature::pkcs1Pem_;
std::vector<std::uint8_t> RsaSignature::signature_;

TEST_F(RsaSignature, AcceptsOpensslSignatureInLenientPemLayouts) {
    EXPECT_TRUE(verifyRsaSha1Signature(publicPem_, kMessage, signature_));
    const std::string crlf = utils::string::replaceAll(publicPem_, "\n", "\r\n");
    EXPECT_TRUE(verifyRsaSha1Signature(crlf, kMessage, signature_));
    EXPECT_TRUE(verifyRsaSha1Signature("Subject: test\n" + publicPem_ + "trailer\n", kMessage, signature_));
    // Puts a space, a tab and a space at the start of every line after the first, the END marker's
    // line included.
    const std::string indented = utils::string::replaceAll(publicPem_, "\n", "\n \t ");
    EXPECT_TRUE(verifyRsaSha1Signature(indented, kMessage, signature_));
}

TEST_F(RsaSignature, RefusesWrongInputsWithoutThrowing) {
    std::vector<std::uint8_t> flipped = signature_;
    // Changes one bit and keeps the length, so the refusal has to come from the signature's value
    // and not from its size.
    flipped[10] ^= 1;
    std::vector<std::uint8_t> shorter(signature_.begin(), signature_.end() - 1);
    // Index of the first base64 character after the BEGIN line; the edits below count from here
    // and leave both markers whole.
    const auto bodyStart = publicPem_.find('\n') + 1;
    std::string verticalTab = publicPem_;
    // A vertical tab is whitespace to isspace but is not among the characters the lenient layouts
    // above use (space, tab, CR, LF).
    verticalTab.insert(bodyStart + 5, "\v");
    std::string truncated = publicPem_;
    // openssl writes 64 base64 characters a line, so this removes 63 of them and one newline. The
    // markers are still found, but the key data between them is incomplete.
    truncated.erase(bodyStart + 40, 64);
    // One dash short of the marker: the body after it must not be taken.
    std::string shortMarker = publicPem_;
    // The first "-----\n" in the text closes the BEGIN line, so the END marker keeps all its
    // dashes.
    shortMarker.erase(shortMarker.find("-----\n"), 1);

    struct Case {
        const char* name;
        std::string pem;
        std::string message;
        std::vector<std::uint8_t> signature;
    };
    const Case cases[] = {
        {"other message", publicPem_, "nonce=43&ts=1700000000", signature_},
        {"flipped bit", publicPem_, kMessage, flipped},
        {"short signature", publicPem_, kMessage, shorter},
        {"empty signature", publicPem_, kMessage, {}},
        {"empty key", "", kMessage, signature_},
        {"pkcs1 label", pkcs1Pem_, kMessage, signature_},
        {"vertical tab in body", verticalTab, kMessage, signature_},
        {"truncated der", truncated, kMessage, signature_},
        {"no end marker", publicPem_.substr(0, publicPem_.find("-----END")), kMessage, signature_},
        {"begin marker only", "-----BEGIN PUBLIC KEY-----", kMessage, signature_},
        {"begin marker one dash short", shortMarker, kMessage, signature_},
    };
    // An exception escaping the verifier would also fail the test, which covers the other half of
    // the test's name.
    for (const Case& c : cases) {
        EXPECT_FALSE(verifyRsaSha1Signature(c.pem, c.message, c.signature)) << c.name;
    }
}

}  // namespace
}  // namespace utils::crypto
