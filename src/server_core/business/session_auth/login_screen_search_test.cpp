#include "server_core/business/session_auth/login_screen_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace host::business::session_auth {
namespace {

constexpr uint32_t kShown = (1u << kStateShowing) | (1u << kStateVisible);
constexpr uint32_t kField = kShown | (1u << kStateEditable) | (1u << kStateEnabled) | (1u << kStateSensitive);
constexpr uint32_t kTile = kShown | (1u << kStateEnabled) | (1u << kStateSensitive);

// A tree kept in memory, shaped by each case; every node lives on ":1.1"
// unless it says otherwise.
class MemoryTree final : public AccessibleTree {
public:
    struct Node {
        uint32_t role = kRolePanel;
        uint32_t states = kShown;
        std::string name;
        ScreenExtents extents;
        std::vector<std::string> children;
        std::string bus = ":1.1";
        bool childrenUnreadable = false;  // the node went away while being asked
    };

    // The login screen down to the layer; returns the layer's path.
    std::string loginScreen() {
        add("/org/a11y/atspi/accessible/root", {14, kShown, "", {}, {"/app"}});
        add("/app", {kRoleApplication, kShown, "gnome-shell", {}, {"/stage"}});
        add("/stage", {kRoleWindow, kShown, "", {}, {"/content"}});
        add("/content", {kRolePanel, kShown, "", {0, 0, 1000, 800}, {"/small", "/layer"}});
        add("/small", {kRolePanel, kShown, "", {0, 0, 10, 10}, {}});
        add("/layer", {kRolePanel, kShown, "", {0, 0, 1000, 800}, {}});
        return "/layer";
    }
    void add(const std::string& path, Node node) { nodes[path] = std::move(node); }
    void addChild(const std::string& parent, const std::string& path, Node node) {
        nodes[parent].children.push_back(path);
        add(path, std::move(node));
    }

    std::optional<std::vector<AccessibleNode>> children(const AccessibleNode& node) override {
        ++childQueries;
        const Node* found = lookup(node);
        if (!found || found->childrenUnreadable) return std::nullopt;
        std::vector<AccessibleNode> result;
        for (const std::string& child : found->children) result.emplace_back(nodes[child].bus, child);
        return result;
    }
    std::optional<uint32_t> role(const AccessibleNode& node) override {
        const Node* found = lookup(node);
        return found ? std::optional(found->role) : std::nullopt;
    }
    std::optional<uint32_t> states(const AccessibleNode& node) override {
        const Node* found = lookup(node);
        return found && found->states ? std::optional(found->states) : std::nullopt;
    }
    std::optional<std::string> name(const AccessibleNode& node) override {
        const Node* found = lookup(node);
        return found ? std::optional(found->name) : std::nullopt;
    }
    std::optional<ScreenExtents> extents(const AccessibleNode& node) override {
        const Node* found = lookup(node);
        return found ? std::optional(found->extents) : std::nullopt;
    }
    // ":1.1" and ":1.2" belong to the greeter.
    bool verifyPeer(const std::string& busName, bool& trustViolation) override {
        ++peerChecks;
        ++queries;
        if (busName == ":1.1" || busName == ":1.2") return true;
        trustViolation = true;
        return false;
    }

