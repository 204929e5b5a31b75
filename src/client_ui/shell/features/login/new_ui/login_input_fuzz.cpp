// Outside text through the login page's parsers: a remembered phone entry
// as read back from "login_phone_history.ini" and a pasted verification
// code from the clipboard. Neither may crash, and a pasted code is either
// refused or exactly six ASCII digits.
#include "client_ui/shell/features/login/new_ui/history_phone_menu.h"
#include "client_ui/shell/features/login/new_ui/verify_code_edit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const client_ui::login::HistoryEntryParts parts = client_ui::login::splitHistoryEntry(text);
    if (parts.number.size() > text.size() || parts.areaCode.size() > text.size()) std::abort();
    const QString code = client_ui::login::pastedVerificationCode(text);
    if (!code.isEmpty()) {
        if (code.size() != 6) std::abort();
        for (const QChar c : code)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) std::abort();
    }
    return 0;
}
