// The login-screen search over adversarial trees built from the input:
// cycles, shared children, deep chains, wide nodes, several fields or
// tiles, peers of other users. Whatever the tree, the search asks for the
// children of fewer than 512 nodes per walk and only ever reports a usable
// password field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "server_core/business/session_auth/login_screen_search.h"

namespace {

using host::business::session_auth::AccessibleNode;
using host::business::session_auth::ScreenExtents;

class BytesTree final : public host::business::session_auth::AccessibleTree {
public:
    BytesTree(const uint8_t* data, size_t size) : data_(data), size_(size) {
        const size_t count = 1 + byte(0) * 3;  // up to 766 nodes
        for (size_t i = 0; i < count; ++i) nodes_.push_back(makeNode(i));
    }

    std::optional<std::vector<AccessibleNode>> children(const AccessibleNode& node) override {
        ++childQueries;
        const Node* found = lookup(node);
        if (!found || found->failing) return std::nullopt;
        std::vector<AccessibleNode> result;
        for (size_t child : found->children) result.push_back(ref(child));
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
    bool verifyPeer(const std::string& busName, bool& trustViolation) override {
        if (busName == ":1.9") trustViolation = true;
        return busName != ":1.9";
    }

    bool isPasswordField(const AccessibleNode& node) {
        const Node* found = lookup(node);
        constexpr uint32_t kField = (1u << 7) | (1u << 8) | (1u << 24) | (1u << 25) | (1u << 30);
        return found && found->role == host::business::session_auth::kRolePasswordText &&
               (found->states & kField) == kField;
    }

    size_t childQueries = 0;

private:
    struct Node {
        uint32_t role = 0;
        uint32_t states = 0;
        std::string name;
        ScreenExtents extents;
        std::vector<size_t> children;
        std::string bus;
        bool failing = false;
    };

    uint8_t byte(size_t at) const { return size_ ? data_[at % size_] : 0; }

    Node makeNode(size_t i) {
        static const uint32_t roles[] = {29, 39, 40, 43, 61, 69, 75, 14};
        static const char* names[] = {"", "gnome-shell", "Sorry, that didn\u2019t work", "other"};
        static const char* buses[] = {":1.1", ":1.1", ":1.1", ":1.2", ":1.9", "x"};
        const size_t at = 1 + i * 7;
        Node node;
        node.role = roles[byte(at) % 8];
        node.states = byte(at + 1) & 1 ? 0xffffffffu : (byte(at + 1) & 2 ? (1u << 25) | (1u << 30) : 0);
        node.name = names[byte(at + 2) % 4];
        node.extents = {byte(at + 3) % 4 * 10, 0, byte(at + 4) % 5 * 100, byte(at + 4) % 3 * 100};
        node.bus = buses[byte(at + 5) % 6];
        node.failing = byte(at + 5) == 255;
        // Children: a run of nodes (possibly many), starting anywhere.
        const size_t count = byte(at + 6) % 16 == 15 ? 600 : byte(at + 6) % 6;
        for (size_t c = 0; c < count; ++c) node.children.push_back((i + 1 + c * (byte(at + c) % 3 + 1)) % 1000);
        return node;
    }
    AccessibleNode ref(size_t index) const {
        if (index >= nodes_.size()) return {":1.1", "/missing"};
        return {nodes_[index].bus, "/n/" + std::to_string(index)};
    }
    const Node* lookup(const AccessibleNode& node) const {
        if (node.second == "/org/a11y/atspi/accessible/root") return &nodes_[0];
        if (node.second.rfind("/n/", 0) != 0) return nullptr;
        const size_t index = std::strtoul(node.second.c_str() + 3, nullptr, 10);
        if (index >= nodes_.size() || nodes_[index].bus != node.first) return nullptr;
        return &nodes_[index];
    }

    const uint8_t* data_;
    size_t size_;
    std::vector<Node> nodes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesTree tree(data, size);
    host::business::session_auth::LoginScreenSearch search(tree, [] { return false; });
    const bool found = search.findPasswordControl(":1.1");
    // The layer chain asks for at most four lists before the walk.
    if (tree.childQueries > host::business::session_auth::kMaxVisitedNodes + 4) std::abort();
    if (found && (!search.passwordControl() || !tree.isPasswordField(*search.passwordControl()))) std::abort();
    if (found && search.trustViolation()) std::abort();
    if (const auto tile = search.userTile();
        tile && (tile->first < 0 || tile->first > 1 || tile->second < 0 || tile->second > 1)) {
        std::abort();
    }
    tree.childQueries = 0;
    (void)search.isPasswordErrorShown();
    if (tree.childQueries > host::business::session_auth::kMaxVisitedNodes) std::abort();
    return 0;
}