    std::map<std::string, Node> nodes;
    std::size_t childQueries = 0;
    std::size_t peerChecks = 0;
    std::size_t queries = 0;  // every question asked

private:
    const Node* lookup(const AccessibleNode& node) {
        ++queries;
        const auto found = nodes.find(node.second);
        return found != nodes.end() && found->second.bus == node.first ? &found->second : nullptr;
    }
};

TEST(LoginScreenSearchTest, AdversarialTrees) {
    struct Case {
        const char* name;
        std::function<void(MemoryTree&, const std::string& layer)> shape;
        bool found;
        bool trustViolation;
    } cases[] = {
        {"one field",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"two fields",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f1", {kRolePasswordText, kField});
             t.addChild(l, "/f2", {kRolePasswordText, kField});
         },
         false, true},
        {"field not editable",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kShown});
         },
         false, false},
        {"field of another peer",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField, "", {}, {}, ":1.7"});
         },
         false, true},
        {"513 children",
         [](MemoryTree& t, const std::string& l) {
             for (int i = 0; i < 513; ++i) t.addChild(l, "/c" + std::to_string(i), {kRoleLabel, kShown});
         },
         false, true},
        {"the layer and 511 children: 512 nodes walked in full",
         [](MemoryTree& t, const std::string& l) {
             for (int i = 0; i < 510; ++i) t.addChild(l, "/c" + std::to_string(i), {kRoleLabel, kShown});
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"512 children: the walk ends unfinished",
         [](MemoryTree& t, const std::string& l) {
             for (int i = 0; i < 511; ++i) t.addChild(l, "/c" + std::to_string(i), {kRoleLabel, kShown});
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true},
        {"a chain deeper than the walk",
         [](MemoryTree& t, const std::string& l) {
             std::string parent = l;
             for (int i = 0; i < 600; ++i) {
                 const std::string path = "/d" + std::to_string(i);
                 t.addChild(parent, path, {kRolePanel, kShown});
                 parent = path;
             }
             t.addChild(parent, "/f", {kRolePasswordText, kField});
         },
         false, true},
        {"a cycle",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/a", {kRolePanel, kShown});
             t.addChild("/a", "/b", {kRolePanel, kShown});
             t.nodes["/b"].children.push_back("/a");
             t.addChild("/b", "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"a panel whose children cannot be read, walked before the field",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField});
             t.addChild(l, "/gone", {kRolePanel, kShown, "", {}, {}, ":1.1", true});
         },
         true, false},
        {"field under a hidden panel",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/hidden", {kRolePanel, 1u << kStateEnabled});
             t.addChild("/hidden", "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"two largest layers",
         [](MemoryTree& t, const std::string&) {
             t.addChild("/content", "/layer2", {kRolePanel, kShown, "", {0, 0, 1000, 800}, {}});
         },
         false, true},
        {"two layers without an area",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/small"].extents = {};
             t.nodes[l].extents = {};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true},
        {"the largest area, not the widest panel",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/small"].extents = {0, 0, 1000, 10};
             t.nodes[l].extents = {0, 0, 500, 800};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"a tie below the largest layer",
         [](MemoryTree& t, const std::string& l) {
             t.add("/small2", {kRolePanel, kShown, "", {0, 0, 10, 10}, {}});
             t.nodes["/content"].children = {"/small", "/small2", l};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"stage content without a width",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/content"].extents = {0, 0, 0, 800};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"stage content without a height",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/content"].extents = {0, 0, 1000, 0};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"a stage whose children cannot be read",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/stage"].childrenUnreadable = true;
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"a stage window of another greeter peer",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/stage"].bus = ":1.2";
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"two applications",
         [](MemoryTree& t, const std::string&) {
             t.addChild("/org/a11y/atspi/accessible/root", "/app2", {kRoleApplication, kShown, "gnome-shell"});
         },
         false, true},
        {"a gnome-shell application of a foreign peer after the greeter's",
         [](MemoryTree& t, const std::string& l) {
             t.addChild("/org/a11y/atspi/accessible/root", "/app2", {kRoleApplication, kShown, "gnome-shell", {}, {}, ":1.7"});
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true},
        {"a stage window visible but not showing",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/stage"].states = 1u << kStateVisible;
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"the one panel of the stage content has no area: it is the layer",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/content"].children = {l};
             t.nodes[l].extents = {};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         true, false},
        {"a field under a panel visible but not showing",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/p", {kRolePanel, 1u << kStateVisible});
             t.addChild("/p", "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"a field under a panel without states",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/p", {kRolePanel, 0});
             t.addChild("/p", "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"a field beside a label of a foreign peer walked first",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField});
             t.addChild(l, "/foreign", {kRoleLabel, kShown, "", {}, {}, ":1.7"});
         },
         false, true},
        {"a field beside a panel of 513 children walked first",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField});
             t.addChild(l, "/big", {kRolePanel, kShown});
             for (int i = 0; i < 513; ++i) t.addChild("/big", "/c" + std::to_string(i), {kRoleLabel, kShown});
         },
         false, true},
        {"a field walked before two user tiles",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/tile1", {kRolePushButton, kTile, "", {0, 0, 200, 100}, {}});
             t.addChild("/tile1", "/tile1/panel", {kRolePanel, kShown});
             t.addChild(l, "/tile2", {kRolePushButton, kTile, "", {400, 300, 200, 100}, {}});
             t.addChild("/tile2", "/tile2/panel", {kRolePanel, kShown});
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true},
    };
    for (const Case& c : cases) {
        MemoryTree tree;
        const std::string layer = tree.loginScreen();
        c.shape(tree, layer);
        LoginScreenSearch search(tree, [] { return false; });
        EXPECT_EQ(search.findPasswordControl(":1.1"), c.found) << c.name;
        EXPECT_EQ(search.trustViolation(), c.trustViolation) << c.name;
        EXPECT_LE(tree.childQueries, kMaxVisitedNodes + 4) << c.name;
    }
}

