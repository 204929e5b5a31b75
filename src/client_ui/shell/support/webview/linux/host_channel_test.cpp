// Drives the real orvo_webview_host over its standard input and output, as
// the test user under Xvfb: commands go in as frames, the replies and events
// that come back are decoded with the channel codec.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_ui/shell/support/webview/webview_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"
#include "tests/support/loopback_listener.h"

namespace {

namespace fs = std::filesystem;
using client_ui::webview::encodeWebViewFrame;
using client_ui::webview::HostMessage;
using client_ui::webview::WebViewFrameDecoder;
using Kind = HostMessage::Kind;

// ORVO_BINARY_DIR is a string macro that the build must define; the host has to be built into its
// "bin" folder before these cases run.
std::string hostProgram() { return (fs::path(ORVO_BINARY_DIR) / "bin" / "orvo_webview_host").string(); }

// Generation 0 suits the commands that concern no page, such as configure, visibility and close.
// Commands for a page pass that page's number, and a navigation passes the number its new page is
// to get.
HostMessage command(const QString& action, std::uint64_t id, QJsonObject payload = {}, std::uint64_t generation = 0) {
    return HostMessage{Kind::Command, action, id, generation, payload};
}

// A configure the host accepts: one https origin, an empty user agent and a proxy mode that needs
// no further members. The cases replace or remove single members, so that each one breaks a single
// rule.
QJsonObject configurePayload(QJsonArray origins = {"https://pages.orvo.test"}, QJsonObject proxy = {{"mode", 1}}) {
    return QJsonObject{{"origins", origins}, {"user_agent", ""}, {"proxy", proxy}};
}

// Joins the frames without anything between them, as the host finds their ends by the length at
// the front of each. One string can so carry a whole conversation or a burst that arrives at once.
std::string frames(const std::vector<HostMessage>& messages) {
    std::string bytes;
    for (const HostMessage& message : messages) bytes += encodeWebViewFrame(message).toStdString();
    return bytes;
}

// What a host did with an input given to it as a whole: its exit code and the messages it wrote.
// `decoded` is true only when the output was made of complete frames to its last byte.
struct HostRun {
    int exitCode = -1;
    bool decoded = false;
    std::vector<HostMessage> messages;

    // The first match in order of arrival, or null. The pointer leads into `messages` and holds as
    // long as this object does.
    const HostMessage* find(const QString& action, Kind kind) const {
        for (const HostMessage& message : messages)
            if (message.action == action && message.kind == kind) return &message;
        return nullptr;
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> result;
        for (const HostMessage& message : messages) result.push_back(message.action.toStdString());
        return result;
    }
};

// Gives each case a home folder and an X display of its own. Run as root, the fixture hands the
// home to a test user and starts the host as that user; otherwise the host runs as the caller. A
// missing tool skips the case instead of failing it.
class WebViewHostChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is missing";
        // Starts as the caller's own id. Only a root run replaces it and fills in gid_ and
        // runtime_, which otherwise keep 0 and the empty text; later code tells the two situations
        // apart by that.
        uid_ = ::geteuid();
        if (uid_ == 0) {
            const auto user = orvo_test::ensureTestUser();
            if (!user) GTEST_SKIP() << "no test user";
            if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
            uid_ = *user;
            const passwd* entry = ::getpwuid(uid_);
            // A user without a passwd entry gets a group number equal to its user number.
            gid_ = entry != nullptr ? entry->pw_gid : uid_;
            // Root has just created the folder; without the change of owner the host, running as
            // the test user, could not make its data folders in it.
            ASSERT_EQ(::chown(home_.path().c_str(), uid_, gid_), 0);
            runtime_ = orvo_test::ensureUserRuntimeDirectory(uid_).string();
        }
        display_ = std::make_unique<orvo_test::XvfbDisplay>("800x600x24");
        if (!display_->ok()) GTEST_SKIP() << display_->error();
    }

    // The command line for a host in `mode`. As root it becomes "setpriv --reuid=U --regid=G
    // --clear-groups -- host mode": clearing the groups takes root's supplementary groups away,
    // and "--" ends setpriv's own options before the host's begin.
    std::vector<std::string> hostCommand(const char* mode) const {
        std::vector<std::string> argv = {hostProgram(), mode};
        if (::geteuid() == 0)
            argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                       "--clear-groups", "--"});
        return argv;
    }

    std::map<std::string, std::optional<std::string>> hostEnvironment() const {
        // A value of nullopt removes the variable. The two sandbox switches are removed so that
        // the caller's settings do not reach WebKit, and the home and XDG folders lead into the
        // temporary home, so that no case finds another's storage.
        std::map<std::string, std::optional<std::string>> environment = {
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt},
            {"WEBKIT_FORCE_SANDBOX", std::nullopt},
            {"DISPLAY", display_->name()},
            {"HOME", home_.path().string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
        // Set only in a root run, where the inherited runtime folder would not be the test user's;
        // otherwise the host keeps the caller's.
        if (!runtime_.empty()) environment["XDG_RUNTIME_DIR"] = runtime_;
        return environment;
    }

    // Runs a host from start to exit with all its input prepared beforehand. This suits
    // conversations that never wait for an answer; HostSession serves the cases that do.
    HostRun run(const std::string& input, const char* mode = "--embedded") {
        orvo_test::ProcessOptions options;
        options.environment = hostEnvironment();
        options.standardInput = input;
        const orvo_test::ProcessResult result = orvo_test::runProcess(hostCommand(mode), options);
        HostRun run;
        run.exitCode = result.exitCode;
        WebViewFrameDecoder decoder;
        QVector<HostMessage> decoded;
        // Both conditions are needed: decode() can succeed on output that stops in the middle of a
        // frame, and the boundary check catches that.
        run.decoded = decoder.decode(QByteArray::fromStdString(result.out), &decoded) && decoder.isAtFrameBoundary();
        run.messages.assign(decoded.begin(), decoded.end());
        // ADD_FAILURE records the problem and goes on; the ASSERT macros return without a value
        // and so cannot be used in a function that returns one.
        if (run.exitCode < 0 || run.messages.empty()) ADD_FAILURE() << "host output missing; stderr: " << result.err;
        return run;
    }

    orvo_test::TempDir home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string runtime_;
    std::unique_ptr<orvo_test::XvfbDisplay> display_;
};

// A host the test talks to frame by frame while it runs.
class HostSession {
public:
    // `errors`, when given, takes the host's standard error.
    HostSession(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                const std::string& errors = {}) {
        // Index 0 is the reading end and 1 the writing end. If a pipe cannot be made, all members
        // stay at -1 and the destructor has nothing to close or to kill.
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            // Opened before the exec, and so still with the caller's rights when setpriv changes
            // the user. O_CLOEXEC closes the spare descriptor at the exec, while the copy on
            // descriptor 2 stays open.
            if (!errors.empty()) {
                const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (file >= 0) ::dup2(file, 2);
            }
            // A child that kept input[1] would itself hold the writing end of its standard input
            // and never see the end of it. The copies on 0 and 1 remain.
            for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
            // Runs after the fork, so the changes touch the child's environment and not the
            // test's.
            for (const auto& [name, value] : env)
                value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
            // execvp wants an array ended by a null pointer. The entries point into `argv`, which
            // stays alive until the exec replaces the process.
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        // The parent keeps the writing end of the host's input and the reading end of its output.
        // It has closed its other two ends, so a read reports the end of the output once the host
        // is gone.
        in_ = input[1];
        out_ = output[0];
    }
    ~HostSession() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        // Once wait() has recorded an exit code the child is reaped and its number may belong to
        // another process, so it must not be signalled again. A host still running is killed and
        // reaped, which leaves no zombie.
        if (pid_ > 0 && exitCode_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Sends one frame with a single blocking write. A failed ASSERT leaves only this function; the
    // case notices it at its next wait.
    void send(const HostMessage& message) {
        const QByteArray frame = encodeWebViewFrame(message);
        ASSERT_EQ(::write(in_, frame.constData(), frame.size()), frame.size());
    }

    // Writes until done or the host stops reading; false on the latter.
    bool sendBytes(const std::string& bytes) {
        // Writing to a host that has exited raises SIGPIPE, which would end the whole test
        // program. Ignored, it lets write() fail instead, so the loop stops and the function can
        // return false. The former handler is put back afterwards.
        const auto previous = ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (count <= 0) break;
            // A pipe may take only part of a large burst, so the next write continues from the
            // first byte not yet taken.
            done += static_cast<std::size_t>(count);
        }
        ::signal(SIGPIPE, previous);
        return done == bytes.size();
    }

