#include <gtest/gtest.h>

#include "base/3d/scene/BillboardShape.h"

TEST(AdsRaycastReport, CountsQueriesAsTheyEndWithOrWithoutHits)
{
    BillboardShape::AdPlacementRecord record;
    record.expectedQueries = 3;
    record.result = 7;
    BillboardShape::AdsRaycastReport& report = record.report;
    const Vector3 zero;
    // Three queries without a hit: the third end writes 0.
    for (int i = 0; i < 3; ++i)
    {
        report.onQueryBegin();
        EXPECT_FALSE(report.onRaycastHit(nullptr, zero, 3.4028235e38f, zero, -1, nullptr, true));
        if (i < 2)
        {
            report.onQueryEnd();
            EXPECT_EQ(record.result, 7);
        }
        else
        {
            report.onQueryEnd();
        }
    }
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(report.getHitFlag(), 0);
    // The next count: a hit in the first of three queries makes the result 1 after the third.
    report.onQueryBegin();
    report.onRaycastHit(nullptr, zero, 12.0f, zero, 0, nullptr, true);
    report.onQueryEnd();
    for (int i = 0; i < 2; ++i)
    {
        report.onQueryBegin();
        report.onQueryEnd();
    }
    EXPECT_EQ(record.result, 1);
    EXPECT_EQ(report.getCompletedQueries(), 0u);

    // A report without a record only counts.
    BillboardShape::AdsRaycastReport loose(nullptr);
    for (int i = 0; i < 5; ++i)
        loose.onQueryEnd();
    EXPECT_EQ(loose.getCompletedQueries(), 5u);
}