// Every node the search asks for its children may hold 512 of them, the
// pending ones counted in while walking the layer; one more is a tree the
// search does not trust. Each row fills one level up to `count`.
TEST(LoginScreenSearchTest, EachLevelTakes512ChildrenAndRefusesTheNext) {
    const auto labels = [](MemoryTree& t, const std::string& parent, int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i) t.addChild(parent, prefix + std::to_string(i), {kRoleLabel, kShown});
    };
    const auto errorLabel = [](MemoryTree& t, const std::string& parent) {
        t.addChild(parent, "/error", {kRoleLabel, kShown, "Sorry, that didn\u2019t work"});
    };
    struct Case {
        const char* name;
        int count;  // children of the filled node
        std::function<void(MemoryTree&, const std::string& layer, int count)> shape;
        bool errorSearch;  // else the password search
        bool found;
        bool trustViolation;
    } cases[] = {
        {"the registry root", 512,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, "/org/a11y/atspi/accessible/root", count - 1, "/r");
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true, false},
        {"the registry root", 513,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, "/org/a11y/atspi/accessible/root", count - 1, "/r");
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false, true},
        {"the stage content", 512,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, "/content", count - 2, "/s");
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, true, false},
        {"the stage content", 513,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, "/content", count - 2, "/s");
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false, true},
        {"the login layer", 512,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, l, count - 1, "/c");
             errorLabel(t, l);  // walked first
         },
         true, true, false},
        {"the login layer", 513,
         [&](MemoryTree& t, const std::string& l, int count) {
             labels(t, l, count - 1, "/c");
             errorLabel(t, l);
         },
         true, false, true},
        {"a panel with one sibling pending", 511,
         [&](MemoryTree& t, const std::string& l, int count) {
             t.addChild(l, "/pending", {kRoleLabel, kShown});
             t.addChild(l, "/panel", {kRolePanel, kShown});
             labels(t, "/panel", count - 1, "/c");
             errorLabel(t, "/panel");
         },
         true, true, false},
        {"a panel with one sibling pending", 512,
         [&](MemoryTree& t, const std::string& l, int count) {
             t.addChild(l, "/pending", {kRoleLabel, kShown});
             t.addChild(l, "/panel", {kRolePanel, kShown});
             labels(t, "/panel", count - 1, "/c");
             errorLabel(t, "/panel");
         },
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " with " << c.count << " children");
        MemoryTree tree;
        const std::string layer = tree.loginScreen();
        c.shape(tree, layer, c.count);
        LoginScreenSearch search(tree, [] { return false; });
        if (!c.errorSearch) {
            EXPECT_EQ(search.findPasswordControl(":1.1"), c.found);
        } else {
            search.findPasswordControl(":1.1");  // finds the layer; the field search may give up on its size
            search.clearTrustViolation();
            EXPECT_EQ(search.isPasswordErrorShown(), c.found);
        }
        EXPECT_EQ(search.trustViolation(), c.trustViolation);
    }
}

