// The rule editor as the user types into it on a real display.

#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::port_mapping {
namespace {

class RuleEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    static QLineEdit* edit(QWidget* editor, const char* name) {
        auto* field = editor->findChild<ui_kit::LineEditWidget*>(QString::fromLatin1(name));
        return field ? field->edit() : nullptr;
    }
    static QPushButton* save(QWidget* editor) { return editor->findChild<QPushButton*>(QStringLiteral("saveBtn")); }
    static void type(QWidget* editor, const char* name, const QString& text) {
        QLineEdit* line = edit(editor, name);
        line->setFocus();
        QTest::keyClicks(line, text);
    }
    static void shoot(QWidget* widget, const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (dir.isEmpty()) return;
        QApplication::processEvents();
        widget->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
    }
};

TEST_F(RuleEditorTest, SaveNeedsAllFourFieldsAndTheFieldsFilterWhatCanBeTyped) {
    PortMappingRuleEditor editor;
    editor.setAutoFillBackground(true);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_FALSE(save(&editor)->isEnabled());
    EXPECT_TRUE(kit_test::waitUntil([&] { return edit(&editor, "nameEdit")->hasFocus(); }));

    struct Case {
        const char* field;
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {"localPortEdit", "80a8x0", "8080"},
        {"localPortEdit", "123456", "12345"},  // a sixth digit is refused
        {"targetHostEdit", "localhost", "ca"},  // only address characters
        {"targetHostEdit", "192.168.1.10", "192.168.1.10"},
        {"targetHostEdit", "fe80::1", "fe80::1"},
        {"nameEdit", QString(40, QLatin1Char('n')), QString(32, QLatin1Char('n'))},
    };
    for (const Case& c : cases) {
        edit(&editor, c.field)->clear();
        type(&editor, c.field, c.typed);
        EXPECT_EQ(edit(&editor, c.field)->text(), c.kept) << c.field << " " << c.typed.toStdString();
    }
    edit(&editor, "nameEdit")->setText(QStringLiteral("  "));
    type(&editor, "targetPortEdit", "8000");
    EXPECT_FALSE(save(&editor)->isEnabled()) << "a name of blanks only";
    edit(&editor, "nameEdit")->setText(QStringLiteral("web <b>x</b>"));
    EXPECT_TRUE(save(&editor)->isEnabled());
    for (const char* field : {"nameEdit", "localPortEdit", "targetHostEdit", "targetPortEdit"}) {
        const QString kept = edit(&editor, field)->text();
        edit(&editor, field)->clear();
        EXPECT_FALSE(save(&editor)->isEnabled()) << field << " left empty alone";
        edit(&editor, field)->setText(kept);
        EXPECT_TRUE(save(&editor)->isEnabled()) << field;
    }
    shoot(&editor, "port_mapping_rule_editor");

    QSignalSpy saved(&editor, &PortMappingRuleEditor::saveRequested);
    QSignalSpy cancelled(&editor, &PortMappingRuleEditor::cancelled);
    QTest::keyClick(edit(&editor, "targetPortEdit"), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 1);
    const auto draft = editor.collectDraft();
    EXPECT_EQ(draft.name, "web <b>x</b>");
    EXPECT_EQ(draft.localPort, 12345);
    EXPECT_EQ(draft.targetHost, "fe80::1");
    EXPECT_EQ(draft.targetPort, 8000);

    edit(&editor, "localPortEdit")->clear();
    EXPECT_FALSE(save(&editor)->isEnabled());
    QTest::keyClick(edit(&editor, "targetPortEdit"), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 1) << "Return with save disabled does nothing";
    QTest::keyClick(edit(&editor, "targetPortEdit"), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

// The editor's form: a fixed 496 x 530 box, four framed fields one under
// the other, each with its caption, error text and entry, and the two
// buttons side by side at the bottom.
TEST_F(RuleEditorTest, TheFormKeepsItsSizeAndPlaces) {
    PortMappingRuleEditor editor;
    EXPECT_EQ(editor.size(), QSize(496, 530));
    EXPECT_EQ(editor.minimumSize(), editor.maximumSize()) << "fixed";
    kit_test::expectChildGeometries(editor, {{"titleLabel", QRect(24, 24, 448, 28)},
                                             {"nameWidget", QRect(24, 88, 448, 72)},
                                             {"localPortWidget", QRect(24, 176, 448, 72)},
                                             {"targetHostWidget", QRect(24, 264, 448, 72)},
                                             {"targetPortWidget", QRect(24, 352, 448, 72)},
                                             {"saveBtn", QRect(24, 474, 220, 32)},
                                             {"cancelBtn", QRect(252, 474, 220, 32)}});
    // The name's caption is short; the other three share the longer layout.
    const struct {
        const char* field;
        QRect label;
        QRect error;
    } fields[] = {
        {"name", QRect(24, 26, 32, 20), QRect(68, 26, 160, 20)},
        {"localPort", QRect(24, 26, 60, 20), QRect(96, 26, 150, 20)},
        {"targetHost", QRect(24, 26, 60, 20), QRect(96, 26, 150, 20)},
        {"targetPort", QRect(24, 26, 60, 20), QRect(96, 26, 150, 20)},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        const auto* box = editor.findChild<QWidget*>(QString::fromLatin1(f.field) + QStringLiteral("Widget"));
        ASSERT_NE(box, nullptr);
        const QByteArray label = QByteArray(f.field) + "Label";
        const QByteArray error = QByteArray(f.field) + "ErrorLabel";
        const QByteArray entry = QByteArray(f.field) + "Edit";
        ASSERT_LE(box->findChild<QLabel*>(QString::fromLatin1(label))->sizeHint().width(), f.label.width())
            << "the caption fits its designed width";
        kit_test::expectChildGeometries(
            *box, {{label.constData(), f.label}, {error.constData(), f.error}, {entry.constData(), QRect(262, 21, 170, 32)}});
    }
}

// An English caption longer than its designed width grows, and its error
// text starts 12 further right, up to the same end.
TEST_F(RuleEditorTest, ALongerCaptionPushesItsErrorTextRight) {
    ui_text::testing::EnglishUiTexts english;
    PortMappingRuleEditor editor;
    const auto* label = editor.findChild<QLabel*>(QStringLiteral("targetHostLabel"));
    const auto* error = editor.findChild<QLabel*>(QStringLiteral("targetHostErrorLabel"));
    ASSERT_TRUE(label && error);
    ASSERT_GT(label->sizeHint().width(), 60) << label->text().toStdString();
    EXPECT_EQ(label->geometry(), QRect(24, 26, label->sizeHint().width(), 20));
    EXPECT_EQ(error->x(), label->geometry().right() + 1 + 12);
    EXPECT_EQ(error->geometry().right(), 245);
    EXPECT_EQ(error->y(), 26);
}

// Every control of the editor that acts, with the real click or key, and
// the one signal it must give: a slip that sends Cancel as a save (or Return
// on a focused Cancel as a save) fails its row.
TEST_F(RuleEditorTest, EveryActionGivesItsOwnSignal) {
    enum Control { kSaveClick, kCancelClick, kReturnInField, kEnterInField, kReturnOnCancel, kEscape };
    struct Row {
        const char* name;
        Control control;
        bool complete;  // all four fields filled: Save is enabled
        int saves;
        int cancels;
    };
    const Row rows[] = {
        {"Save clicked", kSaveClick, true, 1, 0},
        {"Save clicked while disabled", kSaveClick, false, 0, 0},
        {"Cancel clicked", kCancelClick, true, 0, 1},
        {"Cancel clicked on an unfinished rule", kCancelClick, false, 0, 1},
        {"Return in a field", kReturnInField, true, 1, 0},
        {"Return in a field while Save is disabled", kReturnInField, false, 0, 0},
        {"Enter on the keypad in a field", kEnterInField, true, 1, 0},
        {"Return on the focused Cancel", kReturnOnCancel, true, 0, 1},
        {"Escape", kEscape, true, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PortMappingRuleEditor editor({"web", row.complete ? 8080 : 0, "10.0.0.5", 80});
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_EQ(save(&editor)->isEnabled(), row.complete);
        QSignalSpy saved(&editor, &PortMappingRuleEditor::saveRequested);
        QSignalSpy cancelled(&editor, &PortMappingRuleEditor::cancelled);
        auto* cancel = editor.findChild<QPushButton*>(QStringLiteral("cancelBtn"));
        ASSERT_NE(cancel, nullptr);
        switch (row.control) {
            case kSaveClick: QTest::mouseClick(save(&editor), Qt::LeftButton); break;
            case kCancelClick: QTest::mouseClick(cancel, Qt::LeftButton); break;
            case kReturnInField: QTest::keyClick(edit(&editor, "targetHostEdit"), Qt::Key_Return); break;
            case kEnterInField:
                QTest::keyClick(edit(&editor, "targetHostEdit"), Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case kReturnOnCancel:
                editor.activateWindow();
                ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == &editor; }));
                cancel->setFocus();
                ASSERT_TRUE(kit_test::waitUntil([&] { return cancel->hasFocus(); }));
                QTest::keyClick(cancel, Qt::Key_Return);
                break;
            case kEscape: QTest::keyClick(edit(&editor, "nameEdit"), Qt::Key_Escape); break;
        }
        EXPECT_EQ(saved.count(), row.saves);
        EXPECT_EQ(cancelled.count(), row.cancels);
    }
}

TEST_F(RuleEditorTest, FieldErrorsStayUntilTheirFieldChanges) {
    PortMappingRuleEditor editor({"db", 0, "10.0.0.5", 5432});
    editor.show();
    EXPECT_EQ(edit(&editor, "localPortEdit")->text(), QString()) << "port 0 shows empty";
    EXPECT_FALSE(save(&editor)->isEnabled());
    editor.showFieldErrors({true, false, false, true});
    auto errorText = [&](const char* name) {
        return editor.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(errorText("nameErrorLabel"), QStringLiteral("无效项"));
    EXPECT_EQ(errorText("targetPortErrorLabel"), QStringLiteral("无效项"));
    EXPECT_TRUE(errorText("localPortErrorLabel").isEmpty());
    shoot(&editor, "port_mapping_rule_editor_errors");
    type(&editor, "targetPortEdit", "1");
    EXPECT_TRUE(errorText("targetPortErrorLabel").isEmpty());
    EXPECT_EQ(errorText("nameErrorLabel"), QStringLiteral("无效项"));
    EXPECT_TRUE(editor.findChild<ui_kit::LineEditWidget*>(QStringLiteral("nameEdit"))->error());
    EXPECT_FALSE(editor.findChild<ui_kit::LineEditWidget*>(QStringLiteral("targetPortEdit"))->error());
}

// Each field's mark lands on that field alone: a mark read from a sibling's
// flag fails the row of the field it belongs to.
TEST_F(RuleEditorTest, EachInvalidFieldIsMarkedAlone) {
    const char* const fields[] = {"name", "localPort", "targetHost", "targetPort"};
    for (int marked = 0; marked < 4; ++marked) {
        SCOPED_TRACE(fields[marked]);
        PortMappingRuleEditor editor({"db", 5432, "10.0.0.5", 5432});
        editor.showFieldErrors({marked == 0, marked == 1, marked == 2, marked == 3});
        for (int i = 0; i < 4; ++i) {
            const QString prefix = QString::fromLatin1(fields[i]);
            const QString error = editor.findChild<QLabel*>(prefix + QStringLiteral("ErrorLabel"))->text();
            EXPECT_EQ(error, i == marked ? QStringLiteral("无效项") : QString()) << fields[i];
            EXPECT_EQ(editor.findChild<ui_kit::LineEditWidget*>(prefix + QStringLiteral("Edit"))->error(), i == marked)
                << fields[i];
        }
    }
}

}  // namespace
}  // namespace client_ui::port_mapping
