#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/misc/RefCounted.h"

namespace ref_counted_test
{
// Counts deletions instead of deleting, so the test can see when the last reference went.
class Counted : public RefCounted
{
public:
    explicit Counted(int* deletions) : mDeletions(deletions) {}
    void deleteThis() override { ++*mDeletions; }

private:
    int* mDeletions;
};
}

TEST(RefCounted, LastReleaseCallsDeleteThisOnce)
{
    int deletions = 0;
    ref_counted_test::Counted object(&deletions);
    EXPECT_EQ(object.getRefCount(), 0);
    object.addRef();
    object.addRef();
    object.release();
    EXPECT_EQ(deletions, 0);
    object.release();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(object.getRefCount(), 0);
}

TEST(RefCounted, PointersHoldOneReferenceEach)
{
    int deletions = 0;
    ref_counted_test::Counted object(&deletions);
    {
        RefCountedPtr<ref_counted_test::Counted> first(&object);
        RefCountedPtr<ref_counted_test::Counted> copy = first;
        EXPECT_EQ(object.getRefCount(), 2);
        RefCountedPtr<ref_counted_test::Counted> moved = std::move(copy);
        EXPECT_EQ(object.getRefCount(), 2);
        EXPECT_FALSE(copy);

        std::vector<RefCountedPtr<ref_counted_test::Counted>> list(3, first);
        EXPECT_EQ(object.getRefCount(), 5);
        list.resize(1);
        EXPECT_EQ(object.getRefCount(), 3);

        // Resetting to the object already held keeps its count steady.
        first.reset(&object);
        EXPECT_EQ(object.getRefCount(), 3);
    }
    EXPECT_EQ(object.getRefCount(), 0);
    EXPECT_EQ(deletions, 1);
}
