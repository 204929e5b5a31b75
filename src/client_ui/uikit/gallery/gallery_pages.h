#pragma once

// The gallery's pages: each builds one panel of kit controls in their
// states. Texts are given in the gallery's language.

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace kit_gallery {

enum class Language { kChinese, kEnglish };

struct Page {
    QString name;  // also the screenshot's file name
    std::function<QWidget*(Language)> build;
};

const std::vector<Page>& pages();

}  // namespace kit_gallery
