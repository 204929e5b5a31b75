#pragma once

// Checks that named children of a widget sit where a form puts them.

#include <gtest/gtest.h>

#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>

namespace kit_test {

struct NamedGeometry {
    const char* name;  // the child's object name
    QRect geometry;    // in its parent's coordinates
};

// Each child of `root` named in `table` has exactly that geometry; a missing
// child is a failure of its own row.
inline void expectChildGeometries(const QWidget& root, std::initializer_list<NamedGeometry> table) {
    for (const NamedGeometry& row : table) {
        const auto* child = root.findChild<QWidget*>(QString::fromLatin1(row.name));
        if (child == nullptr) {
            ADD_FAILURE() << "no child named " << row.name;
            continue;
        }
        EXPECT_EQ(child->geometry(), row.geometry) << row.name;
    }
}

}  // namespace kit_test
