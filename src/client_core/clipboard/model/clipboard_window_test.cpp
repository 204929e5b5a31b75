#include "client_core/clipboard/model/clipboard_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_window_hold_for_tests.h"
#include "client_core/clipboard/model/clipboard_window_x11.h"
#include "client_core/clipboard/model/tests/selection_owner_script.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;
using orvo_test::runProcess;

// An owner that misbehaves in the ways the selection protocol allows:
// "incr-oversized" announces more than the reader accepts (and then, once
// the announcement is deleted, sends its chunks like xclip: ending at the
// first X error, touching the file named by the second argument once it has
// sent the empty one; "incr-at-limit" the same at the largest size the
// reader accepts; "incr-filling-limit" announces that size and sends it in
// full, in chunks of 128 KiB), "incr-watch-end" sends UTF8_STRING in chunks and
// notes whether the requestor deletes the empty last one (touching the
// second argument's "-ended" once it has sent it, and writing "clean" or
// "deleted" to its "-verdict" when asked again), "silent" never answers a
// conversion, "bad-targets" answers TARGETS with a string (touching the
// file named by the second argument once the answer has reached the
// server), "many-targets" with 262,000 atoms (1 MB): two it has named,
// atoms the server does not know with named ones as the 1024th and 1025th,
// then one more named at the end.
// Asks the clipboard for UTF8_STRING and prints the type of the reply's
// property (INCR for a transfer in chunks), without reading further.
constexpr const char* kReplyTypeProbe = R"PY(
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
prop = d.intern_atom('ORVO_PROBE')
w.convert_selection(d.intern_atom('CLIPBOARD'), d.intern_atom('UTF8_STRING'), prop, X.CurrentTime)
d.flush()
while True:
    e = d.next_event()
    if e.type == X.SelectionNotify:
        break
reply = w.get_property(prop, X.AnyPropertyType, 0, 1) if e.property else None
print(d.get_atom_name(reply.property_type) if reply else 'refused', flush=True)
)PY";

// Asks the clipboard for UTF8_STRING and STRING at once, into two
// properties of one window, and prints what each reply held.
constexpr const char* kTwoConversionsAtOnce = R"PY(
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clip = d.intern_atom('CLIPBOARD')
targets = ['UTF8_STRING', 'STRING']
for target, prop in zip(targets, ['ORVO_ONE', 'ORVO_TWO']):
    w.convert_selection(clip, d.intern_atom(target), d.intern_atom(prop), X.CurrentTime)
d.flush()
results = {}
while len(results) < 2:
    e = d.next_event()
    if e.type != X.SelectionNotify:
        continue
    name = d.get_atom_name(e.target)
    if e.property == X.NONE:
        results[name] = 'refused'
    else:
        results[name] = w.get_property(e.property, X.AnyPropertyType, 0, 1000).value.decode()
print(' '.join(t + '=' + results[t] for t in targets), flush=True)
)PY";

constexpr const char* kMisbehavingOwner = R"PY(
import os, sys, time
from Xlib import X, Xatom, display
mode = sys.argv[1]
d = display.Display()
incr_modes = ('incr-oversized', 'incr-at-limit', 'incr-filling-limit', 'incr-watch-end')
chunk = b'x' * (131072 if mode == 'incr-filling-limit' else 1000)
chunks = 2048 if mode == 'incr-filling-limit' else 3
if mode in incr_modes:
    d.set_error_handler(lambda *args: os._exit(3))
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clip = d.intern_atom('CLIPBOARD')
targets = d.intern_atom('TARGETS')
utf8 = d.intern_atom('UTF8_STRING')
incr = d.intern_atom('INCR')
w.set_selection_owner(clip, X.CurrentTime)
d.flush()
print('owned', flush=True)
incr_to = None
ended = None
deleted_after_end = False
while True:
    e = d.next_event()
    if (e.type == X.PropertyNotify and e.state == X.PropertyDelete and incr_to and
            e.window.id == incr_to[0].id and e.atom == incr_to[1]):
        requestor, prop, left = incr_to
        requestor.change_property(prop, utf8, 8, chunk if left else b'')
        incr_to = (requestor, prop, left - 1) if left else None
        d.sync()
        if not left:
            ended = (requestor.id, prop)
            open(sys.argv[2] + ('-ended' if mode == 'incr-watch-end' else ''), 'w').close()
        continue
    if (e.type == X.PropertyNotify and e.state == X.PropertyDelete and ended and
            (e.window.id, e.atom) == ended):
        deleted_after_end = True
        continue
    if e.type != X.SelectionRequest or mode == 'silent':
        continue
    prop = e.property
    if mode == 'incr-watch-end' and ended:
        with open(sys.argv[2] + '-verdict', 'w') as verdict:
            verdict.write('deleted' if deleted_after_end else 'clean')
    if e.target == targets:
        if mode == 'bad-targets':
            e.requestor.change_property(prop, Xatom.STRING, 8, b'nonsense')
            answered = sys.argv[2]
        elif mode == 'many-targets':
            named = [d.intern_atom(n) for n in
                     ('UTF8_STRING', 'text/x-first', 'text/x-at-bound', 'text/x-past-bound', 'text/x-late')]
            unknown = list(range(0x1000000, 0x1000000 + 261995))
            listed = named[:2] + unknown[:1021] + named[2:4] + unknown[1021:] + named[4:]
            e.requestor.change_property(prop, Xatom.ATOM, 32, listed[:16384])
            for at in range(16384, len(listed), 16384):
                e.requestor.change_property(prop, Xatom.ATOM, 32, listed[at:at + 16384], X.PropModeAppend)
        else:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8])
    elif mode in incr_modes:
        e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
        announced = {'incr-oversized': 268435457, 'incr-at-limit': 268435456,
                     'incr-filling-limit': 268435456}.get(mode, 3000)
        e.requestor.change_property(prop, incr, 32, [announced])
        incr_to = (e.requestor, prop, chunks)
    reply(d, e, prop)
    if mode == 'bad-targets' and e.target == targets:
        d.sync()
        open(answered, 'w').close()
)PY";

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    int formatsChanged = 0;
    std::vector<std::pair<uint64_t, bool>> finished;
};

class ClipboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.ok()) GTEST_SKIP() << display_.error();
        display_.exportDisplay();
        ClipboardWindow::Events events;
        events.onFormatsChanged = [this] {
            std::function<void()> hook;
            {
                std::lock_guard lock(recorder_.mutex);
                ++recorder_.formatsChanged;
                hook = std::exchange(formatsHook_, nullptr);
            }
            if (hook) hook();
        };
        events.onDataRequested = [this](uint64_t id, uint32_t format, utils::thread_runtime::CallbackGuardPtr) {
            if (serve_) serve_(id, format);
        };
        events.onRequestFinished = [this](uint64_t id, bool delivered) {
            std::lock_guard lock(recorder_.mutex);
            recorder_.finished.emplace_back(id, delivered);
        };
        window_.setEvents(std::move(events));
        ASSERT_TRUE(window_.start());
    }

    std::pair<bool, std::string> read(uint32_t format) {
        auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = promise->get_future();
        window_.readData(format, [promise](bool ok, std::string data) { promise->set_value({ok, std::move(data)}); });
        if (future.wait_for(40s) != std::future_status::ready) return {false, "timeout"};
        return future.get();
    }

    int formatsChanged() {
        std::lock_guard lock(recorder_.mutex);
        return recorder_.formatsChanged;
    }

    bool waitForFormats(size_t count) {
        return orvo_test::waitFor([&] { return window_.availableFormats().size() >= count; }, 10s);
    }

    std::unique_ptr<orvo_test::BackgroundProcess> xclipIn(const std::string& target, const std::string& data) {
        const auto file = temp_.writeFile("in-" + std::to_string(++files_), data);
        return std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{
            "xclip", "-selection", "clipboard", "-t", target, "-quiet", "-i", file.string()});
    }

    orvo_test::ProcessResult xclipOut(const std::string& target, std::chrono::milliseconds limit = 20s) {
        return runProcess({"xclip", "-selection", "clipboard", "-o", "-t", target}, {.timeout = limit});
    }

    void offer(std::vector<std::pair<uint32_t, std::string>> formats) {
        std::vector<qz_pb::ClipboardFormat> list;
        for (const auto& [id, name] : formats) {
            qz_pb::ClipboardFormat format;
            format.set_id(id);
            format.set_name(name);
            list.push_back(format);
        }
        auto published = std::make_shared<std::promise<bool>>();
        auto future = published->get_future();
        guard_ = window_.offerFormats(list, [published](bool ok, auto) { published->set_value(ok); });
        offerPublished_ = future.get();
    }

    orvo_test::XvfbDisplay display_;
    orvo_test::TempDir temp_;
    int files_ = 0;
    Recorder recorder_;
    std::function<void(uint64_t, uint32_t)> serve_;
    // Run once, on the window thread, at the next formats change.
    std::function<void()> formatsHook_;
    ClipboardWindow window_;
    utils::thread_runtime::CallbackGuardPtr guard_;
    bool offerPublished_ = false;
};

std::string pngOf(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80)};
    return encodePng(image);
}

TEST_F(ClipboardWindowTest, ReadsWhatAnotherProgramCopied) {
    const std::string png = pngOf(3, 2);
    struct Case {
        const char* target;
        std::string data;
        std::vector<std::pair<uint32_t, std::string>> formats;
        uint32_t read;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"UTF8_STRING", "h\xC3\xA9llo", {{13, ""}}, 13, "h\xC3\xA9llo"},
        {"text/html", "<b>x</b>", {{49152, "HTML Format"}}, 49152, "<b>x</b>"},
        {"image/png", png, {{49408, "PNG"}, {8, ""}}, 8, png},
        {"text/uri-list", "file:///etc/hostname\r\n", {{49153, "FileGroupDescriptorW"}}, 49153,
         "file:///etc/hostname\r\n"},
        {"x-special/gnome-copied-files", "copy\nfile:///etc", {{49153, "FileGroupDescriptorW"}}, 49153,
         "copy\nfile:///etc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto owner = xclipIn(c.target, c.data);
        ASSERT_TRUE(orvo_test::waitFor([&] {
            const auto formats = window_.availableFormats();
            return !formats.empty() && formats.size() == c.formats.size() && formats.back().id() == c.formats.back().first;
        }, 10s));
        const auto formats = window_.availableFormats();
        for (size_t i = 0; i < formats.size(); ++i) {
            EXPECT_EQ(formats[i].id(), c.formats[i].first);
            EXPECT_EQ(formats[i].name(), c.formats[i].second);
        }
        EXPECT_EQ(read(c.read), std::make_pair(true, c.data));
        EXPECT_FALSE(read(kFormatRiff).first) << "a format the owner does not offer";
        // Two cases offer the same formats: the next one waits for this
        // owner's to go, or it could read them as the new owner's.
        owner.reset();
        ASSERT_TRUE(orvo_test::waitFor([&] { return window_.availableFormats().empty(); }, 10s));
    }
}

