// The host session against a scripted host (testing/fake_webview_host.cpp,
// built as "orvo_webview_host" beside this program): handshakes, deadlines,
// generations, reply matching, truncated output, a host that stops reading
// and the close sequence.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/linux/linux_webview_container.h"
#include "client_ui/shell/support/webview/linux/linux_webview_session.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/shell/support/webview/webview_frame.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::webview::LinuxWebViewSession;

// The window id travels as a decimal string and is 2^32 - 1 here, the largest id a ready may
// carry. The line has no newline at its end, so a test that goes on with more script lines adds
// one first.
const char* const kReady =
    R"(send {"kind":"event","action":"ready","id":0,"generation":0,"payload":{"window":"4294967295","api":"4.1"}})";
// Plays the whole handshake, so a script that begins with it goes on from a session in the Ready
// state. The configure it answers took id 1 and left the generation at 0: the first command a test
// sends after it has id 2, and a first navigate opens generation 1.
const char* const kReadyAndConfigured =
    "send {\"kind\":\"event\",\"action\":\"ready\",\"id\":0,\"generation\":0,\"payload\":{\"window\":\"77\","
    "\"api\":\"4.0\"}}\nexpect configure\nreply {\"ok\":true}";
// Stands both for the one origin startWith trusts by default and for the start of the page
// addresses. A test that passes its own origins must include it if it wants to open these pages.
const QString kOrigin = QStringLiteral("https://pages.orvo.test");

// Every signal of one session as text, in order.
class Recorder {
public:
    explicit Recorder(LinuxWebViewSession* session) {
        QObject::connect(session, &LinuxWebViewSession::ready,
                         [this](qulonglong id) { add("ready:" + QString::number(id)); });
        QObject::connect(session, &LinuxWebViewSession::navigationStarted,
                         [this](qulonglong g) { add("navigationStarted:" + QString::number(g)); });
        // A bool goes through arg() as a number, so success reads "navigationFinished:1:<url>" and
        // failure "navigationFinished:0:<url>".
        QObject::connect(session, &LinuxWebViewSession::navigationFinished, [this](bool ok, const QString& url) {
            add(QStringLiteral("navigationFinished:%1:%2").arg(ok).arg(url));
        });
        QObject::connect(session, &LinuxWebViewSession::historyChanged,
                         [this](bool back) { add(QStringLiteral("history:%1").arg(back)); });
        QObject::connect(session, &LinuxWebViewSession::scriptFinished,
                         [this](qulonglong id, const QString& v, const QString& e) {
                             // Both texts are filled in by one arg() call: a script value that
                             // itself holds a percent marker is then not replaced by the error. A
                             // request that failed has an empty value, which gives two colons in a
                             // row, as in "script:5::request_timeout".
                             add(QStringLiteral("script:%1:%2:%3").arg(id).arg(v, e));
                         });
        QObject::connect(session, &LinuxWebViewSession::commandFinished,
                         [this](qulonglong id, bool ok, const QString& e) {
                             // A command that succeeded has an empty error, so its text ends in a
                             // colon, as in "command:2:1:". Events are compared whole, and a test
                             // that leaves out that last colon would wait in vain.
                             add(QStringLiteral("command:%1:%2:%3").arg(id).arg(ok).arg(e));
                         });
        QObject::connect(session, &LinuxWebViewSession::aboutToClose, [this] { add("aboutToClose"); });
        QObject::connect(session, &LinuxWebViewSession::closed, [this] { add("closed"); });
        QObject::connect(session, &LinuxWebViewSession::hostError,
                         [this](const QString& code) { add("hostError:" + code); });
        QObject::connect(session, &LinuxWebViewSession::bridgeMessage,
                         [this](qulonglong g, const QString& c, const QString& m) {
                             add(QStringLiteral("bridge:%1:%2:%3").arg(g).arg(c, m));
                         });
        QObject::connect(
            session, &LinuxWebViewSession::fileChooserRequested,
            [this](qulonglong g, qulonglong r, bool multiple, const QStringList& types) {
                // The types are joined with commas. A request without types ends in a colon, as in
                // "fileChooser:5:1:0:", and cannot be told from one whose types member was not a
                // list.
                add(QStringLiteral("fileChooser:%1:%2:%3:%4").arg(g).arg(r).arg(multiple).arg(types.join(',')));
            });
    }

    // Searches all that was recorded since the session was made, so an event that came before the
    // call counts at once. It cannot be used to wait for a second event with the same text. The
    // default of 15 s outlasts the 5 s startup limit and the 1.5 s kill limit together; tests that
    // sit out a request deadline pass more.
    bool waitFor(const std::string& event, int ms = 15000) {
        return kit_test::waitUntil([&] { return has(event); }, ms);
    }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    // Keeps order and repeats: comparing the result with a list of one code also proves that the
    // error was reported once, not once for each way the failure was noticed.
    std::vector<std::string> errors() const {
        std::vector<std::string> result;
        for (const std::string& event : events)
            if (event.rfind("hostError:", 0) == 0) result.push_back(event);
        return result;
    }

    // Open to the tests, which compare the whole list where they also want to prove that no other
    // signal came before, between or after the expected ones.
    std::vector<std::string> events;

private:
    void add(const QString& event) { events.push_back(event.toStdString()); }
};

// Gives each test a directory of its own for scripts and the command log. The fake host learns
// both paths from environment variables, so a script has to be in place before the session or
// widget starts its host; pointing the variable elsewhere later changes nothing for a host that
// already runs.
class WebViewSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // so restore() must cope with an environment in which nothing was set.
        if (kit_test::display() == nullptr) GTEST_SKIP() << "no X server";
        log_ = (dir_.path() / "commands.log").string();
        // The log is named once for the whole test, so all hosts a test starts write to the same
        // file. Tests that count commands for one host remove the file first or compare with an
        // earlier count.
        environment_.set("ORVO_FAKE_HOST_LOG", log_);
    }
    void TearDown() override { environment_.restore(); }

    // Starts `session` on a host that runs these script lines.
    bool startWith(LinuxWebViewSession& session, const std::string& script, QStringList origins = {kOrigin},
                   const QString& userAgent = QStringLiteral("remote-Window")) {
        // Each call writes a new file (script1, script2 and so on), so preparing the next host
        // never changes the script of one that is still running.
        const std::string path = (dir_.path() / ("script" + std::to_string(++scripts_))).string();
        QFile file(QString::fromStdString(path));
        // False from here means that the script could not be written, and false from the last line
        // that start() refused; the caller sees no difference.
        if (!file.open(QIODevice::WriteOnly)) return false;
        // The newline ends the last script line, which is why the scripts in the tests are written
        // without one.
        file.write(QByteArray::fromStdString(script + "\n"));
        file.close();
        environment_.set("ORVO_FAKE_HOST_SCRIPT", path);
        return session.start(origins, userAgent);
    }

    // The script the next host started will run.
    void useScript(const std::string& script) {
        // For the widget tests, where the widget starts the host itself. The function returns void
        // because ASSERT_TRUE needs that; a failed assertion leaves only this helper, while the
        // test that called it goes on.
        const std::string path = (dir_.path() / ("script" + std::to_string(++scripts_))).string();
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(script + "\n"));
        file.close();
        environment_.set("ORVO_FAKE_HOST_SCRIPT", path);
    }

    // The command frames the host read, one JSON object each.
    std::vector<QJsonObject> commands() const {
        // Reads the log afresh on every call, so it can be polled while the host is still writing.
        // A log that does not exist yet gives an empty list, which is why callers test for empty
        // before they use back().
        std::vector<QJsonObject> result;
        QFile file(QString::fromStdString(log_));
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) result.push_back(QJsonDocument::fromJson(line).object());
        return result;
    }

    orvo_test::TempDir dir_;
    // The fake host's script, log and argument file, as each test points them.
    orvo_test::ScopedEnvironments environment_;
    std::string log_;
    int scripts_ = 0;
};

