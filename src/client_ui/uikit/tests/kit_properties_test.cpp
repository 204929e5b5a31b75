#include "client_ui/uikit/buttons/check_box.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/image_text_button.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A value for the `index`th property of its kind, different from that of
// every other index and, for a setting the widget starts with, from its
// start (values no widget starts with). Invalid where the kind has none.
QVariant valueFor(const QMetaProperty& property, int index) {
    if (property.isEnumType()) {
        const QMetaEnum e = property.enumerator();
        if (e.keyCount() < 2) return {};
        // Far from the first keys (the defaults), and apart for each index.
        const int key = e.keyCount() - 1 - (index % (e.keyCount() - 1));
        return QVariant(e.value(key));
    }
    switch (property.userType()) {
        case QMetaType::Int:
            return 31 + index;
        case QMetaType::QString:
            return QStringLiteral("value %1").arg(index);
        case QMetaType::QSize:
            return QSize(41 + index, 29 + index);
        default:
            return {};
    }
}

// Writes a distinct value to each of the widget class's own settings, then
// reads every one back: a setter that stores into a sibling's field, or a
// getter that reads one, shows as a setting that reads another's value.
void expectEverySettingReadsBack(QWidget& widget, const QStringList& skipped = {}) {
    const QMetaObject* meta = widget.metaObject();
    struct Written {
        QMetaProperty property;
        QVariant value;
    };
    std::vector<Written> written;
    int index = 0;
    // The kit's own classes only: Qt's settings are Qt's to keep.
    const QMetaObject* firstOfQt = meta;
    while (QByteArray(firstOfQt->className()).startsWith("ui_kit::")) firstOfQt = firstOfQt->superClass();
    for (int i = firstOfQt->propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable() || skipped.contains(QLatin1String(property.name()))) continue;
        // A switch is turned from where the widget has it.
        const QVariant value = property.userType() == QMetaType::Bool ? QVariant(!property.read(&widget).toBool())
                                                                      : valueFor(property, index++);
        if (!value.isValid()) continue;
        ASSERT_TRUE(property.write(&widget, value)) << property.name();
        written.push_back({property, value});
    }
    ASSERT_FALSE(written.empty());
    for (const Written& w : written) {
        const QVariant read = w.property.read(&widget);
        if (w.property.isEnumType()) {
            EXPECT_EQ(read.toInt(), w.value.toInt()) << meta->className() << "::" << w.property.name();
        } else {
            EXPECT_EQ(read, w.value) << meta->className() << "::" << w.property.name() << " reads "
                                     << read.toString().toStdString();
        }
    }
}

TEST(KitProperties, EverySettingReadsBackWhatWasWritten) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        QStringList skipped;  // settings that are not stored as given
    } rows[] = {
        {"CheckBox", [] { return std::make_unique<ui_kit::CheckBox>(); }, {"selected"}},  // the same as checked
        {"IconTextCheckButton", [] { return std::make_unique<ui_kit::IconTextCheckButton>(); }, {}},
        {"ImageTextButton",
         [] { return std::make_unique<ui_kit::ImageTextButton>(); },
         {"iconStateName"}},  // an icon path given after it replaces it
        {"StatefulLabel", [] { return std::make_unique<ui_kit::StatefulLabel>(); }, {}},
        {"ThemedLabel", [] { return std::make_unique<ui_kit::ThemedLabel>(); }, {}},
        {"SingleLineOpticallyAlignedLabel", [] { return std::make_unique<ui_kit::SingleLineOpticallyAlignedLabel>(); },
         {}},
        {"LineEditWidget",
         [] { return std::make_unique<ui_kit::LineEditWidget>(); },
         {"text", "mouseStatus"}},  // no editor until set up; the pointer's state
        {"SkinnableTextButton", [] { return std::make_unique<ui_kit::SkinnableTextButton>(); }, {}},
        {"TextPushButton", [] { return std::make_unique<ui_kit::TextPushButton>(); }, {}},
        {"TransparentTextButton", [] { return std::make_unique<ui_kit::TransparentTextButton>(); }, {}},
        {"LoadingButton", [] { return std::make_unique<ui_kit::LoadingButton>(); }, {}},
        {"IconTextButton", [] { return std::make_unique<ui_kit::IconTextButton>(); }, {"text"}},  // no label until set up
        {"SpinIconWidget", [] { return std::make_unique<ui_kit::SpinIconWidget>(); }, {}},
        {"CustomPushButton", [] { return std::make_unique<ui_kit::CustomPushButton>(); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> widget = row.make();
        expectEverySettingReadsBack(*widget, row.skipped);
    }
}

}  // namespace
