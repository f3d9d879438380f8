#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(VideoFrame, startsEmptyAndFillsWhatItHas)
{
    VideoFrame frame;
    EXPECT_EQ(0, frame.width);
    EXPECT_EQ(0, frame.height);
    EXPECT_EQ(0, frame.pixels.size());
    frame.fill(5); // nothing to write
    const int source[6] = {1, 2, 3, 4, 5, 6};
    frame.setPixels(source, 3, 2);
    EXPECT_EQ(3, frame.width);
    EXPECT_EQ(2, frame.height);
    ASSERT_EQ(6, frame.pixels.size());
    EXPECT_EQ(0, std::memcmp(source, frame.pixels.data(), sizeof source));
    frame.fill(int(0xFFFFFFFF));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(0xFFFFFFFF), frame.pixels[i]);
    frame.setPixels(nullptr, 9, 9);
    EXPECT_EQ(3, frame.width);
}

TEST(VideoFrame, resizeScalesThroughTheScratchArray)
{
    std::vector<int> picture(100 * 100);
    for (int i = 0; i < 100 * 100; ++i)
        picture[(size_t)i] = (i * 7919) & 0xFFFFFF;
    VideoFrame frame;
    frame.setPixels(picture.data(), 100, 100);

    frame.resize(100, 100);
    EXPECT_EQ(0, frame.scratch.capacity()); // the same size does nothing at all

    std::vector<int> expected(50 * 50);
    ImageOps::scale(picture.data(), 100, 100, expected.data(), 50, 50);
    frame.resize(50, 50);
    ASSERT_EQ(50, frame.width);
    ASSERT_EQ(2500, frame.pixels.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), frame.pixels.data(), expected.size() * sizeof(int)));
    EXPECT_EQ(100 * 100, frame.pixels.capacity()); // never shrinks

    std::vector<int> wider(200 * 100);
    ImageOps::scale(expected.data(), 50, 50, wider.data(), 200, 100);
    frame.resize(-200, 100);
    ASSERT_EQ(200, frame.width);
    EXPECT_EQ(0, std::memcmp(wider.data(), frame.pixels.data(), wider.size() * sizeof(int)));
    EXPECT_EQ(200 * 100, frame.pixels.capacity());
}

TEST(VideoFrame, resampleHalveAndByteForms)
{
    int source[16];
    for (int i = 0; i < 16; ++i)
        source[i] = i;
    VideoFrame frame;
    frame.setPixels(source, 4, 4);
    frame.resample(2, 2);
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(std::vector<int>({0, 2, 8, 10}),
              std::vector<int>(frame.pixels.data(), frame.pixels.data() + 4));

    const int grey[15] = {0x020202, 0x040404, 0, 0, 0, 0x060606, 0x0A0A0A, 0, 0, 0, 9, 9, 9, 9, 9};
    frame.setPixels(grey, 5, 3);
    frame.halve();
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(1, frame.height);
    EXPECT_EQ(0x050505, frame.pixels[0]); // (2 + 4) / 2 = 3, (6 + 10) / 2 = 8, (3 + 8) / 2 = 5
    EXPECT_EQ(0, frame.pixels[1]);

    const unsigned char rgb[6] = {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC};
    frame.setFromRGB24(rgb, 2, 1);
    EXPECT_EQ(0x112233, frame.pixels[0]);
    EXPECT_EQ(0xAABBCC, frame.pixels[1]);
    ByteArray out;
    frame.toRGB24(out);
    ASSERT_EQ(6, out.size());
    EXPECT_EQ(0, std::memcmp(rgb, out.data(), 6));
    frame.toBGR24(out);
    const unsigned char bgr[6] = {0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(0, std::memcmp(bgr, out.data(), 6));
}

TEST(VideoFrame, scaleFromKeepsTheFrameSize)
{
    VideoFrame frame;
    const int zeros[4] = {0, 0, 0, 0};
    frame.setPixels(zeros, 2, 2);
    const int source[16] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    frame.scaleFrom(source, 4, 4);
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(std::vector<int>(4, 8), std::vector<int>(frame.pixels.data(), frame.pixels.data() + 4));
}