TEST_F(ClipboardWindowTest, ReadsLargeSelectionsIncrementally) {
    // xclip sends data above its request size with INCR.
    std::string big(17 * 1024 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 4099) big[i] = char('a' + i % 26);
    auto owner = xclipIn("UTF8_STRING", big);
    ASSERT_TRUE(waitForFormats(1));
    const auto [ok, data] = read(13);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(data == big) << "read " << data.size() << " bytes";
}

TEST_F(ClipboardWindowTest, OwnerExitLeavesNoFormats) {
    auto owner = xclipIn("UTF8_STRING", "x");
    ASSERT_TRUE(waitForFormats(1));
    const int before = recorder_.formatsChanged;
    owner.reset();
    ASSERT_TRUE(orvo_test::waitFor([&] { return window_.availableFormats().empty(); }, 10s));
    EXPECT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(recorder_.mutex);
        return recorder_.formatsChanged > before;
    }));
}

TEST_F(ClipboardWindowTest, ServesOfferedTextInOneOrManyChunks) {
    std::string payload;
    serve_ = [&](uint64_t id, uint32_t format) {
        window_.completeData(id, format == 13, format == 13 ? payload : std::string());
    };
    offer({{13, ""}});
    ASSERT_TRUE(offerPublished_);
    const auto targets = xclipOut("TARGETS");
    EXPECT_EQ(targets.out, "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\ntext/plain\nTEXT\nSTRING\n");
    for (const size_t size : {size_t(1), size_t(65536), size_t(65537), size_t(3 * 65536 + 5)}) {
        payload.assign(size, 'a');
        payload.back() = 'z';
        const auto result = xclipOut("UTF8_STRING");
        EXPECT_EQ(result.exitCode, 0) << size;
        EXPECT_TRUE(result.out == payload) << size << " bytes sent, " << result.out.size() << " received";
    }
    EXPECT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(recorder_.mutex);
        return recorder_.finished.size() >= 4 &&
               std::all_of(recorder_.finished.begin(), recorder_.finished.end(), [](auto& f) { return f.second; });
    }));
    // Up to one property chunk in one reply, past it in chunks, past the
    // selection limit not at all.
    const auto probe = temp_.writeFile("probe.py", kReplyTypeProbe);
    for (const auto& [size, type] : {std::pair<size_t, const char*>{65536, "UTF8_STRING\n"},
                                     {65537, "INCR\n"},
                                     {kMaxSelectionBytes, "INCR\n"},
                                     {kMaxSelectionBytes + 1, "refused\n"}}) {
        payload.assign(size, 'p');
        EXPECT_EQ(runProcess({"/usr/bin/python3", probe.string()}, {.timeout = 20s}).out, type) << size;
    }
    payload = "\xE2\x82\xAC";
    EXPECT_NE(xclipOut("STRING").exitCode, 0) << "a character above U+00FF has no Latin-1 form";
    payload = "caf\xC3\xA9";
    EXPECT_EQ(xclipOut("STRING").out, "caf\xE9");
}

// One program may have several conversions open, each into its own
// property: the second is served while the first still waits on the peer.
TEST_F(ClipboardWindowTest, ConversionsIntoDifferentPropertiesOfOneRequestorAreServedTogether) {
    std::mutex mutex;
    std::vector<uint64_t> asked;
    serve_ = [&](uint64_t id, uint32_t) {
        std::lock_guard lock(mutex);
        asked.push_back(id);
    };
    offer({{13, ""}});
    ASSERT_TRUE(offerPublished_);
    const auto script = temp_.writeFile("two.py", kTwoConversionsAtOnce);
    auto replies = std::async(std::launch::async,
                              [&] { return runProcess({"/usr/bin/python3", script.string()}, {.timeout = 20s}); });
    const bool bothAsked = orvo_test::waitFor([&] {
        std::lock_guard lock(mutex);
        return asked.size() == 2;
    }, 10s);
    {
        std::lock_guard lock(mutex);
        for (const uint64_t id : asked) window_.completeData(id, true, "both");
    }
    EXPECT_TRUE(bothAsked);
    EXPECT_EQ(replies.get().out, "UTF8_STRING=both STRING=both\n");
}

