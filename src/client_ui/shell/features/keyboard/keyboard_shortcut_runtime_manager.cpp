#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/uikit/utils/json_files.h"
#include "utils/log/log_line.h"

namespace client_ui::keyboard {
namespace {

constexpr const char* kTag = "Client.Keyboard";

std::optional<client_core::config::KeyboardShortcutStore> clientCoreStore() {
    auto* core = client_core::ClientCore::instance();
    if (!core || !core->configStore()) return std::nullopt;
    return core->configStore()->keyboardShortcuts();
}

}  // namespace

MacKeyMapping macKeyMappingFromText(const QString& text) {
    MacKeyMapping mapping = settings::defaultMacKeyMapping();
    if (text.isEmpty()) return mapping;
    QJsonArray array;
    if (!ui_kit::parseJsonArray(text.toUtf8(), &array, nullptr)) return mapping;
    QStringList names;
    for (const QJsonValue& value : array)
        if (value.isString()) names << value.toString();
    if (names.size() == 3) mapping = {names[0], names[1], names[2]};
    return mapping;
}

KeyboardShortcutRuntimeManager::KeyboardShortcutRuntimeManager(QObject* parent)
    : KeyboardShortcutRuntimeManager(&clientCoreStore, parent) {}

KeyboardShortcutRuntimeManager::KeyboardShortcutRuntimeManager(StoreSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    refreshShortcuts();
}

void KeyboardShortcutRuntimeManager::refreshShortcuts() {
    std::optional<client_core::config::KeyboardShortcutStore> store = source_ ? source_() : std::nullopt;
    QString mappingText;
    std::vector<std::string> storedControllers;
    std::map<std::string, std::string> storedFunctions;
    if (store) {
        mappingText = QString::fromStdString(store->macosKeyMapping());
        storedControllers = store->loadControllerShortcuts();
        storedFunctions = store->loadFunctionShortcuts();
    }

    QStringList controllers;
    for (const std::string& text : storedControllers) {
        const QString normalized = normalizeShortcutText(QString::fromStdString(text));
        if (!normalized.isEmpty() && !controllers.contains(normalized)) controllers << normalized;
    }
    controllerShortcuts_ = controllers;

    QVector<FunctionBinding> bindings;
    for (const settings::FunctionShortcutDefinition& row : settings::shortcutFunctionTable()) {
        const auto stored = storedFunctions.find(row.actionId.toStdString());
        // A stored empty text unbinds the function; only a missing one
        // falls back to the default.
        const QString effective =
            stored != storedFunctions.end() ? QString::fromStdString(stored->second) : row.defaultKeys;
        const QString normalized = normalizeShortcutText(effective);
        if (!normalized.isEmpty()) bindings.append({row.actionId, normalized});
    }
    functionBindings_ = bindings;
    macKeyMapping_ = macKeyMappingFromText(mappingText);

    Q_EMIT bossKeyBindingChanged(bossKeyShortcut());
    Q_EMIT disablePrivacyModeBindingChanged(disablePrivacyModeShortcut());
    Q_EMIT functionShortcutsChanged();
    ORVO_LOG_INFO(kTag) << "keyboard_shortcuts result=refreshed function_count=" << functionBindings_.size();
}

bool KeyboardShortcutRuntimeManager::isControllerShortcut(const QString& text) const {
    const QString normalized = normalizeShortcutText(text);
    return !normalized.isEmpty() && controllerShortcuts_.contains(normalized);
}

bool KeyboardShortcutRuntimeManager::findFunctionByShortcut(const QString& text, FunctionBinding* binding) const {
    const QString normalized = normalizeShortcutText(text);
    if (normalized.isEmpty()) return false;
    for (const FunctionBinding& candidate : functionBindings_) {
        if (candidate.second != normalized) continue;
        if (binding) *binding = candidate;
        return true;
    }
    return false;
}

QString KeyboardShortcutRuntimeManager::shortcutForFunction(const QString& functionId) const {
    for (const FunctionBinding& binding : functionBindings_)
        if (binding.first == functionId) return binding.second;
    return {};
}

QString KeyboardShortcutRuntimeManager::bossKeyShortcut() const {
    return shortcutForFunction(QStringLiteral("boss_key"));
}

QString KeyboardShortcutRuntimeManager::disablePrivacyModeShortcut() const {
    return shortcutForFunction(QStringLiteral("disable_privacy_mode"));
}

QString shortcutDisplayText(const KeyboardShortcutRuntimeManager* manager, const QString& functionId,
                            const QString& fallback) {
    if (!manager) return fallback;
    const QString shortcut = manager->shortcutForFunction(functionId);
    if (shortcut.isEmpty()) return fallback;
    const QString display = formatShortcutForDisplay(shortcut);
    return display.isEmpty() ? fallback : display;
}

QString withShortcutText(const KeyboardShortcutRuntimeManager* manager, const QString& text, const QString& functionId,
                         const QString& fallback) {
    return text.arg(shortcutDisplayText(manager, functionId, fallback), 0, QLatin1Char(' '));
}

QString withShortcutPlaceholder(const QString& text, const KeyboardShortcutRuntimeManager* manager,
                                const QString& placeholder, const QString& functionId, const QString& fallback) {
    QString result = text;
    if (placeholder.isEmpty()) return result;
    return result.replace(placeholder, shortcutDisplayText(manager, functionId, fallback), Qt::CaseSensitive);
}

bool modifierMaskFromName(const QString& name, int* mask) {
    const auto is = [&name](const char* candidate) {
        return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    };
    int bit = 0;
    if (is("Ctrl") || is("Control"))
        bit = 2;
    else if (is("Alt") || is("Option"))
        bit = 1;
    else if (is("Shift"))
        bit = 4;
    else if (is("Meta") || is("Win") || is("Command") || is("Cmd"))
        bit = 8;
    if (bit == 0) return false;
    if (mask) *mask = bit;
    return true;
}

QPair<int, int> hotkeyIdsForFunction(const QString& functionId) {
    if (functionId == QLatin1String("boss_key")) return {0xB100, 0xB101};
    if (functionId == QLatin1String("disable_privacy_mode")) return {0xB102, 0xB103};
    return {0, 0};
}

int remoteModifierVirtualKey(const QString& name, bool rightSide) {
    if (name == QLatin1String("Command") || name == QLatin1String("Cmd") || name == QLatin1String("Win"))
        return rightSide ? 0x5C : 0x5B;
    if (name == QLatin1String("Option") || name == QLatin1String("Alt")) return rightSide ? 0xA5 : 0xA4;
    if (name == QLatin1String("Control") || name == QLatin1String("Ctrl")) return rightSide ? 0xA3 : 0xA2;
    return -1;
}

int mapModifierVirtualKey(int virtualKey, const MacKeyMapping& mapping) {
    const QString* entry = nullptr;
    bool right = false;
    switch (virtualKey) {
        case 0x5B:
            entry = &mapping.winKey;
            break;
        case 0x5C:
            entry = &mapping.winKey;
            right = true;
            break;
        case 0x11:
        case 0xA2:
            entry = &mapping.ctrlKey;
            break;
        case 0xA3:
            entry = &mapping.ctrlKey;
            right = true;
            break;
        case 0x12:
        case 0xA4:
            entry = &mapping.altKey;
            break;
        case 0xA5:
            entry = &mapping.altKey;
            right = true;
            break;
        default:
            return virtualKey;
    }
    const int mapped = remoteModifierVirtualKey(*entry, right);
    return mapped < 0 ? virtualKey : mapped;
}

int numpadVirtualKey(int virtualKey) {
    if (virtualKey >= 0x30 && virtualKey <= 0x39) return 0x60 + (virtualKey - 0x30);
    switch (virtualKey) {
        case 0xBB:
            return 0x6B;
        case 0xBD:
            return 0x6D;
        case 0xBE:
            return 0x6E;
        case 0xBF:
            return 0x6F;
        default:
            return 0;
    }
}

}  // namespace client_ui::keyboard
