#pragma once

// The English texts for a test's while: every row switches to English as
// the object is made and gets back the text it had when it goes, so the
// tests after it in the same process read the Chinese edition again.
// Declare it before the windows it is for (they go first). GUI thread.
//
// The product switches once and for good; only tests switch back. The rows
// are writable objects handed out as const references, so writing the
// saved texts back through them is sound.

#include <QString>
#include <QVector>

#include "client_ui/application/ui_text/ui_text.h"

namespace ui_text::testing {

class EnglishUiTexts {
public:
    EnglishUiTexts() {
        saved_.reserve(kRowCount);
        for (int i = 0; i < kRowCount; ++i) saved_.append(*rowAt(i));
        assign_ui_texts();
    }
    ~EnglishUiTexts() {
        for (int i = 0; i < kRowCount; ++i) const_cast<QString&>(*rowAt(i)) = saved_[i];
    }
    EnglishUiTexts(const EnglishUiTexts&) = delete;
    EnglishUiTexts& operator=(const EnglishUiTexts&) = delete;

private:
    QVector<QString> saved_;
};

}  // namespace ui_text::testing