TEST_F(ClipboardWindowTest, ServesImagesAndFileLists) {
    const std::string png = pngOf(4, 4);
    const std::string uris = "file:///a\r\nfile:///b\r\n";
    serve_ = [&](uint64_t id, uint32_t format) {
        window_.completeData(id, true, format == kFormatFileList ? uris : png);
    };
    offer({{8, ""}, {49153, "FileGroupDescriptorW"}});
    ASSERT_TRUE(offerPublished_);
    EXPECT_EQ(xclipOut("image/png").out, png);
    const auto bmp = xclipOut("image/bmp").out;
    ASSERT_GT(bmp.size(), 14u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(imageToPng(bmp, "image/bmp"), png);
    EXPECT_EQ(xclipOut("x-special/gnome-copied-files").out, "copy\nfile:///a\nfile:///b\n");
    EXPECT_EQ(xclipOut("text/uri-list").out, uris);
    EXPECT_EQ(xclipOut("UTF8_STRING").out, "file:///a\nfile:///b\n");

    window_.setFileTransferBlocked(true);
    offer({{49153, "FileGroupDescriptorW"}});
    EXPECT_FALSE(offerPublished_) << "nothing left to offer";
    EXPECT_NE(xclipOut("text/uri-list").exitCode, 0);
}

// A Windows peer's TIFF and sound formats are offered under their desktop
// names, each serving its own bytes.
TEST_F(ClipboardWindowTest, ServesTiffAndSoundUnderTheirDesktopNames) {
    serve_ = [&](uint64_t id, uint32_t format) { window_.completeData(id, true, "format-" + std::to_string(format)); };
    offer({{kFormatTiff, ""}, {kFormatRiff, ""}, {kFormatWave, ""}});
    ASSERT_TRUE(offerPublished_);
    const auto targets = xclipOut("TARGETS").out;
    for (const char* name : {"image/tiff\n", "audio/x-riff\n", "audio/wav\n"}) {
        EXPECT_NE(targets.find(name), std::string::npos) << name << targets;
    }
    EXPECT_EQ(xclipOut("image/tiff").out, "format-6");
    EXPECT_EQ(xclipOut("audio/x-riff").out, "format-11");
    EXPECT_EQ(xclipOut("audio/wav").out, "format-12");
}

// Rich text goes under both of its desktop names, a peer name that is one
// of the selection protocol's own targets is not offered, and a file list
// is also the text, with or without a text format beside it.
TEST_F(ClipboardWindowTest, ServesRichTextAndAFileListAsText) {
    const std::string uris = "file:///a\r\n";
    serve_ = [&](uint64_t id, uint32_t format) {
        window_.completeData(id, true, format == kFormatFileList ? uris : "format-" + std::to_string(format));
    };
    offer({{kFirstNamedFormat, "Rich Text Format"}, {kFirstNamedFormat + 1, "MULTIPLE"}, {kFormatFileList, ""}});
    ASSERT_TRUE(offerPublished_);
    EXPECT_EQ(xclipOut("TARGETS").out,
              "TARGETS\nTIMESTAMP\ntext/rtf\napplication/rtf\ntext/uri-list\nx-special/gnome-copied-files\n"
              "x-special/mate-copied-files\nUTF8_STRING\n");
    EXPECT_EQ(xclipOut("text/rtf").out, "format-49408");
    EXPECT_EQ(xclipOut("application/rtf").out, "format-49408");
    EXPECT_EQ(xclipOut("UTF8_STRING").out, "file:///a\n");
    const auto timestamp = xclipOut("TIMESTAMP");
    EXPECT_EQ(timestamp.exitCode, 0);
    EXPECT_FALSE(timestamp.out.empty());

    // Offered beside text, the file list still takes UTF8_STRING.
    offer({{kFormatUnicodeText, ""}, {kFormatFileList, ""}});
    ASSERT_TRUE(offerPublished_);
    EXPECT_EQ(xclipOut("UTF8_STRING").out, "file:///a\n");
    EXPECT_EQ(xclipOut("text/plain").out, "format-13");
}

// True once a window of the given process... any foreign window owns CLIPBOARD.
bool foreignOwnerPresent() {
    return runProcess({"/usr/bin/python3", "-c",
                       "from Xlib import display; d=display.Display(); "
                       "print(d.get_selection_owner(d.intern_atom('CLIPBOARD')).id)"},
                      {.timeout = 5s})
               .out.size() > 2;
}

// Returns once `window` has handled the X events that had reached it before
// the call: the window runs queued tasks before it reads events, so a task
// queued after a first one has run comes after the events read in that turn.
bool handledArrivedEvents(ClipboardWindow& window) {
    for (int turn = 0; turn < 2; ++turn) {
        auto ran = std::make_shared<std::promise<void>>();
        auto future = ran->get_future();
        if (!window.post([ran] { ran->set_value(); }) || future.wait_for(20s) != std::future_status::ready) return false;
    }
    return true;
}

TEST_F(ClipboardWindowTest, MisbehavingOwnersFailReadsWithoutHarm) {
    const auto script = temp_.writeFile("owner.py", clipboard_test::selectionOwnerScript(kMisbehavingOwner));
    {
        const auto served = temp_.path() / "incr-served";
        orvo_test::BackgroundProcess owner({"/usr/bin/python3", script.string(), "incr-oversized", served.string()});
        ASSERT_TRUE(waitForFormats(1));
        EXPECT_FALSE(read(13).first) << "refused at the announcement";
        // Refused or not, the deleted announcement set the owner going: its
        // chunks still find the window.
        EXPECT_TRUE(orvo_test::waitFor([&] { return std::filesystem::exists(served); }, 10s));
        EXPECT_TRUE(owner.running());
    }
    for (const std::string mode : {"bad-targets", "silent"}) {
        SCOPED_TRACE(mode);
        // The last owner's exit has reached the window before the count.
        ASSERT_TRUE(orvo_test::waitFor([] { return !foreignOwnerPresent(); }, 10s));
        ASSERT_TRUE(handledArrivedEvents(window_));
        const int changesBefore = formatsChanged();
        const auto answered = temp_.path() / (mode + "-answered");
        orvo_test::BackgroundProcess owner({"/usr/bin/python3", script.string(), mode, answered.string()});
        ASSERT_TRUE(orvo_test::waitFor(foreignOwnerPresent, 10s));
        EXPECT_TRUE(window_.availableFormats().empty());
        if (mode == "bad-targets") {
            ASSERT_TRUE(orvo_test::waitFor([&] { return std::filesystem::exists(answered); }, 10s));
            ASSERT_TRUE(handledArrivedEvents(window_));
            EXPECT_EQ(formatsChanged(), changesBefore) << "a targets answer that is no list tells no one";
        }
        // A new owner ends whatever the misbehaving one left pending.
        auto next = xclipIn("UTF8_STRING", std::string("after ") + mode);
        ASSERT_TRUE(waitForFormats(1));
        EXPECT_EQ(read(13), std::make_pair(true, std::string("after ") + mode));
    }
}

// An announcement of the largest size accepted is read to its last chunk,
// and so is a transfer whose chunks add up to exactly that size.
TEST_F(ClipboardWindowTest, AnIncrementalTransferAnnouncingTheLimitIsRead) {
    const auto script = temp_.writeFile("owner.py", clipboard_test::selectionOwnerScript(kMisbehavingOwner));
    for (const auto& [mode, size] : {std::pair<std::string, size_t>{"incr-at-limit", 3000},
                                     {"incr-filling-limit", kMaxSelectionBytes}}) {
        SCOPED_TRACE(mode);
        // The last owner's exit has reached the window before the next owns.
        ASSERT_TRUE(orvo_test::waitFor([] { return !foreignOwnerPresent(); }, 10s));
        ASSERT_TRUE(handledArrivedEvents(window_));
        const auto served = temp_.path() / (mode + "-served");
        orvo_test::BackgroundProcess owner({"/usr/bin/python3", script.string(), mode, served.string()});
        ASSERT_TRUE(waitForFormats(1));
        const auto [ok, data] = read(13);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(data == std::string(size, 'x')) << "read " << data.size() << " of " << size << " bytes";
    }
}

// An owner's list of targets is looked at up to a bound, all names read in
// one round trip: 262,000 targets cost what a few hundred do, and the ones
// past the bound are not offered.
TEST_F(ClipboardWindowTest, AnOwnersTargetsAreLookedAtUpToABound) {
    const auto script = temp_.writeFile("owner.py", clipboard_test::selectionOwnerScript(kMisbehavingOwner));
    orvo_test::BackgroundProcess owner({"/usr/bin/python3", script.string(), "many-targets"});
    ASSERT_TRUE(waitForFormats(3));
    std::vector<std::string> names;
    for (const auto& format : window_.availableFormats()) names.push_back(std::to_string(format.id()) + ":" + format.name());
    EXPECT_EQ(names, (std::vector<std::string>{"13:", "49408:text/x-first", "49409:text/x-at-bound"}));
    auto next = xclipIn("UTF8_STRING", "after many");
    EXPECT_TRUE(orvo_test::waitFor([&] { return read(13) == std::make_pair(true, std::string("after many")); }, 20s));
}

TEST_F(ClipboardWindowTest, TwoWindowsOfOneProcessDoNotReadEachOther) {
    ClipboardWindow other;
    std::atomic<int> changes{0};
    ClipboardWindow::Events events;
    events.onFormatsChanged = [&] { ++changes; };
    other.setEvents(std::move(events));
    ASSERT_TRUE(other.start());
    offer({{13, ""}});
    ASSERT_TRUE(offerPublished_);
    auto owner = xclipIn("UTF8_STRING", "x");
    ASSERT_TRUE(orvo_test::waitFor([&] { return other.availableFormats().size() == 1; }, 10s));
    const int seen = changes.load();
    other.setText("mine");
    EXPECT_TRUE(orvo_test::waitFor([&] { return xclipOut("UTF8_STRING").out == "mine"; }));
    ASSERT_TRUE(handledArrivedEvents(window_) && handledArrivedEvents(other));
    EXPECT_EQ(changes.load(), seen) << "its own offer is not read";
    EXPECT_TRUE(window_.availableFormats().empty()) << "the sibling window's offer is not read either";
}

TEST_F(ClipboardWindowTest, AnOfferTakingOverACopyNotYetSeenStands) {
    serve_ = [&](uint64_t id, uint32_t format) { window_.completeData(id, format == 13, "offered"); };
    std::unique_ptr<orvo_test::BackgroundProcess> owner;
    {
        // The window runs queued tasks before it reads X events. The second
        // hold and the offer are queued while the first one runs, so they
        // run in one go; the copy is made during the second hold, and its
        // notification is read only after the offer took CLIPBOARD over.
        ClipboardWindowHold first(window_);
        ASSERT_TRUE(first.held());
        ClipboardWindowHold second(window_);
        std::vector<qz_pb::ClipboardFormat> formats(1);
        formats[0].set_id(13);
        auto published = std::make_shared<std::promise<bool>>();
        auto done = published->get_future();
        guard_ = window_.offerFormats(formats, [published](bool ok, auto) { published->set_value(ok); });
        EXPECT_TRUE(window_.availableFormatsSuperseded()) << "while the offer waits in the queue";
        first.release();
        ASSERT_TRUE(second.held());
        owner = xclipIn("UTF8_STRING", "copied");
        ASSERT_TRUE(orvo_test::waitFor([&] { return xclipOut("UTF8_STRING").out == "copied"; }, 10s));
        second.release();
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(done.get());
    }
    EXPECT_EQ(xclipOut("UTF8_STRING").out, "offered");
    EXPECT_NE(xclipOut("TARGETS").out.find("UTF8_STRING"), std::string::npos);
    EXPECT_TRUE(window_.availableFormatsSuperseded()) << "nothing read since the offer";
    auto later = xclipIn("UTF8_STRING", "later");
    ASSERT_TRUE(waitForFormats(1));
    EXPECT_FALSE(window_.availableFormatsSuperseded());
    EXPECT_EQ(read(13), std::make_pair(true, std::string("later")));
}

// A read given up while the owner still has it to answer (here the owner
// was changed again under it) leaves the owner running: xclip takes an error
// on a requestor window that has gone as fatal, and ending it would empty
// the user's clipboard.
TEST_F(ClipboardWindowTest, AReadGivenUpBeforeTheOwnerAnswersLeavesTheOwnerRunning) {
    std::string big(1024 * 1024, 'b');
    for (size_t i = 0; i < big.size(); i += 997) big[i] = char('a' + i % 26);
    const struct {
        const char* name;
        std::string data;
    } cases[] = {{"in one property", "kept"}, {"incrementally", big}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = xclipIn("UTF8_STRING", c.data);
        ASSERT_TRUE(waitForFormats(1));
        ASSERT_EQ(::kill(owner->pid(), SIGSTOP), 0);
        auto given = std::make_shared<std::promise<bool>>();
        auto givenUp = given->get_future();
        window_.readData(13, [given](bool ok, std::string) { given->set_value(ok); });
        // Reading the owner's formats again gives up the reads in progress.
        window_.setFileTransferBlocked(true);
        ASSERT_EQ(givenUp.wait_for(20s), std::future_status::ready);
        EXPECT_FALSE(givenUp.get());
        ASSERT_EQ(::kill(owner->pid(), SIGCONT), 0);
        // xclip drops the requests that reach it while it sends in INCR
        // chunks (here to the given-up read): each paste gets a few seconds.
        EXPECT_TRUE(orvo_test::waitFor([&] { return xclipOut("UTF8_STRING", 5s).out == c.data; }, 60s))
            << "the owner still serves its copy";
        EXPECT_TRUE(owner->running());
        // And the window reads it again.
        window_.setFileTransferBlocked(false);
        ASSERT_TRUE(handledArrivedEvents(window_));
        ASSERT_TRUE(waitForFormats(1));
        const auto [ok, data] = read(13);
        EXPECT_TRUE(ok && data == c.data) << "read " << data.size() << " bytes";
        owner.reset();
        ASSERT_TRUE(orvo_test::waitFor([&] { return window_.availableFormats().empty(); }, 10s));
    }
}

// The empty chunk that ends an incremental transfer is not deleted, by a
// read or by a read given up: an owner like xclip takes any deletion for the
// go-ahead of its next chunk, also once it has begun a transfer to another
// program. The owner's next request comes after any deletion of the window.
TEST_F(ClipboardWindowTest, AnIncrementalTransfersEmptyLastChunkIsLeftInPlace) {
    const auto script = temp_.writeFile("owner.py", clipboard_test::selectionOwnerScript(kMisbehavingOwner));
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "given up" : "read to the end");
        const std::string files = (temp_.path() / (giveUp ? "given-up" : "read")).string();
        orvo_test::BackgroundProcess owner({"/usr/bin/python3", script.string(), "incr-watch-end", files});
        ASSERT_TRUE(waitForFormats(1));
        if (giveUp) {
            ASSERT_EQ(::kill(owner.pid(), SIGSTOP), 0);
            auto given = std::make_shared<std::promise<bool>>();
            auto givenUp = given->get_future();
            window_.readData(13, [given](bool ok, std::string) { given->set_value(ok); });
            window_.setFileTransferBlocked(true);
            ASSERT_EQ(givenUp.wait_for(20s), std::future_status::ready);
            EXPECT_FALSE(givenUp.get());
            ASSERT_EQ(::kill(owner.pid(), SIGCONT), 0);
            ASSERT_TRUE(orvo_test::waitFor([&] { return std::filesystem::exists(files + "-ended"); }, 10s));
            ASSERT_TRUE(handledArrivedEvents(window_));
            ASSERT_TRUE(waitForFormats(1));
        } else {
            EXPECT_EQ(read(13), std::make_pair(true, std::string(3000, 'x')));
        }
        EXPECT_TRUE(read(13).first);
        EXPECT_EQ(orvo_test::readFile(files + "-verdict"), "clean");
        ASSERT_TRUE(owner.running());
        owner.stop();
        ASSERT_TRUE(orvo_test::waitFor([&] { return window_.availableFormats().empty(); }, 10s));
    }
}

