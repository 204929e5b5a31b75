/*
 * Checks proxy detection end to end: parsing a single proxy text, choosing between GNOME settings
 * and environment variables, reading PAC answers, and asking the PAC runner and NetworkManager
 * over D-Bus. The parsing tests are tables of inputs and expected results. The detection tests
 * change environment variables and in-memory GSettings values, then run the detection afresh, so
 * each step builds on the state the steps before it left. The D-Bus tests start private buses with
 * mocked services and drive the real lookup calls against them. Tests that need a tool, schema or
 * service the machine lacks are skipped rather than failed.
 */
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/business/business_api/system_proxy_detection.h"
#include "shared/business/business_api/system_proxy_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace shared::business_api {
namespace {

// Clears every variable the detection reads, for one test.
class ProxyEnvironmentTest : public ::testing::Test {
protected:
    // The scoped variables are members of the fixture, so they outlive the test body. The tests
    // themselves call setenv and unsetenv directly on the same names.
    ProxyEnvironmentTest() {
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "auto_proxy", "https_proxy", "http_proxy",
                                 "all_proxy", "no_proxy"}) {
            environment_.push_back(std::make_unique<orvo_test::ScopedEnvironment>(name, std::nullopt));
        }
        // The memory backend keeps GSettings writes inside this process, so the GNOME test can't
        // alter the desktop settings of whoever runs it. GIO picks its default backend once per
        // process, so the variable has to be in place before the first GSettings object is made.
        environment_.push_back(std::make_unique<orvo_test::ScopedEnvironment>("GSETTINGS_BACKEND", std::string("memory")));
    }

    // Starts from a fresh settings object on each call, so a host or flag found by an earlier step
    // can't leak into the next one. Detection must return true even when it finds no proxy;
    // callers look at hasManualProxy, pacUrl and autoDetect to tell the outcomes apart.
    static DetectedProxySettings detect() {
        DetectedProxySettings settings;
        EXPECT_TRUE(detectSystemProxySettings(settings));
        return settings;
    }

private:
    std::vector<std::unique_ptr<orvo_test::ScopedEnvironment>> environment_;
};

TEST(ParseProxyUrlTest, AcceptsOnlyPlainHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        DetectedProxyKind kind;
    };
    const Case cases[] = {
        {"proxy.example:3128", true, "proxy.example", 3128, DetectedProxyKind::Http},
        {" http://user:pw@proxy.example:8080/ ", true, "proxy.example", 8080, DetectedProxyKind::Http},
        {"HTTPS://secure.example", true, "secure.example", 443, DetectedProxyKind::Https},
        {"socks5://[::1]:1080", true, "::1", 1080, DetectedProxyKind::Socks},
        {"Socks://s.example:1", true, "s.example", 1, DetectedProxyKind::Socks},
        {"https://secure.example:65535", true, "secure.example", 65535, DetectedProxyKind::Https},
        {"proxy.example:0", true, "proxy.example", 80, DetectedProxyKind::Http},
        {"http://proxy.example:8080#x", false, "", 0, DetectedProxyKind::None},
        {"a@b@proxy.example:8080", false, "", 0, DetectedProxyKind::None},
        {"socks5:///", false, "", 0, DetectedProxyKind::None},
        {"http://proxy.example:8080/path", false, "", 0, DetectedProxyKind::None},
        {"http://proxy.example:8080?x", false, "", 0, DetectedProxyKind::None},
        {"ftp://proxy.example:21", false, "", 0, DetectedProxyKind::None},
        {"user@", false, "", 0, DetectedProxyKind::None},
        {"", false, "", 0, DetectedProxyKind::None},
    };
    for (const Case& c : cases) {
        DetectedProxySettings settings;
        EXPECT_EQ(parseProxyUrl(c.text, DetectedProxyKind::Http, settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(settings.host, c.host) << c.text;
            EXPECT_EQ(settings.port, c.port) << c.text;
            EXPECT_EQ(settings.kind, static_cast<std::uint32_t>(c.kind)) << c.text;
            EXPECT_TRUE(settings.hasManualProxy) << c.text;
        } else {
            // A refused text must not leave the settings looking as if a proxy had been found,
            // since hasManualProxy is what tells a reader that host and port count.
            EXPECT_FALSE(settings.hasManualProxy) << c.text;
        }
    }
    DetectedProxySettings none;
    EXPECT_FALSE(parseProxyUrl("proxy.example:3128", DetectedProxyKind::None, none)) << "no kind to fall back on";
    EXPECT_FALSE(parseProxyUrl("http://proxy.example:3128", DetectedProxyKind::None, none))
        << "no default kind refuses even a text that names its scheme";
    EXPECT_FALSE(none.hasManualProxy);
}

