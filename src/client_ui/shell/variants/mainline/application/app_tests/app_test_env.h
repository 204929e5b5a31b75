#pragma once

// The world the application tests run in: one MarrowApplication for the
// whole test program, built as main() builds it, on an Xvfb with openbox,
// with its data, logs and runtime folders in a temporary folder of its own
// and private system and session buses that carry logind's and the GNOME
// session manager's stand-ins (python3-dbusmock), and the business backend's
// stand-in on loopback as the installation's backend. The core services (the
// connection to orvo_server) are never started; once a test has connected
// the IPC channel to its stand-in server, it stays connected. After the last
// test the application shuts down inside the run, which fails when the
// shutdown leaves the business API's HTTP worker running.

namespace orvo_test {
class BusinessBackend;
class DbusDaemon;
}

namespace mainline_app_test {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kGnome = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";

// Null when the buses or their stand-ins could not be started.
orvo_test::DbusDaemon* systemBus();
orvo_test::DbusDaemon* sessionBus();
// Null when the stand-in could not be started; the client then keeps the
// built-in backend.
orvo_test::BusinessBackend* businessBackend();

// Whether the running test is the first of this process: a case that needs
// an application no test has used yet skips otherwise (ctest runs each case
// in a process of its own; a whole or shuffled run shares one application).
bool firstTestOfProcess();

}  // namespace mainline_app_test