TEST_F(WebViewSessionTest, AWellFormedReadyIsConfiguredAndAnnounced) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // A file chooser before the session is ready has no page to answer it.
    const std::string earlyChooser =
        R"(send {"kind":"event","action":"file_chooser","id":0,"generation":0,"payload":{"request":2,"multiple":false}})";
    // The chooser is sent after the host has read configure but before it answers. The session is
    // then still Starting, the last moment at which a page event is out of place.
    ASSERT_TRUE(startWith(session,
                          std::string(kReady) + "\nexpect configure\n" + earlyChooser + "\nreply {\"ok\":true}\ndrain"));
    EXPECT_FALSE(session.start({kOrigin}, {})) << "a second start while running";
    ASSERT_TRUE(recorder.waitFor("ready:4294967295"));
    // The chooser was written ahead of the reply that makes the session ready, so had it been
    // signalled it would stand before "ready" in this list.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"ready:4294967295"});
    EXPECT_EQ(session.state(), LinuxWebViewSession::Ready);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    // Ids and generations are logged as decimal strings, not as JSON numbers. Configure is the
    // first command of a run and so has id 1; no page was asked for yet, so its generation is 0.
    EXPECT_EQ(sent[0].value("id").toString(), "1");
    EXPECT_EQ(sent[0].value("generation").toString(), "0");
    const QJsonObject payload = sent[0].value("payload").toObject();
    EXPECT_EQ(payload.value("origins").toArray(), QJsonArray{kOrigin});
    EXPECT_EQ(payload.value("user_agent").toString(), "remote-Window");
    // Mode 1 travels without an address or any other key; the same object is expected for
    // settingType=0 in the proxy test below.
    EXPECT_EQ(payload.value("proxy").toObject(), (QJsonObject{{"mode", 1}}));
}

// The host is told whether it draws into the client's window or its own.
TEST_F(WebViewSessionTest, TheHostStartsInTheSessionsMode) {
    const struct {
        LinuxWebViewSession::HostMode mode;
        QByteArray argument;
    } cases[] = {
        {LinuxWebViewSession::Embedded, "--embedded\n"},
        {LinuxWebViewSession::Standalone, "--standalone\n"},
    };
    const QString argsPath = QString::fromStdString((dir_.path() / "args").string());
    environment_.set("ORVO_FAKE_HOST_ARGS", argsPath.toStdString());
    for (const auto& c : cases) {
        // Without this the file of the case before could be read again, and a host that got no
        // argument at all would pass.
        QFile::remove(argsPath);
        LinuxWebViewSession session(c.mode, nullptr);
        Recorder recorder(&session);
        ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\ndrain"));
        ASSERT_TRUE(recorder.waitFor("ready:77"));
        QFile args(argsPath);
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        EXPECT_EQ(args.readAll(), c.argument);
    }
}

// The machine's proxy setting reaches the host as its mode and, for a
// given proxy, the address with its scheme; a given proxy without a host or
// port cannot be configured and the session does not start.
TEST_F(WebViewSessionTest, TheMachineProxyIsConfiguredAsTheHostNamesIt) {
    using shared::business_api::NetworkProxyManager;
    // An empty object marks a setting with which start() must refuse. The setting's numbers and
    // the host's differ: settingType 1 becomes mode 0 and settingType 0 becomes mode 1. Host and
    // port count only with settingType 2, where type 0, 1 or 2 picks http, https or socks5, and
    // the user name, password and bypass list are sent even when they are empty.
    const std::vector<std::pair<std::string, QJsonObject>> cases = {
        {"settingType=1\nhost=system.test\nport=8080", {{"mode", 0}}},
        {"settingType=0\nhost=unused.test\nport=8080", {{"mode", 1}}},
        {"settingType=2\ntype=0\nhost=proxy.test\nport=3128\nusername=amy\nbypass=*.local",
         {{"mode", 2}, {"url", "http://proxy.test:3128"}, {"username", "amy"}, {"password", ""}, {"bypass", "*.local"}}},
        {"settingType=2\ntype=1\nhost=proxy.test\nport=443",
         {{"mode", 2}, {"url", "https://proxy.test:443"}, {"username", ""}, {"password", ""}, {"bypass", ""}}},
        {"settingType=2\ntype=2\nhost=proxy.test\nport=1080",
         {{"mode", 2}, {"url", "socks5://proxy.test:1080"}, {"username", ""}, {"password", ""}, {"bypass", ""}}},
        {"settingType=2\ntype=0\nhost=\nport=3128", {}},
        {"settingType=2\ntype=0\nhost=proxy.test\nport=0", {}},
    };
    orvo_test::TempDir machine("orvo-machine-");
    // Points the settings at a directory of the test's own, so neither the developer's real proxy
    // file is read nor is it overwritten by the cases.
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    for (const auto& [ini, proxy] : cases) {
        SCOPED_TRACE(ini);
        machine.writeFile("proxy_config.ini", "[Proxy]\n" + ini + "\n");
        // The manager is one instance for the whole process. It has to take in the file just
        // written before the session is started, since the session's configuration is drawn from
        // it.
        NetworkProxyManager::instance().getConfig(true);
        // Starts the count of commands anew, so that the size check below speaks of this case's
        // host alone.
        QFile::remove(QString::fromStdString(log_));
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        const bool started = startWith(session, std::string(kReadyAndConfigured) + "\ndrain");
        if (proxy.isEmpty()) {
            EXPECT_FALSE(started);
            // The refusal leaves the session Idle, so it never reaches a state in which closed()
            // would be owed to the owner.
            EXPECT_EQ(session.state(), LinuxWebViewSession::Idle);
            continue;
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(recorder.waitFor("ready:77"));
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        // Compares the compact text instead of the objects, so a failure prints both sides
        // readably. QJsonObject keeps its keys sorted, and the order in which the table lists them
        // does not matter.
        const auto json = [](const QJsonObject& object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        };
        EXPECT_EQ(json(sent[0].value("payload").toObject().value("proxy").toObject()), json(proxy));
    }
    // The order matters: the file goes first, then the manager reads again while the override
    // still stands and so forgets the last case's proxy, and only then is the override lifted.
    // Later tests in this process would otherwise start with that proxy, or be refused.
    std::filesystem::remove(machine.path() / "proxy_config.ini");
    NetworkProxyManager::instance().getConfig(true);
    shared::business_state::setMachineDataDirectoryOverride({});
}

// The window id of a ready is any X window id: 1 to 2^32 - 1.
TEST_F(WebViewSessionTest, ReadyTakesWindowIdsFromOneToThe32BitMaximum) {
    for (const char* window : {"1", "4294967295"}) {
        SCOPED_TRACE(window);
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        // The id is put in as text between quotes, because the session takes it as a JSON string;
        // the next test shows that a bare number is refused.
        const std::string ready =
            R"(send {"kind":"event","action":"ready","id":0,"generation":0,"payload":{"window":")" +
            std::string(window) + R"(","api":"4.1"}})";
        ASSERT_TRUE(startWith(session, ready + "\nexpect configure\nreply {\"ok\":true}\ndrain"));
        ASSERT_TRUE(recorder.waitFor(std::string("ready:") + window));
        EXPECT_EQ(session.state(), LinuxWebViewSession::Ready);
        EXPECT_EQ(session.windowId(), std::stoull(window));
    }
}

TEST_F(WebViewSessionTest, BadHandshakesFailTheSession) {
    // Each payload breaks one rule and keeps the others. 4294967296 is 2^32, one past the largest
    // window id. "012" and "+12" would pass a lenient number parser, yet an id must be written in
    // its one plain form. The bare 12 has the right value but the wrong JSON type, and api 4.2 is
    // neither of the two that other tests see accepted, 4.0 and 4.1.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"window 0", R"({"window":"0","api":"4.1"})"},
        {"window over 32 bits", R"({"window":"4294967296","api":"4.1"})"},
        {"leading zero", R"({"window":"012","api":"4.1"})"},
        {"sign", R"({"window":"+12","api":"4.1"})"},
        {"number", R"({"window":12,"api":"4.1"})"},
        {"api", R"({"window":"12","api":"4.2"})"},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        // The host hangs after its bad ready and does not leave by itself, so closed() can come
        // only because the session ends the process.
        ASSERT_TRUE(startWith(session, R"(send {"kind":"event","action":"ready","id":0,"generation":0,"payload":)" +
                                           payload + "}\nhang"));
        ASSERT_TRUE(recorder.waitFor("closed"));
        // The order is part of the contract: aboutToClose first, then the code, then closed once
        // the process is gone. There is no ready in the list, because the session never announced
        // this host.
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"aboutToClose", "hostError:invalid_handshake", "closed"}));
        EXPECT_EQ(session.state(), LinuxWebViewSession::Idle);
        EXPECT_EQ(session.windowId(), 0u);
    }
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // The first ready was accepted and configured, so this shows that ready is bound to its place
    // in the handshake: the same well-formed event is a handshake error when it comes again.
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\n" + kReady + "\nhang"));
    ASSERT_TRUE(recorder.waitFor("closed"));
    EXPECT_EQ(recorder.errors(), std::vector<std::string>{"hostError:invalid_handshake"}) << "a second ready";

    // A refused configure fails the start.
    LinuxWebViewSession refused(LinuxWebViewSession::Embedded, nullptr);
    Recorder refusal(&refused);
    // The owner is told configure_failed, whatever reason the host gave; the host's own
    // "invalid_proxy" does not come through as the code.
    ASSERT_TRUE(startWith(refused, std::string(kReady) +
                                       "\nexpect configure\nreply {\"ok\":false,\"error\":\"invalid_proxy\"}\nhang"));
    ASSERT_TRUE(refusal.waitFor("closed"));
    EXPECT_EQ(refusal.events, (std::vector<std::string>{"aboutToClose", "hostError:configure_failed", "closed"}));
}