TEST_F(ProxyEnvironmentTest, EnvironmentVariablesInOrder) {
    ::setenv("https_proxy", "not a proxy/x", 1);
    ::setenv("http_proxy", "http://proxy.example:3128", 1);
    ::setenv("no_proxy", "localhost,.corp", 1);
    // The https_proxy value has a path part and is refused, so the search goes on to http_proxy
    // instead of ending without a proxy.
    DetectedProxySettings settings = detect();
    EXPECT_EQ(settings.host, "proxy.example");
    EXPECT_EQ(settings.bypass, "localhost,.corp");
    EXPECT_TRUE(settings.pacUrl.empty());

    ::setenv("auto_proxy", "", 1);
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    // A variable that is set without a URL differs from one that is unset: here auto_proxy asks
    // for automatic discovery, with no fixed proxy beside it.
    settings = detect();
    EXPECT_TRUE(settings.autoDetect);
    EXPECT_FALSE(settings.hasManualProxy);

    ::setenv("auto_proxy", "http://pac.example/proxy.pac", 1);
    ::setenv("http_proxy", "proxy.example:1", 1);
    // A PAC address and a fixed proxy are reported together; finding one does not stop the search
    // for the other.
    settings = detect();
    EXPECT_EQ(settings.pacUrl, "http://pac.example/proxy.pac");
    EXPECT_TRUE(settings.hasManualProxy);
}

