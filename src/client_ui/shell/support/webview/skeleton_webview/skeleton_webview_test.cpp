// The skeleton page's bridge checks, its trusted-host rule and its pages.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_entry_start.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace client_ui::webview;

// A rejected message has to do two things: return false and leave the output object empty. The
// table covers the name rules (an ASCII identifier of at most 128 characters that may start with $
// or _ but not with a digit, and none of the prototype-related names), the rule that "externdata"
// is an object when it is there, and text that is no JSON object at all. A further member such as
// "other" does no harm.
TEST(SkeletonBridge, OnlySafeFunctionNamesAndObjectArgumentsPass) {
    struct Case {
        QString message;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"functions":"getTicket"})", true},
        {R"({"functions":"trackLog","externdata":{},"other":1})", true},
        {R"({"functions":"$_a9"})", true},
        {R"({"functions":"constructor"})", false},
        {R"({"functions":"__proto__"})", false},
        {R"({"functions":"prototype"})", false},
        {QStringLiteral(R"({"functions":"%1"})").arg(QString(129, QLatin1Char('a'))), false},
        {QStringLiteral(R"({"functions":"%1"})").arg(QString(128, QLatin1Char('a'))), true},
        {R"({"functions":"a-b"})", false},
        {QStringLiteral(u"{\"functions\":\"caf\u00e9\"}"), false},
        {R"({"functions":"9a"})", false},
        {R"({"functions":"a","externdata":[1]})", false},
        {R"({"functions":1})", false},
        {R"(["functions"])", false},
        {"", false},
        {"{", false},
    };
    for (const Case& c : cases) {
        // The object starts with a member in it, so a rejection that merely leaves the output
        // untouched fails the emptiness check below.
        QJsonObject out{{"stale", true}};
        EXPECT_EQ(parseBridgeMessage(c.message, out), c.accepted) << c.message.toStdString();
        if (!c.accepted) { EXPECT_TRUE(out.isEmpty()); }
    }
    QJsonObject out;
    EXPECT_FALSE(parseJsonObject(QString(1048577, QLatin1Char(' ')), out));
}

// A message may take 1 MiB of UTF-8: the text's length in characters alone
// does not decide, since a two-byte character counts twice.
TEST(SkeletonBridge, AMessageMayTakeOneMebibyteOfUtf8) {
    // The wrapper around the filler, {"a":""}, is 8 bytes long. With 1048568 letters the text is
    // therefore exactly 1048576 bytes, which is 1 MiB.
    const auto object = [](const QString& filler) { return QStringLiteral(R"({"a":"%1"})").arg(filler); };
    const QString largest = object(QString(1048568, QLatin1Char('x')));
    // One letter fewer plus one accented character keeps the length at 1048576 characters, but
    // that character takes two bytes in UTF-8, so the text is 1048577 bytes.
    const QString oneByteOver = object(QString(1048567, QLatin1Char('x')) + QChar(0xe9));
    // These three checks hold the premise of the test: if the wrapper or the filler changes, they
    // fail here instead of letting the limit be tested at the wrong size.
    ASSERT_EQ(largest.toUtf8().size(), 1048576);
    ASSERT_EQ(oneByteOver.size(), 1048576);
    ASSERT_EQ(oneByteOver.toUtf8().size(), 1048577);
    QJsonObject out;
    EXPECT_TRUE(parseJsonObject(largest, out));
    EXPECT_EQ(out.value(QStringLiteral("a")).toString().size(), 1048568);
    EXPECT_FALSE(parseJsonObject(oneByteOver, out));
}

// Accepts both kinds of answer and drops them, for the track log tests, which look at the reports
// made and not at what the page is told.
class NoAnswer : public IWebViewCallback::Handle {
public:
    int success(const std::wstring&) override { return 0; }
    int failure(const std::wstring&) override { return 0; }
};