    // Reads until a frame with this action and kind arrives; every frame on
    // the way is kept in `seen`.
    const HostMessage* waitFor(const QString& action, Kind kind) {
        // One deadline for the whole call: frames that do not match use up the time instead of
        // starting it again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The search starts with the frames already in `seen`, so a match from earlier is returned
        // at once. Callers that want a new one must clear `seen` or erase the old one first. A
        // returned pointer holds only until `seen` changes, which the next call may do by reading
        // more.
        for (std::size_t next = 0;;) {
            for (; next < seen.size(); ++next)
                if (seen[next].action == action && seen[next].kind == kind) return &seen[next];
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{out_, POLLIN, 0};
            // Waits for no longer than what is left of the 30 s; a time-out and a failed poll both
            // give null.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return nullptr;
            char buffer[65536];
            const ssize_t count = ::read(out_, buffer, sizeof buffer);
            // Zero means that the host has closed its output. A wait for something an exited host
            // never sent therefore ends here at once and not after 30 s.
            if (count <= 0) return nullptr;
            QVector<HostMessage> frames;
            // The decoder is a member because a read can end in the middle of a frame: it keeps
            // the beginning until a later read, even one in another call, brings the rest.
            if (!decoder_.decode(QByteArray(buffer, static_cast<int>(count)), &frames)) return nullptr;
            seen.insert(seen.end(), frames.begin(), frames.end());
        }
    }

    // The exit code, or -1 when the host is still running after 30 s.
    int wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (exitCode_ < 0 && std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns at once while the child runs, which lets the loop watch its
            // deadline; a blocking wait could hang on a host that never exits.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A death by signal is given as 128 plus the signal, as shells do: SIGKILL (9)
                // gives 137. It can so never equal the exit codes 0 and 1 that the cases expect.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);  // look again for the exit in 20 ms
        }
        return exitCode_;
    }

    // Every decoded frame in order of arrival. The cases clear it or erase from it to decide what
    // the next waitFor() may find.
    std::vector<HostMessage> seen;

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int exitCode_ = -1;
    WebViewFrameDecoder decoder_;
};

// Follows two loads by their numbers: one that ends well, and one whose script then tries to leave
// for a foreign origin and is refused under that page's own number.
TEST_F(WebViewHostChannelTest, PageLoadsAnnounceTheirGenerationAndOtherOriginsAreRefused) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    // The host speaks first: "ready" comes before any command has been sent.
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    ASSERT_NE(host.waitFor("configure", Kind::Reply), nullptr);

    // The client chooses the number of a page it asks for, and the first must be 1; the next load
    // carries 2.
    host.send(command("navigate", 2, {{"url", "about:blank"}}, 1));
    const HostMessage* finished = host.waitFor("navigation_finished", Kind::Event);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->generation, 1u);
    EXPECT_EQ(finished->payload, (QJsonObject{{"ok", true}, {"url", "about:blank"}}));
    const HostMessage* history = host.waitFor("history", Kind::Event);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->payload.value("can_go_back"), QJsonValue(false));

    // The page tries to leave for a host outside the allowed origins.
    host.send(command(
        "load_html", 3,
        {{"url", "about:blank"}, {"html", "<script>location.href = 'https://elsewhere.orvo.test/';</script>"}}, 2));
    const HostMessage* refused = host.waitFor("error", Kind::Event);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->payload.value("code").toString(), "origin_rejected");
    EXPECT_EQ(refused->generation, 2u);

    host.send(command("close", 4));
    ASSERT_NE(host.waitFor("closed", Kind::Event), nullptr);
    EXPECT_EQ(host.wait(), 0);
    // Each load was announced once, under the number its command carried,
    // after the command's reply.
    std::vector<std::pair<std::string, std::uint64_t>> order;
    // The host sends no commands, so "navigate" and "load_html" in `seen` are replies. The list
    // shows each reply ahead of the start of its page.
    for (const HostMessage& message : host.seen)
        if (message.action == "navigation_started" || message.action == "navigate" || message.action == "load_html")
            order.emplace_back(message.action.toStdString(), message.generation);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"navigate", 1}, {"navigation_started", 1}, {"load_html", 2}, {"navigation_started", 2}}));
}

// A load the page starts itself gets the next generation; one that fails
// finishes with "ok" false, and the error page WebKit loads next finishes
// clean again. (Whether the page can go back lags behind its loads, so the
// "history" events only mark each load's end here.)
TEST_F(WebViewHostChannelTest, LoadsThePageStartsGetTheirOwnGenerationAndReportFailure) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    // The second origin is allowed on purpose: the later jump there passes the origin check and
    // fails in the name lookup, as ".invalid" is a reserved ending that never resolves.
    host.send(command("configure", 1, configurePayload({"https://pages.orvo.test", "https://nowhere.invalid"})));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<p>first</p>"}}, 1));
    // The "history" event closes a load's events, so nothing of page 1 is still under way when the
    // page is told to move.
    ASSERT_NE(host.waitFor("history", Kind::Event), nullptr);
    // The navigation events of `generation`, up to its "history".
    const auto eventsOf = [&](std::uint64_t generation) {
        std::vector<std::string> events;
        // A "history" of another page is erased so that the next round finds the one after it; the
        // one asked for stays in `seen`. Without an answer the list comes back empty and the
        // comparison fails.
        for (;;) {
            const HostMessage* history = host.waitFor("history", Kind::Event);
            if (history == nullptr) return events;
            if (history->generation == generation) break;
            host.seen.erase(host.seen.begin() + (history - host.seen.data()));
        }
        // Gives one text per event, its action and then its payload. QJsonObject writes its
        // members in alphabetical order, which puts "ok" before "url" in the expected texts.
        for (const HostMessage& message : host.seen)
            if (message.kind == Kind::Event && message.generation == generation && message.action != "history")
                events.push_back(message.action.toStdString() + " " +
                                 QJsonDocument(message.payload).toJson(QJsonDocument::Compact).toStdString());
        return events;
    };
    host.seen.clear();
    // The script moves the page without a navigation command, so the host itself has to count on
    // from 1 to 2.
    host.send(command("evaluate", 3, {{"script", "location.href = 'about:blank'"}}, 1));
    EXPECT_EQ(eventsOf(2), (std::vector<std::string>{"navigation_started {}",
                                                     R"(navigation_finished {"ok":true,"url":"about:blank"})"}));

    // A name that never resolves: the load fails.
    host.seen.clear();
    host.send(command("evaluate", 4, {{"script", "location.href = 'https://nowhere.invalid/next'"}}, 2));
    // The failed load keeps reporting "about:blank", the address the page was still at, and not
    // the one it failed to reach.
    EXPECT_EQ(eventsOf(3), (std::vector<std::string>{"navigation_started {}",
                                                     R"(navigation_finished {"ok":false,"url":"about:blank"})"}));
    // `seen` is not cleared between the two checks, because events of page 4 may have been read
    // while the loop waited for page 3.
    EXPECT_EQ(eventsOf(4), (std::vector<std::string>{"navigation_started {}",
                                                     R"(navigation_finished {"ok":true,"url":"https://nowhere.invalid/next"})"}));
    // Ids only have to rise; going from 4 to 9 is no violation.
    host.send(command("close", 9));
    EXPECT_EQ(host.wait(), 0);
}

// Sends one script after the other to the same page and compares whole reply payloads, so an extra
// or a missing member fails as well. "value" holds the result as JSON text: the object {a: [1,
// 'x']} arrives as {"a":[1,"x"]}.
TEST_F(WebViewHostChannelTest, EvaluateAnswersWithTheScriptsValueAsJson) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2,
                      {{"url", "about:blank"}, {"html", "<script>window.answer = {a: [1, 'x']};</script>"}}, 1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);

    // The longest script the host takes is 262144 characters (blanks before
    // the number here); one more, or a NUL, is refused unrun.
    const QString longest = QString(262143, QChar(' ')) + QStringLiteral("7");
    // The case of 262143 repeats sits exactly at 512 KiB: the script makes that many single
    // backslashes, JSON doubles them to 524286, and two quotes give 524288. Escaped again inside
    // the reply they pass 1 MiB, and the refusal then carries no "value" at all.
    const struct {
        QString script;
        std::uint64_t generation;
        QJsonObject reply;
    } cases[] = {
        {"window.answer", 1, {{"ok", true}, {"value", R"({"a":[1,"x"]})"}, {"error", ""}}},
        {longest, 1, {{"ok", true}, {"value", "7"}, {"error", ""}}},
        {QStringLiteral(" ") + longest, 1, {{"ok", false}, {"value", ""}, {"error", "script_rejected"}}},
        {QStringLiteral("7") + QChar(0) + QStringLiteral("+1"), 1,
         {{"ok", false}, {"value", ""}, {"error", "script_rejected"}}},
        {"undefined", 1, {{"ok", true}, {"value", "null"}, {"error", ""}}},
        {"throw new Error('no')", 1, {{"ok", false}, {"value", ""}, {"error", "script_failed"}}},
        // Over 512 KiB of JSON.
        {"'x'.repeat(600 * 1024)", 1, {{"ok", false}, {"value", ""}, {"error", "script_failed"}}},
        // 512 KiB of JSON that escaping once more makes too large for a frame.
        {"'\\\\'.repeat(262143)", 1, {{"ok", false}, {"error", "result_too_large"}}},
        {"", 1, {{"ok", false}, {"value", ""}, {"error", "script_rejected"}}},
        {"window.answer", 0, {{"ok", false}, {"value", ""}, {"error", "stale_page"}}},
    };
    std::uint64_t id = 10;
    for (const auto& c : cases) {
        // Names the failing case by its length and its first 40 characters, since some scripts are
        // mostly blanks or very long.
        SCOPED_TRACE(QStringLiteral("%1 characters: %2").arg(c.script.size()).arg(c.script.trimmed().left(40))
                         .toStdString());
        host.send(command("evaluate", ++id, {{"script", c.script}}, c.generation));
        const HostMessage* answer = nullptr;
        // Waits for the reply with this case's id. Another reply is erased before the next round,
        // as waitFor() would otherwise return the same one forever.
        while ((answer = host.waitFor("evaluate", Kind::Reply)) != nullptr && answer->id != id)
            host.seen.erase(host.seen.begin() + (answer - host.seen.data()));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->payload, c.reply);
        EXPECT_EQ(answer->generation, c.generation);
        // Cleared only after the checks, because `answer` points into `seen`.
        host.seen.clear();
    }
    host.send(command("close", 100));
    EXPECT_EQ(host.wait(), 0);
}

