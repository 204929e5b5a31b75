#include "utils/log/encrypted_file_sink.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "tests/support/scoped_environment.h"
#include "utils/log/log_file_test_util.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"

namespace {
// While set, zlib's estimate of the deflated size falls short of any output.
bool shortDeflateEstimate = false;
}  // namespace

// Stands in for zlib's so that a test can make the estimate fall short;
// otherwise it only passes the call on.
uLong deflateBound(z_streamp stream, uLong sourceLength) {
    using Real = uLong (*)(z_streamp, uLong);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "deflateBound"));
    return shortDeflateEstimate ? 1 : real(stream, sourceLength);
}

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readBytes(const fs::path& path) { return orvo_test::readFile(path); }

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

uint16_t be16(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}

// Printable text that deflate hardly shrinks.
std::string noiseText(size_t length) {
    std::string noise;
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245 + 12345;
        noise.push_back(static_cast<char>('!' + (state >> 16) % 90));
    }
    return noise;
}

// A logger that writes bare lines ("%v") into the sink, flushing only when asked.
std::shared_ptr<spdlog::logger> bareLogger(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    auto logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    return logger;
}

class EncryptedSinkTest : public ::testing::Test {
protected:
    orvo_test::TestLogKey key;
    orvo_test::TempDir dir;
    std::string base = (dir.path() / "log_X.slog").string();

    std::shared_ptr<spdlog::sinks::sink> makeSink(uint64_t maxFileSize = 1 << 20, uint64_t maxFiles = 10) {
        return utils::detail::makeEncryptedRotatingFileSink(base, maxFileSize, maxFiles, "test-key",
                                                            key.publicKeyPem());
    }
};

TEST_F(EncryptedSinkTest, LinesReadBackThroughTheReader) {
    ORVO_REQUIRE_LOG_READER(key);
    {
        auto logger = bareLogger(makeSink());
        for (int i = 0; i < 50; ++i) {
            logger->info("line {} with text {}", i, std::string(i, 'x'));
            if (i % 7 == 0) logger->flush();
        }
    }
    const auto result = key.read({dir.path().string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = utils::string::split(result.out, "\n");
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "line 0 with text ");
    EXPECT_EQ(lines[49], "line 49 with text " + std::string(49, 'x'));
}

// Readers start a fresh inflate stream at every record whose sequence is a
// multiple of 1024; the sink must restart its deflate stream there too.
TEST_F(EncryptedSinkTest, CompressionStreamRestartsEvery1024Records) {
    ORVO_REQUIRE_LOG_READER(key);
    constexpr int kRecords = 1030;
    {
        auto logger = bareLogger(makeSink(64 << 20));
        for (int i = 0; i < kRecords; ++i) {
            logger->info("record {} repeated text repeated text", i);
            logger->flush();
        }
    }
    const auto result = key.read({base});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = utils::string::split(result.out, "\n");
    ASSERT_EQ(lines.size(), size_t(kRecords));
    EXPECT_EQ(lines[1023], "record 1023 repeated text repeated text");
    EXPECT_EQ(lines[1024], "record 1024 repeated text repeated text");
    EXPECT_EQ(lines.back(), "record 1029 repeated text repeated text");
}

// A key file of the user's own with no key id, or an empty one, is named
// "custom" in each header.
TEST_F(EncryptedSinkTest, AKeyFileWithoutItsIdIsNamedCustom) {
    ASSERT_TRUE(key.ok());
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(id ? "an empty key id" : "no key id");
        const orvo_test::ScopedEnvironment keyId("ZRB_LOG_KEY_ID", id);
        const auto info = utils::detail::logEncryptionKeyInfo();
        EXPECT_EQ(info.keyId, "custom");
        EXPECT_EQ(info.publicKeyPem, key.publicKeyPem());
    }
}

// An empty key file setting is no setting: the built-in key, with no
// complaint about a file that cannot be read.
TEST_F(EncryptedSinkTest, AnEmptyKeyFileSettingQuietlyMeansTheBuiltInKey) {
    ASSERT_TRUE(key.ok());
    const orvo_test::ScopedEnvironment keyFile("ZRB_LOG_PUBLIC_KEY_FILE", "");
    orvo_test::StderrCapture capture;
    const auto info = utils::detail::logEncryptionKeyInfo();
    EXPECT_EQ(capture.finish(), "");
    EXPECT_NE(info.keyId, "test-key");
    EXPECT_EQ(info.keyId.size(), 22u);
    EXPECT_NE(info.publicKeyPem, key.publicKeyPem());
}

