#include "server_core/business/session_auth/login_screen_search.h"

#include <chrono>
#include <set>

#include "utils/log/log.h"

namespace host::business::session_auth {
namespace {

constexpr char kTag[] = "Server.System";
constexpr auto kSearchDeadline = std::chrono::seconds(3);
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

constexpr const char* kErrorPhrases[] = {"password authentication didn\u2019t work",
                                         "maximum password authentication attempts", "Sorry, that didn\u2019t work",
                                         "\u5bc6\u7801\u9a8c\u8bc1\u5931\u8d25",
                                         "\u62b1\u6b49\uff0c\u767b\u5f55\u5931\u8d25"};

bool inside(const ScreenExtents& inner, const ScreenExtents& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t{inner.x} + inner.width <= int64_t{outer.x} + outer.width &&
           int64_t{inner.y} + inner.height <= int64_t{outer.y} + outer.height;
}

bool hasArea(const std::optional<ScreenExtents>& extents) {
    return extents && extents->width > 0 && extents->height > 0;
}

}  // namespace

bool isPasswordErrorText(std::string_view text) {
    for (const char* phrase : kErrorPhrases) {
        if (text.find(phrase) != std::string_view::npos) return true;
    }
    return false;
}

LoginScreenSearch::LoginScreenSearch(AccessibleTree& tree, std::function<bool()> stopRequested)
    : tree_(tree), stopRequested_(std::move(stopRequested)) {}

void LoginScreenSearch::reset() {
    loginLayer_.reset();
    passwordControl_.reset();
    layerExtents_.reset();
    tile_.reset();
}

std::optional<std::pair<double, double>> LoginScreenSearch::userTile() const { return tile_; }

bool LoginScreenSearch::hasStates(const AccessibleNode& node, std::initializer_list<uint32_t> states) {
    const std::optional<uint32_t> word = tree_.states(node);
    if (!word) return false;
    for (uint32_t state : states) {
        if ((*word & (1u << state)) == 0) return false;
    }
    return true;
}

bool LoginScreenSearch::isUsablePasswordField(const AccessibleNode& node) {
    return tree_.role(node) == kRolePasswordText &&
           hasStates(node, {kStateEditable, kStateEnabled, kStateSensitive, kStateShowing, kStateVisible});
}

std::optional<std::vector<AccessibleNode>> LoginScreenSearch::childrenOf(const AccessibleNode& node) {
    std::optional<std::vector<AccessibleNode>> children = tree_.children(node);
    if (children && children->size() > kMaxChildNodes) {
        trustViolation_ = true;
        return std::nullopt;
    }
    return children;
}

std::optional<AccessibleNode> LoginScreenSearch::findUnique(const std::vector<AccessibleNode>& candidates,
                                                            const char* ambiguity,
                                                            const std::function<bool(const AccessibleNode&)>& matches) {
    std::optional<AccessibleNode> found;
    for (const AccessibleNode& candidate : candidates) {
        if (trustViolation_ || stopRequested_()) return std::nullopt;
        if (!matches(candidate)) continue;
        if (found) {
            trustViolation_ = true;
            ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=" << ambiguity;
            return std::nullopt;
        }
        found = candidate;
    }
    if (trustViolation_) return std::nullopt;
    return found;
}

std::optional<AccessibleNode> LoginScreenSearch::findLoginLayer(const std::string& registry) {
    const auto rootChildren = childrenOf({registry, kRootPath});
    if (!rootChildren) return std::nullopt;
    const auto application = findUnique(*rootChildren, "ambiguous_application", [&](const AccessibleNode& node) {
        return tree_.role(node) == kRoleApplication && tree_.name(node) == "gnome-shell" &&
               tree_.verifyPeer(node.first, trustViolation_);
    });
    if (!application) return std::nullopt;
    const auto shownChild = [this](const AccessibleNode& parent, uint32_t role) {
        return [this, parent, role](const AccessibleNode& node) {
            return node.first == parent.first && tree_.role(node) == role &&
                   hasStates(node, {kStateShowing, kStateVisible});
        };
    };
    const auto appChildren = childrenOf(*application);
    if (!appChildren) return std::nullopt;
    const auto stage = findUnique(*appChildren, "ambiguous_stage", shownChild(*application, kRoleWindow));
    if (!stage) return std::nullopt;
    const auto stageChildren = childrenOf(*stage);
    if (!stageChildren) return std::nullopt;
    const auto content = findUnique(*stageChildren, "ambiguous_stage_content", shownChild(*stage, kRolePanel));
    if (!content) return std::nullopt;

    const std::optional<ScreenExtents> extents = tree_.extents(*content);
    if (!hasArea(extents)) return std::nullopt;
    layerExtents_ = extents;

    const auto contentChildren = childrenOf(*content);
    if (!contentChildren) return std::nullopt;
    std::optional<AccessibleNode> layer;
    int64_t largest = -1;
    bool tie = false;
    const auto isPanel = shownChild(*content, kRolePanel);
    for (const AccessibleNode& child : *contentChildren) {
        if (stopRequested_()) return std::nullopt;
        if (!isPanel(child)) continue;
        const std::optional<ScreenExtents> childExtents = tree_.extents(child);
        const int64_t area = childExtents ? int64_t{childExtents->width} * childExtents->height : 0;
        if (area > largest) {
            largest = area;
            layer = child;
            tie = false;
        } else if (area == largest) {
            tie = true;
        }
    }
    if (tie) {
        trustViolation_ = true;
        ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=ambiguous_login_layer";
        return std::nullopt;
    }
    if (layer) ORVO_LOG_INFO(kTag) << "auto_logon_gdm_tree result=found";
    return layer;
}

bool LoginScreenSearch::noteUserTile(const AccessibleNode& node, const AccessibleNode& child) {
    if (child.first != node.first || tree_.role(child) != kRolePanel) return true;
    const std::optional<ScreenExtents> extents = tree_.extents(node);
    if (!hasArea(extents) || !inside(*extents, *layerExtents_)) return true;
    if (tile_) {
        trustViolation_ = true;
        ORVO_LOG_WARN(kTag) << "auto_logon_gdm_tree result=failed reason=ambiguous_user_tile";
        return false;
    }
    const ScreenExtents& layer = *layerExtents_;
    tile_ = std::make_pair((extents->x - layer.x + extents->width / 2.0) / layer.width,
                           (extents->y - layer.y + extents->height / 2.0) / layer.height);
    return true;
}

bool LoginScreenSearch::findPasswordControl(const std::string& registry) {
    loginLayer_ = findLoginLayer(registry);
    return search(Mode::Password);
}

bool LoginScreenSearch::isPasswordErrorShown() { return search(Mode::Error); }

bool LoginScreenSearch::search(Mode mode) {
    if (!loginLayer_) return false;
    std::vector<AccessibleNode> stack{*loginLayer_};
    std::set<AccessibleNode> visited;
    std::set<std::string> verified;
    std::optional<AccessibleNode> noted;
    const auto deadline = std::chrono::steady_clock::now() + kSearchDeadline;
    while (!stack.empty() && visited.size() < kMaxVisitedNodes) {
        if (std::chrono::steady_clock::now() >= deadline || stopRequested_()) break;
        const AccessibleNode node = stack.back();
        stack.pop_back();
        if (!visited.insert(node).second) continue;
        if (!verified.contains(node.first)) {
            if (!tree_.verifyPeer(node.first, trustViolation_)) {
                if (trustViolation_) return false;
                continue;
            }
            verified.insert(node.first);
        }
        if (!hasStates(node, {kStateShowing, kStateVisible})) continue;
        const std::optional<uint32_t> role = tree_.role(node);
        if (!role) continue;
        if (mode == Mode::Password && *role == kRolePasswordText &&
            hasStates(node, {kStateEditable, kStateEnabled, kStateSensitive, kStateShowing, kStateVisible})) {
            if (noted) {
                trustViolation_ = true;
                ORVO_LOG_WARN(kTag) << "auto_logon_password_control result=failed reason=ambiguous";
                return false;
            }
            noted = node;
        }
        if (mode == Mode::Error && (*role == kRoleLabel || *role == kRoleText)) {
            if (const auto name = tree_.name(node); name && isPasswordErrorText(*name)) return true;
        }
        const auto children = childrenOf(node);
        if (!children) {
            if (trustViolation_) return false;
            continue;
        }
        if (children->size() + stack.size() > kMaxChildNodes) {
            trustViolation_ = true;
            return false;
        }
        if (mode == Mode::Password && *role == kRolePushButton && children->size() == 1 && layerExtents_ &&
            hasStates(node, {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible}) &&
            !noteUserTile(node, children->front())) {
            return false;
        }
        stack.insert(stack.end(), children->begin(), children->end());
    }
    if (!stack.empty()) {
        if (visited.size() >= kMaxVisitedNodes) trustViolation_ = true;
        return false;
    }
    if (mode == Mode::Error || !noted) return false;
    passwordControl_ = noted;
    return true;
}

}  // namespace host::business::session_auth