// https_proxy, then http_proxy, then all_proxy: the first usable one wins.
TEST_F(ProxyEnvironmentTest, FirstUsableProxyVariableWins) {
    // A null pointer means the variable is unset. In the fourth row https_proxy is set but blank
    // and "bad/x" has a path, so both are passed over and all_proxy supplies the host.
    const struct {
        const char* https;
        const char* http;
        const char* all;
        const char* host;  // empty: no proxy
    } cases[] = {
        {"https.example:1", "http.example:2", "all.example:3", "https.example"},
        {nullptr, "http.example:2", "all.example:3", "http.example"},
        {nullptr, nullptr, "socks5://all.example:3", "all.example"},
        {"", "bad/x", "all.example:3", "all.example"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // The first element is spelled out as a std::pair so that the list's element type can be
        // deduced; the bare braces after it then convert to that type.
        for (const auto& [name, value] : {std::pair{"https_proxy", c.https}, {"http_proxy", c.http}, {"all_proxy", c.all}}) {
            // The fixture clears the variables once per test, not once per row, so a null has to
            // unset what the previous row wrote.
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
        const DetectedProxySettings settings = detect();
        EXPECT_EQ(settings.host, c.host) << c.host;
        EXPECT_EQ(settings.hasManualProxy, *c.host != '\0') << c.host;
    }
}

// Walks one GSettings tree through the modes none, manual and auto. The steps depend on their
// order: each one changes only a few keys and relies on the values set before it, with https_proxy
// staying set throughout as the fallback to be seen or hidden.
TEST_F(ProxyEnvironmentTest, GnomeSettingsComeFirst) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // The lookup comes first because g_settings_new ends the process when a schema is not
    // installed. The reference it returns serves only this test for presence and is released at
    // once.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (schema == nullptr) {
        GTEST_SKIP() << "org.gnome.system.proxy schema not installed";
    }
    g_settings_schema_unref(schema);
    GSettings* proxy = g_settings_new("org.gnome.system.proxy");
    GSettings* http = g_settings_get_child(proxy, "http");
    GSettings* https = g_settings_get_child(proxy, "https");
    GSettings* socks = g_settings_get_child(proxy, "socks");

    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    ::setenv("https_proxy", "http://env.example:1", 1);
    // Mode none is a decision, not a missing setting, so the environment is not consulted although
    // https_proxy holds a usable proxy.
    g_settings_set_string(proxy, "mode", "none");
    EXPECT_FALSE(detect().hasManualProxy) << "GNOME's none wins over the environment";

    g_settings_set_string(proxy, "mode", "manual");
    g_settings_set_string(http, "host", "http.example");
    g_settings_set_int(http, "port", 3128);
    g_settings_set_string(https, "host", "https.example");
    g_settings_set_int(https, "port", 0);
    // The null ends the string array for g_settings_set_strv. The blank first entry must vanish
    // from the joined bypass list, leaving "localhost,*.corp" without a leading comma.
    const char* ignore[] = {"", "localhost", "*.corp", nullptr};
    g_settings_set_strv(proxy, "ignore-hosts", ignore);
    // With both hosts set, the https child is preferred. Its kind is still Http, and its port 0
    // becomes 80 rather than 443: the child's name says nothing about how the proxy itself is
    // spoken to.
    DetectedProxySettings settings = detect();
    EXPECT_EQ(settings.host, "https.example");
    EXPECT_EQ(settings.port, 80);
    EXPECT_EQ(settings.kind, static_cast<std::uint32_t>(DetectedProxyKind::Http));
    EXPECT_EQ(settings.bypass, "localhost,*.corp");
    g_settings_set_string(http, "host", "");
    EXPECT_EQ(detect().host, "https.example") << "https alone";
    // Puts the http host back, since the next step needs it to show that http is chosen ahead of
    // socks.
    g_settings_set_string(http, "host", "http.example");

    g_settings_set_string(https, "host", "");
    g_settings_set_string(socks, "host", "socks.example");
    settings = detect();
    EXPECT_EQ(settings.host, "http.example") << "http before socks";
    EXPECT_EQ(settings.port, 3128);

    // With the http and https hosts blank, only socks is left. The test never sets a port for it,
    // yet 1080 is expected.
    g_settings_set_string(http, "host", "");
    EXPECT_EQ(detect().port, 1080);
    // The same settings read through the public entry point: a fixed proxy needs no PAC lookup,
    // the Socks kind becomes ProxyType::Socks5, and the setting is marked as System.
    const ProxyConfig fixed = readSystemProxy();
    EXPECT_EQ(fixed.type, static_cast<std::int32_t>(ProxyType::Socks5));
    EXPECT_EQ(fixed.settingType, static_cast<std::int32_t>(ProxySettingType::System));

    // Manual mode without any host falls through to the environment, in contrast to mode none
    // above.
    g_settings_set_string(socks, "host", "");
    EXPECT_EQ(detect().host, "env.example") << "no GNOME host: the environment";

    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:gnome", 1);
    // XDG_CURRENT_DESKTOP is matched with regard to case, so "ubuntu:gnome" does not select the
    // GNOME settings and the auto mode set here goes unread. DESKTOP_SESSION is accepted in lower
    // case.
    g_settings_set_string(proxy, "mode", "auto");
    g_settings_set_string(proxy, "autoconfig-url", "/etc/proxy.pac");
    EXPECT_EQ(detect().host, "env.example") << "lower-case gnome is not GNOME";
    ::setenv("DESKTOP_SESSION", "gnome", 1);
    EXPECT_EQ(detect().pacUrl, "file:///etc/proxy.pac");
    g_settings_set_string(proxy, "autoconfig-url", "");
    EXPECT_TRUE(detect().autoDetect);

    // g_settings_get_child hands out a reference of its own for each child, so all four objects
    // are released. The checks above are EXPECT rather than ASSERT, so a failing one still reaches
    // these lines.
    g_object_unref(socks);
    g_object_unref(https);
    g_object_unref(http);
    g_object_unref(proxy);
}

