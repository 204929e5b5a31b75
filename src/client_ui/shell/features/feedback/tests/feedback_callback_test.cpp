// The feedback page's answers are script text built from page-chosen names
// and client data: only safe callback paths, escaped line separators.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "client_ui/shell/features/feedback/feedback_widget.h"

namespace {

using client_ui::feedback::buildCallbackScript;

TEST(FeedbackCallbackScript, SafePathsCallApplyWithCompactArguments) {
    // Passing null as the receiver and the array as the argument list means each array element
    // becomes one argument of the page's function.
    EXPECT_EQ(buildCallbackScript("fb.cb", QJsonArray{}), "fb.cb.apply(null,[]);");
    EXPECT_EQ(buildCallbackScript("a.b", QJsonArray{1}), "a.b.apply(null,[1]);");
    EXPECT_EQ(buildCallbackScript("done", QJsonArray{QJsonObject{{"k", "v"}}}), R"(done.apply(null,[{"k":"v"}]);)");
}

TEST(FeedbackCallbackScript, LineSeparatorsInDataAreEscaped) {
    // JSON allows these two characters raw inside a string, but older JavaScript ends a line at
    // them, which would cut the string literal short.
    const QString token = QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029);
    const QString script = buildCallbackScript("cb", QJsonArray{token});
    // In the raw literal each escape is six plain characters, a backslash, u and four digits, not
    // the separator itself.
    EXPECT_EQ(script, R"(cb.apply(null,["a\u2028b\u2029"]);)");
    EXPECT_FALSE(script.contains(QChar(0x2028)));
}

TEST(FeedbackCallbackScript, UnsafePathsAndOversizedArgumentsRunNothing) {
    // 128 + 1 + 128 gives 257 characters, one more than the 256-character path accepted below.
    const QString tooLong = QString(128, QLatin1Char('a')) + "." + QString(128, QLatin1Char('b'));
    // The list covers empty segments, names that reach an object's prototype or constructor, and
    // characters that do not belong in a dotted name. The answer to each is an empty script.
    for (const QString& path :
         {QString(), QString("a..b"), QString("a."), QString(".a"), QString("a.prototype"), QString("constructor"),
          QString("a.__proto__"), QString("alert(1);x"), QString("a b"), tooLong})
        EXPECT_TRUE(buildCallbackScript(path, QJsonArray{}).isEmpty()) << path.toStdString();
    EXPECT_FALSE(
        buildCallbackScript(QString(128, QLatin1Char('a')) + "." + QString(127, QLatin1Char('b')), {}).isEmpty());
    // The text alone fills 1 MiB, and the quotes and brackets take it four bytes over.
    EXPECT_TRUE(buildCallbackScript("cb", QJsonArray{QString(1048576, QLatin1Char('x'))}).isEmpty());
    // The arguments as compact JSON run to 1 MiB: ["x...x"] is the text and
    // four bytes more.
    const std::pair<int, bool> bounds[] = {{1048571, true}, {1048572, true}, {1048573, false}};
    // 1048572 + 4 is exactly 1048576 and still passes; 1048573 + 4 is one byte too many.
    for (const auto& [text, accepted] : bounds) {
        EXPECT_EQ(buildCallbackScript("cb", QJsonArray{QString(text, QLatin1Char('x'))}).isEmpty(), !accepted) << text;
    }
}

}  // namespace