TEST_F(WebViewSessionTest, AHostThatNeverAnnouncesItselfTimesOutAfterFiveSeconds) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    QElapsedTimer clock;
    // The clock starts ahead of the process, so the time measured can only be longer than the
    // session's own wait. The bound of 4900 ms lies 100 ms under kStartupTimeoutMs to allow for
    // timers that fire a little early.
    clock.start();
    ASSERT_TRUE(startWith(session, "hang"));
    // Allows for the 5 s startup limit, up to 1.5 s until the hanging host is killed, and a slow
    // machine on top.
    ASSERT_TRUE(recorder.waitFor("closed", 20000));
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_EQ(recorder.errors(), std::vector<std::string>{"hostError:startup_timeout"});
}

// A host closed while it is still starting is ended, not sent a command it
// would read only once it runs; nor does it take one before it is ready.
TEST_F(WebViewSessionTest, AHostClosedWhileStartingIsEndedWithoutACommand) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    ASSERT_TRUE(startWith(session, "expect close"));
    EXPECT_EQ(session.setVisibility(true, QSize(10, 20)), 0u) << "not ready yet";
    session.close();
    ASSERT_TRUE(recorder.waitFor("closed"));
    // The host logs the commands it reads. An empty log shows that neither the refused visibility
    // nor a close command was written to it, although its script was waiting for a close.
    EXPECT_TRUE(commands().empty()) << commands().size();
}

TEST_F(WebViewSessionTest, UnansweredRequestsExpireAfterTenSecondsAndAtMost64WaitAtOnce) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // The host answers navigate and after that reads without answering, so every evaluate below
    // stays pending until its deadline.
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nexpect navigate\nreply {\"ok\":true}\ndrain"));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    EXPECT_EQ(session.evaluate("1"), 0u) << "no page yet";
    const auto navigation = session.navigate(kOrigin + "/a");
    ASSERT_NE(navigation, 0u);
    // The address lies outside the origins the session was started with. It is refused with 0
    // before anything is sent, and no command or error signal follows.
    EXPECT_EQ(session.navigate("https://elsewhere.orvo.test/"), 0u);
    // The reply frees the place navigate held. Were it still pending, only 63 of the 64 evaluates
    // below would fit and the loop would fail at its last step.
    ASSERT_TRUE(recorder.waitFor("command:" + std::to_string(navigation) + ":1:"));
    QElapsedTimer clock;
    clock.start();
    const auto first = session.evaluate("1");
    ASSERT_NE(first, 0u);
    // Counts from 1 because the first evaluate already holds a place: 1 + 63 = 64 = kMaxPending.
    // All calls are made without returning to the event loop, so no deadline can pass in between.
    for (int i = 1; i < LinuxWebViewSession::kMaxPending; ++i) ASSERT_NE(session.evaluate("1"), 0u) << i;
    EXPECT_EQ(session.evaluate("1"), 0u) << "the 65th request";
    // A deadline of 10 s is noticed by a sweep that runs once a second, so the timeout may be
    // reported up to about a second late. The wait of 25 s leaves ample room for that.
    ASSERT_TRUE(recorder.waitFor("script:" + std::to_string(first) + "::request_timeout", 25000));
    EXPECT_GE(clock.elapsed(), 9900);
    EXPECT_EQ(session.state(), LinuxWebViewSession::Ready) << "a late answer never ends the session";
    EXPECT_NE(session.evaluate("2"), 0u) << "expired requests free their places";
}

TEST_F(WebViewSessionTest, GenerationsDropStaleEventsAndNewerOnesCutPendingRequests) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // Navigate opens generation 1, so the event of generation 0 is stale. The page's own
    // navigation_started raises the generation to 5, after which events of 4 are dropped. The
    // chooser of generation 6 is dropped too and does not raise anything: the events of 5 after it
    // still count. Of the choosers for generation 5, the requests 1.5, 0 and "3" are refused,
    // since a request must be a whole JSON number from 1.
    const std::string script = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
expect visibility
expect evaluate
send {"kind":"event","action":"navigation_finished","id":0,"generation":0,"payload":{"ok":true,"url":"https://pages.orvo.test/old"}}
send {"kind":"event","action":"navigation_started","id":0,"generation":5,"payload":{}}
send {"kind":"event","action":"bridge","id":0,"generation":4,"payload":{"callback":"1","message":"stale"}}
send {"kind":"event","action":"bridge","id":0,"generation":5,"payload":{"callback":"7","message":"hi"}}
send {"kind":"event","action":"file_chooser","id":0,"generation":4,"payload":{"request":2,"multiple":true}}
send {"kind":"event","action":"file_chooser","id":0,"generation":6,"payload":{"request":2,"multiple":true}}
send {"kind":"event","action":"file_chooser","id":0,"generation":5,"payload":{"request":1.5,"multiple":true}}
send {"kind":"event","action":"file_chooser","id":0,"generation":5,"payload":{"request":0,"multiple":true}}
send {"kind":"event","action":"file_chooser","id":0,"generation":5,"payload":{"request":"3","multiple":true}}
send {"kind":"event","action":"file_chooser","id":0,"generation":5,"payload":{"request":3,"multiple":true,"mime_types":["image/*","text/plain"]}}
send {"kind":"event","action":"history","id":0,"generation":5,"payload":{"can_go_back":true}}
send {"kind":"event","action":"error","id":0,"generation":5,"payload":{"code":"web_process_crashed"}}
send {"kind":"event","action":"history","id":0,"generation":5,"payload":{"can_go_back":false}}
send {"kind":"event","action":"navigation_finished","id":0,"generation":5,"payload":{"ok":false,"url":"https://pages.orvo.test/x"}}
send {"kind":"event","action":"navigation_finished","id":0,"generation":5,"payload":{"ok":true,"url":"https://pages.orvo.test/b"}}
drain)";
    ASSERT_TRUE(startWith(session, script));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    const auto navigation = session.navigate(kOrigin + "/a");
    ASSERT_TRUE(recorder.waitFor("command:" + std::to_string(navigation) + ":1:"));
    // The two commands are sent in the order in which the script expects them. Neither gets a
    // reply, so both are pending when the new generation arrives and can show that it treats them
    // differently.
    const auto visibility = session.setVisibility(true, QSize(10, 10));
    const auto script1 = session.evaluate("1");
    ASSERT_NE(visibility, 0u);
    ASSERT_NE(script1, 0u);
    // The last event of the script. Frames are handled in order, so once it is recorded every
    // earlier one has been signalled or dropped.
    ASSERT_TRUE(recorder.waitFor("navigationFinished:1:https://pages.orvo.test/b"));
    // The pending script is failed before navigationStarted is signalled, so an owner learns that
    // its old page's answers are lost before it hears of the new page. The visibility command
    // belongs to the window, not to the page, and has no entry here.
    const std::vector<std::string> expected = {
        "ready:77",
        "command:" + std::to_string(navigation) + ":1:",
        "script:" + std::to_string(script1) + "::navigation_changed",
        "navigationStarted:5",
        "bridge:5:7:hi",
        "fileChooser:5:3:1:image/*,text/plain",
        "history:1",
        "hostError:web_process_crashed",
        "history:0",
        "navigationFinished:0:https://pages.orvo.test/x",
        "navigationFinished:1:https://pages.orvo.test/b",
    };
    EXPECT_EQ(recorder.events, expected) << "the visibility command stays pending across the new page";
    EXPECT_EQ(session.state(), LinuxWebViewSession::Ready) << "a host's error event leaves the session up";
    EXPECT_EQ(session.generation(), 5u);

    // A bridge reply meant for the replaced page is refused and never reaches
    // the new one; a reply for the current page is evaluated in it.
    EXPECT_FALSE(session.sendBridgeReply(4, "1", true, "stale"));
    // Callback 0 is a message that asked for no reply; an id must be canonical.
    for (const char* callback : {"0", "07", "", "7x"})
        EXPECT_FALSE(session.sendBridgeReply(5, callback, true, "none")) << callback;
    EXPECT_TRUE(session.sendBridgeReply(5, "7", true, "fresh"));
    // The log also holds the evaluate("1") sent earlier, so replies are picked out by the function
    // name in their script and not by the action alone.
    const auto bridgeReplies = [&] {
        std::vector<QString> scripts;
        for (const QJsonObject& command : commands()) {
            const QString script = command.value("payload").toObject().value("script").toString();
            if (command.value("action").toString() == "evaluate" && script.contains("__zrbBridgeReply"))
                scripts.push_back(script);
        }
        return scripts;
    };
    // sendBridgeReply returns when the command is handed over; the host reads and logs it later,
    // so the log has to be polled.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !bridgeReplies().empty(); }, 15000));
    const auto replies = bridgeReplies();
    // A stale reply would have been sent before the fresh one and so be in the log by now. Finding
    // one script proves that it was never written.
    ASSERT_EQ(replies.size(), 1u) << replies.front().toStdString();
    // The generation and callback id go into the script as strings and the success flag as a bool,
    // followed by the payload.
    EXPECT_TRUE(replies[0].contains(R"(["5","7",true,"fresh"])")) << replies[0].toStdString();
}