TEST(PacEntriesTest, FirstUsableEntryWins) {
    struct Case {
        const char* entries;
        const char* host;
        int port;
        ProxyType type;
    };
    // Entries are tried from left to right, and one with an unusable host or port is skipped, not
    // fatal. In "PROXY a:0; PROXY b:70000; PROXY [::1]:3128" the first two ports lie outside 1 to
    // 65535, so the third entry wins and its host keeps the brackets. Type words match in any
    // case, and a text without one, such as "c.example:81", counts as Http. DIRECT alone gives a
    // blank host and port 0.
    const Case cases[] = {
        {"DIRECT; PROXY proxy.example:8080", "proxy.example", 8080, ProxyType::Http},
        {"SOCKS s.example:1080", "s.example", 1080, ProxyType::Socks5},
        {"HTTPS h.example:443", "h.example", 443, ProxyType::Https},
        {"PROXY p.example:8080abc", "p.example", 8080, ProxyType::Http},
        {"PROXY a:0; PROXY b:70000; PROXY [::1]:3128", "[::1]", 3128, ProxyType::Http},
        {"DIRECT", "", 0, ProxyType::Http},
        {"PROXY a:1", "a", 1, ProxyType::Http},
        {"PROXY a:65535", "a", 65535, ProxyType::Http},
        {"PROXY a:65536; PROXY a:-5; PROXY a:x; PROXY b:2", "b", 2, ProxyType::Http},
        {"PROXY :80; PROXY x:; PROXY plain; PROXY c:3", "c", 3, ProxyType::Http},
        {"c.example:81", "c.example", 81, ProxyType::Http},
        {" ; direct ;SOCKS5 s5:1", "s5", 1, ProxyType::Socks5},
        {"socks s:2", "s", 2, ProxyType::Socks5},
        {"https h:3", "h", 3, ProxyType::Https},
        {"SOCKS4 f:4", "f", 4, ProxyType::Http},
    };
    for (const Case& c : cases) {
        const ProxyConfig config = proxyFromPacEntries(c.entries);
        EXPECT_EQ(config.host, c.host) << c.entries;
        EXPECT_EQ(config.port, c.port) << c.entries;
        EXPECT_EQ(config.type, static_cast<std::int32_t>(c.type)) << c.entries;
    }
    std::string entry;
    EXPECT_TRUE(firstProxyFromUriList({"direct://", "socks4://x:1", "http://[fe80::1]:3128"}, entry));
    EXPECT_EQ(entry, "PROXY [fe80::1]:3128");
    EXPECT_FALSE(firstProxyFromUriList({"DIRECT://"}, entry));
    const struct {
        std::vector<std::string> uris;
        const char* entry;  // empty: none usable
    } lists[] = {
        {{"https://h.example:443"}, "HTTPS h.example:443"},
        {{"socks5://s:1080"}, "SOCKS5 s:1080"},
        {{"SOCKS://s:1"}, "SOCKS5 s:1"},
        {{"HTTP://p:8"}, "PROXY p:8"},
        {{"http:/x:1", "nocolon", "direct://x", "ftp://f:21", "http://p:9"}, "PROXY p:9"},
        {{"http://p:99999", "http://p:1"}, "PROXY p:1"},
        {{"http://p"}, "PROXY p:80"},
        {{"direct://", "http:/x:1", "http:8080"}, ""},
    };
    for (const auto& l : lists) {
        // A new string for every row, so a list without a usable proxy is also seen to leave the
        // output untouched.
        std::string found;
        EXPECT_EQ(firstProxyFromUriList(l.uris, found), *l.entry != '\0') << l.entry;
        EXPECT_EQ(found, l.entry);
    }
}