// Commands written at once are all taken before any script answers:
// 64 evaluations may be in flight, the 65th is refused, and once they are
// answered the next one runs again.
TEST_F(WebViewHostChannelTest, AtMost64EvaluationsAreInFlightAtOnce) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<p>x</p>"}}, 1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    host.seen.clear();

    // Ids 3 to 67 make 65 scripts, one more than may be in flight.
    std::vector<HostMessage> burst;
    for (std::uint64_t id = 3; id < 3 + 65; ++id) burst.push_back(command("evaluate", id, {{"script", "40 + 2"}}, 1));
    // One write for the whole burst: sent one by one, early scripts could be answered before the
    // last arrive, and the limit would never be reached.
    ASSERT_TRUE(host.sendBytes(frames(burst)));
    // Keyed by id, because the refusal of the last script need not wait for the answers to the
    // others. The loop ends when 65 different ids have been answered.
    std::map<std::uint64_t, std::string> errors;
    while (errors.size() < 65) {
        const HostMessage* answer = host.waitFor("evaluate", Kind::Reply);
        ASSERT_NE(answer, nullptr) << errors.size() << " answers";
        errors[answer->id] = answer->payload.value("error").toString().toStdString();
        // Removes the reply just counted; the loop would otherwise find the same one again and
        // never reach 65.
        host.seen.erase(host.seen.begin() + (answer - host.seen.data()));
    }
    for (std::uint64_t id = 3; id < 3 + 64; ++id) EXPECT_EQ(errors[id], "") << id;
    // Id 67 is the 65th script.
    EXPECT_EQ(errors[3 + 64], "script_rejected");

    host.send(command("evaluate", 100, {{"script", "'after'"}}, 1));
    // All 65 earlier replies have been erased, so the first one found must belong to id 100.
    const HostMessage* after = host.waitFor("evaluate", Kind::Reply);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->payload, (QJsonObject{{"ok", true}, {"value", R"("after")"}, {"error", ""}}));
    host.send(command("close", 101));
    EXPECT_EQ(host.wait(), 0);
}

// The page posts through the bridge it is given and also past it, with a guessed token, wrong
// types and excessive sizes. The client must see the proper posts alone, in order, and its answers
// must reach the callback they name.
TEST_F(WebViewHostChannelTest, PagePostsReachTheClientOnlyWithThePagesToken) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    // The first two calls get the callback ids 1 and 2. Of the rest, the guessed token, the list
    // sent as a message, the 65537 characters (one over the limit), the id of 21 digits and the
    // empty text must all vanish. A post without callback carries the id "0".
    const char* page = R"(<script>
      const api = chrome.webview.hostObjects;
      api.host.JSCallCppWithCallbackParameter('hello', {onResponse: (v) => { window.got = v; }});
      api.host.JSCallCppWithCallbackParameter('later', {onError: (v) => { window.later = v; }});
      try {
        window.webkit.messageHandlers.zrb.postMessage({token: 'guessed', callback: '0', message: 'forged'});
      } catch (e) {}
      window.dispatchEvent(new CustomEvent('zrbbridgepost', {detail: {callback: '0', message: ['not a text']}}));
      window.dispatchEvent(new CustomEvent('zrbbridgepost', {detail: {callback: '0', message: 'x'.repeat(65537)}}));
      // A callback id of up to 20 digits goes through, a longer one does not.
      for (const callback of ['18446744073709551615', '184467440737095516150'])
        window.dispatchEvent(new CustomEvent('zrbbridgepost', {detail: {callback: callback, message: 'id'}}));
      api.fbwinsdk.dispatch('');
      api.sync.fbwinsdk.dispatch('last');
    </script>)";
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", page}}, 1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    std::vector<std::pair<std::string, std::string>> posts;
    // The page's script runs while the page loads, so its posts were read into `seen` on the way
    // to "navigation_finished".
    for (const HostMessage& message : host.seen) {
        if (message.action != "bridge") continue;
        EXPECT_EQ(message.generation, 1u);
        posts.emplace_back(message.payload.value("callback").toString().toStdString(),
                           message.payload.value("message").toString().toStdString());
    }
    EXPECT_EQ(posts, (std::vector<std::pair<std::string, std::string>>{
                         {"1", "hello"}, {"2", "later"}, {"18446744073709551615", "id"}, {"0", "last"}}));

    // The client answers the callbacks; an answer meant for another page is
    // ignored, and so, without an error in the page, is one for an id no
    // callback waits on: answered already, sent without callback, or never
    // given out.
    const char* scripts[] = {
        "__zrbBridgeReply('7', '1', true, 'x'); String(window.got)",
        "__zrbBridgeReply('1', '1', true, 'pong'); window.got",
        "try { __zrbBridgeReply('1', '1', true, 'again'); __zrbBridgeReply('1', '0', true, 'none');"
        "  __zrbBridgeReply('1', '99', false, 'none'); window.got } catch (e) { e.name }",
        "__zrbBridgeReply('1', '2', false, 'refused'); window.later",
    };
    std::uint64_t id = 2;
    // All four scripts go out before any reply is read; they run in the order sent, and each
    // builds on what the one before left in the page.
    for (const char* script : scripts) host.send(command("evaluate", ++id, {{"script", script}}, 1));
    std::vector<std::string> values;
    for (std::uint64_t sent = 3; sent <= id; ++sent) {
        const HostMessage* answer = nullptr;
        // Drops replies until the wanted id appears, which works because the answers come in the
        // order of the scripts.
        while ((answer = host.waitFor("evaluate", Kind::Reply)) != nullptr && answer->id != sent)
            host.seen.erase(host.seen.begin() + (answer - host.seen.data()));
        ASSERT_NE(answer, nullptr);
        values.push_back(answer->payload.value("value").toString().toStdString());
    }
    // The first value is the text "undefined": the answer named page 7 while page 1 was shown, so
    // window.got was not set. The third is still "pong", since neither the second answer to
    // callback 1 nor the ones for ids 0 and 99 had any effect.
    EXPECT_EQ(values, (std::vector<std::string>{"\"undefined\"", "\"pong\"", "\"pong\"", "\"refused\""}));
    host.send(command("close", ++id));
    EXPECT_EQ(host.wait(), 0);
}

// The page posts 1100 texts, of which the first 1024 must arrive and the rest be dropped. A second
// page then shows that the count belongs to the page and not to the host.
TEST_F(WebViewHostChannelTest, APageGetsAtMost1024PostsAndItsPermissionRequestsAreDenied) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2,
                      {{"url", "https://pages.orvo.test/"},
                       {"html",
                        "<script>for (let i = 0; i < 1100; ++i) "
                        "chrome.webview.hostObjects.fbwinsdk.dispatch('p' + i);</script>"}},
                      1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    // An evaluation answered after the page's posts: every post is in.
    host.send(command("evaluate", 3, {{"script", "1"}}, 1));
    ASSERT_NE(host.waitFor("evaluate", Kind::Reply), nullptr);
    std::vector<std::string> posts;
    for (const HostMessage& message : host.seen)
        if (message.action == "bridge") posts.push_back(message.payload.value("message").toString().toStdString());
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(posts.size(), 1024u);
    EXPECT_EQ(posts.front(), "p0");
    // Counted from 0, the 1024th post is "p1023": the posts past the limit are lost, not those
    // before it.
    EXPECT_EQ(posts.back(), "p1023");
    // Removes the first page's posts; the wait below would otherwise return "p0" at once.
    host.seen.clear();

    // The next page starts a fresh count; what it asks permission for is
    // refused without asking anyone.
    const char* page = R"(<script>
      const post = (text) => chrome.webview.hostObjects.fbwinsdk.dispatch(text);
      Notification.requestPermission().then((answer) => post('notification:' + answer));
    </script>)";
    host.send(command("load_html", 4, {{"url", "https://pages.orvo.test/"}, {"html", page}}, 2));
    const HostMessage* answer = host.waitFor("bridge", Kind::Event);
    ASSERT_NE(answer, nullptr);
    // The number shows that the post came from the second page and is not a late one of the first.
    EXPECT_EQ(answer->generation, 2u);
    EXPECT_EQ(answer->payload.value("message").toString(), "notification:denied");
    host.send(command("close", 5));
    EXPECT_EQ(host.wait(), 0);
}