// A file chooser request from the page names its request, whether it takes
// several files, and at most 32 types of at most 128 characters; any member
// missing, mistyped or past its end drops the request.
TEST_F(WebViewSessionTest, AFileChooserRequestTakesEachMemberWithinItsEnds) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    const auto chooser = [](const std::string& payload) {
        return R"(send {"kind":"event","action":"file_chooser","id":0,"generation":5,"payload":{)" + payload + "}}\n";
    };
    // Builds a JSON list of equal types: types(2, 3) gives ["aaa","aaa"]. This lets the cases
    // stand exactly on a limit and one past it.
    const auto types = [](int count, int length) {
        std::string list = "[";
        for (int i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + std::string(length, 'a') + "\"";
        return list + "]";
    };
    std::string script = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"navigation_started","id":0,"generation":5,"payload":{}}
)";
    script += chooser(R"("request":1,"multiple":false)");
    // The request ids from here on differ where they can, so the expected list below tells which
    // lines were let through.
    script += chooser(R"("request":0,"multiple":false)");
    script += chooser(R"("request":1.5,"multiple":false)");
    script += chooser(R"("request":18446744073709551616,"multiple":false)");  // 2^64, past 64 bits
    // Doubles of this size lie 2048 apart, so 2^64 - 2048 is the last one that still fits in 64
    // bits. It must come out digit for digit, without being rounded up to 2^64.
    script += chooser(R"("request":18446744073709549568,"multiple":false)");  // the largest double below
    script += chooser(R"("request":2,"multiple":"true")");
    script += chooser(R"("request":3)");
    script += chooser(R"("request":4,"multiple":null)");
    script += chooser(R"("multiple":true)");
    // 32 types are the most a request may name; the next line with 33 is dropped as a whole and
    // not cut down to 32. The same holds for the length below: a type of 128 characters passes,
    // one of 129 drops the request.
    script += chooser(R"("request":6,"multiple":true,"mime_types":)" + types(32, 1));
    script += chooser(R"("request":7,"multiple":true,"mime_types":)" + types(33, 1));
    script += chooser(R"("request":8,"multiple":true,"mime_types":)" + types(1, 128));
    script += chooser(R"("request":9,"multiple":true,"mime_types":)" + types(1, 129));
    // One entry that is not a string drops the whole request, whereas a member that is no list at
    // all, on the next line, is taken as no types.
    script += chooser(R"("request":10,"multiple":true,"mime_types":["a",5])");
    script += chooser(R"("request":11,"multiple":true,"mime_types":"image/*")");
    script += chooser(R"("request":-12,"multiple":true)");
    // A dropped request leaves no trace, so this event marks the end: once "history:0" is
    // recorded, all choosers before it have been judged.
    script += R"(send {"kind":"event","action":"history","id":0,"generation":5,"payload":{"can_go_back":false}}
drain)";
    ASSERT_TRUE(startWith(session, script));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    session.navigate(kOrigin + "/a");
    ASSERT_TRUE(recorder.waitFor("history:0"));
    std::vector<std::string> choosers;
    for (const std::string& event : recorder.events)
        if (event.rfind("fileChooser:", 0) == 0) choosers.push_back(event);
    QStringList many;
    for (int i = 0; i < 32; ++i) many << QStringLiteral("a");
    // Requests 1, 6, 8 and 11 and the largest double get through, in the order they were sent.
    const std::vector<std::string> expected = {
        "fileChooser:5:1:0:",
        "fileChooser:5:18446744073709549568:0:",
        "fileChooser:5:6:1:" + many.join(',').toStdString(),
        "fileChooser:5:8:1:" + std::string(128, 'a'),
        "fileChooser:5:11:1:",
    };
    EXPECT_EQ(choosers, expected) << "a types member that is no list counts as none";
}

TEST_F(WebViewSessionTest, RepliesMustMatchTheirCommand) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"another action",
         R"(send {"kind":"reply","action":"reload","id":$id,"generation":$gen,"payload":{"ok":true}})"},
        {"another generation",
         R"(send {"kind":"reply","action":"navigate","id":$id,"generation":9,"payload":{"ok":true}})"},
        {"ok not a bool", R"(reply {"ok":"yes"})"},
        {"a command from the host", R"(send {"kind":"command","action":"reload","id":1,"generation":0,"payload":{}})"},
    };
    // Runs in step with the cases above: the code at index i belongs to the case at index i, so a
    // new case needs its code at the same place.
    const char* const codes[] = {"invalid_reply", "invalid_reply", "invalid_reply", "unexpected_command"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        // Each host first answers an id that was never sent. The session has to drop that reply
        // and carry on, or it would never get to the frame the case is about.
        ASSERT_TRUE(startWith(
            session, std::string(kReadyAndConfigured) + "\nexpect navigate\n" +
                         R"(send {"kind":"reply","action":"navigate","id":99,"generation":1,"payload":{"ok":true}})" +
                         "\n" + cases[i].second + "\nhang"));
        ASSERT_TRUE(recorder.waitFor("ready:77"));
        const auto navigation = session.navigate(kOrigin + "/");
        ASSERT_TRUE(recorder.waitFor("closed"));
        EXPECT_EQ(recorder.errors(), std::vector<std::string>{std::string("hostError:") + codes[i]});
        EXPECT_FALSE(recorder.has("command:99:1:")) << "a reply to an id never sent is dropped";
        // The first three cases answer the navigation with a bad reply, which must not be taken
        // for success. The fourth sends no reply to it at all.
        if (i < 3) { EXPECT_FALSE(recorder.has("command:" + std::to_string(navigation) + ":1:")); }
    }
}

TEST_F(WebViewSessionTest, HowTheHostEndsDecidesTheCode) {
    // None of these hosts was asked to close, so even exit 0 is an error here. Output that breaks
    // off in the middle of a frame takes precedence over the exit code: the third case also leaves
    // with 0 but is not reported as unexpected_exit. In the last case the host stays alive, so the
    // error must come from the frame itself and not from the process ending.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"exit 0", "hostError:unexpected_exit"},
        {"exit 3", "hostError:host_crashed"},
        {"raw 000000107b22\nexit 0", "hostError:truncated_protocol"},
        {"raw 000000037b7d7b\nhang", "hostError:invalid_protocol"},
    };
    for (const auto& [ending, code] : cases) {
        SCOPED_TRACE(ending);
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\n" + ending));
        ASSERT_TRUE(recorder.waitFor("closed"));
        EXPECT_EQ(recorder.errors(), std::vector<std::string>{code});
        EXPECT_EQ(recorder.events.back(), "closed");
    }
}

// The host's output arrives in pieces of any size, down to a single byte
// that completes a frame on its own.
TEST_F(WebViewSessionTest, AFrameCompletedByALoneLastByteIsDelivered) {
    using client_ui::webview::encodeWebViewFrame;
    using client_ui::webview::HostMessage;
    // Belongs to generation 0, the one that stands before any navigation, so it is current when
    // the host sends it right after the handshake.
    const QByteArray history =
        encodeWebViewFrame({HostMessage::Kind::Event, "history", 0, 0, QJsonObject{{"can_go_back", true}}});
    // Carries generation 1 because it is completed only after the navigate below has opened that
    // generation; with 0 it would be dropped as stale and the test would say nothing about frames.
    const QByteArray finished = encodeWebViewFrame(
        {HostMessage::Kind::Event, "navigation_finished", 0, 1, QJsonObject{{"ok", true}, {"url", kOrigin + "/"}}});
    ASSERT_FALSE(history.isEmpty());
    ASSERT_FALSE(finished.isEmpty());
    // One write carries a whole frame and all but the last byte of the next;
    // that byte follows once the client has shown it read the first.
    const std::string script = std::string(kReadyAndConfigured) + "\nraw " +
                               (history + finished.chopped(1)).toHex().toStdString() + "\nexpect navigate\nraw " +
                               finished.right(1).toHex().toStdString() + "\ndrain";
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    ASSERT_TRUE(startWith(session, script));
    // Proves that the client has read the first piece and holds the unfinished frame. The navigate
    // that follows is what the host waits for before it writes the last byte, so the two pieces
    // cannot arrive as one.
    ASSERT_TRUE(recorder.waitFor("history:1"));
    ASSERT_NE(session.navigate(kOrigin + "/"), 0u);
    EXPECT_TRUE(recorder.waitFor("navigationFinished:1:" + (kOrigin + "/").toStdString()));
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(WebViewSessionTest, AHostThatStopsReadingEndsTheSessionInsteadOfTheGuiWaiting) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nexpect navigate\nreply {\"ok\":true}\nhang"));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    const auto navigation = session.navigate(kOrigin + "/");
    ASSERT_TRUE(recorder.waitFor("command:" + std::to_string(navigation) + ":1:"));
    // Stays below the 262144 characters a script may have, so it is the amount waiting and not the
    // single command that is too much. Ten scripts come to 2000000 bytes, still under
    // kMaxWriteBuffer of 2097152; an eleventh makes 2200000. Twenty leave room for what the pipe
    // itself takes in.
    const QString script(200000, QLatin1Char('x'));
    // Stops as soon as the session has left Ready, which happens inside the evaluate call that
    // goes over the limit.
    for (int i = 0; i < 20 && session.state() == LinuxWebViewSession::Ready; ++i) session.evaluate(script);
    ASSERT_TRUE(recorder.waitFor("closed"));
    EXPECT_EQ(recorder.errors(), std::vector<std::string>{"hostError:transport_overflow"});
}

TEST_F(WebViewSessionTest, CloseAsksTheHostAndKillsOneThatStaysToo) {
    {
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nexpect close\nexit 0"));
        ASSERT_TRUE(recorder.waitFor("ready:77"));
        session.close();
        // aboutToClose is signalled within close() itself, so it is already recorded here although
        // the event loop has not run since.
        EXPECT_EQ(recorder.events.back(), "aboutToClose") << "closed waits for the host";
        ASSERT_TRUE(recorder.waitFor("closed"));
        EXPECT_TRUE(recorder.errors().empty());
        EXPECT_EQ(commands().back().value("action").toString(), "close");
        // Close takes the next id like any other command: configure had 1 and nothing else was
        // sent.
        EXPECT_EQ(commands().back().value("id").toString(), "2");
    }
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // The host reads nothing after the handshake, so the close command has no effect and only the
    // kill timer can end this run.
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nhang"));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    QElapsedTimer clock;
    clock.start();
    session.close();
    EXPECT_EQ(session.setVisibility(false, QSize(10, 20)), 0u) << "a closing host takes no more commands";
    ASSERT_TRUE(recorder.waitFor("closed"));
    // 100 ms under kKillTimeoutMs, again for a timer that fires a little early. A session that
    // killed at once would give a well-behaved host no time to finish.
    EXPECT_GE(clock.elapsed(), 1400) << "killed only after its grace time";
    // The host was ended by a kill, which would count as a crash at another time. After close() it
    // must not be reported as one.
    EXPECT_TRUE(recorder.errors().empty());
    // start() is refused until closed() has come, as the first test shows; this proves that the
    // state was set back to Idle.
    EXPECT_TRUE(session.start({kOrigin}, {})) << "a closed session starts again";
}

// Once the client has asked the host to close, whatever the host still
// writes or however it ends is no error: one aboutToClose, one closed.
TEST_F(WebViewSessionTest, WhatTheHostDoesAfterCloseRaisesNoError) {
    // The same frames and exits that raise invalid_protocol, truncated_protocol, host_crashed and
    // unexpected_command in the tests above. Here they follow the close command, and none may be
    // reported.
    const std::vector<std::string> endings = {
        "raw 000000037b7d7b\nexit 0",
        "raw 000000107b22\nexit 0",
        "exit 3",
        R"(send {"kind":"command","action":"reload","id":1,"generation":0,"payload":{}})" "\nexit 0",
    };
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
        Recorder recorder(&session);
        // The host waits for the close command before it misbehaves, so the session is certain to
        // be Closing when the bad output arrives.
        ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nexpect close\n" + ending));
        ASSERT_TRUE(recorder.waitFor("ready:77"));
        session.close();
        ASSERT_TRUE(recorder.waitFor("closed"));
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"ready:77", "aboutToClose", "closed"}));
        EXPECT_EQ(session.state(), LinuxWebViewSession::Idle);
    }
}

TEST_F(WebViewSessionTest, AHandlerThatDestroysTheSessionEndsProcessingQuietly) {
    // The QPointer turns null when the session is deleted, which lets the test see the deletion
    // without touching the freed object.
    QPointer<LinuxWebViewSession> session = new LinuxWebViewSession(LinuxWebViewSession::Embedded, nullptr);
    int errors = 0;
    // Deletes the session from inside its own signal, while the function that emitted it is still
    // on the stack. Any use of a member after that emission would touch freed memory.
    QObject::connect(session, &LinuxWebViewSession::aboutToClose, [&] { delete session.data(); });
    QObject::connect(session, &LinuxWebViewSession::hostError, [&] { ++errors; });
    // A ready without a window fails the handshake, which starts with aboutToClose and so runs the
    // handler above.
    ASSERT_TRUE(startWith(*session, R"(send {"kind":"event","action":"ready","id":0,"generation":0,"payload":{}})"
                                    "\nhang"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session.isNull(); }, 15000));
    // hostError comes after aboutToClose when a handshake fails. A count of 0 shows that the
    // session stopped after the first signal.
    EXPECT_EQ(errors, 0);
}

TEST_F(WebViewSessionTest, StartRefusesWhatItCannotConfigure) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    QStringList seventeen;
    // One origin more than the 16 the next test starts with. In the same way the user agent of
    // 2049 characters below is one past the 2048 accepted there.
    for (int i = 0; i < 17; ++i) seventeen << QStringLiteral("https://h%1.orvo.test").arg(i);
    EXPECT_FALSE(startWith(session, "hang", seventeen));
    // The host name is the trusted one and only the scheme differs: an origin must be https.
    EXPECT_FALSE(startWith(session, "hang", {QStringLiteral("http://pages.orvo.test")}));
    EXPECT_FALSE(session.start({}, QString(2049, QLatin1Char('a'))));
    EXPECT_FALSE(session.start({}, QStringLiteral("agent") + QChar(u'\0') + QStringLiteral("x")));
    // A refused start is told by its return value alone. An owner that waits for closed() or
    // hostError() after false would wait forever.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(session.state(), LinuxWebViewSession::Idle);
}

// The largest configuration starts; each command's text is taken up to its
// limit and refused a character past it.
TEST_F(WebViewSessionTest, TheLargestConfigurationAndCommandsAreTaken) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    QStringList sixteen;
    for (int i = 0; i < 16; ++i) sixteen << QStringLiteral("https://h%1.orvo.test").arg(i);
    // The list must still contain the origin of the pages opened below, or every navigate would be
    // refused for its origin and not for its length.
    sixteen.last() = kOrigin;
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\ndrain", sixteen,
                          QString(2048, QLatin1Char('u'))));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    const auto sent = commands();
    ASSERT_GE(sent.size(), 1u);
    const QJsonObject payload = sent[0].value("payload").toObject();
    EXPECT_EQ(payload.value("origins").toArray().size(), 16);
    EXPECT_EQ(payload.value("user_agent").toString().size(), 2048);

    const QString base = kOrigin + QLatin1Char('/');
    // The base has 24 characters, so 16361 more make an address of 16385, one past the limit; the
    // accepted one further down has 16360 more and 16384 in all.
    EXPECT_EQ(session.navigate(base + QString(16385 - base.size(), QLatin1Char('p'))), 0u);
    // The refused navigate must not have opened a generation: scripts are still turned away as
    // they are before the first page.
    EXPECT_EQ(session.evaluate(QStringLiteral("1")), 0u) << "no page yet";
    EXPECT_NE(session.navigate(base + QString(16384 - base.size(), QLatin1Char('p'))), 0u);
    EXPECT_NE(session.evaluate(QString(262144, QLatin1Char('1'))), 0u);
    EXPECT_EQ(session.evaluate(QString(262145, QLatin1Char('1'))), 0u);
    EXPECT_EQ(session.evaluate(QString()), 0u);
    EXPECT_EQ(session.evaluate(QStringLiteral("1") + QChar(u'\0')), 0u);
    // Within the character limit, but escaped six bytes a character the
    // frame would pass its own limit: nothing is sent, nothing awaited.
    EXPECT_EQ(session.evaluate(QString(262144, QChar(u'\x01'))), 0u);

    EXPECT_EQ(session.loadHtml(QString(524289, QLatin1Char('h')), base), 0u);
    EXPECT_EQ(session.loadHtml(QStringLiteral("<p>") + QChar(u'\0'), base), 0u);
    // The base address is held to the same origins as navigate, since the page given as text would
    // otherwise run under an origin the host does not trust.
    EXPECT_EQ(session.loadHtml(QStringLiteral("<p>"), QStringLiteral("https://elsewhere.orvo.test/")), 0u);
    const auto largestHtml = session.loadHtml(QString(524288, QLatin1Char('h')), base);
    EXPECT_NE(largestHtml, 0u);
    // The load is the last command sent, so once it stands at the end of the log it has been read
    // in full and back() can be used.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return !commands().empty() && commands().back().value("action").toString() == "load_html"; }, 15000));
    const QJsonObject html = commands().back();
    EXPECT_EQ(html.value("id").toString().toULongLong(), largestHtml);
    EXPECT_EQ(html.value("payload").toObject().value("url").toString(), base);
    EXPECT_EQ(html.value("payload").toObject().value("html").toString().size(), 524288);
    EXPECT_EQ(session.state(), LinuxWebViewSession::Ready);
}

// What each page command sends: the visibility size only when both sides
// are known, file choices only for the current page and within their ends,
// and back/reload only once a page was opened, each as a new generation.
TEST_F(WebViewSessionTest, PageCommandsSendTheirFieldsAndRefuseWhatIsOutOfBounds) {
    LinuxWebViewSession session(LinuxWebViewSession::Embedded, nullptr);
    Recorder recorder(&session);
    // After the navigate the host reads without answering, so the commands below stay pending.
    // They are far fewer than the 64 places and none is refused for want of one.
    ASSERT_TRUE(startWith(session, std::string(kReadyAndConfigured) + "\nexpect navigate\nreply {\"ok\":true}\ndrain"));
    ASSERT_TRUE(recorder.waitFor("ready:77"));
    EXPECT_EQ(session.goBack(), 0u) << "no page yet";
    EXPECT_EQ(session.reload(), 0u) << "no page yet";
    // The session's own generation is 0 at this point, so comparing the two numbers would let the
    // call through. Generation 0 has to be refused as such.
    EXPECT_EQ(session.selectFiles(0, 1, {"/a"}), 0u) << "generation 0 names no page";
    EXPECT_EQ(session.cancelFileChooser(0, 1), 0u) << "generation 0 names no page";
    const auto navigation = session.navigate(kOrigin + "/a");
    ASSERT_TRUE(recorder.waitFor("command:" + std::to_string(navigation) + ":1:"));
    ASSERT_EQ(session.generation(), 1u);

    EXPECT_NE(session.setVisibility(true, QSize(10, 20)), 0u);
    EXPECT_NE(session.setVisibility(false, QSize(0, 0)), 0u);
    // A negative side means that the size is not known. The command is still sent, without a size,
    // while 0 by 0 counts as a known size and is sent.
    EXPECT_NE(session.setVisibility(true, QSize(-1, 5)), 0u);
    EXPECT_NE(session.setVisibility(true, QSize(5, -1)), 0u);

    QStringList sixteen, seventeen;
    for (int i = 0; i < 16; ++i) sixteen << QStringLiteral("/f%1").arg(i);
    seventeen = sixteen;
    seventeen << QStringLiteral("/f16");
    // The slash and 4095 letters make 4096 bytes, the longest path taken.
    const QString longest = QLatin1Char('/') + QString(4095, QLatin1Char('p'));
    EXPECT_EQ(session.selectFiles(2, 3, {"/a"}), 0u) << "a later generation";
    EXPECT_EQ(session.selectFiles(1, 3, {}), 0u) << "no files";
    EXPECT_EQ(session.selectFiles(1, 3, seventeen), 0u) << "17 files";
    EXPECT_EQ(session.selectFiles(1, 3, {"/a", "b"}), 0u) << "a relative path";
    EXPECT_EQ(session.selectFiles(1, 3, {"/a", ""}), 0u) << "an empty path";
    EXPECT_EQ(session.selectFiles(1, 3, {QStringLiteral("/a") + QChar(u'\0')}), 0u) << "a NUL";
    EXPECT_EQ(session.selectFiles(1, 3, {longest + QLatin1Char('p')}), 0u) << "4097 bytes";
    // The limit counts UTF-8 bytes: each "é" takes two, so 1 + 2 * 2048 = 4097 bytes from only
    // 2049 characters.
    EXPECT_EQ(session.selectFiles(1, 3, {QLatin1Char('/') + QString(2048, QChar(u'\u00e9'))}), 0u)
        << "within 4096 characters but past 4096 bytes";
    // Request 3 was refused several times above and is still taken here, so a refused choice does
    // not use up the request.
    EXPECT_NE(session.selectFiles(1, 3, sixteen), 0u);
    EXPECT_NE(session.selectFiles(1, 4, {longest}), 0u);
    EXPECT_EQ(session.cancelFileChooser(2, 5), 0u) << "a later generation";
    EXPECT_NE(session.cancelFileChooser(1, 5), 0u);
    // Going back opens a page as navigate does, so the generation rises at the moment of the call
    // and not when the host answers. File choices for generation 1 are out of date from here on.
    EXPECT_NE(session.goBack(), 0u);
    EXPECT_EQ(session.generation(), 2u);
    EXPECT_NE(session.reload(), 0u);
    EXPECT_EQ(session.generation(), 3u);

    // Reload is the last command, and once it is in the log the others are too.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return !commands().empty() && commands().back().value("action").toString() == "reload"; }, 15000));
    std::vector<std::string> sent;
    for (const QJsonObject& command : commands()) {
        const QString action = command.value("action").toString();
        if (action == "configure" || action == "navigate") continue;
        // Gives "action@generation payload". The three texts go in by one arg() call, so nothing
        // inside a payload is taken for a marker.
        sent.push_back(QStringLiteral("%1@%2 %3")
                           .arg(action, command.value("generation").toString(),
                                QString::fromUtf8(QJsonDocument(command.value("payload").toObject())
                                                      .toJson(QJsonDocument::Compact)))
                           .toStdString());
    }
    QJsonArray sixteenJson;
    for (const QString& file : sixteen) sixteenJson.append(file);
    const auto json = [](const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)).toStdString();
    };
    // Holds the accepted commands alone; a refused call that was sent all the same would show up
    // as an extra entry. The compact text lists keys in sorted order, whatever order the session
    // adds them in.
    const std::vector<std::string> expected = {
        R"(visibility@1 {"height":20,"visible":true,"width":10})",
        R"(visibility@1 {"height":0,"visible":false,"width":0})",
        R"(visibility@1 {"visible":true})",
        R"(visibility@1 {"visible":true})",
        "file_chooser_select@1 " + json({{"files", sixteenJson}, {"request", 3}}),
        "file_chooser_select@1 " + json({{"files", QJsonArray{longest}}, {"request", 4}}),
        R"(file_chooser_cancel@1 {"request":5})",
        "back@2 {}",
        "reload@3 {}",
    };
    EXPECT_EQ(sent, expected);
}

}  // namespace

namespace {

using client_ui::webview::fileChooserFilter;
using client_ui::webview::WebViewWidget;

int patternCount(const QString& filter) {
    const int open = filter.indexOf('(');
    // Expects the filter to end in its closing bracket and cuts both brackets off. For "x (*.a
    // *.b)" the bracket stands at 2 and the length is 11, so 7 characters remain and split into 2
    // patterns. An empty filter has no bracket and counts 0.
    return open < 0 ? 0 : filter.mid(open + 1, filter.size() - open - 2).split(' ', Qt::SkipEmptyParts).size();
}

TEST(WebViewFileChooser, MimeTypesBecomeOneFilterOrNone) {
    EXPECT_EQ(patternCount(fileChooserFilter({"image/*"})), 9);
    EXPECT_TRUE(fileChooserFilter({"image/*"}).startsWith(QStringLiteral("选择文件 (")));
    EXPECT_EQ(patternCount(fileChooserFilter({"image/*", "video/*", "image/*"})), 21);
    EXPECT_TRUE(fileChooserFilter({"text/plain"}).contains("*.txt"));
    for (const QStringList& none : {QStringList{"*/*"}, QStringList{"image/*", ""}, QStringList{"x-unknown/none"},
                                    QStringList{"application/*"}, QStringList{}})
        EXPECT_TRUE(fileChooserFilter(none).isEmpty()) << none.join(',').toStdString();
}

// A filter holds at most 128 patterns; past them the chooser offers every
// file. The types are picked from the system's database so that their
// patterns come to exactly 128, then one more type adds a single pattern.
TEST(WebViewFileChooser, AFilterTakes128PatternsAndNoneMore) {
    const QMimeDatabase database;
    QStringList types;
    std::set<QString> patterns;
    QString oneMore;
    for (const QMimeType& type : database.allMimeTypes()) {
        const QStringList globs = type.globPatterns();
        // Leaves out types without patterns, which would empty the filter for another reason, and
        // names that the database does not resolve to themselves.
        if (globs.isEmpty() || type.name() != database.mimeTypeForName(type.name()).name()) continue;
        // Works on a copy, so a type that does not fit can be passed over without taking its
        // patterns out again. The set counts a pattern shared by two types once.
        std::set<QString> grown = patterns;
        grown.insert(globs.begin(), globs.end());
        if (grown.size() == patterns.size()) continue;
        // With the set full, the search goes on for a type that adds exactly one new pattern, so
        // that the limit is passed by the smallest step, 129 against 128.
        if (patterns.size() == 128) {
            if (grown.size() == 129) oneMore = type.name();
            if (!oneMore.isEmpty()) break;
            continue;
        }
        // A type that overshoots is skipped, not taken as the end: at 126 patterns one that brings
        // 3 is passed over, and a later one that brings 2 still completes the 128.
        if (grown.size() > 128) continue;
        patterns = grown;
        types << type.name();
    }
    ASSERT_EQ(patterns.size(), 128u) << "the database lacks the types for the test";
    ASSERT_FALSE(oneMore.isEmpty());
    EXPECT_EQ(patternCount(fileChooserFilter(types)), 128);
    EXPECT_TRUE(fileChooserFilter(types + QStringList{oneMore}).isEmpty());
    EXPECT_TRUE(fileChooserFilter(types + QStringList{"*/*"}).isEmpty()) << "any type opens the filter";
}