TEST_F(EncryptedSinkTest, HeaderLayoutWithBuiltInKey) {
    const auto builtIn = utils::detail::logEncryptionKeyInfo();
    const orvo_test::ScopedEnvironment noKeyFile("ZRB_LOG_PUBLIC_KEY_FILE", std::nullopt);
    const auto defaults = utils::detail::logEncryptionKeyInfo();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(builtIn.keyId, "test-key");  // the setting overrides the built-in key
    EXPECT_EQ(defaults.keyId.size(), 22u);
    EXPECT_EQ(defaults.publicKeyPem.size(), 625u);
    {
        auto sink = utils::detail::makeEncryptedRotatingFileSink(base, 10 << 20, 10, defaults.keyId,
                                                                 defaults.publicKeyPem);
        ASSERT_NE(sink, nullptr);
    }
    const std::string bytes = readBytes(base);
    ASSERT_EQ(bytes.size(), 430u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("SLOG\r\n\x1a\n", 8));
    EXPECT_EQ(be16(bytes, 8), 2);
    EXPECT_EQ(be16(bytes, 10), 1);
    EXPECT_EQ(be16(bytes, 12), 430);
    EXPECT_EQ(be16(bytes, 14), 22);
    EXPECT_EQ(be16(bytes, 16), 384);
    EXPECT_EQ(be16(bytes, 18), 0);
    EXPECT_EQ(bytes.substr(24, 22), defaults.keyId);
}

TEST_F(EncryptedSinkTest, PendingTextIsSealedAtFullBufferAndLongLinesAlone) {
    ORVO_REQUIRE_LOG_READER(key);
    {
        auto logger = bareLogger(makeSink());
        // 32 lines of 1023 bytes plus their line feeds fill the buffer exactly.
        for (int i = 0; i < 32; ++i) logger->trace(std::string(1023, 'a'));
        logger->trace("small");
        logger->trace(std::string(40000, 'c'));  // seals "small", then itself
        logger->trace("tail");
    }
    const auto records = key.read({base}, true);
    ASSERT_EQ(records.exitCode, 0) << records.err;
    const auto lines = utils::string::split(records.out, "\n");
    ASSERT_EQ(lines.size(), 4u) << records.out;
    EXPECT_THAT(lines[0], HasSubstr("log_X.slog sequence=0 plain_length=32768 "));
    EXPECT_THAT(lines[1], HasSubstr("sequence=1 plain_length=6 "));
    EXPECT_THAT(lines[2], HasSubstr("sequence=2 plain_length=40001 "));
    EXPECT_THAT(lines[3], HasSubstr("sequence=3 plain_length=5 "));
    const auto text = key.read({base});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, ::testing::EndsWith("\nsmall\n" + std::string(40000, 'c') + "\ntail\n"));
}

// A buffer filled exactly is sealed and written at once, not held for the
// next line or a flush: text that compresses badly is past the stream's
// buffering, so its record is in the file while the logger still runs.
TEST_F(EncryptedSinkTest, AnExactlyFullBufferReachesTheFileBeforeTheNextLine) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    auto logger = bareLogger(makeSink());
    const auto headerBytes = std::filesystem::file_size(base);
    for (int i = 0; i < 32; ++i) {
        std::string line(1023, ' ');
        for (char& c : line) c = static_cast<char>(letter(random));
        logger->trace(line);
    }
    EXPECT_GT(std::filesystem::file_size(base), headerBytes + 8192);
}

// A record holds at most 64 MiB of text: a line of that length (its line feed
// included) is written, one byte more is dropped without taking a sequence.
TEST_F(EncryptedSinkTest, ALineOfTheLargestRecordLengthIsWrittenAndOneByteMoreDropped) {
    ORVO_REQUIRE_LOG_READER(key);
    constexpr std::size_t kLargest = 64 * 1024 * 1024;
    {
        auto logger = bareLogger(makeSink());
        logger->trace(std::string(kLargest, 'b'));
        logger->trace(std::string(kLargest - 1, 'a'));
        logger->trace("tail");
    }
    const auto records = key.read({base}, true);
    ASSERT_EQ(records.exitCode, 0) << records.err;
    const auto lines = utils::string::split(records.out, "\n");
    ASSERT_EQ(lines.size(), 2u) << records.out;
    EXPECT_THAT(lines[0], HasSubstr("sequence=0 plain_length=67108864 "));
    EXPECT_THAT(lines[1], HasSubstr("sequence=1 plain_length=5 "));
}

