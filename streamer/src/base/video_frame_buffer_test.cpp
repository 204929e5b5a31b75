/*
 * Checks that the last release of a reference-counted object deletes it exactly once, and that
 * ScopedRef copies add a reference while moves and release() hand one over.
 */
#include "base/video_frame_buffer.h"

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

// Adds one to the caller's counter on destruction, so the int must outlive the object.
class Counted : public RefCountedBase {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(RefCountedBaseTest, OnlyTheLastReleaseDeletes) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  // The count starts at 0, not 1, so these two calls bring it to 2 and the second release()
  // deletes.
  object->addRef();
  object->addRef();
  EXPECT_FALSE(object->hasOneRef());
  EXPECT_FALSE(object->release());
  EXPECT_TRUE(object->hasOneRef());
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(object->release());
  EXPECT_EQ(destroyed, 1);
}

TEST(ScopedRefTest, CopiesCountAndMovesHandOver) {
  int destroyed = 0;
  ScopedRef<Counted> empty;
  EXPECT_FALSE(empty);
  {
    ScopedRef<Counted> first(new Counted(&destroyed));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasOneRef());
    ScopedRef<Counted> copy = first;
    EXPECT_FALSE(first->hasOneRef());
    ScopedRef<Counted> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), first.get());
    first.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(moved->hasOneRef());
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ScopedRefTest, ReleaseGivesUpTheReferenceWithoutDropping) {
  int destroyed = 0;
  ScopedRef<Counted> ref(new Counted(&destroyed));
  Counted* raw = ref.release();
  EXPECT_FALSE(ref);
  ref.reset();
  EXPECT_EQ(destroyed, 0);
  // The count is still 1 here, so the raw pointer carries the duty to drop it.
  EXPECT_TRUE(raw->release());
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace orvo::streamer