TEST_F(WebViewSessionTest, TheWidgetNavigatesWhenReadyAndRestartsOnItsLatestPage) {
    const std::string script = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"navigation_started","id":0,"generation":1,"payload":{}}
send {"kind":"event","action":"navigation_finished","id":0,"generation":1,"payload":{"ok":true,"url":"https://pages.orvo.test/a"}}
send {"kind":"event","action":"history","id":0,"generation":1,"payload":{"can_go_back":true}}
expect evaluate
reply {"ok":true,"value":"3"}
expect close
exit 0)";
    // The temporary session lives to the end of this statement, so it is destroyed straight after
    // start() has returned and before the event loop has run. The destructor must cope with a host
    // that has only just been started.
    ASSERT_TRUE(startWith(*std::make_unique<LinuxWebViewSession>(LinuxWebViewSession::Embedded, nullptr), "exit 0"));
    environment_.set("ORVO_FAKE_HOST_SCRIPT", "");
    const std::string path = (dir_.path() / "widget_script").string();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(script + "\n"));
    file.close();
    environment_.set("ORVO_FAKE_HOST_SCRIPT", path);

    // Shown, so the container asks the X server about the host's window,
    // which (a scripted host) does not exist: that must not end the client.
    WebViewWidget view;
    view.resize(300, 200);
    view.show();
    std::vector<std::string> seen;
    QObject::connect(&view, &WebViewWidget::urlChanged,
                     [&](const QString& url) { seen.push_back("url:" + url.toStdString()); });
    QObject::connect(&view, &WebViewWidget::goBackStatusChange,
                     [&](bool back) { seen.push_back(back ? "back:1" : "back:0"); });
    QObject::connect(&view, &WebViewWidget::onHistoryChange,
                     [&](int length) { seen.push_back("history:" + std::to_string(length)); });
    QObject::connect(&view, &WebViewWidget::navigationCompleted, [&] { seen.push_back("completed"); });
    bool called = false;
    // Runs before initialize(), when there is no host to send to. The script is dropped, not kept
    // for later, and its callback is never called.
    view.evaluateJavaScript("1", [&](const std::wstring&) { called = true; });
    ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return seen.size() >= 4; }, 15000));
    // The 3 comes from the host's reply to the evaluate: on a history event the widget asks the
    // page for its history length and announces the answer, so "history:3" follows "back:1" after
    // a round trip.
    EXPECT_EQ(seen, (std::vector<std::string>{"url:https://pages.orvo.test/a", "completed", "back:1", "history:3"}));
    EXPECT_FALSE(called) << "a script before the host is ready is dropped";
    EXPECT_EQ(view.currentUrl(), "https://pages.orvo.test/a");

    view.loadUrl("https://pages.orvo.test/b");
    // Restarts the host while the widget already holds the newer address. The new host runs the
    // same script file, since the variable was not changed, and so completes one more page.
    WebViewWidget::reinitializeAll();
    ASSERT_TRUE(kit_test::waitUntil([&] { return std::count(seen.begin(), seen.end(), std::string("completed")) == 2; },
                                    15000));
    std::vector<std::string> navigations;
    for (const QJsonObject& command : commands())
        if (command.value("action").toString() == "navigate")
            navigations.push_back(command.value("payload").toObject().value("url").toString().toStdString());
    // The log spans both hosts, and the last navigate is the one sent to the restarted host. The
    // script's own events still name page a, so the proof has to come from the command.
    EXPECT_EQ(navigations.back(), "https://pages.orvo.test/b") << "the restarted host opens the latest page";
    EXPECT_EQ(view.session()->state(), LinuxWebViewSession::Ready);
}