TEST_F(EncryptedSinkTest, RotatesBeforeTheSizeLimitAndKeepsMaxFiles) {
    ORVO_REQUIRE_LOG_READER(key);
    writeBytes(base, "previous content");
    {
        auto logger = bareLogger(makeSink(700, 3));
        for (int i = 0; i < 40; ++i) {
            logger->info("record {} {}", i, std::string(200, char('a' + i % 26)));
            logger->flush();
        }
    }
    EXPECT_TRUE(fs::exists(utils::detail::rotatedLogFileName(base, 3)));
    EXPECT_FALSE(fs::exists(utils::detail::rotatedLogFileName(base, 4)));
    for (int i = 0; i <= 3; ++i) EXPECT_LE(fs::file_size(utils::detail::rotatedLogFileName(base, i)), 700u);
    const auto result = key.read({dir.path().string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::EndsWith("record 39 " + std::string(200, 'n') + "\n"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("record 0 ")));
}

// Two records fit a file of exactly their size; one byte less moves the
// second one to a new file, also when that record is longer than the header.
TEST_F(EncryptedSinkTest, RotatesOnlyWhenTheNextRecordWouldPassTheLimit) {
    for (const std::string& second : {std::string("second record, a little longer"), noiseText(4000)}) {
        SCOPED_TRACE(second.size());
        const auto writeTwo = [this, &second](const std::string& path, uint64_t maxFileSize) {
            auto logger = bareLogger(
                utils::detail::makeEncryptedRotatingFileSink(path, maxFileSize, 5, "test-key", key.publicKeyPem()));
            logger->info("first record");
            logger->flush();
            const uint64_t afterFirst = fs::file_size(path);
            logger->info(second);
            logger->flush();
            return afterFirst;
        };
        const std::string tag = std::to_string(second.size());
        const std::string probe = (dir.path() / ("probe" + tag + ".slog")).string();
        const uint64_t afterFirst = writeTwo(probe, 1 << 20);
        const uint64_t both = fs::file_size(probe);
        ASSERT_GT(both, afterFirst);

        const std::string exact = (dir.path() / ("exact" + tag + ".slog")).string();
        writeTwo(exact, both);
        EXPECT_EQ(fs::file_size(exact), both);
        EXPECT_FALSE(fs::exists(utils::detail::rotatedLogFileName(exact, 1)));

        const std::string under = (dir.path() / ("under" + tag + ".slog")).string();
        writeTwo(under, both - 1);
        ASSERT_TRUE(fs::exists(utils::detail::rotatedLogFileName(under, 1)));
        EXPECT_EQ(fs::file_size(utils::detail::rotatedLogFileName(under, 1)), afterFirst);
        EXPECT_LT(fs::file_size(under), both);
    }
}

TEST_F(EncryptedSinkTest, ExistingFileIsMovedAsideAndOversizedRecordStillWritten) {
    writeBytes(base, "old");
    {
        auto logger = bareLogger(makeSink(400, 5));
        logger->info(noiseText(5000));  // does not compress below the limit
        logger->flush();
    }
    EXPECT_EQ(readBytes(utils::detail::rotatedLogFileName(base, 1)), "old");
    EXPECT_GT(fs::file_size(base), 400u);
}

// zlib promises its estimate of the deflated size only for input deflated
// at once; a sync-flushed record that outgrows it is still written whole,
// and the stream goes on after it.
TEST_F(EncryptedSinkTest, ARecordLargerThanZlibsEstimateIsStillWrittenWhole) {
    ORVO_REQUIRE_LOG_READER(key);
    const std::string noise = noiseText(100000);
    {
        auto logger = bareLogger(makeSink());
        shortDeflateEstimate = true;
        logger->info(noise);
        logger->info("after");
        logger->flush();
        shortDeflateEstimate = false;
    }
    const auto result = key.read({base});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Not EXPECT_EQ: a mismatch would print the noise twice.
    EXPECT_TRUE(result.out == noise + "\nafter\n") << "read back " << result.out.size() << " bytes";
}

TEST_F(EncryptedSinkTest, TamperingIsDetected) {
    ORVO_REQUIRE_LOG_READER(key);
    {
        auto logger = bareLogger(makeSink());
        for (int i = 0; i < 3; ++i) {
            logger->info("secret line {}", i);
            logger->flush();
        }
    }
    const std::string original = readBytes(base);
    EXPECT_EQ(original.find("secret"), std::string::npos);

    std::string headerFlip = original;
    headerFlip[21] ^= 0x01;  // inside the nonce prefix
    writeBytes(base, headerFlip);
    auto result = key.read({base});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(utils::string::split(result.err, "failed authentication").size(), 4u) << result.err;

    std::string recordFlip = original;
    recordFlip[recordFlip.size() - 1] ^= 0x80;  // the last record's tag
    writeBytes(base, recordFlip);
    result = key.read({base});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("record 2 failed authentication"));
    EXPECT_EQ(result.out, "secret line 0\nsecret line 1\n");
}

