/*
 * Checks cursor capture against an X server started for the test, whose root window gets a cursor
 * with known pixels. RootCursor both defines that cursor and computes the picture it must give, so
 * captures and cache reads are compared with one formula. The fixture starts the server, points
 * DISPLAY at it and opens a connection. Captured pictures and the last id are shared between
 * DlvCursor objects, which is why the cache is cleared after each fixture test.
 */
#include "codec/DlvCursor.h"

#include "tests/harness/TestDisplay.h"
#include "tests/harness/XSession.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break gtest's headers: Xlib comes last.
#include <X11/Xlib.h>

namespace {

// The row is read as 32-bit words, so the image must use 32 bits a pixel and x and y must lie
// inside it.
uint32_t pixelAt(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

// A cursor made of two 1-bit pixmaps: red where the shape bit is set, blue where it is clear,
// transparent outside the mask. The shape depends on the seed so two cursors differ.
struct RootCursor {
    int width = 16;
    int height = 12;
    int hotX = 3;
    int hotY = 7;
    int seed = 0;
    // Seed 0 makes pixel (0, 0) red, as 0 % 3 == 0; seed 1 makes it blue, as 1 % 3 == 1.
    bool shape(int x, int y) const { return (x + y + seed) % 3 == 0; }
    bool mask(int x, int) const { return x < 14; }
    uint32_t expected(int x, int y) const
    {
        // The mask wins over the shape: columns 14 and 15 are transparent whatever the shape bit
        // says.
        if (!mask(x, y))
            return 0;
        return shape(x, y) ? 0xFFFF0000u : 0xFF0000FFu;
    }

    void defineOn(Display* display) const
    {
        Window root = DefaultRootWindow(display);
        // XCreateBitmapFromData takes rows padded to whole bytes with the leftmost pixel in the
        // lowest bit: 16 pixels give 2 bytes, and x = 9 sets bit 1 of the row's second byte.
        const int stride = (width + 7) / 8;
        std::vector<char> shapeBits(stride * height), maskBits(stride * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (shape(x, y))
                    shapeBits[y * stride + x / 8] |= (char)(1 << (x % 8));
                if (mask(x, y))
                    maskBits[y * stride + x / 8] |= (char)(1 << (x % 8));
            }
        Pixmap source = XCreateBitmapFromData(display, root, shapeBits.data(), width, height);
        Pixmap maskMap = XCreateBitmapFromData(display, root, maskBits.data(), width, height);
        XColor red = {}, blue = {};
        red.red = 0xFFFF;
        blue.blue = 0xFFFF;
        Cursor cursor = XCreatePixmapCursor(display, source, maskMap, &red, &blue, hotX, hotY);
        XDefineCursor(display, root, cursor);
        // The server keeps the cursor while the root window uses it, so the client's ids can be
        // released at once.
        XFreeCursor(display, cursor);
        XFreePixmap(display, source);
        XFreePixmap(display, maskMap);
        // Waits until the server has handled the requests, so the new cursor is in place before a
        // capture runs.
        XSync(display, False);
    }

    void expectIn(const DlvCursor& cursor) const
    {
        // A failed size check returns from here before the pixel loop can read outside the image.
        ASSERT_EQ(cursor.width, width);
        ASSERT_EQ(cursor.height, height);
        EXPECT_EQ(cursor.hotX, hotX);
        EXPECT_EQ(cursor.hotY, hotY);
        ASSERT_EQ(cursor.image.size(), QSize(width, height));
        EXPECT_EQ(cursor.image.format(), QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(pixelAt(cursor.image, x, y), expected(x, y)) << x << "," << y;
    }
};

class CursorCapturerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(TestDisplay::Options::ofSize(640, 480))) << m_server.error();
        // The tests give the capturer no display name, and its capture fails when DISPLAY is
        // unset, so the variable must be set before it runs.
        setenv("DISPLAY", m_server.name().c_str(), 1);
        ASSERT_TRUE(m_session.open(m_server.name()));
        m_display = m_session.display();
    }
    void TearDown() override { CursorCapturer::clearCache(); }

    // Declared in this order so that the connection closes before the server stops.
    TestDisplay m_server;
    XSession m_session;
    Display* m_display = nullptr;
};

} // namespace

TEST_F(CursorCapturerOnXvfb, capturesCursorSetOnRootAndCachesItById)
{
    RootCursor first;
    first.defineOn(m_display);
    DlvCursor cursor;
    ASSERT_TRUE(cursor.capturer.capture());
    first.expectIn(cursor);
    const unsigned firstId = cursor.currentCursorId();
    EXPECT_NE(firstId, 0u);
    EXPECT_EQ(cursor.currentCursorId(), firstId);

    RootCursor second;
    second.seed = 1;
    second.hotX = 9;
    second.defineOn(m_display);
    // No capture() call comes before this one: asking for the current id takes the new cursor
    // itself, picture and hot spot included.
    const unsigned secondId = cursor.currentCursorId();
    EXPECT_NE(secondId, firstId);
    second.expectIn(cursor);

    // Another cursor object reads the cache that the captures filled.
    DlvCursor viewer;
    EXPECT_FALSE(viewer.loadFromCache(0));
    EXPECT_FALSE(viewer.loadFromCache(secondId + 1000));
    EXPECT_EQ(viewer.width, 0);
    ASSERT_TRUE(viewer.loadFromCache(firstId));
    first.expectIn(viewer);
    ASSERT_TRUE(viewer.loadFromCache(secondId));
    second.expectIn(viewer);

    // The cached copy does not follow later changes of the capturing cursor.
    cursor.image.fill(0);
    ASSERT_TRUE(viewer.loadFromCache(secondId));
    second.expectIn(viewer);

    // Without a display a capture fails and the id stays the last one captured.
    unsetenv("DISPLAY");
    DlvCursor offline;
    EXPECT_FALSE(offline.capturer.capture());
    // This object has captured nothing, so the id it reports comes from the shared state.
    EXPECT_EQ(offline.currentCursorId(), secondId);

    CursorCapturer::clearCache();
    EXPECT_FALSE(viewer.loadFromCache(firstId));
}

TEST_F(CursorCapturerOnXvfb, pointerPositionReadsRootCoordinates)
{
    XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, 123, 45);
    XSync(m_display, False);
    DlvCursor cursor;
    int x = -1, y = -1;
    cursor.capturer.pointerPosition(x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
}

TEST(CursorCapturer, withoutDisplayKeepsImage)
{
    unsetenv("DISPLAY");
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(0xFF123456u);
    DlvCursor cursor(image, 1, 1);
    EXPECT_FALSE(cursor.capturer.capture());
    EXPECT_EQ(cursor.image, image);
    EXPECT_EQ(cursor.width, 2);
    EXPECT_EQ(cursor.hotX, 1);
    int x = -1, y = -1;
    cursor.capturer.pointerPosition(x, y);
    // With no display the position is set to 0, 0 and not left at the caller's -1.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}