// A page's query and fragment are no part of its origin: the page opens,
// and the host trusts its scheme and host alone.
TEST_F(WebViewSessionTest, AWidgetPageWithAQueryOrFragmentTrustsItsOriginAlone) {
    for (const char* tail : {"?ticket=1", "#part", "?ticket=1#part"}) {
        SCOPED_TRACE(tail);
        const auto configures = [&] {
            std::vector<QJsonObject> found;
            for (const QJsonObject& command : commands())
                if (command.value("action").toString() == "configure") found.push_back(command);
            return found;
        };
        // The log keeps the configures of the earlier passes of this loop, so the wait below looks
        // for one more than before and not for any at all.
        const std::size_t before = configures().size();
        useScript(std::string(kReadyAndConfigured) + "\ndrain");
        WebViewWidget view;
        ASSERT_EQ(view.initialize("remote-Window", kOrigin + "/a" + QLatin1String(tail), false), 0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return configures().size() > before; }, 15000));
        EXPECT_EQ(configures().back().value("payload").toObject().value("origins").toArray(), QJsonArray{kOrigin});
        // Waits for the host to be gone before the widget is destroyed and the next pass starts,
        // so no two hosts write to the log at the same time.
        view.session()->close();
        ASSERT_TRUE(kit_test::waitUntil([&] { return view.session()->state() == LinuxWebViewSession::Idle; }, 15000));
    }
}