// An owner offering each target of its list with bytes of its own: the
// targets given as "name=hex" arguments, answered in that order after
// TARGETS.
constexpr const char* kManyTargetOwner = R"PY(
import sys
from Xlib import X, Xatom, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clip = d.intern_atom('CLIPBOARD')
targets = d.intern_atom('TARGETS')
served = {}
order = []
for arg in sys.argv[1:]:
    name, data = arg.rsplit('=', 1)
    atom = d.intern_atom(name)
    order.append(atom)
    served[atom] = bytes.fromhex(data)
w.set_selection_owner(clip, X.CurrentTime)
d.flush()
while True:
    e = d.next_event()
    if e.type != X.SelectionRequest:
        continue
    prop = e.property
    if e.target == targets:
        e.requestor.change_property(prop, Xatom.ATOM, 32, [targets] + order)
    elif e.target in served:
        e.requestor.change_property(prop, e.target, 8, served[e.target])
    else:
        prop = X.NONE
    reply(d, e, prop)
)PY";

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// Which formats an owner's targets become, under which names, and what each
// reads: the best image as the bitmap format, one HTML and one file list,
// desktop names once, text from the first target that holds valid text.
TEST_F(ClipboardWindowTest, AnOwnersTargetsBecomeFormatsThatReadTheirOwnBytes) {
    const auto image = [](uint8_t shade) {
        return RgbaImage{2, 1, std::vector<uint8_t>{shade, 0, 0, 255, 0, shade, 0, 255}};
    };
    const std::string tiff = encodeTiff(image(1));
    const std::string bmp = pngToBmpFile(encodePng(image(2)));
    const std::string png = encodePng(image(3));
    using Targets = std::vector<std::pair<std::string, std::string>>;
    using Formats = std::vector<std::string>;  // "id:name"
    using Reads = std::vector<std::pair<uint32_t, std::string>>;
    struct Case {
        const char* what;
        Targets targets;
        Formats formats;
        Reads reads;
        bool fileTransferBlocked = false;
    };
    const Case cases[] = {
        {"three images: the PNG is the bitmap",
         {{"image/tiff", tiff}, {"image/bmp", bmp}, {"image/png", png}},
         {"6:", "49408:image/bmp", "49409:PNG", "8:"},
         {{kFormatTiff, tiff}, {kFormatDib, png}}},
        {"no PNG: the BMP over the TIFF",
         {{"image/tiff", tiff}, {"image/x-bmp", bmp}},
         {"6:", "49408:image/x-bmp", "8:"},
         {{kFormatDib, encodePng(image(2))}}},
        {"a TIFF alone, under its desktop name once",
         {{"TIFF", tiff}, {"public.tiff", tiff}},
         {"49408:TIFF", "8:"},
         {{kFormatDib, encodePng(image(1))}}},
        {"HTML from the plain target whichever comes first",
         {{"text/html;charset=utf-8", "<i>a</i>"}, {"text/html", "<b>b</b>"}},
         {"49152:HTML Format"},
         {{kFormatHtml, "<b>b</b>"}}},
        {"HTML from the first of two charset targets",
         {{"text/html;charset=utf-8", "<i>a</i>"}, {"text/html;charset=UTF-8", "<u>c</u>"}},
         {"49152:HTML Format"},
         {{kFormatHtml, "<i>a</i>"}}},
        {"HTML from a charset target alone",
         {{"text/html;charset=utf-8", "<i>a</i>"}},
         {"49152:HTML Format"},
         {{kFormatHtml, "<i>a</i>"}}},
        {"sounds and rich text",
         {{"audio/x-riff", "riff"}, {"audio/wav", "wave"}, {"Rich Text Format", "{\\rtf1}"},
          {"application/rtf", "{\\rtf2}"}},
         {"11:", "12:", "49408:Rich Text Format"},
         {{kFormatRiff, "riff"}, {kFormatWave, "wave"}, {49408, "{\\rtf1}"}}},
        {"text past a target that is not UTF-8, from Latin-1",
         {{"STRING", "caf\xE9"}, {"UTF8_STRING", "\xFF\xFE"}, {"text/plain", "plain"}},
         {"13:"},
         {{kFormatUnicodeText, "caf\xC3\xA9"}}},
        {"text past an empty target",
         {{"UTF8_STRING", ""}, {"text/plain", "plain"}},
         {"13:"},
         {{kFormatUnicodeText, "plain"}}},
        {"no text where no target holds valid text",
         {{"UTF8_STRING", "\xFF"}, {"text/plain", "\xC3"}},
         {"13:"},
         {{kFormatUnicodeText, ""}}},
        {"no text from a TEXT answer in neither UTF-8 nor Latin-1", {{"TEXT", "compound"}}, {"13:"},
         {{kFormatUnicodeText, ""}}},
        {"text from the first that holds it",
         {{"text/plain", "plain"}, {"UTF8_STRING", "utf8"}},
         {"13:"},
         {{kFormatUnicodeText, "utf8"}}},
        {"a desktop file list over the URI list",
         {{"text/uri-list", "file:///etc\r\n"}, {"x-special/gnome-copied-files", "copy\nfile:///etc"}},
         {"49153:FileGroupDescriptorW"},
         {{kFormatFileList, "copy\nfile:///etc"}}},
        {"a target listed twice is offered once",
         {{"application/x-custom", "one"}, {"application/x-custom", "one"}},
         {"49408:application/x-custom"},
         {{49408, "one"}}},
        {"two desktop file lists are one file list",
         {{"x-special/gnome-copied-files", "copy\nfile:///etc"}, {"x-special/mate-copied-files", "copy\nfile:///usr"}},
         {"49153:FileGroupDescriptorW"},
         {{kFormatFileList, "copy\nfile:///etc"}}},
        {"a URI list of no local files is no file list",
         {{"UTF8_STRING", "x"}, {"text/uri-list", "https://example.org/\r\n"}},
         {"13:"},
         {{kFormatFileList, ""}}},
        {"no desktop file list while file transfer is blocked",
         {{"UTF8_STRING", "x"}, {"x-special/gnome-copied-files", "copy\nfile:///etc"}},
         {"13:"},
         {{kFormatFileList, ""}},
         true},
        {"no URI list while file transfer is blocked",
         {{"UTF8_STRING", "x"}, {"text/uri-list", "file:///etc\r\n"}},
         {"13:"},
         {{kFormatFileList, ""}},
         true},
    };
    const auto script = temp_.writeFile("targets.py", clipboard_test::selectionOwnerScript(kManyTargetOwner));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{"/usr/bin/python3", script.string()};
        for (const auto& [name, data] : c.targets) argv.push_back(name + "=" + hexOf(data));
        window_.setFileTransferBlocked(c.fileTransferBlocked);
        orvo_test::BackgroundProcess owner(argv);
        ASSERT_TRUE(waitForFormats(1));
        Formats formats;
        for (const auto& format : window_.availableFormats()) {
            formats.push_back(std::to_string(format.id()) + ":" + format.name());
        }
        EXPECT_EQ(formats, c.formats);
        for (const auto& [format, data] : c.reads) {
            EXPECT_EQ(read(format), std::make_pair(!data.empty(), data)) << "format " << format;
        }
        owner.stop();
        ASSERT_TRUE(orvo_test::waitFor([&] { return window_.availableFormats().empty(); }, 10s));
    }
}

