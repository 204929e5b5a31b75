#pragma once

// Shows the progress of saving files dropped from the peer: the file being
// copied, the destination, a remaining-time estimate and a Cancel button.
// Follows the shared progress record every 100 ms and closes (deleting
// itself) once the save has finished.
//
// Threading: GUI thread only; the record is read through its snapshots.

#include <QElapsedTimer>
#include <QProgressDialog>

#include <memory>

#include "client_core/clipboard/model/auto_save_progress.h"

namespace client_ui::clipboard {

class AutoSaveProgressWindow : public QProgressDialog {
public:
    explicit AutoSaveProgressWindow(std::shared_ptr<client_core::clipboard::AutoSaveProgress> progress);
    ~AutoSaveProgressWindow() override;

    void refresh();
    void onCanceled();

    // "Remaining HH:MM:SS" estimate in whole seconds, as the label shows it.
    static QString formatRemaining(uint64_t seconds);
    // Whole seconds left when DONE of TOTAL bytes took ELAPSED_MS, at the
    // same rate; 0 unless 0 < DONE < TOTAL.
    static uint64_t remainingSeconds(int64_t elapsedMs, uint64_t done, uint64_t total);

private:
    std::shared_ptr<client_core::clipboard::AutoSaveProgress> progress_;
    QElapsedTimer elapsed_;
};

}  // namespace client_ui::clipboard