// The PAC runner and NetworkManager as dbusmock objects on private buses.
// An older or trimmed proxy schema, compiled for the test: reading a key or a
// child the schema lacks would end the process, so those count as unset.
// Each case runs in a fresh child, whose default schema source is unread.
TEST_F(ProxyEnvironmentTest, ASchemaWithoutAKeyOrChildCountsItUnset) {
    // In this style the child runs the test program again and goes through this test from its
    // start to the EXPECT_EXIT it is meant for. All code ahead of that point therefore runs in the
    // child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent compiles the schemas; a child finds them by the variable.
    std::optional<orvo_test::TempDir> dir;
    // Declared after dir, so the variable goes out of scope before the folder it names is removed.
    std::optional<orvo_test::ScopedEnvironment> schemasVariable;
    // The flag is blank only in the parent. A child skips this block, leaves dir unset and finds
    // the folder through the variable it inherited.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        if (orvo_test::runProcess({"glib-compile-schemas", "--version"}).exitCode != 0) {
            GTEST_SKIP() << "glib-compile-schemas not available";
        }
        dir.emplace();
        schemasVariable.emplace("ORVO_TEST_PROXY_SCHEMAS", dir->path().string());
    }
    // Each case gets a folder of its own, because glib-compile-schemas compiles every schema in a
    // folder into one file and the cases define the same schema id differently.
    const auto compile = [&dir](const std::string& name, const std::string& schemas) {
        dir->writeFile(name + "/org.gnome.system.proxy.gschema.xml", "<schemalist>" + schemas + "</schemalist>");
        return orvo_test::runProcess({"glib-compile-schemas", (*dir / name).native()}).exitCode == 0;
    };
    // An omitted portKey leaves the port key out of the schema altogether, which is not the same
    // as a port of 0.
    const auto child = [](const char* name, const char* host, const char* portKey) {
        return std::string("<schema id='org.gnome.system.proxy.") + name + "' path='/system/proxy/" + name +
               "/'><key name='host' type='s'><default>'" + host + "'</default></key>" + portKey + "</schema>";
    };
    const std::string port = "<key name='port' type='i'><default>3128</default></key>";
    struct Case {
        const char* name;
        std::string schemas;
        const char* host;  // expected
        int port;
    };
    // A missing port or ignore-hosts key costs only that value: the host stays gnome.example and
    // the port falls back to 80. A missing socks child, a schema without a fixed path or a mode
    // that is not a string makes detection turn to the environment, which gives env.example and
    // port 1.
    const Case cases[] = {
        {"no_socks_child",
         "<schema id='org.gnome.system.proxy' path='/system/proxy/'>"
         "<key name='mode' type='s'><default>'manual'</default></key>"
         "<child name='http' schema='org.gnome.system.proxy.http'/>"
         "<child name='https' schema='org.gnome.system.proxy.https'/></schema>" +
             child("http", "gnome.example", port.c_str()) + child("https", "", port.c_str()),
         "env.example", 1},
        {"no_port_no_ignore_hosts",
         "<schema id='org.gnome.system.proxy' path='/system/proxy/'>"
         "<key name='mode' type='s'><default>'manual'</default></key>"
         "<child name='http' schema='org.gnome.system.proxy.http'/>"
         "<child name='https' schema='org.gnome.system.proxy.https'/>"
         "<child name='socks' schema='org.gnome.system.proxy.socks'/></schema>" +
             child("http", "gnome.example", "") + child("https", "", "") + child("socks", "", ""),
         "gnome.example", 80},
        {"without_a_path",
         "<schema id='org.gnome.system.proxy'>"
         "<key name='mode' type='s'><default>'manual'</default></key></schema>",
         "env.example", 1},
        {"mode_of_another_type",
         "<schema id='org.gnome.system.proxy' path='/system/proxy/'>"
         "<key name='mode' type='i'><default>1</default></key></schema>",
         "env.example", 1},
    };
    for (const Case& c : cases) {
        // Only the parent holds a folder, so the schemas are compiled once and are ready before
        // the child starts.
        if (dir) {
            ASSERT_TRUE(compile(c.name, c.schemas)) << c.name;
        }
        // The block runs in the child alone, so its environment changes never reach the parent.
        // They come before the detection call because GLib reads the schema folders once per
        // process. std::_Exit reports the comparison as the exit status, 0 for a match, without
        // running destructors; a process ended by GLib over a missing key would fail the check as
        // well.
        EXPECT_EXIT(
            {
                const std::string folder = std::string(std::getenv("ORVO_TEST_PROXY_SCHEMAS")) + "/" + c.name;
                // Only the test's schemas: none of the machine's fills in.
                ::setenv("GSETTINGS_SCHEMA_DIR", folder.c_str(), 1);
                ::setenv("XDG_DATA_DIRS", folder.c_str(), 1);
                ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
                ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
                ::setenv("http_proxy", "env.example:1", 1);
                DetectedProxySettings settings;
                detectSystemProxySettings(settings);
                std::_Exit(settings.host == c.host && settings.port == c.port ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

// A mocked PAC service on a private session bus and a mocked
// NetworkManager on a private system bus, both exported to the process.
class PacRunnerTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running. Both addresses are exported before the code
    // under test opens a connection, since GLib takes the bus address from the environment at that
    // moment.
    void SetUp() override {
        if (!session.ok() || !system.ok()) {
            GTEST_SKIP() << session.error() << system.error();
        }
        session.exportAddress();
        system.exportAddress();
        pac_ = session.startMock({"org.gtk.GLib.PACRunner", "/org/gtk/GLib/PACRunner", "org.gtk.GLib.PACRunner"},
                                 "org.gtk.GLib.PACRunner");
        nm_ = system.startMock(
            {"org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager"},
            "org.freedesktop.NetworkManager");
        if (!pac_ || !nm_) {
            GTEST_SKIP() << "python3-dbusmock not available";
        }
    }

    // Members are destroyed in reverse order, so the mock processes declared below stop before the
    // buses they are connected to.
    orvo_test::DbusDaemon session{orvo_test::DbusDaemon::Kind::Session};
    orvo_test::DbusDaemon system{orvo_test::DbusDaemon::Kind::System};

private:
    std::unique_ptr<orvo_test::BackgroundProcess> pac_;
    std::unique_ptr<orvo_test::BackgroundProcess> nm_;
};

// Follows one lookup through a growing set-up: first a named PAC file, then discovery without a
// WPAD address, then discovery with one, and last the same paths through readSystemProxy.
TEST_F(PacRunnerTest, ResolvesThroughPacServiceAndWpad) {
    // The mocked Lookup picks its answer by the PAC address in args[0], so the proxy host in a
    // result reveals which address was sent: wpad-proxy.example only for the WPAD file,
    // pac-proxy.example for any address not listed.
    ASSERT_EQ(session.call("org.gtk.GLib.PACRunner", "/org/gtk/GLib/PACRunner", "org.freedesktop.DBus.Mock.AddMethod",
                           {"org.gtk.GLib.PACRunner", "Lookup", "ss", "as",
                            "ret = ['http://wpad-proxy.example:3128'] if args[0] == 'http://wpad.example/wpad.dat' "
                            "else (['direct://'] if args[0] == 'http://direct.example/p.pac' "
                            "else ['direct://', 'http://pac-proxy.example:8080'])"})
                  .exitCode,
              0);

    EXPECT_EQ(resolveProxyViaPac(false, "http://pac.example/p.pac").host, "pac-proxy.example");
    EXPECT_EQ(resolveProxyViaPac(false, "http://direct.example/p.pac").settingType, 0) << "only direct";
    // The byte 0xff is not valid UTF-8, which D-Bus strings must be. The mock would name
    // pac-proxy.example for any unknown address, so settingType 0 shows that the request was held
    // back.
    EXPECT_EQ(resolveProxyViaPac(false, std::string("bad\xff", 4)).settingType, 0) << "never sent";

    // No primary connection: the PAC service discovers on its own.
    ASSERT_EQ(system.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                          "org.freedesktop.DBus.Mock.AddProperty",
                          {"org.freedesktop.NetworkManager", "PrimaryConnection", "<objectpath '/'>"})
                  .exitCode,
              0);
    // The object path "/" stands for no connection. No WPAD address is found, and the mock's last
    // branch answers.
    EXPECT_EQ(resolveProxyViaPac(true, "").host, "pac-proxy.example");

    // A DHCP WPAD address is handed to the PAC service.
    ASSERT_EQ(system.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                          "org.freedesktop.DBus.Mock.AddObject",
                          {"/org/freedesktop/NetworkManager/ActiveConnection/1",
                           "org.freedesktop.NetworkManager.Connection.Active",
                           "{'Dhcp4Config': <objectpath '/org/freedesktop/NetworkManager/DHCP4Config/1'>}",
                           "@a(ssss) []"})
                  .exitCode,
              0);
    // The last link of the chain from PrimaryConnection through Dhcp4Config to Options. The blanks
    // around the address are deliberate: the mock compares the whole text, so the WPAD proxy is
    // returned only if they are trimmed.
    ASSERT_EQ(system.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                          "org.freedesktop.DBus.Mock.AddObject",
                          {"/org/freedesktop/NetworkManager/DHCP4Config/1", "org.freedesktop.NetworkManager.DHCP4Config",
                           "{'Options': <@a{sv} {'wpad': <' http://wpad.example/wpad.dat '>}>}", "@a(ssss) []"})
                  .exitCode,
              0);
    // Switches the primary connection only after both objects exist, so the path it names can be
    // followed.
    ASSERT_EQ(system.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                          "org.freedesktop.DBus.Properties.Set",
                          {"org.freedesktop.NetworkManager", "PrimaryConnection",
                           "<objectpath '/org/freedesktop/NetworkManager/ActiveConnection/1'>"})
                  .exitCode,
              0);
    const ProxyConfig viaWpad = resolveProxyViaPac(true, "");
    EXPECT_EQ(viaWpad.host, "wpad-proxy.example");
    EXPECT_EQ(viaWpad.port, 3128);

    // The proxy the system names: its PAC file when it names one, else
    // discovery.
    orvo_test::ScopedEnvironments environment;
    // This fixture does not clear the proxy variables, so the test does it here; a desktop name or
    // fixed proxy from the machine could otherwise be chosen ahead of auto_proxy.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "https_proxy", "http_proxy", "all_proxy"}) {
        environment.set(name, std::nullopt);
    }
    environment.set("auto_proxy", "http://pac.example/p.pac");
    const ProxyConfig named = readSystemProxy();
    EXPECT_EQ(named.host, "pac-proxy.example");
    EXPECT_EQ(named.port, 8080);
    environment.set("auto_proxy", "");
    EXPECT_EQ(readSystemProxy().host, "wpad-proxy.example");
    environment.set("auto_proxy", std::nullopt);
    EXPECT_EQ(readSystemProxy().settingType, 0) << "nothing configured";
}