// A page's track log is one report of its event, each payload by its type:
// a number as a whole number, a flag as a flag, anything else as text.
TEST(SkeletonBridge, ATrackLogReportsEachPayloadByItsType) {
    namespace reporting = shared::reporting;
    std::vector<reporting::testing::ReportCall> seen;
    // The hook writes into a local vector by reference, so it must not outlive this test. Without
    // the assertion, a hook that could not be installed would show up only as a missing report.
    ASSERT_TRUE(reporting::testing::setReportCallHook(
        [&seen](reporting::testing::ReportCall call) { seen.push_back(std::move(call)); }));
    // No init method is called here: a track log is handled without a content page or its address.
    SkeletonWebWidget widget(defaultTrustedHostPattern());
    widget.onJsCallCppWithCallBackParameter(
        R"({"functions":"trackLog","externdata":{"event":"page_click",)"
        R"("payloads":{"count":3,"shown":true,"tab":"news"}}})",
        std::make_shared<NoAnswer>());
    // The hook is removed before the first assertion after the call, because a failing ASSERT
    // leaves the function at once and would leave the hook pointing at a destroyed vector. It also
    // means that the report must have been made by the time the call returns.
    reporting::testing::clearReportCallHook();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "page_click");
    const std::vector<reporting::ReportField>& fields = seen[0].fields.entries();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "count");
    // The expected value is spelled as a 32-bit integer because JSON itself has one number type;
    // the 3 has to arrive as an integer and not as a floating-point value.
    EXPECT_EQ(fields[0].value, reporting::ReportValue(std::int32_t{3}));
    EXPECT_EQ(fields[1].name, "shown");
    EXPECT_EQ(fields[1].value, reporting::ReportValue(true));
    EXPECT_EQ(fields[2].name, "tab");
    EXPECT_EQ(fields[2].value, reporting::ReportValue(std::string("news")));
}

// A payload number is reported only when it is a whole int; a fraction or
// one out of range is reported as 0.
TEST(SkeletonBridge, ATrackLogNumberThatIsNotAWholeIntIsZero) {
    namespace reporting = shared::reporting;
    std::vector<reporting::testing::ReportCall> seen;
    ASSERT_TRUE(reporting::testing::setReportCallHook(
        [&seen](reporting::testing::ReportCall call) { seen.push_back(std::move(call)); }));
    SkeletonWebWidget widget(defaultTrustedHostPattern());
    // Each end of the int range is tried with its last valid value and the one just beyond:
    // 2147483647 is kept and 2147483648 becomes 0, and likewise -2147483648 and -2147483649. The
    // value -7.0 is written with a fraction part but is whole, so it is reported as -7.
    widget.onJsCallCppWithCallBackParameter(R"({"functions":"trackLog","externdata":{"event":"page_click","payloads":{)"
                                            R"("half":1.5,"minusHalf":-0.5,"max":2147483647,"aboveMax":2147483648,)"
                                            R"("min":-2147483648,"belowMin":-2147483649,"whole":-7.0}}})",
                                            std::make_shared<NoAnswer>());
    reporting::testing::clearReportCallHook();
    ASSERT_EQ(seen.size(), 1u);
    const std::map<std::string, std::int32_t> expected{
        {"half", 0},
        {"minusHalf", 0},
        {"max", 2147483647},
        {"aboveMax", 0},
        {"min", std::numeric_limits<std::int32_t>::min()},
        {"belowMin", 0},
        {"whole", -7},
    };
    // Collecting the fields by name makes the test independent of the order in which the payloads
    // are reported.
    std::map<std::string, reporting::ReportValue> reported;
    for (const reporting::ReportField& field : seen[0].fields.entries()) reported.emplace(field.name, field.value);
    // The size check catches an additional field, which the loop over the expected names would not
    // notice. A missing name makes at() throw.
    ASSERT_EQ(reported.size(), expected.size());
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(reported.at(name), reporting::ReportValue(value)) << name;
    }
}

