#include "client_ui/uikit/utils/picture_memory_cache.h"

#include <gtest/gtest.h>

#include <limits>

namespace ui_kit {
namespace {

QPixmap pictureOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    return QPixmap::fromImage(image);
}

// Distinct wallpapers one after another: the cache stays within its budget
// and lets go of those shown least recently, keeping one just shown again.
TEST(PictureMemoryCache, PixelsStayWithinTheBudgetAndTheLeastRecentlyShownGo) {
    constexpr qint64 kPictureBytes = 512LL * 512 * 4;
    PictureMemoryCache cache(5 * kPictureBytes);
    const auto key = [](int i) { return QStringLiteral("https://img.test/%1.png").arg(i); };
    for (int i = 0; i < 4; ++i) cache.insert(key(i), pictureOf(512, 512));
    ASSERT_TRUE(cache.find(key(0), nullptr)) << "shown again: now the most recent";
    for (int i = 4; i < 40; ++i) {
        cache.insert(key(i), pictureOf(512, 512));
        EXPECT_LE(cache.bytes(), cache.maxBytes()) << i;
        if (i < 7) {
            EXPECT_TRUE(cache.find(key(0), nullptr)) << i;
        }
    }
    EXPECT_EQ(cache.bytes(), 5 * kPictureBytes);
    EXPECT_FALSE(cache.find(key(0), nullptr));
    for (int i = 35; i < 40; ++i) {
        QPixmap kept;
        EXPECT_TRUE(cache.find(key(i), &kept)) << i;
        EXPECT_EQ(kept.size(), QSize(512, 512));
    }
    // A picture larger than the whole budget is not kept, and pushes
    // nothing out for nothing.
    cache.insert(QStringLiteral("huge"), pictureOf(2048, 2048));
    EXPECT_FALSE(cache.find(QStringLiteral("huge"), nullptr));
    EXPECT_TRUE(cache.find(key(39), nullptr));
}

// The cache counts in whole KiB, rounding a budget up: a byte past a KiB
// is one more KiB.
TEST(PictureMemoryCache, ABudgetIsRoundedUpToWholeKibibytes) {
    for (const auto& [budget, kept] : {std::pair<qint64, qint64>{1, 1024}, {1024, 1024}, {1025, 2048}, {2048, 2048}}) {
        EXPECT_EQ(PictureMemoryCache(budget).maxBytes(), kept) << budget;
    }
    // A budget past what the count holds is the most it holds.
    EXPECT_EQ(PictureMemoryCache(qint64(1) << 45).maxBytes(), qint64(std::numeric_limits<int>::max()) * 1024);
}

// A picture costs its pixels' bytes in whole KiB, rounded up, and a KiB at
// least.
TEST(PictureMemoryCache, APictureCostsItsPixelsRoundedUpToWholeKibibytes) {
    const struct {
        QSize size;
        qint64 cost;
    } cases[] = {{{16, 16}, 1024}, {{16, 17}, 2048}, {{64, 64}, 16384}, {{1, 1}, 1024}};
    for (const auto& c : cases) {
        PictureMemoryCache cache(1024 * 1024);
        const QPixmap picture = pictureOf(c.size.width(), c.size.height());
        ASSERT_EQ(picture.depth(), 32);
        cache.insert(QStringLiteral("picture"), picture);
        EXPECT_EQ(cache.bytes(), c.cost) << c.size.width() << "x" << c.size.height();
    }
}

}  // namespace
}  // namespace ui_kit
