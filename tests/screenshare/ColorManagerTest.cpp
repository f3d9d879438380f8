/*
 * Checks that ColorManager hands each new id the next colour of a fixed list and remembers it,
 * whether the id first comes through assignColor() or color().
 */
#include "screenshare/ColorManager.h"

#include <gtest/gtest.h>

namespace {

QColor named(const char* name)
{
    return QColor(QString::fromLatin1(name));
}

TEST(ColorManager, knownIdsKeepTheirColourAndNewOnesTakeTheNext)
{
    ColorManager colours;
    EXPECT_EQ(colours.assignColor(7), named("blue"));
    EXPECT_EQ(colours.color(3), named("red"));
    EXPECT_EQ(colours.assignColor(7), named("blue"));
    // 0 is an id like any other.
    EXPECT_EQ(colours.color(0), named("green"));
}

TEST(ColorManager, allTwentyOnePositionsComeBeforeTheFirstRepeats)
{
    ColorManager colours;
    for (int id = 1; id <= 10; ++id)
        EXPECT_EQ(colours.assignColor(id), named(ColorManager::ParticipantColors[id - 1])) << id;
    // An explicit colour for a new id does not shift the hand-out.
    colours.setColor(500, named("black"));
    for (int id = 11; id <= 21; ++id)
        EXPECT_EQ(colours.assignColor(id), named(ColorManager::ParticipantColors[id - 1])) << id;
    // Ids 1 to 21 have used up the 21 positions, so the hand-out starts again at the first.
    EXPECT_EQ(colours.assignColor(22), named("blue"));
    EXPECT_EQ(colours.color(500), named("black"));
}

TEST(ColorManager, setColorReplacesAKnownIdsColour)
{
    ColorManager colours;
    colours.assignColor(4);
    colours.setColor(4, named("pink"));
    EXPECT_EQ(colours.color(4), named("pink"));
    EXPECT_EQ(colours.assignColor(4), named("pink"));
    // Replacing a colour frees no position: 4 had taken the first, so 5 gets the second, red.
    EXPECT_EQ(colours.assignColor(5), named("red"));
}

} // namespace