// Atoms outlive the window in the X server: names the peer sends are
// created only up to a bound, beyond which only names the server already
// knows are offered.
TEST_F(ClipboardWindowTest, PeerTargetNamesCreateABoundedNumberOfAtoms) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto exists = [other](const std::string& name) { return XInternAtom(other, name.c_str(), True) != None; };
    const auto peerName = [](size_t i) { return "text/x-orvo-peer-" + std::to_string(i); };
    XInternAtom(other, "text/x-orvo-known", False);
    XSync(other, False);
    std::vector<std::pair<uint32_t, std::string>> formats;
    for (size_t i = 0; i <= kMaxCreatedPeerTargets; ++i) formats.emplace_back(kFirstNamedFormat + i, peerName(i));
    formats.emplace_back(13, "");
    formats.emplace_back(kFirstNamedFormat + kMaxCreatedPeerTargets + 1, "text/x-orvo-known");
    offer(formats);
    ASSERT_TRUE(offerPublished_);
    const std::string targets = xclipOut("TARGETS").out;
    struct Case {
        std::string name;
        bool created;
    };
    for (const Case& c :
         {Case{peerName(0), true}, Case{peerName(kMaxCreatedPeerTargets - 1), true},
          Case{peerName(kMaxCreatedPeerTargets), false}, Case{"text/x-orvo-known", true}, Case{"UTF8_STRING", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exists(c.name), c.created);
        EXPECT_EQ(targets.find(c.name + "\n") != std::string::npos, c.created);
    }
    XCloseDisplay(other);
}