TEST(LoginScreenSearchTest, UserTileAndErrorLabel) {
    MemoryTree tree;
    const std::string layer = tree.loginScreen();
    tree.addChild(layer, "/tile", {kRolePushButton, kTile, "", {400, 300, 200, 100}, {}});
    tree.addChild("/tile", "/tile/panel", {kRolePanel, kShown});
    tree.addChild(layer, "/error", {kRoleLabel, 1u << kStateEnabled, "Sorry, that didn\u2019t work"});
    LoginScreenSearch search(tree, [] { return false; });
    EXPECT_FALSE(search.findPasswordControl(":1.1")) << "a user list without a field";
    ASSERT_TRUE(search.userTile());
    EXPECT_DOUBLE_EQ(search.userTile()->first, 0.5);
    EXPECT_DOUBLE_EQ(search.userTile()->second, 0.4375);
    EXPECT_FALSE(search.isPasswordErrorShown()) << "the label is hidden";
    tree.nodes["/error"].states = kShown;
    EXPECT_TRUE(search.isPasswordErrorShown());
    tree.nodes["/error"].name = "Sorry, that didn't work";
    EXPECT_FALSE(search.isPasswordErrorShown()) << "an ASCII apostrophe";

    tree.addChild(layer, "/tile2", {kRolePushButton, kTile, "", {0, 0, 200, 100}, {}});
    tree.addChild("/tile2", "/tile2/panel", {kRolePanel, kShown});
    search.reset();
    EXPECT_FALSE(search.findPasswordControl(":1.1"));
    EXPECT_TRUE(search.trustViolation()) << "two user tiles";
}

