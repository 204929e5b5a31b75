/*
 * Tests the JSON and file helpers against real files in a temporary folder, and the UTF-8 check
 * and stream operators of log_stream.h. Refusals are checked by the return value and, for most
 * parse failures, by the error code as well. The nesting test takes its bounds from
 * utils::json::kMaxDepth, so it follows a change of that limit.
 */
#include "client_ui/uikit/utils/json_files.h"
#include "client_ui/uikit/utils/log_stream.h"

#include "tests/support/temp_dir.h"
#include "utils/string/json_utils.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <sstream>

namespace ui_kit {
namespace {

TEST(JsonFilesTest, ParseChecksTheDocumentKind) {
    QJsonObject object;
    QJsonArray array;
    QJsonParseError error;
    EXPECT_TRUE(parseJsonObject(R"({"a":1})", &object, &error));
    EXPECT_EQ(object.value("a").toInt(), 1);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    // This text parses; only the kind of its root is wrong. The next one fails in the parser
    // itself, which is why the error code is checked after that call.
    EXPECT_FALSE(parseJsonObject("[1]", &object, &error));
    EXPECT_FALSE(parseJsonObject("{", &object, &error));
    EXPECT_NE(error.error, QJsonParseError::NoError);
    // A null `out` returns before any parsing, so the null `error` plays no part.
    EXPECT_FALSE(parseJsonObject(R"({"a":1})", nullptr, nullptr));
    EXPECT_TRUE(parseJsonArray("[1,2]", &array, nullptr));
    EXPECT_EQ(array.size(), 2);
    EXPECT_FALSE(parseJsonArray("{}", &array, nullptr));
    EXPECT_FALSE(parseJsonArray("[1]", nullptr, nullptr));
    EXPECT_FALSE(parseJsonArray("[1] 2", &array, &error)) << "text after the document";
    EXPECT_NE(error.error, QJsonParseError::NoError);
    EXPECT_FALSE(parseJsonObject(R"({"a":1} x)", &object, &error));
    EXPECT_NE(error.error, QJsonParseError::NoError);
    EXPECT_EQ(jsonObjectToString(QJsonObject{{"k", "值"}}), QStringLiteral(R"({"k":"值"})"));
    EXPECT_EQ(jsonArrayToString(QJsonArray{1, "x"}), QStringLiteral(R"([1,"x"])"));
}

// Qt parses up to its own, deeper limit; the kit refuses what the other
// parsers of the programs refuse.
TEST(JsonFilesTest, NestingPastTheSharedLimitIsRefused) {
    // The object counts as the first level and each bracket adds one: 3 levels give {"a":[[]]}.
    // The two calls below thus sit exactly at the limit and one past it.
    auto nested = [](std::size_t levels) {
        return QByteArray("{\"a\":") + QByteArray(static_cast<int>(levels - 1), '[') +
               QByteArray(static_cast<int>(levels - 1), ']') + "}";
    };
    QJsonObject object;
    QJsonParseError error;
    EXPECT_TRUE(parseJsonObject(nested(utils::json::kMaxDepth), &object, &error));
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_FALSE(parseJsonObject(nested(utils::json::kMaxDepth + 1), &object, &error));
    EXPECT_EQ(error.error, QJsonParseError::DeepNesting);
    QJsonArray array;
    // An array as the root meets the same depth limit.
    EXPECT_FALSE(parseJsonArray(QByteArray(1000, '[') + QByteArray(1000, ']'), &array, &error));
    EXPECT_EQ(error.error, QJsonParseError::DeepNesting);
}

TEST(JsonFilesTest, FilesRoundTripAndCreateTheirFolder) {
    orvo_test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "a" / "b" / "state.json").string());
    // Nothing in the test creates a or b; the write has to do it.
    ASSERT_TRUE(writeJsonObjectFile(path, QJsonObject{{"n", 7}}, QJsonDocument::Indented));
    QJsonObject read;
    ASSERT_TRUE(readJsonObjectFile(path, &read, nullptr));
    EXPECT_EQ(read.value("n").toInt(), 7);
    // A shorter write truncates what was there.
    ASSERT_TRUE(writeFileBytes(path, "{}"));
    QByteArray bytes;
    ASSERT_TRUE(readFileBytes(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("{}"));
    EXPECT_FALSE(readFileBytes(path + ".missing", &bytes));
    EXPECT_FALSE(readFileBytes(path, nullptr));
    EXPECT_FALSE(ensureParentDirectory(QString()));
    // A folder in the way of the file's parent.
    EXPECT_FALSE(writeFileBytes(path + "/below", "x"));
    // The file's own name taken by a folder.
    const QString folder = QString::fromStdString((dir.path() / "a").string());
    // The parent exists here, so it is the open that fails, not the creation of folders.
    EXPECT_FALSE(writeFileBytes(folder, "x"));
    EXPECT_FALSE(readJsonObjectFile(path + ".missing", &read, nullptr));
    ASSERT_TRUE(writeFileBytes(path, "[1]"));
    EXPECT_FALSE(readJsonObjectFile(path, &read, nullptr)) << "an array is no object";
    // On Linux this device opens normally and fails writes with "no space left". A single byte
    // first lands in QFile's buffer, so the failure shows at the flush.
    EXPECT_FALSE(writeFileBytes(QStringLiteral("/dev/full"), "x")) << "a write the disk refuses";
}

TEST(LogStreamTest, CheckedUtf8AndStreaming) {
    // C0 AF is an overlong form of "/" and ED A0 80 encodes the surrogate U+D800; both are
    // ill-formed UTF-8. The NUL case passes its length of 3, since a plain literal would end at
    // the NUL.
    const struct {
        std::string bytes;
        QString expected;
    } cases[] = {
        {"", QString()},
        {std::string("a\0b", 3), QString()},
        {"\xC0\xAF", QString()},
        {"\xED\xA0\x80", QString()},
        {"caf\xC3\xA9", QStringLiteral("café")},
        {"远程", QStringLiteral("远程")},
    };
    for (const auto& c : cases) {
        const QString text = qStringFromUtf8Checked(c.bytes);
        EXPECT_EQ(text, c.expected) << c.bytes;
        // A null QString compares equal to an empty one, so refusal by a null string needs its own
        // check.
        EXPECT_EQ(text.isNull(), c.expected.isNull()) << c.bytes;
    }
    std::ostringstream out;
    out << QStringLiteral("名=") << QVariant(3);
    EXPECT_EQ(out.str(), "名=3");
}

}  // namespace
}  // namespace ui_kit
