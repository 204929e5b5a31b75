/*
 * Shows a running save in a progress dialog and passes the user's cancel back to it. A timer calls
 * refresh(), which takes one snapshot of the shared progress record and derives the label, the
 * time estimate and the bar from it. Cancelling or destroying the window before the save has
 * finished requests a cancel on the same record; a finished record closes the window.
 */
#include "client_core/clipboard/ui/auto_save_progress_window.h"

#include <QLabel>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::clipboard {
namespace {
constexpr int kRefreshMs = 100;
// The bar takes int values while byte counts are 64-bit, so progress is scaled to this many steps.
constexpr int kRange = 10000;
}  // namespace

AutoSaveProgressWindow::AutoSaveProgressWindow(std::shared_ptr<client_core::clipboard::AutoSaveProgress> progress)
    : progress_(std::move(progress)) {
    // The file names come from the other side of the session: shown as
    // they stand, never read as markup.
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(
        Qt::Alignment(style()->styleHint(QStyle::SH_ProgressDialog_TextLabelAlignment, nullptr, this)));
    setLabel(label);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ui_text::kCopying);
    setCancelButtonText(ui_text::kCancel);
    setWindowModality(Qt::NonModal);
    setMinimumDuration(0);
    // The bar can be full before the record says finished; only refresh() may then close the
    // window.
    setAutoClose(false);
    setAutoReset(false);
    setRange(0, kRange);
    elapsed_.start();
    connect(this, &QProgressDialog::canceled, this, [this] { onCanceled(); });
    auto* timer = new QTimer(this);
    timer->setInterval(kRefreshMs);
    connect(timer, &QTimer::timeout, this, [this] { refresh(); });
    timer->start();
    refresh();
}

AutoSaveProgressWindow::~AutoSaveProgressWindow() {
    if (progress_ && !progress_->snapshot().finished) progress_->requestCancel();
}

QString AutoSaveProgressWindow::formatRemaining(uint64_t seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// With 25 of 100 bytes done in 2000 ms, 2000 * 75 / 25 / 1000 gives 6 seconds. Floating point
// keeps the product from overflowing 64 bits.
uint64_t AutoSaveProgressWindow::remainingSeconds(int64_t elapsedMs, uint64_t done, uint64_t total) {
    if (done == 0 || done >= total || elapsedMs <= 0) return 0;
    const long double estimate = static_cast<long double>(elapsedMs) * (total - done) / done / 1000;
    return static_cast<uint64_t>(estimate);
}

void AutoSaveProgressWindow::refresh() {
    const auto snapshot = progress_->snapshot();
    if (snapshot.finished) {
        // close() also deletes the window through WA_DeleteOnClose, so nothing more is updated.
        close();
        return;
    }
    QString label = ui_text::kCopying + QStringLiteral(" '") + QString::fromStdString(snapshot.currentFile) +
                    QStringLiteral("'\n") + ui_text::kTo + QStringLiteral(" '") +
                    QString::fromStdString(snapshot.destination) + QStringLiteral("'");
    if (snapshot.bytesDone != 0 && snapshot.bytesDone < snapshot.bytesTotal) {
        label += QStringLiteral("\n") + ui_text::kRemaining + QStringLiteral(" ") +
                 formatRemaining(remainingSeconds(elapsed_.elapsed(), snapshot.bytesDone, snapshot.bytesTotal));
    }
    setLabelText(label);
    // One of four bytes gives 2500. An empty total stays at 0, and a count beyond the total is
    // capped at the full range.
    const long double fraction =
        snapshot.bytesTotal == 0
            ? 0
            : static_cast<long double>(std::min(snapshot.bytesDone, snapshot.bytesTotal)) * kRange / snapshot.bytesTotal;
    setValue(static_cast<int>(fraction));
}

void AutoSaveProgressWindow::onCanceled() {
    // QProgressDialog emits canceled on closing too, so the close() after a finished save also
    // arrives here and must not request a cancel.
    if (!progress_->snapshot().finished) progress_->requestCancel();
}

}  // namespace client_ui::clipboard
