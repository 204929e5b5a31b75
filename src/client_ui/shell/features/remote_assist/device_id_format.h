#pragma once

#include <QString>

namespace client_ui::remote_assist {

// The text with a blank after every `groupSize` characters, none after the
// last group ("123456789" -> "123 456 789"); unchanged for a group size of 0.
QString insertGroupSpaces(const QString& text, int groupSize);

}  // namespace client_ui::remote_assist