// A track log without its data or without an event in it reports nothing.
TEST(SkeletonBridge, ATrackLogWithoutItsEventReportsNothing) {
    namespace reporting = shared::reporting;
    // The counter is not reset between the messages, so it has to stay at 0 through all four of
    // them.
    int reports = 0;
    ASSERT_TRUE(reporting::testing::setReportCallHook([&reports](reporting::testing::ReportCall) { ++reports; }));
    SkeletonWebWidget widget(defaultTrustedHostPattern());
    // In turn: no data at all, the event beside "externdata" instead of inside it, data without an
    // event, and the event's name under "name" instead of "event".
    for (const char* message : {R"({"functions":"trackLog"})",
                                R"({"functions":"trackLog","event":"page_click","payloads":{"count":3}})",
                                R"({"functions":"trackLog","externdata":{"payloads":{"count":3}}})",
                                R"({"functions":"trackLog","externdata":{"name":"page_click"}})"}) {
        widget.onJsCallCppWithCallBackParameter(message, std::make_shared<NoAnswer>());
        EXPECT_EQ(reports, 0) << message;
    }
    // The counterpart to the silent cases: it proves that the hook was listening all along, and
    // that an event without payloads is still reported.
    widget.onJsCallCppWithCallBackParameter(R"({"functions":"trackLog","externdata":{"event":"page_open"}})",
                                            std::make_shared<NoAnswer>());
    reporting::testing::clearReportCallHook();
    EXPECT_EQ(reports, 1) << "with its event it is reported";
}

// Keeps the raw text of each answer in order of arrival. It has no lock, so it suits calls that
// are answered on the test's own thread.
class RecordedAnswers : public IWebViewCallback::Handle {
public:
    int success(const std::wstring& result) override {
        successes.push_back(result);
        return 0;
    }
    int failure(const std::wstring& error) override {
        failures.push_back(error);
        return 0;
    }
    std::vector<std::wstring> successes;
    std::vector<std::wstring> failures;
};

// The message center's own bridge calls: the page's client status comes
// back to it, an address it hands on is announced, and its navigation
// config shows the read-all button when its right icons name it.
TEST(MessageCenterBridge, EachCallReadsItsOwnFieldOfTheData) {
    MessageBoxCenterWidget window("https://msg.orvo.app/message-center", QString());
    // A spy records only what is emitted after its construction, so both are set up before the
    // first call.
    QSignalSpy uris(&window, &MessageBoxCenterWidget::uriReceived);
    QSignalSpy navigation(&window, &MessageBoxCenterWidget::navigationConfigChanged);
    // All calls in this test share one handle object, so its lists grow across them. A later check
    // on their size therefore also shows whether a call in between was answered.
    const auto answers = std::make_shared<RecordedAnswers>();
    // Calls enter through the inner skeleton widget, as a page's would, so the test also covers
    // the way from that widget to the window that owns it.
    const auto call = [&](const QString& message) {
        window.skeleton()->onJsCallCppWithCallBackParameter(message, answers);
    };

    // Both this message and the next carry "uri" and "status", in opposite order. Reading the
    // wrong field, or simply the first, would answer with the address here or announce "signed_in"
    // as an address below.
    call(R"({"functions":"syncClientStatus","externdata":{"uri":"orvo://a","status":"signed_in"}})");
    EXPECT_EQ(answers->successes, std::vector<std::wstring>{L"signed_in"});
    call(R"({"functions":"onHandleUri","externdata":{"status":"signed_in","uri":"orvo://open/1"}})");
    ASSERT_EQ(uris.count(), 1);
    EXPECT_EQ(uris.at(0).at(0).toString(), "orvo://open/1");
    // Still the one answer of the status call: handing on an address is announced by signal and
    // gets no answer, neither success nor failure.
    EXPECT_EQ(answers->successes.size(), 1u);
    EXPECT_TRUE(answers->failures.empty());

    struct Case {
        const char* externdata;
        int shown;  // -1: no change announced
    };
    // An array under "right_icon" decides the button, and an empty one hides it. Where that member
    // is missing or is no array, nothing is announced, even if the text or the left icons name the
    // button; this is different from announcing false.
    const Case cases[] = {
        {R"({"right_icon":["refresh","markAllMessagesAsRead"]})", 1},
        {R"({"right_icon":["refresh"]})", 0},
        {R"({"right_icon":[]})", 0},
        {R"({"right_icon":"markAllMessagesAsRead"})", -1},
        {R"({"left_icon":["markAllMessagesAsRead"]})", -1},
        {nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.externdata ? c.externdata : "no data");
        // Clearing the spy lets each case count its own signals from zero.
        navigation.clear();
        call(c.externdata ? QStringLiteral(R"({"functions":"setNavConfig","externdata":%1})").arg(c.externdata)
                          : QStringLiteral(R"({"functions":"setNavConfig"})"));
        if (c.shown < 0) {
            EXPECT_EQ(navigation.count(), 0);
            continue;
        }
        ASSERT_EQ(navigation.count(), 1);
        EXPECT_EQ(navigation.at(0).at(0).toBool(), c.shown == 1);
    }
}

// The answers a page's call got, kept by the test beyond the handle.
struct Answers {
    std::vector<QJsonObject> successes;
    std::vector<QJsonObject> failures;
};

// Parses each answer into an object, so the comparison does not depend on spacing or member order;
// text that is no JSON object is kept as an empty object. It holds only a reference, so the
// Answers must outlive the handle.
class KeptAnswers : public IWebViewCallback::Handle {
public:
    explicit KeptAnswers(Answers& answers) : answers_(answers) {}
    int success(const std::wstring& result) override {
        answers_.successes.push_back(QJsonDocument::fromJson(QString::fromStdWString(result).toUtf8()).object());
        return 0;
    }
    int failure(const std::wstring& error) override {
        answers_.failures.push_back(QJsonDocument::fromJson(QString::fromStdWString(error).toUtf8()).object());
        return 0;
    }

private:
    Answers& answers_;
};

// Runs the business entry against the fixture's backend. The backend comes up first and goes down
// last, so the entry is stopped while its backend is still there.
class SkeletonTicketTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so the derived one has to
        // ask before it starts the entry.
        if (IsSkipped()) return;
        orvo_test::startBusinessEntry(cache_.path());
    }
    void TearDown() override {
        // The test framework runs TearDown after a skipped SetUp too, so this line is also reached
        // when the entry was never started. The base is torn down only if there is a backend.
        shared::business_api::ZrbBusinessEntry::instance().stop();
        if (backend_) BackendTest::TearDown();
    }

    // Being a member, the directory is destroyed after TearDown, when the entry that uses its path
    // has already been stopped.
    orvo_test::TempDir cache_{"orvo-ticket-cache-"};
};

