#include "client_ui/application/ui_text/ui_text.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <set>

namespace ui_text {
namespace {

// The English pass is one-way, so the Chinese texts are read once before any
// test runs; every test may then switch the table to English.
class ChineseSnapshot : public ::testing::Environment {
public:
    void SetUp() override {
        for (int i = 0; i < kRowCount; ++i) rows().append(*rowAt(i));
    }
    static QVector<QString>& rows() {
        static QVector<QString> values;
        return values;
    }
    static const QString& of(const QString& row) {
        for (int i = 0; i < kRowCount; ++i) {
            if (rowAt(i) == &row) return rows()[i];
        }
        static const QString missing = QStringLiteral("<not a row>");
        return missing;
    }
};
::testing::Environment* const kSnapshot = ::testing::AddGlobalTestEnvironment(new ChineseSnapshot);

struct RowCase {
    const char* what;
    const QString& row;
    const char* chinese;
    const char* english;
};

// One table over the kinds of rows that are easy to get wrong: escapes,
// rows that share a Chinese text but not an English one, rows that keep
// their Chinese, rows named by their role and rows whose listed English said
// something else than the Chinese.
const RowCase kCases[] = {
    {"brand", kKerrowin, "HollinZo远程", "Kerrowin"},
    {"shared Chinese, first English", kOperationFailed, "操作失败", "Operation failed"},
    {"shared Chinese, second English", kOperationFailure, "操作失败", "Operation failure"},
    {"enter desktop in file transfer", kEnterDesktop, "进入桌面", "Enter Desktop"},
    {"enter desktop on the card", kConnectDesktop, "进入桌面", "Connect Desktop"},
    {"unchanged", kCheckForUpdates, "检查更新", "检查更新"},
    {"other Chinese in English", kUpdateNow, "重启软件", "重启更新"},
    {"escaped quotes and backslash", kTerminalRenameErrorInvalidCharacter, "名称不能包含控制字符或 < > : \" / \\ | ? *",
     "Name cannot contain control characters or < > : \" / \\ | ? *"},
    {"line break", kTerminalSessionEmpty, "这里只展示通过 Zo远程 创建的终端会话\n当前无正在运行的终端",
     "Only terminal sessions created with Kerrowin are shown here\nNo terminal is running"},
    {"role row", kAndText, "和", "and"},
    {"printf placeholders", kMonitorDLs, "显示屏 %d（%ls）", "Monitor %d (%ls)"},
    {"nbsp piece", kNbspAndTheControlledDevicesDisplaysWill, "同时关闭被控端显示屏",
     "&nbsp;and the controlled device's displays will be turned off"},
    {"phone prompt follows Chinese", kPleaseEnterAValidPhoneNumber, "请输入正确的手机号码。",
     "Please enter a valid phone number."},
    {"proxy saved notice follows Chinese", kSavedRestartToApply, "保存成功，已生效", "Saved. Now in effect."},
    {"wrong code follows Chinese", kIncorrectVerificationCodePleaseTryAgain, "验证码错误，请重新输入。",
     "Incorrect verification code. Please try again."},
    {"autostart names the desktop session", kStartWithWindows, "开机自动启动", "Start with the desktop session"},
    {"keyboard restore button", kRestoreDefaultKeys, "还原默认按键", "Restore Default Keys"},
    {"shortcut keeps placeholder", kUsingRemoteMousePress1ToUnlock, "正在使用被控端鼠标，快捷键 “%1” 可解锁鼠标",
     "Using remote mouse. Press \"%1\" to unlock."},
    {"PIN not saved for want of a keyring", kNotSavedUnlockTheDesktopKeyringAnd, "未能保存：请先解锁桌面密钥环，再重试。",
     "Not saved. Unlock the desktop keyring and try again."},
};

TEST(UiTextTest, RowsReadChineseThenEnglish) {
    for (const RowCase& c : kCases) EXPECT_EQ(ChineseSnapshot::of(c.row).toStdString(), c.chinese) << c.what;
    assign_ui_texts();
    for (const RowCase& c : kCases) EXPECT_EQ(c.row.toStdString(), c.english) << c.what;
    // A second pass assigns the same values.
    assign_ui_texts();
    EXPECT_EQ(kOperationFailure.toStdString(), "Operation failure");
}

QVector<QString> everyRow() {
    QVector<QString> rows;
    for (int i = 0; i < kRowCount; ++i) rows.append(*rowAt(i));
    return rows;
}

// A test's English texts are every row's, and go back to what the rows
// held before as it ends.
TEST(UiTextTest, ATestsEnglishTextsGoBackAsItEnds) {
    const QVector<QString> before = everyRow();
    {
        const testing::EnglishUiTexts english;
        EXPECT_EQ(kOperationFailure.toStdString(), "Operation failure");
        EXPECT_EQ(kMinimize.toStdString(), "Minimize");
    }
    EXPECT_EQ(everyRow(), before);
}

// Rows and copies of them point at literal data in both languages: no
// allocation on construction, copy or the English pass.
TEST(UiTextTest, RowsStayOnStaticData) {
    auto firstAllocated = [] {
        for (int i = 0; i < kRowCount; ++i) {
            QString copy = *rowAt(i);
            if (!copy.data_ptr()->ref.isStatic()) return i;
        }
        return -1;
    };
    EXPECT_EQ(firstAllocated(), -1);
    assign_ui_texts();
    EXPECT_EQ(firstAllocated(), -1);
    EXPECT_EQ(rowAt(-1), nullptr);
    EXPECT_EQ(rowAt(kRowCount), nullptr);
}

QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression numbered(QStringLiteral("%[1-4]"));
    QSet<QString> found;
    for (auto it = numbered.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

// A row whose English loses or gains a placeholder shows a stray "%1" or
// drops what the caller fills in. The QR guide's English is a summary that
// leaves out the phone number on purpose.
TEST(UiTextTest, EnglishKeepsTheChinesePlaceholders) {
    assign_ui_texts();
    for (int i = 0; i < kRowCount; ++i) {
        if (rowAt(i) == &kScanTheQRCodeWithTheSame) continue;
        const QString& chinese = ChineseSnapshot::rows()[i];
        EXPECT_EQ(placeholders(chinese), placeholders(*rowAt(i)))
            << i << ": " << chinese.toStdString() << " -> " << rowAt(i)->toStdString();
    }
}

TEST(UiTextTest, CoreTextsByNumber) {
    const struct {
        int number;
        const char* chinese;
        const char* english;
    } cases[] = {
        {0, "正在复制", "Copying"},
        {6, "显示屏 %d（%ls）", "Monitor %d (%ls)"},
        {11, "自动（%1）", "Auto (%1)"},
        {24, "设备性能受限，可降低画质到%1后重试。",
         "Device performance limited. Please lower the image quality to %1 and try again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChineseSnapshot::of(*coreTextRow(c.number)).toStdString(), c.chinese) << c.number;
    assign_ui_texts();
    for (const auto& c : cases) EXPECT_EQ(coreTextRow(c.number)->toStdString(), c.english) << c.number;
    EXPECT_EQ(coreTextRow(kCoreTextCount), nullptr);
    EXPECT_EQ(coreTextRow(-1), nullptr);
}

}  // namespace
}  // namespace ui_text
