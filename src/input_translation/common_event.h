#pragma once

// The translated form of one input event, in the vocabulary and code set of
// the device it is meant for. Its JSON text is the wire form the controlled
// machine's input module reads, so member names and number forms are fixed.
// Created by a transformer, owned by its caller; not shared between threads.

#include <cstdint>
#include <string>

#include "input_translation/device_kind.h"

// A ratio that has not been computed; a move carrying one sends nothing.
inline constexpr double kNoEventCoordinate = -2147483648.0;

class CommonEvent {
public:
    CommonEvent(int32_t kind, std::string action) : kind_(kind), action_(std::move(action)) {}
    virtual ~CommonEvent() = default;
    // One compact JSON object, or empty text when there is nothing to send.
    virtual std::string toJson() const = 0;

    int32_t kind() const { return kind_; }
    const std::string& action() const { return action_; }

private:
    int32_t kind_;
    std::string action_;
};

class KeyboardEvent final : public CommonEvent {
public:
    KeyboardEvent(int32_t kind, std::string action, int32_t key);
    KeyboardEvent(int32_t kind, std::string action, std::string keyLabel);
    std::string toJson() const override;

    int32_t key() const { return key_; }
    const std::string& keyLabel() const { return keyLabel_; }

private:
    int32_t key_;  // kKeycodeNotFound when the event carries a label
    std::string keyLabel_;
};

class MouseButtonCommonEvent final : public CommonEvent {
public:
    MouseButtonCommonEvent(int32_t kind, std::string action, int32_t button)
        : CommonEvent(kind, std::move(action)), button_(button) {}
    std::string toJson() const override;
    int32_t button() const { return button_; }

private:
    int32_t button_;
};

class MouseMoveCommonEvent final : public CommonEvent {
public:
    MouseMoveCommonEvent(int32_t kind, std::string action, int32_t x, int32_t y)
        : CommonEvent(kind, std::move(action)), x_(x), y_(y) {}
    std::string toJson() const override;

    // The position as fractions of the area; divided by `size` when a corner
    // is unset. A position outside the area, or an area or size without
    // extent, leaves the ratios unset.
    void normaliseInArea(const InputSize& size, const InputArea& area);
    void normaliseBySize(const InputSize& size);
    void takeRawPosition();

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    double ratioX() const { return ratioX_; }
    double ratioY() const { return ratioY_; }

private:
    int32_t x_;
    int32_t y_;
    double ratioX_ = kNoEventCoordinate;
    double ratioY_ = kNoEventCoordinate;
};

class MouseScrollCommonEvent final : public CommonEvent {
public:
    MouseScrollCommonEvent(int32_t kind, std::string action, int32_t deltaX, int32_t deltaY)
        : CommonEvent(kind, std::move(action)), deltaX_(deltaX), deltaY_(deltaY) {}
    std::string toJson() const override;
    int32_t deltaX() const { return deltaX_; }
    int32_t deltaY() const { return deltaY_; }

private:
    int32_t deltaX_;
    int32_t deltaY_;
};

class CombinationKeysCommonEvent final : public CommonEvent {
public:
    // `inputKeys` is the JSON array text of the combination's keys; it is
    // sent as a string, not as a nested array.
    CombinationKeysCommonEvent(int32_t kind, std::string action, std::string inputKeys)
        : CommonEvent(kind, std::move(action)), inputKeys_(std::move(inputKeys)) {}
    std::string toJson() const override;
    const std::string& inputKeys() const { return inputKeys_; }

private:
    std::string inputKeys_;
};