// While the clipboard sync is blocked an offer of the peer's is not
// published; once unblocked the next one is.
TEST_F(ClipboardWindowTest, AnOfferWhileTheSyncIsBlockedIsNotPublished) {
    window_.setClipboardSyncBlocked(true);
    offer({{13, "CF_UNICODETEXT"}});
    EXPECT_FALSE(offerPublished_);
    window_.setClipboardSyncBlocked(false);
    offer({{13, "CF_UNICODETEXT"}});
    EXPECT_TRUE(offerPublished_);
}

// Offers asked for while the window thread is busy are replaced by the
// last of them before they run: only that one is published.
TEST_F(ClipboardWindowTest, OnlyTheLastOfTheOffersWaitingIsPublished) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    {
        std::lock_guard lock(recorder_.mutex);
        formatsHook_ = [&entered, released] {
            entered.set_value();
            released.wait();
        };
    }
    auto owner = xclipIn("UTF8_STRING", "local");
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    constexpr size_t kOffers = 5;
    std::mutex mutex;
    std::vector<std::pair<size_t, bool>> completions;
    for (size_t i = 0; i < kOffers; ++i) {
        qz_pb::ClipboardFormat format;
        format.set_id(13);
        window_.offerFormats({format}, [&mutex, &completions, i](bool published, auto) {
            std::lock_guard lock(mutex);
            completions.emplace_back(i, published);
        });
    }
    release.set_value();
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return completions.size() == kOffers;
        },
        10s));
    std::lock_guard lock(mutex);
    for (const auto& [index, published] : completions) EXPECT_EQ(published, index == kOffers - 1) << index;
    EXPECT_NE(xclipOut("TARGETS").out.find("UTF8_STRING\n"), std::string::npos);
}