// Loads three pages, of which one lies at the message center's address, and asks each whether the
// sign-in script was installed. On that page it also follows a summary request that nobody signs
// in for.
TEST_F(WebViewHostChannelTest, MessageCenterPagesHoldTheirSummaryRequestUntilSignIn) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    // Both origins are allowed, so a missing script on the third page is due to its address and
    // not to a refused load.
    host.send(command("configure", 1, configurePayload({"https://msg.orvo.app", "https://other.orvo.app"})));
    // A summary request without any sign-in: held, then failed by its own
    // 3 s time-out instead of going out.
    const char* page = R"(<script>
      const seen = [];
      const summary = new XMLHttpRequest();
      summary.open('GET', 'https://api.orvo-remote.com/api/v1/web/message/summary');
      summary.timeout = 3000;
      for (const type of ['error', 'timeout', 'abort', 'loadend'])
        summary.addEventListener(type, () => {
          seen.push(type);
          if (type === 'loadend') chrome.webview.hostObjects.fbwinsdk.dispatch(seen.join(','));
        });
      summary.send();
      chrome.webview.hostObjects.fbwinsdk.dispatch('state ' + summary.readyState);
    </script>)";
    // The second address begins with the same letters but names another path ("/message-centerx"),
    // and the third has the right path on another host. A plain prefix test would take the second
    // by mistake.
    const struct {
        const char* base;
        bool installed;
    } pages[] = {
        {"https://msg.orvo.app/message-center/inbox", true},
        {"https://msg.orvo.app/message-centerx", false},
        {"https://other.orvo.app/message-center", false},
    };
    std::uint64_t id = 1;
    std::uint64_t generation = 0;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.base);
        // Each round waits for the same actions, so frames left by the page before would be taken
        // for this page's.
        host.seen.clear();
        host.send(
            command("load_html", ++id, {{"url", p.base}, {"html", p.installed ? page : "<p>x</p>"}}, ++generation));
        ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
        host.send(command("evaluate", ++id, {{"script", "window.__zrbMessageCenterLoginCompat === true"}}, generation));
        const HostMessage* answer = host.waitFor("evaluate", Kind::Reply);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->payload.value("value").toString(), p.installed ? "true" : "false");
        // Only the first page was given the script with the request, so only there are posts to
        // wait for.
        if (!p.installed) continue;
        std::vector<std::string> posts;
        while (posts.size() < 2) {
            const HostMessage* post = host.waitFor("bridge", Kind::Event);
            ASSERT_NE(post, nullptr);
            posts.push_back(post->payload.value("message").toString().toStdString());
            // Erases the post just read so that the next round waits for the following one.
            host.seen.erase(host.seen.begin() + (post - host.seen.data()));
        }
        // readyState 1 means opened. The request then ends through its own time-out; an "error" in
        // the list would mean that it had gone out and failed.
        EXPECT_EQ(posts, (std::vector<std::string>{"state 1", "timeout,loadend"}));
    }
    host.send(command("close", ++id));
    EXPECT_EQ(host.wait(), 0);
}

// "IsViewable", "IsUnMapped" or "IsUnviewable" as xwininfo reports the window.
std::string mapState(const std::string& display, const QString& window) {
    // Asks through a separate program, so the state is the one the X server knows and not what the
    // host claims.
    orvo_test::ProcessOptions options;
    options.environment = {{"DISPLAY", display}};
    const auto result = orvo_test::runProcess({"xwininfo", "-id", window.toStdString()}, options);
    // The label is 11 characters long, so from "Map State: IsViewable" the text after it up to the
    // line's end is "IsViewable". No label, as when xwininfo fails, gives an empty text that
    // matches no state.
    const auto at = result.out.find("Map State: ");
    return at == std::string::npos ? "" : result.out.substr(at + 11, result.out.find('\n', at) - at - 11);
}

// The plug's wish to be shown, as its embedder reads it: the "mapped" flag
// of _XEMBED_INFO, "0x0" or "0x1".
std::string xembedMapped(const std::string& display, const QString& window) {
    orvo_test::ProcessOptions options;
    options.environment = {{"DISPLAY", display}};
    const auto result = orvo_test::runProcess({"xprop", "-id", window.toStdString(), "_XEMBED_INFO"}, options);
    // The property has two values, the version and then the flags, so the flags follow the last
    // comma: "= 0x0, 0x1" gives "0x1".
    const auto comma = result.out.rfind(", ");
    return comma == std::string::npos ? "" : result.out.substr(comma + 2, result.out.find('\n', comma) - comma - 2);
}

// Reads again until the state is reached or 10 s have passed. The wait is needed because a
// window's state can change some time after the host's reply. There is no pause in the loop, as
// each read already runs a program.
template <typename Read>
bool becomes(Read read, const std::string& state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
        if (read() == state) return true;
    return false;
}

// Takes both modes through the same start. A standalone window must appear through configure
// alone, while an embedded one must stay hidden until a visibility command asks for it.
TEST_F(WebViewHostChannelTest, StandaloneShowsOnConfigureEmbeddedOnVisibility) {
    if (!fs::exists("/usr/bin/xwininfo")) GTEST_SKIP() << "xwininfo is missing";
    const struct {
        const char* mode;
        bool shownByConfigure;
    } modes[] = {{"--standalone", true}, {"--embedded", false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        HostSession host(hostCommand(m.mode), hostEnvironment());
        const HostMessage* ready = host.waitFor("ready", Kind::Event);
        ASSERT_NE(ready, nullptr);
        // Copied out, because `ready` points into `seen`, which the following waits extend.
        const QString window = ready->payload.value("window").toString();
        // Holds in both modes: no window is shown before the host has been configured.
        EXPECT_EQ(mapState(display_->name(), window), "IsUnMapped");
        host.send(command("configure", 1, configurePayload()));
        ASSERT_NE(host.waitFor("configure", Kind::Reply), nullptr);
        const std::string display = display_->name();
        if (m.shownByConfigure) {
            EXPECT_TRUE(becomes([&] { return mapState(display, window); }, "IsViewable"));
            host.send(command("load_html", 2,
                              {{"url", "https://pages.orvo.test/"},
                               {"html",
                                "<body style='background:#2a7de1;color:#fff;font:20px sans-serif'>"
                                "<p>Standalone page</p></body>"}},
                              1));
            ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
            // The page itself paints in the host's own window.
            const auto pixel = [&] {
                return orvo_test::runProcess(
                           {"import", "-display", display, "-window", "root", "-crop", "1x1+200+200", "txt:-"})
                    .out;
            };
            // The page's background #2a7de1 is 42, 125, 225 in decimal. The pixel is taken away
            // from the text at the top left and read repeatedly, since painting can come after
            // "navigation_finished".
            EXPECT_TRUE(becomes(
                [&] { return pixel().find("srgb(42,125,225)") != std::string::npos ? "blue" : "other"; }, "blue"));
            // With ORVO_SHOT_DIR set, a picture of the screen is kept there; its result is not
            // checked.
            if (const char* shots = std::getenv("ORVO_SHOT_DIR"))
                orvo_test::runProcess({"import", "-display", display, "-window", "root",
                                       (fs::path(shots) / "webview_host_standalone.png").string()});
        } else {
            // Not embedded anywhere yet, the plug only tells its embedder
            // whether it wants to be shown.
            const auto plugMapped = [&] { return xembedMapped(display, window); };
            EXPECT_EQ(plugMapped(), "0x0");
            // Showing gives the width and the height together; hiding, further down, needs
            // neither.
            host.send(command("visibility", 2, {{"visible", true}, {"width", 300}, {"height", 200}}));
            ASSERT_NE(host.waitFor("visibility", Kind::Reply), nullptr);
            EXPECT_TRUE(becomes(plugMapped, "0x1"));
            host.send(command("visibility", 3, {{"visible", false}}));
            // `seen` still holds the reply to the first visibility command, so this wait returns
            // at once; the loop on the next line is what waits for the window to change.
            ASSERT_NE(host.waitFor("visibility", Kind::Reply), nullptr);
            EXPECT_TRUE(becomes(plugMapped, "0x0"));
        }
        host.send(command("close", 9));
        EXPECT_EQ(host.wait(), 0);
    }
}

// The page opens its chooser through a scripted click, the host announces it, and the client must
// answer by the announced number. The case checks when an answer uses up the chooser and when it
// leaves it open.
TEST_F(WebViewHostChannelTest, ThePagesFileChooserIsAnsweredByTheClient) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2,
                      {{"url", "about:blank"}, {"html", "<input type=file accept='image/png,text/plain' multiple>"}},
                      1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    // Waits for the chooser and not for the script's reply. An older "file_chooser" in `seen`
    // would be returned instead, so a second call needs `seen` cleared, which `answer` does.
    const auto openChooser = [&](std::uint64_t id) {
        host.send(command("evaluate", id, {{"script", "document.querySelector('input').click()"}}, 1));
        return host.waitFor("file_chooser", Kind::Event);
    };
    const HostMessage* chooser = openChooser(3);
    ASSERT_NE(chooser, nullptr);
    // Requests are numbered from 1.
    EXPECT_EQ(chooser->payload.value("request").toDouble(), 1);
    EXPECT_EQ(chooser->payload.value("multiple"), QJsonValue(true));
    EXPECT_EQ(chooser->payload.value("mime_types").toArray(), (QJsonArray{"image/png", "text/plain"}));

    // Sends an answer and returns its error: an empty text is success, "none" means that no reply
    // came. Clearing `seen` makes `chooser` invalid, so its fields are all checked before the
    // first use.
    const auto answer = [&](const HostMessage& message) {
        host.seen.clear();
        host.send(message);
        const HostMessage* reply = host.waitFor(message.action, Kind::Reply);
        return reply != nullptr ? reply->payload.value("error").toString().toStdString() : std::string("none");
    };
    // A relative path cancels the chooser; it cannot be answered again.
    EXPECT_EQ(answer(command("file_chooser_select", 4, {{"request", 1}, {"files", QJsonArray{"notes.txt"}}}, 1)),
              "invalid_files");
    // The refused answer has already ended request 1, so even a cancel finds nothing pending.
    EXPECT_EQ(answer(command("file_chooser_cancel", 5, {{"request", 1}}, 1)), "no_pending_file_chooser");

    ASSERT_NE(openChooser(6), nullptr);
    // A wrong generation is refused without ending the chooser: the same request with generation 1
    // succeeds on the next try.
    EXPECT_EQ(answer(command("file_chooser_select", 7, {{"request", 2}, {"files", QJsonArray{"/etc/hostname"}}}, 0)),
              "stale_page");
    EXPECT_EQ(answer(command("file_chooser_select", 8, {{"request", 2}, {"files", QJsonArray{"/etc/hostname"}}}, 1)),
              "");
    host.send(command("close", 9));
    EXPECT_EQ(host.wait(), 0);
}

