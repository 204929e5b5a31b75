#include "client_ui/shell/variants/mainline/composition/drag_drop_feature.h"

#include <gtest/gtest.h>

namespace {

TEST(DragDropFeature, ControllerClientTypesMapToPlatformNumbers) {
    const struct {
        unsigned int type;
        int platform;
    } cases[] = {{0, 3}, {1, 4}, {2, 2}, {3, 1}, {4, 5}, {5, 8}, {6, 0}, {0xffffffffu, 0}};
    for (const auto& c : cases) EXPECT_EQ(client_ui::mainline::platformOfClientType(c.type), c.platform) << c.type;
}

}  // namespace