// The page's history length is announced only when it reads as a whole
// number from zero.
TEST_F(WebViewSessionTest, TheHistoryLengthIsAnnouncedOnlyAsAWholeNumberFromZero) {
    // "-1" is a number but below zero, and "x1" is no number though it holds a digit. For both the
    // widget stays silent and does not announce a length of 0.
    for (const auto& [value, announced] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"0", {"history:0", "completed"}}, {"-1", {"completed"}}, {"x1", {"completed"}}}) {
        SCOPED_TRACE(value);
        // The page's finish is sent after the reply to the evaluate. When "completed" is recorded
        // the length has been handled, and its absence from the list is a real result and not a
        // matter of timing.
        useScript(std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"history","id":0,"generation":1,"payload":{"can_go_back":false}}
expect evaluate
reply {"ok":true,"value":")" + value + R"("}
send {"kind":"event","action":"navigation_finished","id":0,"generation":1,"payload":{"ok":true,"url":""}}
drain)");
        WebViewWidget view;
        std::vector<std::string> seen;
        QObject::connect(&view, &WebViewWidget::onHistoryChange,
                         [&](int length) { seen.push_back("history:" + std::to_string(length)); });
        QObject::connect(&view, &WebViewWidget::navigationCompleted, [&] { seen.push_back("completed"); });
        ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !seen.empty() && seen.back() == "completed"; }, 15000));
        EXPECT_EQ(seen, announced);
    }
}