// A chooser's answer names its own request and 1 to 16 absolute paths of
// at most 4096 bytes; any other answer cancels the chooser with its refusal.
// A cancel of the pending chooser is a success like a selection.
TEST_F(WebViewHostChannelTest, TheFileChooserTakesOnlyAnswersWithinItsRules) {
    const auto paths = [](int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i) list.append(QStringLiteral("/tmp/f%1").arg(i));
        return list;
    };
    // One slash and 4095 letters are 4096 bytes, the longest path taken; the table adds one letter
    // to pass the limit.
    const QString longest = "/" + QString(4095, 'a');
    // `request` is added to the chooser's own serial; a null `files` is left out.
    const struct {
        const char* name;
        const char* action;
        QJsonValue request;
        QJsonValue files;
        const char* error;
    } cases[] = {
        {"two files", "file_chooser_select", 0, QJsonArray{"/etc/hostname", "/etc/passwd"}, ""},
        {"16 files", "file_chooser_select", 0, paths(16), ""},
        {"17 files", "file_chooser_select", 0, paths(17), "invalid_files"},
        {"a path of 4096 bytes", "file_chooser_select", 0, QJsonArray{longest}, ""},
        {"a path of 4097 bytes", "file_chooser_select", 0, QJsonArray{longest + "a"}, "invalid_files"},
        {"no files", "file_chooser_select", 0, QJsonValue(), "invalid_files"},
        {"an empty list", "file_chooser_select", 0, QJsonArray{}, "invalid_files"},
        {"files as a text", "file_chooser_select", 0, "/etc/hostname", "invalid_files"},
        {"a file as a number", "file_chooser_select", 0, QJsonArray{"/etc/hostname", 7}, "invalid_files"},
        {"an empty path", "file_chooser_select", 0, QJsonArray{""}, "invalid_files"},
        {"a path with NUL", "file_chooser_select", 0, QJsonArray{QString("/etc/a") + QChar(u'\0') + "b"},
         "invalid_files"},
        {"a relative path after a good one", "file_chooser_select", 0, QJsonArray{"/etc/hostname", "etc/passwd"},
         "invalid_files"},
        {"the previous request", "file_chooser_select", -1, QJsonArray{"/etc/hostname"}, "no_pending_file_chooser"},
        {"the next request", "file_chooser_select", 1, QJsonArray{"/etc/hostname"}, "no_pending_file_chooser"},
        {"request as a text", "file_chooser_select", QJsonValue("serial"), QJsonArray{"/etc/hostname"},
         "no_pending_file_chooser"},
        {"no request", "file_chooser_select", QJsonValue(QJsonValue::Undefined), QJsonArray{"/etc/hostname"},
         "no_pending_file_chooser"},
        {"cancelled", "file_chooser_cancel", 0, QJsonValue(), ""},
        {"cancelled for another request", "file_chooser_cancel", 1, QJsonValue(), "no_pending_file_chooser"},
    };
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<input type=file multiple>"}}, 1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    // The last id used above; the lambda and the loop both count on from it, as ids must rise
    // through the whole session.
    std::uint64_t id = 2;
    // The script's answer; the events on the way stay in `host.seen`.
    const auto evaluate = [&](const char* script) {
        host.send(command("evaluate", ++id, {{"script", script}}, 1));
        const HostMessage* reply = nullptr;
        while ((reply = host.waitFor("evaluate", Kind::Reply)) != nullptr && reply->id != id)
            host.seen.erase(host.seen.begin() + (reply - host.seen.data()));
        return reply != nullptr ? reply->payload.value("value").toString().toStdString() : std::string("none");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the chooser of the case before could be found again.
        host.seen.clear();
        evaluate("document.querySelector('input').click()");
        const HostMessage* chooser = host.waitFor("file_chooser", Kind::Event);
        ASSERT_NE(chooser, nullptr);
        QJsonObject answer;
        // A number is an offset: with request 5 pending, 0 sends 5 and -1 sends 4. A text is sent
        // as it stands, and an undefined value leaves the member out.
        if (c.request.isDouble())
            answer.insert("request", chooser->payload.value("request").toDouble() + c.request.toDouble());
        else if (!c.request.isUndefined())
            answer.insert("request", c.request);
        if (!c.files.isNull()) answer.insert("files", c.files);
        // Only now, as the request above was read through `chooser`, which points into `seen`.
        host.seen.clear();
        host.send(command(c.action, ++id, answer, 1));
        const HostMessage* reply = host.waitFor(c.action, Kind::Reply);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->payload.value("error").toString().toStdString(), c.error);
        // "ok" is true exactly when the error is empty.
        EXPECT_EQ(reply->payload.value("ok").toBool(), *c.error == '\0');
        // Refusals and cancels give the page no files, so there is nothing more to compare.
        if (*c.error != '\0' || std::string(c.action) != "file_chooser_select") continue;
        // The page gets the chosen files a little after the reply (and takes
        // no other chooser before).
        QStringList names;
        // The page sees names without folders: "/etc/hostname" and "/etc/passwd" become
        // "hostname,passwd". The quotes are added because a script's value comes back as JSON
        // text.
        for (const QJsonValue& file : c.files.toArray()) names << file.toString().section('/', -1);
        const std::string expected = '"' + names.join(',').toStdString() + '"';
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string chosen;
        // Asks the page again until the names arrive. Going on too early would let the next click
        // fall into the time in which the page opens no chooser.
        while (chosen != expected && std::chrono::steady_clock::now() < deadline)
            chosen = evaluate("Array.from(document.querySelector('input').files).map((f) => f.name).join(',')");
        EXPECT_EQ(chosen, expected);
    }
    host.send(command("close", ++id));
    EXPECT_EQ(host.wait(), 0);
}

// The chooser lists at most 32 MIME types of at most 128 bytes each; longer
// types are left out, later ones dropped.
TEST_F(WebViewHostChannelTest, TheFileChooserListsOnlyTypesWithinItsLimits) {
    const auto numbered = [](int count) {
        QStringList types;
        for (int i = 0; i < count; ++i) types << QStringLiteral("x/t%1").arg(i);
        return types;
    };
    // Two characters and 126 letters make a type of 128 bytes, the longest that is listed.
    const QString longest = "x/" + QString(126, 'a');
    // The third and fourth cases differ by one letter. In the fourth the long type disappears
    // while the one after it stays, so a type that is too long does not end the list.
    const struct {
        const char* name;
        QStringList accept;
        QStringList listed;
    } cases[] = {
        {"32 types", numbered(32), numbered(32)},
        {"33 types", numbered(33), numbered(32)},
        {"a type of 128 bytes", {longest, "text/plain"}, {longest, "text/plain"}},
        {"a type of 129 bytes", {longest + "a", "text/plain"}, {"text/plain"}},
    };
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    std::uint64_t generation = 0;
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.seen.clear();
        const QString html = "<input type=file accept='" + c.accept.join(',') + "'>";
        // A new page for each case, with the next generation, so the accept list is read afresh.
        host.send(command("load_html", ++id, {{"url", "about:blank"}, {"html", html}}, ++generation));
        ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
        host.send(command("evaluate", ++id, {{"script", "document.querySelector('input').click()"}}, generation));
        const HostMessage* chooser = host.waitFor("file_chooser", Kind::Event);
        ASSERT_NE(chooser, nullptr);
        // Both lists are joined to one text, which makes a failure print the types themselves.
        EXPECT_EQ(chooser->payload.value("mime_types").toVariant().toStringList().join(',').toStdString(),
                  c.listed.join(',').toStdString());
        EXPECT_EQ(chooser->payload.value("multiple"), QJsonValue(false));
        // Answers the chooser before the next page is loaded, with the number the host announced
        // for it.
        host.send(command("file_chooser_cancel", ++id, {{"request", chooser->payload.value("request")}}, generation));
        ASSERT_NE(host.waitFor("file_chooser_cancel", Kind::Reply), nullptr);
    }
    host.send(command("close", ++id));
    EXPECT_EQ(host.wait(), 0);
}