// A window asked to stop reports no clipboard change that was still waiting
// for it: its owner may be going away.
TEST_F(ClipboardWindowTest, AStoppingWindowReportsNoChangeLeftInItsQueue) {
    auto owner = xclipIn("UTF8_STRING", "x");
    ASSERT_TRUE(waitForFormats(1));
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_TRUE(watcher);
    const Atom clipboard = XInternAtom(watcher, "CLIPBOARD", False);
    {
        ClipboardWindowHold hold(window_);
        ASSERT_TRUE(hold.held());
        const int before = formatsChanged();
        owner.reset();
        // The server tells the window of the new owner before it answers this.
        EXPECT_TRUE(orvo_test::waitFor([&] { return XGetSelectionOwner(watcher, clipboard) == None; }));
        std::thread stopper([&] { window_.stop(); });
        EXPECT_TRUE(orvo_test::waitFor([&] { return window_.stopping(); }));
        hold.release();
        stopper.join();
        EXPECT_EQ(formatsChanged(), before);
    }
    XCloseDisplay(watcher);
}

TEST_F(ClipboardWindowTest, StoppedWindowFailsOperationsAtOnce) {
    window_.stop();
    window_.stop();
    EXPECT_EQ(read(13), std::make_pair(false, std::string()));
    bool called = false;
    window_.offerFormats({}, [&](bool published, auto) {
        called = true;
        EXPECT_FALSE(published);
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(window_.start());
    EXPECT_TRUE(window_.start());
}

}  // namespace
}  // namespace client_core::clipboard
