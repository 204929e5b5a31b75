#pragma once

// The search of GNOME Shell's login screen in an accessibility tree: the
// login layer (application "gnome-shell" -> stage window -> stage content
// -> its largest panel), then inside it the password field, the user tile
// or a password-error text. The walk is bounded: fewer than 512 nodes per
// search, at most 512 children (with the pending ones) per node, 3 s per
// search. A second match where one is expected, an oversized node or an
// unfinished walk of 512 nodes is a trust violation: the tree is not the
// greeter the search knows. Log tag "Server.System".
//
// Threading: one thread at a time.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::business::session_auth {

using AccessibleNode = std::pair<std::string, std::string>;  // (bus name, object path)

struct ScreenExtents {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One accessibility tree as the search reads it; every answer is empty
// when the question could not be asked.
class AccessibleTree {
public:
    virtual ~AccessibleTree() = default;
    // In order; entries with an empty bus name or the null path left out.
    virtual std::optional<std::vector<AccessibleNode>> children(const AccessibleNode& node) = 0;
    virtual std::optional<uint32_t> role(const AccessibleNode& node) = 0;
    // The first 32-bit word of the state set; empty for an empty set.
    virtual std::optional<uint32_t> states(const AccessibleNode& node) = 0;
    virtual std::optional<std::string> name(const AccessibleNode& node) = 0;
    virtual std::optional<ScreenExtents> extents(const AccessibleNode& node) = 0;
    // Whether the bus peer belongs to the greeter; a peer that plainly does
    // not sets `trustViolation`.
    virtual bool verifyPeer(const std::string& busName, bool& trustViolation) = 0;
};

inline constexpr uint32_t kRoleLabel = 29;
inline constexpr uint32_t kRolePanel = 39;
inline constexpr uint32_t kRolePasswordText = 40;
inline constexpr uint32_t kRolePushButton = 43;
inline constexpr uint32_t kRoleText = 61;
inline constexpr uint32_t kRoleWindow = 69;
inline constexpr uint32_t kRoleApplication = 75;
inline constexpr uint32_t kStateEditable = 7;
inline constexpr uint32_t kStateEnabled = 8;
inline constexpr uint32_t kStateSensitive = 24;
inline constexpr uint32_t kStateShowing = 25;
inline constexpr uint32_t kStateVisible = 30;
inline constexpr std::size_t kMaxVisitedNodes = 512;
inline constexpr std::size_t kMaxChildNodes = 512;

// True when `text` holds one of the greeter's password-error phrases.
bool isPasswordErrorText(std::string_view text);

class LoginScreenSearch {
public:
    LoginScreenSearch(AccessibleTree& tree, std::function<bool()> stopRequested);

    // Forgets the layer, the field, the tile and the layer extents.
    void reset();
    bool trustViolation() const { return trustViolation_; }
    void setTrustViolation() { trustViolation_ = true; }
    void clearTrustViolation() { trustViolation_ = false; }

    // Finds the login layer below the registry's root and, in it, the one
    // password field (and a user tile); true with a field.
    bool findPasswordControl(const std::string& registry);
    // A password-error text in the layer found last.
    bool isPasswordErrorShown();

    const std::optional<AccessibleNode>& passwordControl() const { return passwordControl_; }
    // The user tile's centre relative to the layer (0 to 1), when found.
    std::optional<std::pair<double, double>> userTile() const;
    // The control is a usable password field.
    bool isUsablePasswordField(const AccessibleNode& node);

private:
    enum class Mode { Password, Error };

    bool hasStates(const AccessibleNode& node, std::initializer_list<uint32_t> states);
    std::optional<AccessibleNode> findUnique(const std::vector<AccessibleNode>& candidates, const char* ambiguity,
                                             const std::function<bool(const AccessibleNode&)>& matches);
    std::optional<std::vector<AccessibleNode>> childrenOf(const AccessibleNode& node);
    std::optional<AccessibleNode> findLoginLayer(const std::string& registry);
    bool search(Mode mode);
    // False when a second tile ends the search.
    bool noteUserTile(const AccessibleNode& node, const AccessibleNode& child);

    AccessibleTree& tree_;
    std::function<bool()> stopRequested_;
    bool trustViolation_ = false;
    std::optional<AccessibleNode> loginLayer_;
    std::optional<AccessibleNode> passwordControl_;
    std::optional<ScreenExtents> layerExtents_;
    std::optional<std::pair<double, double>> tile_;
};

}  // namespace host::business::session_auth
