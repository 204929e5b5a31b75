#pragma once

// Converters between a device kind's key and mouse-button codes and the
// device-neutral labels ("ENTER", "CTRL_LEFT", "MOUSE_PRIMARY") through which
// every translation passes. Stateless: one process-wide instance per kind,
// created on first use and usable from any thread.

#include <cstdint>
#include <string>

inline constexpr int32_t kKeycodeNotFound = -10000;
inline constexpr int32_t kMouseButtonNotFound = -10001;

class LabelKeycodeConverter {
public:
    virtual ~LabelKeycodeConverter() = default;
    // Empty text when no row carries the code; the first row wins.
    virtual std::string keycodeToLabel(int32_t keycode) const = 0;
    virtual std::string mouseButtonToLabel(int32_t button) const = 0;
    // kMouseButtonNotFound / kKeycodeNotFound when no row has the exact label.
    virtual int32_t labelToMouseButton(const std::string& label) const = 0;
    virtual int32_t labelToKeycode(const std::string& label) const = 0;
};

class WindowsLabelKeycodeConverter final : public LabelKeycodeConverter {
public:
    static const LabelKeycodeConverter* instance();
    std::string keycodeToLabel(int32_t keycode) const override;
    std::string mouseButtonToLabel(int32_t button) const override;
    int32_t labelToMouseButton(const std::string& label) const override;
    int32_t labelToKeycode(const std::string& label) const override;
};

class AndroidLabelKeycodeConverter final : public LabelKeycodeConverter {
public:
    static const LabelKeycodeConverter* instance();
    std::string keycodeToLabel(int32_t keycode) const override;
    std::string mouseButtonToLabel(int32_t button) const override;
    int32_t labelToMouseButton(const std::string& label) const override;
    int32_t labelToKeycode(const std::string& label) const override;
};

class IOSLabelKeycodeConverter final : public LabelKeycodeConverter {
public:
    static const LabelKeycodeConverter* instance();
    std::string keycodeToLabel(int32_t keycode) const override;
    std::string mouseButtonToLabel(int32_t button) const override;
    int32_t labelToMouseButton(const std::string& label) const override;
    int32_t labelToKeycode(const std::string& label) const override;
};

class MACLabelKeycodeConverter final : public LabelKeycodeConverter {
public:
    static const LabelKeycodeConverter* instance();
    std::string keycodeToLabel(int32_t keycode) const override;
    std::string mouseButtonToLabel(int32_t button) const override;
    int32_t labelToMouseButton(const std::string& label) const override;
    int32_t labelToKeycode(const std::string& label) const override;
};
