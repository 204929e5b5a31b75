#pragma once

// Connects the ways the client is told what to do from outside: its
// command line, the lines other programs of the user write to the
// single-instance endpoint, and the line this process sends when it is a
// second start. Owns the local command handler and feeds the deep-link
// dispatcher.
//
// Threading: GUI thread only.

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <string>

class QLocalSocket;

namespace client_ui::mainline {

class DeeplinkCommandDispatcher;
class LocalCommandHandler;
class MarrowApplication;

// Taken: the connection gets one answer later (within the endpoint's answer
// deadline); Streaming: it carries a stream as long as its handler keeps it.
enum LocalMessageResult { NotHandled = 0, Handled = 1, Taken = 2, Streaming = 3 };

struct LaunchOptions {
    bool autoRun = false;
    bool writeLog = false;
    std::string source;
};

// "-a,--auto-run", "-w,--write-log", "--source" and extra "source=" words.
// Bad syntax and the help flag leave the record as it was, silently.
void parseLaunchOptions(LaunchOptions& options, int argc, char** argv);

class LaunchCommandController {
public:
    explicit LaunchCommandController(MarrowApplication* application);
    ~LaunchCommandController();

    // Looks for deep links among the arguments (the program path first).
    void captureLaunchArguments(const QStringList& arguments, DeeplinkCommandDispatcher* dispatcher);
    bool internalLinkRejected() const { return internalLinkRejected_; }
    // The line a second start sends; empty: send nothing.
    QByteArray outgoingLaunchMessage(const QByteArray& defaultMessage) const;
    LocalMessageResult handleLocalSocketPayload(const QByteArray& line, QLocalSocket* connection);
    void stop();

private:
    MarrowApplication* application_;
    std::unique_ptr<LocalCommandHandler> localCommandHandler_;
    QByteArray launchPayload_;
    bool internalLinkRejected_ = false;
};

}  // namespace client_ui::mainline
