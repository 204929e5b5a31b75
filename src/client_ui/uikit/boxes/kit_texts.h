#pragma once

// The few interface texts the kit's own boxes show by default. They come
// from the client's UI text table (Chinese unless the English pass ran).

#include <QString>

namespace ui_kit {
namespace kit_texts {

const QString& cancel();
const QString& operationFailed();
const QString& checkNetworkAndRetry();
const QString& gotIt();
const QString& confirm();
// "%1" is the maximum number of characters.
const QString& upToCharacters();
const QString& upgradeWaiting();
// Index 0 finished, 1 failed, 2 succeeded; empty for any other index.
const QString& upgradeResult(int index);

}  // namespace kit_texts
}  // namespace ui_kit
