#include "codec/VideoFrame.h"

#include <gtest/gtest.h>

TEST(VideoFrame, startsEmpty)
{
    VideoFrame frame;
    EXPECT_EQ(0, frame.width);
}
