// The list of statistics pages: which page is told it is shown or hidden as the list steps, moves
// and loses pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/misc/StatsOverlay.h"

namespace stats_overlay_list_test
{
// A page that records every setMode call as "<name><shown>:<page>".
class RecordingPage : public StatsOverlay
{
public:
    RecordingPage(const char* name, std::vector<std::string>* calls) : name(name), calls(calls) {}
    void draw(StatsOverlayContext&) override {}
    void setMode(uint32_t shown, uint32_t mode) override
    {
        calls->push_back(name + std::to_string(shown) + ":" + std::to_string(mode));
    }
    const char* getName() const override { return name.c_str(); }
    bool handlesInput() const override { return false; }
    bool onKeyEvent(void*, void*, uint32_t, uint32_t, bool) override { return false; }
    void requestReset() override {}

private:
    std::string name;
    std::vector<std::string>* calls;
};

class StatsOverlayListTest : public ::testing::Test
{
protected:
    std::vector<std::string> calls;
    RecordingPage a{"a", &calls};
    RecordingPage b{"b", &calls};
    RecordingPage c{"c", &calls};
    StatsOverlayList list;

    void addThree()
    {
        list.add(&a, 0);
        list.add(&b, 0);
        list.add(&c, 0);
        calls.clear();
    }
    std::string order() const
    {
        std::string text;
        for (const StatsOverlayList::Entry& entry : list.getEntries())
            text += entry.overlay->getName();
        return text;
    }
};

TEST_F(StatsOverlayListTest, NewPagesAreToldTheyAreHidden)
{
    list.add(&a, 0);
    list.add(&a, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a0:0", "a0:3"}));
    EXPECT_EQ(list.getShownIndex(), 0u);
    EXPECT_EQ(list.getShownOverlay(), nullptr);
}

TEST_F(StatsOverlayListTest, SteppingVisitsEveryPageAndNoPageInBothDirections)
{
    addThree();
    // Forward from no page: a, b, c, then no page again.
    const uint32_t forward[] = {1, 2, 3, 0, 1};
    for (uint32_t expected : forward)
    {
        list.showNext();
        EXPECT_EQ(list.getShownIndex(), expected);
    }
    list.show(0);
    const uint32_t backward[] = {3, 2, 1, 0, 3};
    for (uint32_t expected : backward)
    {
        list.showPrevious();
        EXPECT_EQ(list.getShownIndex(), expected);
    }
    EXPECT_TRUE(c.isShown());
    EXPECT_FALSE(a.isShown());
}

TEST_F(StatsOverlayListTest, ShowingHidesThePreviousPageFirst)
{
    addThree();
    list.show(1);
    list.show(3);
    list.show(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:0", "a0:0", "c1:0", "c0:0"}));
    EXPECT_FALSE(a.isShown());
    EXPECT_FALSE(c.isShown());
    // An index beyond the list changes nothing.
    calls.clear();
    list.show(4);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(list.getShownIndex(), 0u);
}

TEST_F(StatsOverlayListTest, TheSameObjectAndPageUnderAnotherIndexIsNotShownTwice)
{
    list.add(&a, 1);
    list.add(&a, 1);
    list.add(&a, 2);
    calls.clear();
    list.show(1);
    list.show(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:1"}));
    list.show(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:1", "a0:1", "a1:2"}));
}

TEST_F(StatsOverlayListTest, MovingAPageKeepsTheShownPageShown)
{
    struct Case
    {
        const char* name;
        uint32_t position;
        const char* order;
    };
    const Case cases[] = {
        {"c", 1, "cab"}, {"a", 3, "bca"}, {"b", 2, "abc"}, {"c", 4, "abc"}, {"x", 1, "abc"}, {"c", 0, "abc"},
    };
    for (const Case& test : cases)
    {
        list.clear();
        addThree();
        list.show(2);
        calls.clear();
        list.moveOverlay(test.name, test.position);
        EXPECT_EQ(order(), test.order) << test.name << " to " << test.position;
        ASSERT_NE(list.getShownOverlay(), nullptr);
        EXPECT_STREQ(list.getShownOverlay()->getName(), "b");
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(StatsOverlayListTest, RemovingAPageTakesAllItsEntriesAndHidesItWhenShown)
{
    addThree();
    list.add(&b, 1);
    list.show(4);
    list.remove(&a);
    EXPECT_EQ(order(), "bcb");
    uint32_t page = 0;
    EXPECT_EQ(list.getShownOverlay(&page), &b);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(list.getShownIndex(), 3u);
    list.remove(&b);
    EXPECT_EQ(order(), "c");
    EXPECT_EQ(list.getShownIndex(), 0u);
}
} // namespace stats_overlay_list_test
