/*
 * Builds the progress window around a shared AutoSaveProgress record and reads back its label, bar
 * value, button and timers. The record links the copy and the window: the window turns its fields
 * into text and a value out of 10000, and a cancellation travels back through cancelRequested().
 * Tests that compare English wording keep an EnglishUiTexts object alive while the window exists.
 * Time estimates are checked with fixed numbers through a static helper, then by polling
 * refresh().
 */
#include "client_core/clipboard/ui/auto_save_progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "tests/support/wait_for.h"

namespace client_ui::clipboard {
namespace {

using client_core::clipboard::AutoSaveProgress;

// The file name holds two-byte UTF-8 characters, so label checks also cover the conversion to
// QString. The fields are set without the mutex because nothing else has the record yet.
std::shared_ptr<AutoSaveProgress> progressOf(uint64_t done, uint64_t total) {
    auto progress = std::make_shared<AutoSaveProgress>();
    progress->destination = "/home/u/Downloads";
    progress->currentFile = "r\xC3\xA9sum\xC3\xA9.pdf";
    progress->bytesDone = done;
    progress->bytesTotal = total;
    return progress;
}

TEST(AutoSaveProgressWindowTest, LabelAndBarFollowTheRecord) {
    ui_text::testing::EnglishUiTexts english;
    struct Case {
        uint64_t done, total;
        int value;
        bool remaining;
    };
    // The bar ends at 10000, so 25 of 100 bytes gives 25 * 10000 / 100 = 2500. A zero total gives
    // 0 instead of a division, and 150 of 100 is held at the maximum. The remaining line appears
    // only while some, but not all, bytes are done.
    for (const Case& c : std::vector<Case>{{0, 0, 0, false}, {0, 100, 0, false}, {25, 100, 2500, true},
                                           {100, 100, 10000, false}, {150, 100, 10000, false}}) {
        auto* window = new AutoSaveProgressWindow(progressOf(c.done, c.total));
        EXPECT_EQ(window->value(), c.value) << c.done << "/" << c.total;
        EXPECT_EQ(window->labelText().contains("\nRemaining "), c.remaining) << window->labelText().toStdString();
        EXPECT_TRUE(window->labelText().startsWith(QString::fromUtf8("Copying 'r\xC3\xA9sum\xC3\xA9.pdf'\nto '/home/u/Downloads'")));
        delete window;
    }
    EXPECT_EQ(AutoSaveProgressWindow::formatRemaining(3725), "01:02:05");
    // Hours are neither wrapped into days nor cut to two digits: 360000 / 3600 = 100.
    EXPECT_EQ(AutoSaveProgressWindow::formatRemaining(360000), "100:00:00");
    EXPECT_EQ(AutoSaveProgressWindow::formatRemaining(0), "00:00:00");
}

TEST(AutoSaveProgressWindowTest, APeersFileNameIsShownAsItStands) {
    ui_text::testing::EnglishUiTexts english;
    // The name comes from the other side of the session: tags in it are
    // characters of the name, not markup for the label.
    const std::string name = "<b></b><b></b><b></b><b></b><b></b>.txt";
    auto progress = progressOf(0, 100);
    progress->currentFile = name;
    auto* window = new AutoSaveProgressWindow(progress);
    window->show();
    const QLabel* label = window->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QString firstLine = "Copying '" + QString::fromStdString(name) + "'";
    // Read as markup, the tags would vanish and leave a much shorter line, so a size hint at least
    // as wide as the raw first line shows that they are laid out as characters.
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(firstLine));
    QProgressDialog plain;
    EXPECT_EQ(label->alignment(), plain.findChild<QLabel*>()->alignment()) << "placed like the dialog's own label";
    delete window;
}

TEST(AutoSaveProgressWindowTest, StartsShownAndRefreshesEveryTenthOfASecond) {
    auto* window = new AutoSaveProgressWindow(progressOf(0, 100));
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_EQ(window->minimumDuration(), 0);
    EXPECT_FALSE(window->autoClose());
    EXPECT_FALSE(window->autoReset());
    EXPECT_EQ(window->minimum(), 0);
    EXPECT_EQ(window->maximum(), 10000);
    // Besides the refresh timer the dialog runs one of its own, set to the
    // minimum duration.
    std::vector<int> intervals;
    // Limited to direct children, so timers of nested widgets do not count; the sort below makes
    // the result independent of creation order.
    for (const QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->isActive()) intervals.push_back(timer->interval());
    }
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (std::vector<int>{0, 100}));
    delete window;
}

