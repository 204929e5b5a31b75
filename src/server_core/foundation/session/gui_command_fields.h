#pragma once
// The members of a command the GUI sends the server over local IPC (a
// JSON object), read one after the other: the first missing or unreadable
// one drops the command with one error line, and every later read fails.
//
// Threading: not thread-safe; one command is read on one thread.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace foundation {

class GuiCommandFields {
public:
    explicit GuiCommandFields(std::string_view payload);
    // The payload was a JSON object and no read failed so far.
    bool valid() const { return valid_; }
    // A text member; numbers and booleans are taken as their text.
    bool readText(const char* key, std::string& out);
    // A boolean member; `error` gets the reader's field-qualified text on
    // failure. A failed boolean leaves the other members readable.
    bool readBool(const char* key, bool& out, std::string& error);

private:
    nlohmann::json command_;
    bool valid_ = false;
};

}  // namespace foundation