// A trusted page's ticket request gets the backend's ticket, or the code and
// message of its refusal (and then no ticket, whatever the reply holds); a
// reply of another shape gets no answer at all.
TEST_F(SkeletonTicketTest, ThePageGetsTheTicketOrTheRefusalOfTheBackendsReply) {
    SkeletonWebWidget widget(defaultTrustedHostPattern());
    // The content address has to lie on a trusted host, since a ticket is given to no other page.
    widget.initWithWidgets(QStringLiteral("https://msg.orvo.app/list"), new QWidget, new QWidget);
    const QJsonObject ticket{{"ticket", "tk-1"}};
    const QJsonObject refusal{{"code", 1120}, {"msg", "expired"}};
    struct Case {
        const char* reply;
        std::vector<QJsonObject> successes;
        std::vector<QJsonObject> failures;
    };
    // The first reply succeeds and the next two are refusals, where the code decides even if a
    // ticket is present. Each of the rest breaks one rule: "msg" must be there and be text, "code"
    // must be there and be a number, "data" must be an object and its ticket text. Code 0 alone is
    // not enough for an answer.
    const Case cases[] = {
        {R"({"code":0,"msg":"ok","data":{"ticket":"tk-1"}})", {ticket}, {}},
        {R"({"code":1120,"msg":"expired","data":{}})", {}, {refusal}},
        {R"({"code":1120,"msg":"expired","data":{"ticket":"tk-1"}})", {}, {refusal}},
        {R"({"code":0,"data":{"ticket":"tk-1"}})", {}, {}},
        {R"({"code":0,"msg":null,"data":{"ticket":"tk-1"}})", {}, {}},
        {R"({"code":0,"msg":0,"data":{"ticket":"tk-1"}})", {}, {}},
        {R"({"msg":"ok","data":{"ticket":"tk-1"}})", {}, {}},
        {R"({"code":"0","msg":"ok","data":{"ticket":"tk-1"}})", {}, {}},
        {R"({"code":0,"msg":"ok","data":{"ticket":1}})", {}, {}},
        {R"({"code":0,"msg":"ok","data":"tk-1"})", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The status is 200 for every case, refusals included, so only the reply's body tells them
        // apart.
        const QJsonObject route{{"status", 200}, {"raw", QString::fromLatin1(c.reply)}};
        backend_->setRoutes(QJsonDocument(QJsonObject{{"/api/v1/user/ticket/for/wvlogin", route}})
                                .toJson(QJsonDocument::Compact)
                                .toStdString());
        Answers answers;
        auto handle = std::make_shared<KeptAnswers>(answers);
        // The test keeps only a weak pointer and moves its own reference into the call. Waiting
        // for the handle to go away also works for the replies that get no answer, where waiting
        // for an answer would run into the timeout. A strong reference kept here would make the
        // wait below fail each time.
        const std::weak_ptr<KeptAnswers> pending = handle;
        widget.onJsCallCppWithCallBackParameter(R"({"functions":"getTicket"})", std::move(handle));
        // Every answer has been delivered once nothing holds the handle.
        ASSERT_TRUE(kit_test::waitUntil([&] { return pending.expired(); }, 30000));
        // Both lists are compared in full, so a second answer, or one of the other kind, fails as
        // well.
        EXPECT_EQ(answers.successes, c.successes);
        EXPECT_EQ(answers.failures, c.failures);
    }
}

TEST(SkeletonTrustedHosts, TheWholeHostMustMatchWhateverThePatternsAnchors) {
    struct Case {
        QString host;
        QString pattern;
        bool trusted;
    };
    const QString builtIn = defaultTrustedHostPattern();
    // The pattern orvo\.app is found inside msg.orvo.app but leaves "msg." uncovered, so the host
    // is refused; with ([a-z]+\.)+ in front the same host is covered from end to end. The built-in
    // pattern needs at least one label before the domain, which rules out orvo.app itself, and its
    // dot stands for a dot only, which rules out msg.orvoxapp.
    const Case cases[] = {
        {"msg.orvo.app", builtIn, true},
        {"a.b.orvo.app", builtIn, true},
        {"orvo.app", builtIn, false},
        {"msg.orvo.app.evil.test", builtIn, false},
        {"msg.orvoxapp", builtIn, false},
        {"evil-orvo.app", builtIn, false},
        // A cached pattern without anchors still has to cover the whole host.
        {"msg.orvo.app", "orvo\\.app", false},
        {"msg.orvo.app.evil.test", "([a-z]+\\.)+orvo\\.app", false},
        {"msg.orvo.app", "([a-z]+\\.)+orvo\\.app", true},
        {"msg.example.org", "^([a-z]+\\.)+example\\.org$", true},
        {"msg.orvo.app", "", false},
        {"msg.orvo.app", "([", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostMatchesTrustedPattern(c.host, c.pattern), c.trusted)
            << c.host.toStdString() << " / " << c.pattern.toStdString();
}

// Set up from page addresses, the widget makes its own skeleton and error
// pages: a content page it may not open shows the error page, and the next
// load shows the skeleton again.
TEST(SkeletonPages, HtmlPagesBecomeTheSkeletonAndErrorPages) {
    SkeletonWebWidget widget(defaultTrustedHostPattern());
    EXPECT_EQ(widget.initWithHtmlPages(QStringLiteral("http://msg.orvo.app/list"), QString(), QString()), -1);
    // Both views must exist even though the setup returned -1, because the error has to be shown
    // on one of them.
    ASSERT_NE(widget.skeletonView(), nullptr);
    ASSERT_NE(widget.errorView(), nullptr);
    // isVisibleTo asks whether the view would be visible if the widget were shown, so the test can
    // tell the current page without opening a window.
    EXPECT_TRUE(widget.errorView()->isVisibleTo(&widget));
    EXPECT_FALSE(widget.skeletonView()->isVisibleTo(&widget));

    // Enabling the skeleton switches to it at once, away from the error page; no load has to start
    // first.
    widget.setSkeletonEnabled(true);
    EXPECT_TRUE(widget.skeletonView()->isVisibleTo(&widget));
    EXPECT_FALSE(widget.errorView()->isVisibleTo(&widget));
    EXPECT_FALSE(widget.contentView()->isVisibleTo(&widget));
}

}  // namespace