// Counts the GLib criticals (misused GVariant calls) written meanwhile.
class GlibCriticalCounter {
public:
    // Installs one handler per log domain and keeps each id with its domain, since
    // g_log_remove_handler needs both. GLib holds the address of count_, so the object must stay
    // where it is until the destructor has removed the handlers.
    GlibCriticalCounter() {
        for (const char* domain : {"GLib", "GLib-GIO"}) {
            handlers_.push_back({domain, g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, &count, &count_)});
        }
    }
    ~GlibCriticalCounter() {
        for (const auto& [domain, id] : handlers_) {
            g_log_remove_handler(domain, id);
        }
    }
    int count() const { return count_; }

private:
    // Shares its name with the getter; the handler type expected by g_log_set_handler selects this
    // overload. It is static because GLib calls it as a plain function and passes the counter
    // through data.
    static void count(const gchar*, GLogLevelFlags, const gchar*, gpointer data) { ++*static_cast<int*>(data); }
    int count_ = 0;
    std::vector<std::pair<const char*, guint>> handlers_;
};

TEST_F(PacRunnerTest, OddlyTypedRepliesResolveToNoProxy) {
    // A PAC service whose answer is empty, and a primary connection given
    // as a text instead of an object path.
    ASSERT_EQ(session.call("org.gtk.GLib.PACRunner", "/org/gtk/GLib/PACRunner", "org.freedesktop.DBus.Mock.AddMethod",
                           {"org.gtk.GLib.PACRunner", "Lookup", "ss", "", ""})
                  .exitCode,
              0);
    // In GVariant text "<'/x'>" is a string, although it looks like a path; an object path would
    // carry the objectpath keyword.
    ASSERT_EQ(system.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                          "org.freedesktop.DBus.Mock.AddProperty",
                          {"org.freedesktop.NetworkManager", "PrimaryConnection", "<'/x'>"})
                  .exitCode,
              0);

    // Created after the mocks are set up, so only criticals raised during the two lookups below
    // are counted.
    const GlibCriticalCounter criticals;
    EXPECT_EQ(resolveProxyViaPac(false, "http://pac.example/p.pac").settingType, 0);
    EXPECT_EQ(resolveProxyViaPac(true, "").settingType, 0);
    EXPECT_EQ(criticals.count(), 0) << "a reply of the wrong type is refused, not taken apart";
}

}  // namespace
}  // namespace shared::business_api
