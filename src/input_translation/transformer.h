#pragma once

// Transformers turn one staged event of a source kind into one common event
// for a Windows or Mac target: mobile gestures and virtual keys become mouse
// and keyboard actions, codes pass through the device-neutral labels, and
// pointer positions become ratios of the local device's geometry. Read-only
// after construction: one shared instance per pair of kinds, used from any
// thread at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input_translation/common_event.h"
#include "input_translation/device_kind.h"
#include "input_translation/label_keycode_converter.h"
#include "input_translation/staged_event.h"

class Transformer {
public:
    virtual ~Transformer() = default;
    // The common event for the target kind, or none when the event has no
    // form there. `secondSize` is handed on by the caller and not read.
    virtual std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize,
                                                   const StagedEvent* event, const InputArea& area) const = 0;
    virtual int32_t convertKeycode(int32_t keycode) const { return keycode; }
    virtual int32_t convertButton(int32_t button) const { return button; }
};

// Between devices of one kind codes pass unchanged.
class WindowsToWindowsTransformer final : public Transformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;
};

class MacToMacTransformer final : public Transformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;
};

// Converts codes from the source kind's tables to the target kind's through
// labels; the converters are process-wide instances, not owned.
class LabelConvertingTransformer : public Transformer {
public:
    int32_t convertKeycode(int32_t keycode) const override;
    int32_t convertButton(int32_t button) const override;

protected:
    LabelConvertingTransformer(const LabelKeycodeConverter* sourceConverter,
                               const LabelKeycodeConverter* targetConverter)
        : sourceConverter_(sourceConverter), targetConverter_(targetConverter) {}
    const LabelKeycodeConverter* targetConverter() const { return targetConverter_; }

private:
    const LabelKeycodeConverter* sourceConverter_;
    const LabelKeycodeConverter* targetConverter_;
};

class DeskCommonToMacTransformer : public LabelConvertingTransformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;

protected:
    using LabelConvertingTransformer::LabelConvertingTransformer;
};

class DeskCommonToWindowsTransformer : public LabelConvertingTransformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;

protected:
    using LabelConvertingTransformer::LabelConvertingTransformer;
};

class MobileCommonToMacTransformer : public LabelConvertingTransformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;

protected:
    using LabelConvertingTransformer::LabelConvertingTransformer;
};

class MobileCommonToWindowsTransformer : public LabelConvertingTransformer {
public:
    std::unique_ptr<CommonEvent> transform(const InputSize& size, const InputSize& secondSize, const StagedEvent* event,
                                           const InputArea& area) const override;

protected:
    using LabelConvertingTransformer::LabelConvertingTransformer;
};

class WindowsToMacTransformer final : public DeskCommonToMacTransformer {
public:
    WindowsToMacTransformer();
};

class MacToWindowsTransformer final : public DeskCommonToWindowsTransformer {
public:
    MacToWindowsTransformer();
};

class AndroidToMacTransformer final : public MobileCommonToMacTransformer {
public:
    AndroidToMacTransformer();
};

class IOSToMacTransformer final : public MobileCommonToMacTransformer {
public:
    IOSToMacTransformer();
};

class AndroidToWindowsTransformer final : public MobileCommonToWindowsTransformer {
public:
    AndroidToWindowsTransformer();
};

class IOSToWindowsTransformer final : public MobileCommonToWindowsTransformer {
public:
    IOSToWindowsTransformer();
};

// The shared transformer from `sourceKind` to `targetKind`; none when the
// target is not a desktop or a kind is unknown. Created on first use.
const Transformer* transformerForKinds(int32_t sourceKind, int32_t targetKind);

// Pieces of `text` between `delimiter`s, read the way lines are read: a
// leading or doubled delimiter gives an empty piece, a trailing one none.
std::vector<std::string> splitString(const std::string& text, char delimiter);