// The user tile is a usable button inside the login layer whose one child
// is a panel; its centre is given as a fraction of the layer. The layer here
// starts at (100, 50) and is 1000 by 800.
TEST(LoginScreenSearchTest, TheUserTileIsAButtonWithOnePanelInsideTheLayer) {
    struct Case {
        const char* name;
        MemoryTree::Node tile;
        std::vector<MemoryTree::Node> children;
        std::optional<std::pair<double, double>> centre;
    } cases[] = {
        {"inside", {kRolePushButton, kTile, "", {500, 350, 200, 100}}, {{kRolePanel, kShown}}, std::pair(0.5, 0.4375)},
        {"at the top left corner", {kRolePushButton, kTile, "", {100, 50, 200, 100}}, {{kRolePanel, kShown}},
         std::pair(0.1, 0.0625)},
        {"at the bottom right corner", {kRolePushButton, kTile, "", {900, 750, 200, 100}}, {{kRolePanel, kShown}},
         std::pair(0.9, 0.9375)},
        {"one past the left", {kRolePushButton, kTile, "", {99, 350, 200, 100}}, {{kRolePanel, kShown}}, std::nullopt},
        {"one past the top", {kRolePushButton, kTile, "", {500, 49, 200, 100}}, {{kRolePanel, kShown}}, std::nullopt},
        {"one past the right", {kRolePushButton, kTile, "", {901, 350, 200, 100}}, {{kRolePanel, kShown}},
         std::nullopt},
        {"one past the bottom", {kRolePushButton, kTile, "", {500, 751, 200, 100}}, {{kRolePanel, kShown}},
         std::nullopt},
        {"no width", {kRolePushButton, kTile, "", {500, 350, 0, 100}}, {{kRolePanel, kShown}}, std::nullopt},
        {"no height", {kRolePushButton, kTile, "", {500, 350, 200, 0}}, {{kRolePanel, kShown}}, std::nullopt},
        {"a label inside", {kRolePushButton, kTile, "", {500, 350, 200, 100}}, {{kRoleLabel, kShown}}, std::nullopt},
        {"a panel of another greeter peer inside", {kRolePushButton, kTile, "", {500, 350, 200, 100}},
         {{kRolePanel, kShown, "", {}, {}, ":1.2"}}, std::nullopt},
        {"two panels inside", {kRolePushButton, kTile, "", {500, 350, 200, 100}},
         {{kRolePanel, kShown}, {kRolePanel, kShown}}, std::nullopt},
        {"not a button", {kRolePanel, kTile, "", {500, 350, 200, 100}}, {{kRolePanel, kShown}}, std::nullopt},
        {"not enabled", {kRolePushButton, kTile & ~(1u << kStateEnabled), "", {500, 350, 200, 100}},
         {{kRolePanel, kShown}}, std::nullopt},
        {"not sensitive", {kRolePushButton, kTile & ~(1u << kStateSensitive), "", {500, 350, 200, 100}},
         {{kRolePanel, kShown}}, std::nullopt},
    };
    for (const Case& c : cases) {
        MemoryTree tree;
        const std::string layer = tree.loginScreen();
        tree.nodes["/content"].extents = {100, 50, 1000, 800};
        tree.addChild(layer, "/tile", c.tile);
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            tree.addChild("/tile", "/tile/" + std::to_string(i), c.children[i]);
        }
        LoginScreenSearch search(tree, [] { return false; });
        EXPECT_FALSE(search.findPasswordControl(":1.1")) << c.name;
        EXPECT_FALSE(search.trustViolation()) << c.name;
        ASSERT_EQ(search.userTile().has_value(), c.centre.has_value()) << c.name;
        if (!c.centre) continue;
        EXPECT_DOUBLE_EQ(search.userTile()->first, c.centre->first) << c.name;
        EXPECT_DOUBLE_EQ(search.userTile()->second, c.centre->second) << c.name;
    }
}

// The password field needs every one of its states; the error is any of the
// known phrases in a shown label or text; the application is gnome-shell's
// and the stage content must have an area.
TEST(LoginScreenSearchTest, WhatCountsAsTheFieldAndTheError) {
    struct Case {
        const char* name;
        std::function<void(MemoryTree&, const std::string& layer)> shape;
        bool field;
        bool error;
    } cases[] = {
        {"a field", [](MemoryTree& t, const std::string& l) { t.addChild(l, "/f", {kRolePasswordText, kField}); },
         true, false},
        {"a field not editable",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField & ~(1u << kStateEditable)});
         },
         false, false},
        {"a field not enabled",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField & ~(1u << kStateEnabled)});
         },
         false, false},
        {"a field not sensitive",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField & ~(1u << kStateSensitive)});
         },
         false, false},
        {"a field not visible",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/f", {kRolePasswordText, kField & ~(1u << kStateVisible)});
         },
         false, false},
        {"a text box, not a password", [](MemoryTree& t, const std::string& l) { t.addChild(l, "/f", {kRoleText, kField}); },
         false, false},
        {"too many attempts in a text",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/e", {kRoleText, kShown, "Error: maximum password authentication attempts reached"});
         },
         false, true},
        {"authentication failed",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/e", {kRoleLabel, kShown, "Your password authentication didn\u2019t work."});
         },
         false, true},
        {"in Chinese",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/e", {kRoleLabel, kShown, "\u5bc6\u7801\u9a8c\u8bc1\u5931\u8d25"});
         },
         false, true},
        {"sign-in failed in Chinese",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/e", {kRoleLabel, kShown, "\u62b1\u6b49\uff0c\u767b\u5f55\u5931\u8d25"});
         },
         false, true},
        {"the phrase on a panel",
         [](MemoryTree& t, const std::string& l) {
             t.addChild(l, "/e", {kRolePanel, kShown, "Sorry, that didn\u2019t work"});
         },
         false, false},
        {"another application",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/app"].name = "gnome-settings";
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
        {"stage content without an area",
         [](MemoryTree& t, const std::string& l) {
             t.nodes["/content"].extents = {0, 0, 1000, 0};
             t.addChild(l, "/f", {kRolePasswordText, kField});
         },
         false, false},
    };
    for (const Case& c : cases) {
        MemoryTree tree;
        const std::string layer = tree.loginScreen();
        c.shape(tree, layer);
        LoginScreenSearch search(tree, [] { return false; });
        EXPECT_EQ(search.findPasswordControl(":1.1"), c.field) << c.name;
        EXPECT_EQ(search.isPasswordErrorShown(), c.error) << c.name;
        EXPECT_FALSE(search.trustViolation()) << c.name;
    }
    MemoryTree tree;
    tree.addChild(tree.loginScreen(), "/f", {kRolePasswordText, kField});
    tree.addChild("/f", "/f/label", {kRoleLabel, kShown});
    LoginScreenSearch search(tree, [] { return false; });
    ASSERT_TRUE(search.findPasswordControl(":1.1"));
    EXPECT_EQ(tree.peerChecks, 2u) << "the application's peer, then the walk's once for all its nodes";
    LoginScreenSearch stopped(tree, [] { return true; });
    EXPECT_FALSE(stopped.findPasswordControl(":1.1")) << "a stop asked for ends the search";
    EXPECT_FALSE(stopped.trustViolation());
}