TEST(AutoSaveProgressWindowTest, RemainingTimeIsInSeconds) {
    struct Case {
        int64_t elapsedMs;
        uint64_t done, total, seconds;
    };
    // The estimate is elapsed * (total - done) / done, cut to whole seconds: 500 ms for 1 of 3
    // gives 500 * 2 / 1 = 1000 ms, so 1, while 499 ms gives 998 ms, so 0. Nothing done, all done
    // or no time passed gives 0, and for 4 of 3 the unsigned difference must not wrap.
    for (const Case& c : std::vector<Case>{{500, 1, 3, 1},
                                           {499, 1, 3, 0},
                                           {1500, 1, 4, 4},
                                           {3000, 3, 4, 1},
                                           {2999, 3, 4, 0},
                                           {60000, 1, 61, 3600},
                                           {500, 0, 3, 0},
                                           {500, 3, 3, 0},
                                           {500, 4, 3, 0},
                                           {0, 1, 3, 0}}) {
        EXPECT_EQ(AutoSaveProgressWindow::remainingSeconds(c.elapsedMs, c.done, c.total), c.seconds)
            << c.elapsedMs << " ms for " << c.done << "/" << c.total;
    }

    // The window counts from when it opened: a third saved, so the first
    // whole second shows once half a second has passed, and never more than
    // twice the time measured around it.
    ui_text::testing::EnglishUiTexts english;
    // Started before the window, this clock reads at least as much as the window's own, which
    // makes it a valid upper bound for the estimate.
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto* window = new AutoSaveProgressWindow(progressOf(1, 3));
    EXPECT_TRUE(window->labelText().endsWith("\nRemaining 00:00:00")) << window->labelText().toStdString();
    ASSERT_TRUE(orvo_test::waitFor([&] {
        window->refresh();
        return !window->labelText().endsWith("00:00:00");
    }));
    const qint64 elapsed = sinceStart.elapsed();
    EXPECT_GE(elapsed, 500);
    const QString label = window->labelText();
    const int at = label.lastIndexOf("\nRemaining ");
    ASSERT_GE(at, 0) << label.toStdString();
    // The marker "\nRemaining " is 11 characters long, so what follows it is the bare
    // hours:minutes:seconds.
    const QStringList parts = label.mid(at + 11).split(':');
    ASSERT_EQ(parts.size(), 3) << label.toStdString();
    const int64_t shown = parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 2 * elapsed / 1000) << label.toStdString();
    delete window;
}

TEST(AutoSaveProgressWindowTest, TextsFollowTheEdition) {
    struct Edition {
        bool english;
        QString title, label, remaining, cancel;
    };
    const std::vector<Edition> editions = {
        {false, QString::fromUtf8("\xE6\xAD\xA3\xE5\x9C\xA8\xE5\xA4\x8D\xE5\x88\xB6"),
         QString::fromUtf8("\xE6\xAD\xA3\xE5\x9C\xA8\xE5\xA4\x8D\xE5\x88\xB6 'r\xC3\xA9sum\xC3\xA9.pdf'\n"
                           "\xE5\x88\xB0 '/home/u/Downloads'"),
         QString::fromUtf8("\n\xE5\x89\xA9\xE4\xBD\x99 "), QString::fromUtf8("\xE5\x8F\x96\xE6\xB6\x88")},
        {true, "Copying", QString::fromUtf8("Copying 'r\xC3\xA9sum\xC3\xA9.pdf'\nto '/home/u/Downloads'"),
         "\nRemaining ", "Cancel"},
    };
    for (const Edition& edition : editions) {
        // Limits the English texts to one pass of the loop: the first edition runs without them,
        // the second installs them before its window is built.
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (edition.english) english.emplace();
        auto* window = new AutoSaveProgressWindow(progressOf(25, 100));
        window->show();
        QPushButton* cancel = window->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), edition.title.toStdString());
        EXPECT_EQ(cancel->text().toStdString(), edition.cancel.toStdString());
        // 25 of 100 bytes makes the remaining line appear; the time itself is left out of the
        // comparison because it depends on how long the window has been open.
        EXPECT_TRUE(window->labelText().startsWith(edition.label + edition.remaining))
            << window->labelText().toStdString();
        delete window;
    }
}

TEST(AutoSaveProgressWindowTest, CancelAndFinish) {
    auto progress = progressOf(10, 100);
    QPointer<AutoSaveProgressWindow> window = new AutoSaveProgressWindow(progress);
    window->show();
    QPushButton* cancel = window->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(progress->cancelRequested());
    const QString labelBefore = window->labelText();
    const int valueBefore = window->value();
    {
        // The scope releases the mutex before refresh() runs on this same thread, as one thread
        // cannot lock a std::mutex twice. Name and byte count change along with the flag, so a
        // refresh that still drew would alter the label or the value.
        std::lock_guard lock(progress->mutex);
        progress->finished = true;
        progress->currentFile = "later.txt";
        progress->bytesDone = 90;
    }
    // A refresh after the end closes the window and shows nothing more.
    window->refresh();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->labelText(), labelBefore);
    EXPECT_EQ(window->value(), valueBefore);
    // The closed window deletes itself.
    EXPECT_TRUE(orvo_test::waitFor([&] {
        QApplication::processEvents();
        // processEvents() does not carry out a deleteLater() requested outside a running event
        // loop, so the deferred deletion is delivered explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));

    auto finished = progressOf(100, 100);
    finished->finished = true;
    auto* done = new AutoSaveProgressWindow(finished);
    // The cancel handler and the destructor both run before the check, so neither may mark a
    // finished record as cancelled.
    done->onCanceled();
    delete done;
    EXPECT_FALSE(finished->cancelRequested()) << "cancelling or closing after the end cancels nothing";

    auto running = progressOf(1, 100);
    // No click and no refresh happen here, so the request can come only from the destruction
    // itself.
    delete new AutoSaveProgressWindow(running);
    EXPECT_TRUE(running->cancelRequested()) << "closing before the end cancels";
}

}  // namespace
}  // namespace client_ui::clipboard
