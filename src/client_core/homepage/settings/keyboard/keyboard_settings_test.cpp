/*
 * Runs the keyboard settings model and presenter against a real client core whose settings live in
 * a temporary directory, so every save goes through the actual store. Each test changes settings
 * through the presenter, the model or the store itself, then compares three places: what the
 * recording view was told, what the store holds, and what a newly built model reads back. All work
 * on the core, the model and the presenter is passed to one GUI thread, while the expectations run
 * on the test's thread. The view must be attached before the presenter loads, and the presenter
 * must go before the core.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "client_core/config/config_store.h"
#include "client_core/homepage/settings/keyboard/keyboard_settings_presenter.h"
#include "client_core/homepage/settings/keyboard/model/keyboard_settings_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::settings {
namespace {

// Stand-ins of the desktop's shortcut texts: parts capitalised, "Control"
// spelled "Ctrl"; a part "Bad" has no display form.
std::string normalize(const std::string& text) {
    // Splits at '+', drops spaces and empty parts, and keeps the order of the parts: " control +
    // alt+p" becomes "Ctrl+Alt+P". Two spellings of one combination in the same order therefore
    // end as equal text, which the duplicate checks rely on.
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        if (!part.empty()) {
            std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return std::tolower(c); });
            part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
            if (part == "Control") part = "Ctrl";
            out += (out.empty() ? "" : "+") + part;
        }
        // When no '+' is left, `end` is the text's size, so this moves past it and ends the loop;
        // an empty text makes one pass and returns "".
        start = end + 1;
    }
    return out;
}
// An empty text still gives "[]", so it is the model's own test for an empty shortcut that drops
// such an entry, not the missing display text.
std::string format(const std::string& text) { return text.find("Bad") != std::string::npos ? "" : "[" + text + "]"; }
// Compares exact canonical spellings, so "alt+tab" would not match before it has been normalized.
bool reserved(const std::string& text) { return text == "Alt+Tab" || text == "Alt+F4" || text == "Meta+L"; }

// Tests address these entries by index, 0 to 3. All texts are already in canonical form, so a
// loaded list can be compared with the catalogue directly. "boss_key" covers an action whose
// default is itself empty.
const std::vector<FunctionShortcut> kCatalogue = {
    {"lock_unlock_mouse", "Lock mouse", "Ctrl+Alt+Enter", "Ctrl+Alt+Enter"},
    {"toggle_fullscreen", "Full screen", "Ctrl+Alt+F", "Ctrl+Alt+F"},
    {"boss_key", "Boss key", "", ""},
    {"toggle_view_pen", "Pen", "Alt+Shift+D", "Alt+Shift+D"},
};
// Serves both as the default mapping and as the set of allowed names, so "Shift" or "Fn" makes a
// mapping unusable.
const std::vector<std::string> kMacKeys = {"Command", "Option", "Control"};

// Logs the calls in order, so a test can tell that a change is rendered before it is reported as
// saved, and keeps a copy of the last rendered state.
struct RecordingView : IKeyboardSettingsView {
    std::vector<std::string> calls;
    KeyboardSettingsState last;
    void render(const KeyboardSettingsState& state) override {
        last = state;
        calls.push_back("render");
    }
    void onKeyboardSettingsSaved() override { calls.push_back("saved"); }
};

// Leaves the display text out, so lists can be compared by their combinations alone.
std::vector<std::string> shortcutsOf(const std::vector<ControllerShortcut>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.shortcut);
    return out;
}

// The client core over a private "setting.ini", on a GUI thread of the test's own.
class KeyboardSettingsTest : public ::testing::Test {
protected:
    // The data directory is redirected before the core is built, so the core never starts with the
    // user's own settings location.
    KeyboardSettingsTest() {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
    }
    // The presenter owns the model and holds a plain pointer to `view_`, so it is destroyed here,
    // ahead of the members and of the core. Both go on the GUI thread they were created on, and
    // the environment is restored only afterwards.
    ~KeyboardSettingsTest() override {
        gui_.run([&] {
            presenter_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }
    static std::unique_ptr<KeyboardSettingsModel> makeModel() {
        return std::make_unique<KeyboardSettingsModel>(kCatalogue, kMacKeys, kMacKeys, normalize, format);
    }
    // View and rules are set before load(), so the first render reaches the view and later edits
    // are checked with the same normalizer the model uses.
    void makePresenter() {
        gui_.run([&] {
            presenter_ = std::make_unique<KeyboardSettingsPresenter>(makeModel());
            presenter_->setView(&view_);
            presenter_->setShortcutRules(normalize, reserved);
            presenter_->load();
            return 0;
        });
    }
    // Reads through a new model, so the result shows what was really stored and not what the
    // presenter's model holds in memory. The data is copied out before that model is destroyed.
    KeyboardSettingsData reloaded() {
        return gui_.run([&] {
            auto model = makeModel();
            model->load();
            return model->data();
        });
    }
    config::KeyboardShortcutStore store() { return core_->configStore()->keyboardShortcuts(); }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    // Declared first and so destroyed last, after everything that may still use files in it.
    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<KeyboardSettingsPresenter> presenter_;
    RecordingView view_;
};

// Covers a fresh store, unusable mappings and unclean shortcut lists, all written past the model
// so that only loading can repair them.
TEST_F(KeyboardSettingsTest, LoadRepairsWhatIsStored) {
    const KeyboardSettingsData fresh = reloaded();
    EXPECT_TRUE(fresh.controllerShortcuts.empty());
    EXPECT_EQ(fresh.functionShortcuts, kCatalogue);
    EXPECT_EQ(fresh.macosKeyMapping, kMacKeys);

    // A mapping needs exactly three allowed names, otherwise the whole default replaces it. In the
    // last row the number 7 is skipped, which leaves three allowed names; the repeated "Control"
    // is accepted.
    const std::pair<const char*, std::vector<std::string>> mappings[] = {
        {R"(["Command","Option"])", kMacKeys},
        {R"(["Command","Option","Control","Option"])", kMacKeys},
        {R"(["Command","Shift","Control"])", kMacKeys},
        {R"({"a":1})", kMacKeys},
        {"not json", kMacKeys},
        {R"(["Control",7,"Control","Option"])", {"Control", "Control", "Option"}},
    };
    for (const auto& [text, expected] : mappings) {
        onGui([&] {
            store().setMacosKeyMapping(text);
            return 0;
        });
        EXPECT_EQ(reloaded().macosKeyMapping, expected) << text;
    }

    onGui([&] {
        // "Bad+X" has no display form and is dropped. "Control+Alt+P" normalizes to the text of
        // the first entry and is dropped as its duplicate, so two of the four remain.
        store().saveControllerShortcuts({"ctrl+alt+p", "Bad+X", "Control+Alt+P", "alt+q"});
        return 0;
    });
    const KeyboardSettingsData read = reloaded();
    EXPECT_EQ(shortcutsOf(read.controllerShortcuts), (std::vector<std::string>{"Ctrl+Alt+P", "Alt+Q"}));
    EXPECT_EQ(read.controllerShortcuts[0].displayText, "[Ctrl+Alt+P]");
}

TEST_F(KeyboardSettingsTest, AnOverlongStoredListShowsItsFirstTenShortcuts) {
    std::vector<std::string> stored;
    // 'A' to 'N' makes fourteen shortcuts, four more than the limit.
    for (char key = 'A'; key <= 'N'; ++key) stored.push_back(std::string("Ctrl+") + key);
    onGui([&] {
        store().saveControllerShortcuts(stored);
        return 0;
    });
    makePresenter();
    stored.resize(10);
    EXPECT_EQ(shortcutsOf(view_.last.controllerShortcuts), stored);
    EXPECT_FALSE(view_.last.canAddControllerShortcut);
    // Deleting one of the ten shown leaves nine: the entries cut off at loading, "Ctrl+K" to
    // "Ctrl+N", do not move up into the free place.
    ASSERT_TRUE(onGui([&] { return presenter_->deleteCustomShortcut(0); }));
    EXPECT_TRUE(view_.last.canAddControllerShortcut);
    EXPECT_EQ(view_.last.controllerShortcuts.size(), 9u);
}

TEST_F(KeyboardSettingsTest, FunctionShortcutsStoreOnlyWhatDiffersFromTheCatalogue) {
    auto model = onGui([&] { return makeModel(); });
    std::vector<FunctionShortcut> edited = kCatalogue;
    edited[1].shortcut = "";             // cleared although it has a default
    edited[3].shortcut = "alt+shift+x";  // normalized on save
    ASSERT_TRUE(onGui([&] { return model->saveFunctionShortcuts(edited); }));
    KeyboardSettingsData read = reloaded();
    EXPECT_EQ(read.functionShortcuts[1].shortcut, "");
    EXPECT_EQ(read.functionShortcuts[3].shortcut, "Alt+Shift+X");
    EXPECT_EQ(read.functionShortcuts[2].shortcut, "");
    // Only the two edited actions have an entry. The empty text for "toggle_fullscreen" has to be
    // stored, since a missing entry would bring its default back on the next load.
    EXPECT_EQ(onGui([&] { return store().loadFunctionShortcuts(); }),
              (std::map<std::string, std::string>{{"toggle_fullscreen", ""}, {"toggle_view_pen", "Alt+Shift+X"}}));

    // The catalogue again, or an empty list: nothing stays stored.
    for (const auto& list : {kCatalogue, std::vector<FunctionShortcut>{}}) {
        // Saves the overrides again first, so each round has something to remove. An empty list is
        // turned into the catalogue by the model and so ends the same way.
        ASSERT_TRUE(onGui([&] { return model->saveFunctionShortcuts(edited); }));
        ASSERT_TRUE(onGui([&] { return model->saveFunctionShortcuts(list); }));
        EXPECT_TRUE(onGui([&] { return store().loadFunctionShortcuts(); }).empty());
        EXPECT_EQ(onGui([&] { return model->data().functionShortcuts; }), kCatalogue);
    }

    // A two-entry mapping is stored and published as given; the next load repairs it.
    onGui([&] {
        model->setMacosKeyMapping({"Option", "Option"});
        return 0;
    });
    EXPECT_EQ(onGui([&] { return store().macosKeyMapping(); }), R"(["Option","Option"])");
    EXPECT_EQ(reloaded().macosKeyMapping, kMacKeys);
    onGui([&] {
        // The local model is destroyed on the GUI thread and before the fixture takes the core
        // down.
        model.reset();
        return 0;
    });
}

TEST_F(KeyboardSettingsTest, AFailedSaveKeepsThePublishedState) {
    const std::filesystem::path ini = shared::business_state::getBusinessDataPaths().userDataDirectory / "setting.ini";
    std::filesystem::create_directories(ini);  // a directory cannot be opened as the settings file
    // Loading still works and shows the defaults; the calls it makes are cleared so that only the
    // failed edits could add new ones.
    makePresenter();
    view_.calls.clear();
    EXPECT_FALSE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+K"}); }));
    EXPECT_FALSE(onGui([&] { return presenter_->modifyFunctionShortcut(0, "Ctrl+J"); }));
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_TRUE(onGui([&] { return presenter_->data().controllerShortcuts.empty(); }));
    EXPECT_EQ(onGui([&] { return presenter_->data().functionShortcuts; }), kCatalogue);
}

TEST_F(KeyboardSettingsTest, CustomShortcutsAreCheckedLimitedAndStored) {
    makePresenter();
    // Loading renders but reports nothing as saved.
    EXPECT_EQ(view_.calls, std::vector<std::string>{"render"});
    view_.calls.clear();
    ASSERT_TRUE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+Alt+F"}); }));  // a function's: allowed
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"render", "saved"}));
    EXPECT_TRUE(onGui([&] { return presenter_->addCustomShortcut({"x", "Alt+Tab"}); }));  // reserved: allowed here
    // Normalizes to the "Ctrl+Alt+F" added above, so it is a duplicate despite its spelling.
    EXPECT_FALSE(onGui([&] { return presenter_->addCustomShortcut({"x", "ctrl+alt+f"}); }));
    // Refused for its empty display text, although the combination is free.
    EXPECT_FALSE(onGui([&] { return presenter_->addCustomShortcut({"", "Ctrl+1"}); }));
    // Eight more after the two already stored fill the list to its limit of ten.
    for (int i = 2; i < 10; ++i) {
        ASSERT_TRUE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+" + std::to_string(i)}); })) << i;
    }
    EXPECT_FALSE(view_.last.canAddControllerShortcut);
    EXPECT_FALSE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+Z"}); }));
    ASSERT_TRUE(onGui([&] { return presenter_->deleteCustomShortcut(0); }));
    EXPECT_TRUE(view_.last.canAddControllerShortcut);
    EXPECT_TRUE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+Z"}); }));

    // After index 0 was deleted, the list runs "Alt+Tab", "Ctrl+2", "Ctrl+3" and so on, which puts
    // "Ctrl+3" at index 2. With -1 no entry is passed over.
    const auto conflict = onGui([&] { return presenter_->checkControllerShortcutConflict("ctrl+3", -1); });
    EXPECT_EQ(conflict.kind, ShortcutConflictKind::ControllerShortcut);
    EXPECT_EQ(conflict.conflictId, "controller_2");
    EXPECT_TRUE(onGui([&] { return presenter_->modifyCustomShortcut(2, {"x", "Ctrl+3"}); }));  // its own text
    EXPECT_FALSE(onGui([&] { return presenter_->modifyCustomShortcut(2, {"x", "Ctrl+4"}); }));
    // Valid custom indexes are 0 to 9 here. The catalogue has four entries, so 4 is the first
    // function index past its end.
    for (int index : {-1, 10}) {
        EXPECT_FALSE(onGui([&] { return presenter_->modifyCustomShortcut(index, {"x", "Ctrl+Y"}); })) << index;
        EXPECT_FALSE(onGui([&] { return presenter_->deleteCustomShortcut(index); })) << index;
        EXPECT_FALSE(onGui([&] { return presenter_->modifyFunctionShortcut(index == 10 ? 4 : -1, "Ctrl+Y"); }));
    }
    EXPECT_EQ(shortcutsOf(reloaded().controllerShortcuts), shortcutsOf(view_.last.controllerShortcuts));
    EXPECT_EQ(view_.last.controllerShortcuts.size(), 10u);
}

TEST_F(KeyboardSettingsTest, FunctionShortcutsAndKeyMapping) {
    makePresenter();
    ASSERT_TRUE(onGui([&] { return presenter_->addCustomShortcut({"x", "Ctrl+K"}); }));
    const struct {
        const char* text;
        ShortcutConflictKind kind;
        const char* id;
    } conflicts[] = {
        {"ctrl+alt+f", ShortcutConflictKind::FunctionShortcut, "toggle_fullscreen"},
        {"Alt+F4", ShortcutConflictKind::Reserved, ""},
        {"Meta+L", ShortcutConflictKind::Reserved, ""},
        {"Ctrl+K", ShortcutConflictKind::None, ""},  // a custom shortcut's: allowed
        {"", ShortcutConflictKind::None, ""},
    };
    view_.calls.clear();
    for (const auto& c : conflicts) {
        // Index 0 is passed over as the entry being edited. An empty text conflicts with nothing,
        // since it clears the shortcut.
        const auto found = onGui([&] { return presenter_->checkFunctionShortcutConflict(c.text, 0); });
        EXPECT_EQ(found.kind, c.kind) << c.text;
        EXPECT_EQ(found.conflictId, c.id) << c.text;
        // Any conflict, a reserved combination too, refuses the change.
        if (c.kind != ShortcutConflictKind::None) {
            EXPECT_FALSE(onGui([&] { return presenter_->modifyFunctionShortcut(0, c.text); })) << c.text;
        }
    }
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_EQ(reloaded().functionShortcuts[0].shortcut, "Ctrl+Alt+Enter");
    EXPECT_TRUE(onGui([&] { return presenter_->modifyFunctionShortcut(0, "Ctrl+K"); }));
    view_.calls.clear();
    EXPECT_TRUE(onGui([&] { return presenter_->modifyFunctionShortcut(1, ""); }));
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"render", "saved"}));
    EXPECT_EQ(reloaded().functionShortcuts[1].shortcut, "");

    onGui([&] {
        // Resets the function shortcuts only; the custom "Ctrl+K" stays.
        presenter_->restoreDefaultShortcuts(kCatalogue);
        return 0;
    });
    EXPECT_EQ(view_.last.functionShortcuts, kCatalogue);
    EXPECT_EQ(view_.last.controllerShortcuts.size(), 1u);

    view_.calls.clear();
    // Each call has a bad index, a wrong number of names or both, and must leave the view
    // untouched: -1 and 3 lie outside the three places, and two or four names are no full mapping.
    onGui([&] {
        presenter_->changeKeyMapping(-1, {"Command", "Control", "Option"});
        presenter_->changeKeyMapping(3, {"Command", "Control", "Option"});
        presenter_->changeKeyMapping(3, {"Command", "Control", "Option", "Fn"});
        presenter_->changeKeyMapping(2, {"Command", "Control"});
        return 0;
    });
    EXPECT_TRUE(view_.calls.empty());
    onGui([&] {
        // The list replaces the whole mapping, not just the place at index 2: place 1 changes from
        // "Option" to "Control" as well.
        presenter_->changeKeyMapping(2, {"Command", "Control", "Option"});
        return 0;
    });
    EXPECT_EQ(reloaded().macosKeyMapping, (std::vector<std::string>{"Command", "Control", "Option"}));
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"render", "saved"}));
    EXPECT_EQ(view_.last.macosKeyMapping, (std::vector<std::string>{"Command", "Control", "Option"}));
    onGui([&] {
        presenter_->restoreDefaultKeyMapping(kMacKeys);
        return 0;
    });
    EXPECT_EQ(reloaded().macosKeyMapping, kMacKeys);
    EXPECT_EQ(view_.last.macosKeyMapping, kMacKeys);
}

}  // namespace
}  // namespace client_core::settings