// A page address of up to 16384 bytes is reported; a longer one counts as
// no address, so the page cannot go there.
TEST_F(WebViewHostChannelTest, PageAddressesStopAt16384Bytes) {
    // The base is 24 bytes long, so 16360 letters fill the address up to 16384.
    const std::string base = "https://pages.orvo.test/";
    const QString atLimit = QString::fromStdString(base + std::string(16384 - base.size(), 'a'));
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", atLimit}, {"html", "<p>long address</p>"}}, 1));
    const HostMessage* finished = host.waitFor("navigation_finished", Kind::Event);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->payload, (QJsonObject{{"ok", true}, {"url", atLimit}}));

    host.seen.clear();
    // One letter more makes 16385 bytes. The address is still within the allowed origin, so the
    // refusal comes from its length.
    host.send(command("evaluate", 3, {{"script", "location.href = location.href + 'b'"}}, 1));
    const HostMessage* refused = host.waitFor("error", Kind::Event);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->payload.value("code").toString(), "origin_rejected");
    host.send(command("close", 4));
    EXPECT_EQ(host.wait(), 0);
}

// Sends nothing after "ready". The host has to give up by itself with exit code 1, and leave
// without a "closed" or an "error".
TEST_F(WebViewHostChannelTest, WithoutConfigureWithinFiveSecondsTheHostExitsSilently) {
    HostSession host(hostCommand("--standalone"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    EXPECT_EQ(host.wait(), 1);
    // The host is gone, so this reads what is left in the pipe and returns at the end of the
    // output. The wait also fills `seen` for the count below.
    EXPECT_EQ(host.waitFor("closed", Kind::Event), nullptr);
    EXPECT_EQ(host.seen.size(), 1u);
}

// Floods the host with commands while reading none of its replies. Its output pipe fills first and
// then its queue, and it must end by itself rather than wait or grow.
TEST_F(WebViewHostChannelTest, AClientThatStopsReadingEndsTheHostOnceItsQueueIsFull) {
    const std::string errors = (home_ / "host-errors.txt").string();
    HostSession host(hostCommand("--embedded"), hostEnvironment(), errors);
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    // About 100 bytes of reply each: far more than the 2 MiB queue holds.
    std::vector<HostMessage> commands = {command("configure", 1, configurePayload())};
    // Ids 2 to 39999 ask for 39998 replies; at about 100 bytes each that is some 4 MB, twice the
    // queue.
    for (std::uint64_t id = 2; id < 40000; ++id) commands.push_back(command("visibility", id, {{"visible", false}}));
    // The result is left unused: the host may exit with commands still unread, and then not all
    // bytes can be written.
    host.sendBytes(frames(commands));
    // The host gives up on its own, without waiting for the client.
    EXPECT_EQ(host.wait(), 1);
    // Even with the replies that were still in the pipe, no "closed" is found: this exit is not
    // announced.
    EXPECT_EQ(host.waitFor("closed", Kind::Event), nullptr);
    // It runs no command after the one whose reply found the queue full.
    std::ifstream log(errors);
    int overflows = 0;
    for (std::string line; std::getline(log, line);)
        overflows += line.find("reason=output_queue_full") != std::string::npos ? 1 : 0;
    // More than one such line would mean that the host went on with commands after the queue was
    // full.
    EXPECT_EQ(overflows, 1);
}

// A client that reads late but within the queue's size misses nothing: a
// full pipe only holds the host's replies back.
TEST_F(WebViewHostChannelTest, AClientThatReadsLateGetsEveryReplyOnceItReads) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    // About 600 KB of replies: more than a pipe holds, less than the queue.
    constexpr std::uint64_t kCommands = 6000;
    std::vector<HostMessage> commands = {command("configure", 1, configurePayload())};
    // Ids 2 to 6000, so 5999 visibility commands; that is why the count at the end is kCommands -
    // 1.
    for (std::uint64_t id = 2; id <= kCommands; ++id) commands.push_back(command("visibility", id, {{"visible", false}}));
    commands.push_back(command("close", kCommands + 1));
    // Nothing is read until this returns. It can succeed only if the host goes on taking commands
    // while its own output is blocked; otherwise both sides would wait for each other.
    ASSERT_TRUE(host.sendBytes(frames(commands)));
    ASSERT_NE(host.waitFor("closed", Kind::Event), nullptr);
    std::uint64_t replies = 0;
    for (const HostMessage& message : host.seen)
        replies += message.action == "visibility" && message.kind == Kind::Reply ? 1 : 0;
    EXPECT_EQ(replies, kCommands - 1);
    EXPECT_EQ(host.wait(), 0);
}

// Gives the host a whole short life in one input and checks the complete list of what it says, so
// an unexpected message would fail too.
TEST_F(WebViewHostChannelTest, AnnouncesItsWindowAnswersCommandsAndClosesCleanly) {
    const HostRun host = run(
        frames({command("configure", 1, configurePayload()),
                command("visibility", 2, {{"visible", true}, {"width", 320}, {"height", 200}}), command("close", 3)}));
    ASSERT_TRUE(host.decoded);
    EXPECT_EQ(host.exitCode, 0);
    // "close" gets no reply of its own; the "closed" event is its answer.
    EXPECT_EQ(host.actions(), (std::vector<std::string>{"ready", "configure", "visibility", "closed"}));
    const HostMessage& ready = host.messages.front();
    EXPECT_EQ(ready.kind, Kind::Event);
    // The window's number travels as decimal text, and 0 would be no window.
    EXPECT_GT(ready.payload.value("window").toString().toULongLong(), 0u);
    EXPECT_EQ(ready.payload.value("api").toString(), "4.1");
    const HostMessage* configured = host.find("configure", Kind::Reply);
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(configured->id, 1u);
    EXPECT_EQ(configured->payload, (QJsonObject{{"ok", true}, {"value", ""}, {"error", ""}}));
    // The storage folder is made below XDG_DATA_HOME, which the fixture placed in the temporary
    // home.
    EXPECT_TRUE(fs::is_directory(home_ / "data" / "Hollin" / "orvo" / "webviewcache" / "data"));

    // The end of input between frames is a clean close as well.
    const HostRun ended = run(frames({command("configure", 1, configurePayload())}), "--standalone");
    // No close command was sent here; the exit code is still 0 and "closed" is still announced.
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(ended.actions(), (std::vector<std::string>{"ready", "configure", "closed"}));
}

// Puts a plain file where the host needs a folder and checks that it stops before it has written
// anything, with an exit code that differs from the 1 of a protocol violation.
TEST_F(WebViewHostChannelTest, WebStorageThatCannotBeMadeEndsTheStartWithNineAndNoOutput) {
    // A file where the storage folder belongs, in folders the host's user owns.
    const fs::path data = home_ / "data";
    fs::create_directories(data / "Hollin" / "orvo");
    std::ofstream(data / "Hollin" / "orvo" / "webviewcache") << "not a folder";
    // Each level is handed to the host's user: folders left to root would make the start fail for
    // want of rights, and not because of the file. Without root gid_ is still 0, so the caller's
    // own group is used.
    for (const fs::path& path :
         {data, data / "Hollin", data / "Hollin" / "orvo", data / "Hollin" / "orvo" / "webviewcache"})
        ASSERT_EQ(::lchown(path.c_str(), uid_, gid_ == 0 ? ::getegid() : gid_), 0);
    orvo_test::ProcessOptions options;
    options.environment = hostEnvironment();
    options.standardInput = frames({command("configure", 1, configurePayload())});
    // Called directly instead of through run(), which reports a failure when the host writes no
    // messages, and that is just what is expected here.
    const orvo_test::ProcessResult result = orvo_test::runProcess(hostCommand("--embedded"), options);
    EXPECT_EQ(result.exitCode, 9) << result.err;
    EXPECT_TRUE(result.out.empty()) << "nothing is written before the runtime runs";
}

// Each case is a short input with one fault in it. The host must answer every one in the same way:
// an "error" with "host_failure", then "closed", then exit code 1.
TEST_F(WebViewHostChannelTest, ProtocolViolationsCloseWithHostFailure) {
    const std::string configure = frames({command("configure", 1, configurePayload())});
    // Seven bytes are the four of the length and three of the body, so the frame announces more
    // than ever comes.
    const std::string truncated = encodeWebViewFrame(command("close", 9)).left(7).toStdString();
    // The first cases are raw bytes: a length of 0, and a length of 3 followed by "{x}". Their
    // strings are built with an explicit size, as the NULs would otherwise end them. Most later
    // cases start with a valid configure, so that only the command after it can be at fault.
    const struct {
        const char* name;
        std::string input;
        bool endsInput = false;  // nothing may follow it
    } cases[] = {
        {"zero length", configure + std::string(4, '\0')},
        {"not json", configure + std::string("\0\0\0\x03{x}", 7)},
        {"truncated frame at end of input", configure + truncated, true},
        {"repeated id", configure + frames({command("visibility", 1, {{"visible", false}})})},
        {"decreasing id", frames({command("configure", 7, configurePayload()), command("close", 1)})},
        {"reply kind from the client", frames({HostMessage{Kind::Reply, "close", 1, 0, {}}})},
        {"command before configure", frames({command("visibility", 1, {{"visible", true}})})},
        {"second configure", configure + frames({command("configure", 2, configurePayload())})},
        {"bad origin", frames({command("configure", 1, configurePayload({"http://pages.orvo.test"}))})},
        {"width without height", configure + frames({command("visibility", 2, {{"visible", true}, {"width", 300}})})},
        {"width too large",
         configure + frames({command("visibility", 2, {{"visible", true}, {"width", 16385}, {"height", 10}})})},
        {"navigation skipping a generation", configure + frames({command("navigate", 2, {{"url", "about:blank"}}, 2)})},
        {"navigation repeating a generation", configure + frames({command("navigate", 2, {{"url", "about:blank"}}, 0)})},
        {"page without its html", configure + frames({command("load_html", 2, {{"url", "about:blank"}}, 1)})},
        {"page html as a number",
         configure + frames({command("load_html", 2, {{"url", "about:blank"}, {"html", 7}}, 1)})},
        {"visibility without visible", configure + frames({command("visibility", 2, {{"width", 300}, {"height", 200}})})},
        {"visible as a number", configure + frames({command("visibility", 2, {{"visible", 1}})})},
        {"width as a text",
         configure + frames({command("visibility", 2, {{"visible", true}, {"width", "300"}, {"height", 200}})})},
        {"height not whole",
         configure + frames({command("visibility", 2, {{"visible", true}, {"width", 300}, {"height", 200.5}})})},
        {"configure with a generation", frames({command("configure", 1, configurePayload(), 1)})},
        {"origins as a text",
         [] {
             QJsonObject payload = configurePayload();
             payload["origins"] = "https://pages.orvo.test";
             return frames({command("configure", 1, payload)});
         }()},
        {"an origin as a number", frames({command("configure", 1, configurePayload({"https://pages.orvo.test", 443}))})},
        {"17 origins",
         [] {
             QJsonArray origins;
             // Seventeen origins, one more than the 16 a configure may carry.
             for (int i = 0; i < 17; ++i) origins.append(QStringLiteral("https://o%1.orvo.test").arg(i));
             return frames({command("configure", 1, configurePayload(origins))});
         }()},
        {"user agent of 2049 characters",
         [] {
             QJsonObject payload = configurePayload();
             // One character more than the 2048 that are accepted.
             payload["user_agent"] = QString(2049, 'u');
             return frames({command("configure", 1, payload)});
         }()},
        {"user agent with NUL",
         [] {
             QJsonObject payload = configurePayload();
             payload["user_agent"] = QString("orvo") + QChar(u'\0');
             return frames({command("configure", 1, payload)});
         }()},
        {"no user agent",
         [] {
             QJsonObject payload = configurePayload();
             payload.remove("user_agent");
             return frames({command("configure", 1, payload)});
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A command after the violation is never executed.
        const std::string after = c.endsInput ? "" : frames({command("visibility", 50, {{"visible", true}})});
        // For the truncated frame nothing may follow: the next bytes would fill it up, and the
        // case would test something else.
        const HostRun host = run(c.input + after);
        ASSERT_TRUE(host.decoded);
        EXPECT_EQ(host.exitCode, 1);
        // "ready", "error" and "closed" at the least; a case that begins with a valid configure
        // has its reply as well. The check also protects the index below.
        ASSERT_GE(host.messages.size(), 3u);
        const HostMessage& error = host.messages[host.messages.size() - 2];
        EXPECT_EQ(error.action, "error");
        EXPECT_EQ(error.payload.value("code").toString(), "host_failure");
        EXPECT_EQ(host.messages.back().action, "closed");
        // Neither the faulty visibility commands nor the correct one with id 50 may be answered.
        EXPECT_EQ(host.find("visibility", Kind::Reply), nullptr);
    }
}

// What a configure may carry at its limits, and the refusals navigation
// commands get without ending the host.
TEST_F(WebViewHostChannelTest, CommandsAtTheirLimitsAreAnsweredWithTheirOwnRefusals) {
    QJsonArray origins{"https://pages.orvo.test"};
    // With the first origin these make 16, the most that are accepted.
    for (int i = 1; i < 16; ++i) origins.append(QStringLiteral("https://o%1.orvo.test").arg(i));
    QJsonObject configure = configurePayload(origins);
    // Five characters and 2043 more are 2048, the longest user agent accepted; the page is asked
    // for that length further down.
    configure["user_agent"] = "orvo " + QString(2043, 'u');
    const std::string base = "https://pages.orvo.test/";
    const QString longest = QString::fromStdString(base + std::string(16384 - base.size(), 'a'));
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    for (const HostMessage& message : {
             command("configure", 1, configure),
             command("back", 2, {}, 1),
             command("navigate", 3, {{"url", longest + "a"}}, 2),
             command("navigate", 4, {{"url", "https://o15.orvo.test.evil.test/"}}, 3),
             command("load_html", 5, {{"url", longest}, {"html", "<p>x</p>"}}, 4),
         })
        host.send(message);
    // The commands before were refused and load nothing, so the first load to finish is that of
    // "load_html".
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    host.send(command("evaluate", 6, {{"script", "navigator.userAgent.length"}}, 4));
    const HostMessage* agent = host.waitFor("evaluate", Kind::Reply);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->payload.value("value").toString(), "2048");
    host.send(command("reload", 7, {}, 5));
    ASSERT_NE(host.waitFor("reload", Kind::Reply), nullptr);
    host.send(command("close", 8));
    EXPECT_EQ(host.wait(), 0);
    std::vector<std::string> replies;
    for (const HostMessage& message : host.seen)
        if (message.kind == Kind::Reply)
            replies.push_back(message.action.toStdString() + " " + std::to_string(message.generation) + " " +
                              message.payload.value("error").toString().toStdString());
    // Each text is action, generation and error; a blank at the end means that the command
    // succeeded. The evaluate carries the shown page's 4, while the reload takes the next number,
    // 5.
    EXPECT_EQ(replies, (std::vector<std::string>{"configure 0 ", "back 1 no_history", "navigate 2 origin_rejected",
                                                 "navigate 3 origin_rejected", "load_html 4 ", "evaluate 4 ",
                                                 "reload 5 "}));
}

// A window side runs from 1 to 16384 pixels: a visibility command at the
// bounds is answered, one past them ends the host as a protocol violation.
TEST_F(WebViewHostChannelTest, WindowSidesRunFromOneTo16384) {
    // The system's own proxy is a setting the host takes as well.
    const std::string configure =
        frames({command("configure", 1, configurePayload({"https://pages.orvo.test"}, {{"mode", 0}}))});
    // The accepted rows are the two bounds. In each refused row one side alone is out of range, so
    // both sides have to be checked.
    const struct {
        int width;
        int height;
        bool accepted;
    } cases[] = {{1, 1, true}, {16384, 16384, true}, {16384, 16385, false}, {0, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // The close lets an accepted row end with 0. After a refused one it must not be reached,
        // and the exit code is 1.
        const HostRun host = run(configure + frames({command("visibility", 2,
                                                             {{"visible", true}, {"width", c.width}, {"height", c.height}}),
                                                     command("close", 3)}));
        ASSERT_TRUE(host.decoded);
        EXPECT_EQ(host.exitCode, c.accepted ? 0 : 1);
        EXPECT_EQ(host.find("visibility", Kind::Reply) != nullptr, c.accepted);
    }
}

// Sends a row of configures with faulty proxies, then a good one, to the same host. A refused
// configure must leave no trace: the next is not taken for a second one, and its origins are not
// kept.
TEST_F(WebViewHostChannelTest, RefusedProxyLeavesTheHostUnconfiguredAndWithoutItsOrigins) {
    // Also shows what is tolerated: blanks around the entries of the bypass list and an empty
    // entry between two semicolons.
    const QJsonObject goodProxy{{"mode", 2},
                                {"url", "http://127.0.0.1:8080"},
                                {"username", "u"},
                                {"password", "p"},
                                {"bypass", " localhost ;;10.0.0.0/8"}};
    // In order: no proxy at all, a mode that is not whole, an unknown mode, an address with a
    // path, without a port, with a user in it, of another scheme, a mode as text, no user name, a
    // NUL in the password and a bypass list of 4097 characters.
    const std::vector<QJsonObject> refused = {
        {},
        {{"mode", 1.5}},
        {{"mode", 3}},
        {{"mode", 2}, {"url", "http://127.0.0.1:8080/"}, {"username", ""}, {"password", ""}, {"bypass", ""}},
        {{"mode", 2}, {"url", "http://127.0.0.1"}, {"username", ""}, {"password", ""}, {"bypass", ""}},
        {{"mode", 2}, {"url", "http://a:b@127.0.0.1:8080"}, {"username", ""}, {"password", ""}, {"bypass", ""}},
        {{"mode", 2}, {"url", "ftp://127.0.0.1:8080"}, {"username", ""}, {"password", ""}, {"bypass", ""}},
        {{"mode", "2"}, {"url", "http://127.0.0.1:8080"}, {"username", ""}, {"password", ""}, {"bypass", ""}},
        {{"mode", 2}, {"url", "http://127.0.0.1:8080"}, {"password", ""}, {"bypass", ""}},
        {{"mode", 2}, {"url", "http://127.0.0.1:8080"}, {"username", ""}, {"password", QString("p") + QChar(u'\0')},
         {"bypass", ""}},
        {{"mode", 2}, {"url", "http://127.0.0.1:8080"}, {"username", ""}, {"password", ""},
         {"bypass", QString(4097, 'b')}},
    };
    std::vector<HostMessage> commands;
    std::uint64_t id = 0;
    for (const QJsonObject& proxy : refused) {
        QJsonObject payload = configurePayload({"https://refused.orvo.test"});
        // An empty object stands for a payload without the "proxy" member, not for an empty proxy.
        if (proxy.isEmpty())
            payload.remove("proxy");
        else
            payload["proxy"] = proxy;
        commands.push_back(command("configure", ++id, payload));
    }
    commands.push_back(command("configure", ++id, configurePayload({"https://pages.orvo.test"}, goodProxy)));
    // Only the origin of the accepted configure may be navigated to.
    commands.push_back(command("navigate", ++id, {{"url", "https://refused.orvo.test/"}}, 1));
    commands.push_back(command("close", ++id));

    const HostRun host = run(frames(commands));
    ASSERT_TRUE(host.decoded);
    EXPECT_EQ(host.exitCode, 0);
    std::vector<std::string> errors;
    for (const HostMessage& message : host.messages)
        if (message.kind == Kind::Reply) errors.push_back(message.payload.value("error").toString().toStdString());
    // Eleven refusals, then the accepted configure with an empty error, then the navigation
    // refused because its origin came only from refused configures. The close adds no reply.
    std::vector<std::string> expected(refused.size(), "invalid_proxy");
    expected.push_back("");
    expected.push_back("origin_rejected");
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(host.messages.back().action, "closed");
}

// A page whose load is still running (a picture that never arrives) when
// the client navigates: only the new page is announced under the new
// number, its start before its end.
TEST_F(WebViewHostChannelTest, ANavigationDuringALoadAnnouncesOnlyTheNewPage) {
    // The listener picks a free port and returns it here. It has to exist before the page is
    // loaded, since the picture's address contains the port.
    std::uint16_t port = 0;
    const int listener = orvo_test::listenOnLoopback(4, port);
    ASSERT_GE(listener, 0);
    const std::string picture = "http://127.0.0.1:" + std::to_string(port) + "/never";

    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2,
                      {{"url", "about:blank"}, {"html", QString::fromStdString("<img src='" + picture + "'>")}}, 1));
    // The picture's request has reached the listener, which never answers.
    pollfd waiting{listener, POLLIN, 0};
    // A waiting connection makes a listening socket readable. Nothing here accepts it, so the
    // picture stays open and page 1 cannot finish by itself.
    ASSERT_EQ(::poll(&waiting, 1, 30000), 1);
    // And WebKit has told the host that the page's load started: a start it
    // reports only after the next command would be taken for that command's.
    const HostMessage* started = host.waitFor("navigation_started", Kind::Event);
    ASSERT_NE(started, nullptr);
    // Makes sure that the start just seen belongs to the page with the picture before the next
    // navigation is sent.
    ASSERT_EQ(started->generation, 1u);
    host.send(command("navigate", 3, {{"url", "about:blank"}}, 2));
    ASSERT_NE(host.waitFor("navigate", Kind::Reply), nullptr);
    const HostMessage* history = nullptr;
    // Waits for the end of page 2; a "history" of page 1 would be erased and so be missing from
    // the list below.
    while ((history = host.waitFor("history", Kind::Event)) != nullptr && history->generation != 2)
        host.seen.erase(host.seen.begin() + (history - host.seen.data()));
    ASSERT_NE(history, nullptr);
    std::vector<std::string> events;
    for (const HostMessage& message : host.seen)
        if (message.kind == Kind::Event && message.action != "ready")
            events.push_back(std::to_string(message.generation) + " " + message.action.toStdString() + " " +
                             QJsonDocument(message.payload).toJson(QJsonDocument::Compact).toStdString());
    // Page 1 has a start and nothing more: its broken-off load reports no end, neither under 1 nor
    // under 2.
    EXPECT_EQ(events, (std::vector<std::string>{"1 navigation_started {}", "2 navigation_started {}",
                                                R"(2 navigation_finished {"ok":true,"url":"about:blank"})",
                                                R"(2 history {"can_go_back":false})"}));
    host.send(command("close", 4));
    EXPECT_EQ(host.wait(), 0);
    ::close(listener);
}

// A load the page starts itself ends the chooser of the page before, so
// that the new page can open its own.
TEST_F(WebViewHostChannelTest, ALoadThePageStartsEndsTheChooserOfThePageBefore) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<input type=file>"}}, 1));
    ASSERT_NE(host.waitFor("navigation_finished", Kind::Event), nullptr);
    host.send(command("evaluate", 3, {{"script", "document.querySelector('input').click()"}}, 1));
    const HostMessage* first = host.waitFor("file_chooser", Kind::Event);
    ASSERT_NE(first, nullptr);
    // The first chooser is left open on purpose; no answer is ever sent for it.
    EXPECT_EQ(first->payload.value("request").toDouble(), 1);

    host.seen.clear();
    host.send(command("evaluate", 4, {{"script", "location.href = 'about:blank'"}}, 1));
    const HostMessage* history = nullptr;
    // Goes on only when page 2 has finished, so that the script below is sent to the page now
    // shown.
    while ((history = host.waitFor("history", Kind::Event)) != nullptr && history->generation != 2)
        host.seen.erase(host.seen.begin() + (history - host.seen.data()));
    ASSERT_NE(history, nullptr);
    // Removes whatever came before, so the wait below can find nothing but a chooser opened from
    // here on.
    host.seen.clear();
    host.send(command("evaluate", 5,
                      {{"script", "document.body.innerHTML = '<input type=file>'; "
                                  "document.querySelector('input').click()"}},
                      2));
    const HostMessage* second = host.waitFor("file_chooser", Kind::Event);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->generation, 2u);
    // The numbers count on over a change of page: 1 was the abandoned chooser, so this is 2.
    EXPECT_EQ(second->payload.value("request").toDouble(), 2);
    host.send(command("close", 6));
    EXPECT_EQ(host.wait(), 0);
}