// A stop asked for at any point of the search ends it before the next
// question to the bus.
TEST(LoginScreenSearchTest, AStopEndsTheSearchBeforeTheNextQuestion) {
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(::testing::Message() << "stop at the check " << stopAt);
        MemoryTree tree;
        const std::string layer = tree.loginScreen();
        tree.addChild(layer, "/p", {kRolePanel, kShown});
        tree.addChild("/p", "/f", {kRolePasswordText, kField});
        int checks = 0;
        std::optional<std::size_t> queriesAtStop;
        LoginScreenSearch search(tree, [&] {
            if (++checks < stopAt) return false;
            if (!queriesAtStop) queriesAtStop = tree.queries;
            return true;
        });
        const bool found = search.findPasswordControl(":1.1");
        EXPECT_FALSE(search.trustViolation());
        if (!queriesAtStop) {
            EXPECT_TRUE(found) << "a search that never saw the stop";
            EXPECT_GE(stopAt, 9) << "a stop at each of the three levels, the two panels and the three nodes walked";
            break;
        }
        EXPECT_FALSE(found);
        EXPECT_EQ(tree.queries, *queriesAtStop);
    }
}

// The field as the log-on checks it again before typing: a password text
// with every one of its states.
TEST(LoginScreenSearchTest, AUsablePasswordFieldHasTheRoleAndEveryState) {
    struct Case {
        const char* name;
        uint32_t role;
        uint32_t states;
        bool usable;
    } cases[] = {
        {"a field", kRolePasswordText, kField, true},
        {"a text box", kRoleText, kField, false},
        {"no states", kRolePasswordText, 0, false},
        {"not editable", kRolePasswordText, kField & ~(1u << kStateEditable), false},
        {"not enabled", kRolePasswordText, kField & ~(1u << kStateEnabled), false},
        {"not sensitive", kRolePasswordText, kField & ~(1u << kStateSensitive), false},
        {"not showing", kRolePasswordText, kField & ~(1u << kStateShowing), false},
        {"not visible", kRolePasswordText, kField & ~(1u << kStateVisible), false},
    };
    for (const Case& c : cases) {
        MemoryTree tree;
        tree.add("/f", {c.role, c.states});
        LoginScreenSearch search(tree, [] { return false; });
        EXPECT_EQ(search.isUsablePasswordField({":1.1", "/f"}), c.usable) << c.name;
    }
}

}  // namespace
}  // namespace host::business::session_auth