TEST_F(EncryptedSinkTest, RefusesBadArgumentsWithoutLeavingFiles) {
    ASSERT_TRUE(key.ok());
    const std::string pem = key.publicKeyPem();
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(base, 0, 10, "id", pem), nullptr);
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(base, 100, 200001, "id", pem), nullptr);
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(base, 100, 10, "", pem), nullptr);
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(base, 100, 10, std::string(65536, 'k'), pem), nullptr);
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(base, 100, 10, "id", "not a key"), nullptr);
    EXPECT_FALSE(fs::exists(base));
}

// The smallest file size and the most rotated files are still taken.
TEST_F(EncryptedSinkTest, TakesTheEdgesOfItsSizeAndFileCount) {
    ASSERT_TRUE(key.ok());
    const std::string pem = key.publicKeyPem();
    const struct {
        const char* name;
        uint64_t maxFileSize;
        uint64_t maxFiles;
    } cases[] = {{"smallest.slog", 1, 10}, {"most.slog", 100, 200000}};
    for (const auto& c : cases) {
        const std::string path = (dir.path() / c.name).string();
        EXPECT_NE(utils::detail::makeEncryptedRotatingFileSink(path, c.maxFileSize, c.maxFiles, "id", pem), nullptr)
            << c.name;
    }
}

// The header (24 bytes, the key id, the wrapped file key) has a 16-bit length:
// the longest key id fills it, one byte more is refused.
TEST_F(EncryptedSinkTest, TheLongestKeyIdFillsTheHeader) {
    ASSERT_TRUE(key.ok());
    const std::string pem = key.publicKeyPem();
    const std::string probe = (dir.path() / "probe.slog").string();
    ASSERT_NE(utils::detail::makeEncryptedRotatingFileSink(probe, 100, 10, "k", pem), nullptr);
    const std::size_t longest = 65535 - 24 - be16(readBytes(probe), 16);
    const std::string full = (dir.path() / "full.slog").string();
    EXPECT_EQ(utils::detail::makeEncryptedRotatingFileSink(full, 1 << 20, 10, std::string(longest + 1, 'k'), pem),
              nullptr);
    EXPECT_FALSE(fs::exists(full));
    ASSERT_NE(utils::detail::makeEncryptedRotatingFileSink(full, 1 << 20, 10, std::string(longest, 'k'), pem), nullptr);
    EXPECT_EQ(be16(readBytes(full), 12), 65535);
}

TEST(EncryptedSinkNamesTest, BigEndianFieldsPutTheHighByteFirst) {
    std::vector<uint8_t> out{0xff};
    utils::detail::appendBigEndian32(out, 0x01020304u);
    utils::detail::appendBigEndian16(out, 0x0506u);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xff, 1, 2, 3, 4, 5, 6}));
}

TEST(EncryptedSinkNamesTest, RotatedNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"/l/log_X.slog", "/l/log_X.2.slog"}, {"/l/noext", "/l/noext.2"},   {"/l/.hidden", "/l/.hidden.2"},
        {"/l.d/file", "/l.d/file.2"},         {"trailing.", "trailing..2"}, {".x", ".x.2"},
    };
    for (const auto& [base, rotated] : cases) EXPECT_EQ(utils::detail::rotatedLogFileName(base, 2), rotated) << base;
    EXPECT_EQ(utils::detail::rotatedLogFileName("/l/a.slog", 0), "/l/a.slog");
}

}  // namespace