// A chooser the old page opens after a navigation command was taken is
// refused: it is not announced under the new page's number, and the new
// page then opens its own.
TEST_F(WebViewHostChannelTest, AChooserOfThePageBeingReplacedIsRefusedAndTheNewPageGetsItsOwn) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<input type=file>"}}, 1));
    // The first page has ended its load, so a "history" found from here on belongs to the second.
    ASSERT_NE(host.waitFor("history", Kind::Event), nullptr);
    host.seen.clear();
    // The old page asks for its chooser before WebKit starts the new page's
    // load, so the request reaches the host before that load's start.
    ASSERT_TRUE(
        host.sendBytes(frames({command("evaluate", 3, {{"script", "document.querySelector('input').click()"}}, 1),
                               command("load_html", 4, {{"url", "about:blank"}, {"html", "<input type=file>"}}, 2)})));
    const HostMessage* history = nullptr;
    // Once page 2 has finished, a chooser announced by mistake would already stand in `seen`,
    // which the loop below relies on.
    while ((history = host.waitFor("history", Kind::Event)) != nullptr && history->generation != 2)
        host.seen.erase(host.seen.begin() + (history - host.seen.data()));
    ASSERT_NE(history, nullptr);
    for (const HostMessage& message : host.seen) EXPECT_NE(message.action, "file_chooser");

    host.seen.clear();
    host.send(command("evaluate", 5, {{"script", "document.querySelector('input').click()"}}, 2));
    const HostMessage* chooser = host.waitFor("file_chooser", Kind::Event);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->generation, 2u);
    // Still 1: the refused chooser was given no number.
    EXPECT_EQ(chooser->payload.value("request").toDouble(), 1);
    host.send(command("close", 6));
    EXPECT_EQ(host.wait(), 0);
}