// The page window's container takes the whole widget, edge to edge, and
// follows it when it is resized.
TEST_F(WebViewSessionTest, ThePageFillsTheWholeWidget) {
    WebViewWidget view;
    view.resize(300, 200);
    view.show();
    // Checked without waiting for the event loop: the container has to follow within the widget's
    // own resize handling, both here and after the second size.
    EXPECT_EQ(view.container()->geometry(), QRect(0, 0, 300, 200));
    view.resize(420, 260);
    EXPECT_EQ(view.container()->geometry(), QRect(0, 0, 420, 260));
}

TEST_F(WebViewSessionTest, ABridgeAnswerReachesOnlyThePageRunThatAsked) {
    // Each run's first page is generation 1 and numbers its callbacks from
    // 1, so an answer late from the first run looks like one for the second.
    const std::string firstRun = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"bridge","id":0,"generation":1,"payload":{"callback":"1","message":"first run"}}
expect close
exit 0)";
    const std::string secondRun = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"bridge","id":0,"generation":1,"payload":{"callback":"1","message":"second run"}}
echo)";
    WebViewWidget view;
    // Keyed by the message, which is what tells the two answers apart: both have callback 1 and
    // generation 1. Holding the handle keeps the first run's answer usable after that run has
    // ended.
    std::map<QString, std::shared_ptr<client_ui::webview::IWebViewCallback::Handle>> handles;
    QObject::connect(&view, &WebViewWidget::jsCallCppFunctionWithCallBackParameter,
                     [&](const QString& message, auto handle) { handles[message] = handle; });
    useScript(firstRun);
    ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return handles.count("first run") == 1; }, 15000));
    // Set before the second initialize(), because the widget starts the new host by itself once
    // the first one has gone.
    useScript(secondRun);
    ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return handles.count("second run") == 1; }, 15000));

    // Generation and callback id both match the second run's page, so the run number is all that
    // can give this answer away. It is refused with -1 and must not be sent.
    EXPECT_EQ(handles["first run"]->success(L"meant for the first run"), -1);
    EXPECT_EQ(handles["second run"]->success(L"meant for the second run"), 0);
    const auto replies = [&] {
        std::vector<std::string> scripts;
        for (const QJsonObject& command : commands())
            if (command.value("action").toString() == "evaluate")
                scripts.push_back(command.value("payload").toObject().value("script").toString().toStdString());
        return scripts;
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return !replies().empty(); }, 15000));
    const std::vector<std::string> sent = replies();
    // The answers were given in order, so the first run's would be in the log ahead of this one.
    // Neither script sends a history event, so the widget has no script of its own to add to the
    // count.
    ASSERT_EQ(sent.size(), 1u) << "the first run's answer was sent too";
    EXPECT_NE(sent[0].find("meant for the second run"), std::string::npos);
}

// The answer's limit counts UTF-8 bytes: 65536 of them are sent, one more
// (an "é" at the end of a text that fits in UTF-16 units) is refused.
TEST_F(WebViewSessionTest, ABridgeAnswerTakes65536BytesAndNoMore) {
    useScript(std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"bridge","id":0,"generation":1,"payload":{"callback":"1","message":"at the limit"}}
send {"kind":"event","action":"bridge","id":0,"generation":1,"payload":{"callback":"2","message":"over it"}}
drain)");
    WebViewWidget view;
    std::map<QString, std::shared_ptr<client_ui::webview::IWebViewCallback::Handle>> handles;
    QObject::connect(&view, &WebViewWidget::jsCallCppFunctionWithCallBackParameter,
                     [&](const QString& message, auto handle) { handles[message] = handle; });
    ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
    // Waits for both handles before either is used; each message has its own callback id, so the
    // refused answer does not depend on the one that was sent.
    ASSERT_TRUE(kit_test::waitUntil([&] { return handles.size() == 2; }, 15000));

    const std::wstring atLimit(65536, L'a');
    EXPECT_EQ(handles["at the limit"]->success(atLimit), 0);
    // 65535 letters and an "é" are 65536 characters but 65537 bytes, since the "é" takes two. A
    // limit on characters would let this through.
    EXPECT_EQ(handles["over it"]->failure(std::wstring(65535, L'b') + L"\u00e9"), -1);
    const auto answered = [&](char letter) {
        // Looks for 64 equal letters in a row: a single one also occurs in the script text around
        // the answer and would prove nothing.
        const std::string run(64, letter);
        for (const QJsonObject& command : commands())
            if (command.value("action").toString() == "evaluate" &&
                command.value("payload").toObject().value("script").toString().toStdString().find(run) !=
                    std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return answered('a'); }, 15000)) << "the answer at the limit was not sent";
    EXPECT_FALSE(answered('b'));
}

TEST_F(WebViewSessionTest, TheFileDialogClosesWhenItsPageIsGone) {
    // The host drops a chooser request when its page moves on or the host
    // ends; the dialog that answers it must not stay open for nothing.
    const std::string chooserOpen = std::string(kReadyAndConfigured) + R"(
expect navigate
reply {"ok":true}
send {"kind":"event","action":"file_chooser","id":0,"generation":1,"payload":{"request":1,"multiple":false}}
expect evaluate)";
    // The script pauses at "expect evaluate" with the chooser open, and these lines follow it. The
    // first case replaces the page by one of generation 2 and leaves the host running, the second
    // ends the host with the page.
    const struct {
        const char* name;
        const char* whenTheDialogIsOpen;
    } cases[] = {
        {"the page navigates by itself",
         R"(send {"kind":"event","action":"navigation_started","id":0,"generation":2,"payload":{}}
drain)"},
        {"the host ends", "exit 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewWidget view;
        view.resize(300, 200);
        view.show();
        useScript(chooserOpen + "\n" + c.whenTheDialogIsOpen);
        // The dialog runs modal inside this thread's event loop: a timer
        // tells the host once it is open, and rejects it if it stays.
        bool opened = false;
        bool leftOpen = false;
        QElapsedTimer openFor;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Looked up anew on each tick, since the widget makes the dialog when the request
            // arrives and may delete it at any time after.
            QFileDialog* dialog = view.findChild<QFileDialog*>();
            if (dialog == nullptr || !dialog->isVisible()) return;
            if (!opened) {
                opened = true;
                openFor.start();
                // Releases the host from its "expect evaluate". It runs once, on the first tick
                // that sees the dialog, so the page goes away while the dialog is known to be
                // open.
                view.evaluateJavaScript("1", nullptr);
            } else if (openFor.elapsed() > 10000) {
                leftOpen = true;
                dialog->reject();
            }
        });
        watcher.start(20);
        ASSERT_EQ(view.initialize("remote-Window", "https://pages.orvo.test/a", false), 0);
        ASSERT_TRUE(kit_test::waitUntil(
            [&] {
                // A missing or hidden dialog also describes the time before the request arrived,
                // so the wait needs "opened" as well. Its 20 s outlast the 10 s after which the
                // watcher steps in.
                QFileDialog* dialog = view.findChild<QFileDialog*>();
                return opened && (dialog == nullptr || !dialog->isVisible());
            },
            20000));
        EXPECT_FALSE(leftOpen);
        // In the first case the host still runs and has to be closed; in the second it has already
        // ended. Waiting until the widget is no longer started covers both before the widget goes
        // out of scope.
        view.closeSession();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !view.isStarted(); }, 15000));
    }
}

}  // namespace