// Between a navigation command and the start of its page the old page is
// still shown: a script sent for the new page is not run in the old one.
TEST_F(WebViewHostChannelTest, AScriptForAPageThatHasNotStartedIsNotRunInTheOldOne) {
    HostSession host(hostCommand("--embedded"), hostEnvironment());
    ASSERT_NE(host.waitFor("ready", Kind::Event), nullptr);
    host.send(command("configure", 1, configurePayload()));
    host.send(command("load_html", 2, {{"url", "about:blank"}, {"html", "<script>window.page = 'old';</script>"}}, 1));
    ASSERT_NE(host.waitFor("history", Kind::Event), nullptr);
    // Both frames go out in one write, so the script reaches the host right behind the navigation
    // and before the new page has begun.
    host.sendBytes(frames({command("load_html", 3,
                                   {{"url", "about:blank"}, {"html", "<script>window.page = 'new';</script>"}}, 2),
                           command("evaluate", 4, {{"script", "window.page"}}, 2)}));
    const HostMessage* reply = host.waitFor("evaluate", Kind::Reply);
    ASSERT_NE(reply, nullptr);
    // The script is refused and not kept for later: neither 'old' nor 'new' comes back. The error
    // also differs from "stale_page", which a script for an outdated number gets.
    EXPECT_EQ(QJsonDocument(reply->payload).toJson(QJsonDocument::Compact).toStdString(),
              R"({"error":"page_unavailable","ok":false,"value":""})");
    host.send(command("close", 5));
    EXPECT_EQ(host.wait(), 0);
}

}  // namespace
