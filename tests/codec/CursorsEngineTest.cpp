/*
 * Checks the store of cursors kept by id: adding, replacing, refusing, clearing and dropping.
 * recordOf builds the serialized form that addCursor takes, and findCursor then shows what the
 * engine holds. The last argument of addCursor marks a placeholder, which carries a request time
 * until a final picture for the same id sets it to 0.
 */
#include "codec/CursorsEngine.h"

#include <QByteArray>

#include <ctime>

#include <gtest/gtest.h>

namespace {

QByteArray recordOf(uint32_t colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    DlvCursor cursor(image, 1, 1);
    QByteArray out;
    cursor.serialize(out);
    return out;
}

} // namespace

TEST(CursorsEngine, secondAddReplacesImageAndMakesItFinal)
{
    CursorsEngine engine;
    // Taken before the add: the placeholder's time is the clock plus 2, and the two bounds allow
    // the second to change in between.
    const int before = (int)time(nullptr);
    ASSERT_TRUE(engine.addCursor(7, recordOf(0xFF101010u, 4), true));
    DlvCursor* placeholder = engine.findCursor(7);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_GE(placeholder->requestTime, before + 2);
    EXPECT_LE(placeholder->requestTime, (int)time(nullptr) + 2);

    ASSERT_TRUE(engine.addCursor(7, recordOf(0xFF202020u, 8), false));
    // The same object is refilled, not replaced, so the pointer from the first find stays usable.
    EXPECT_EQ(engine.findCursor(7), placeholder);
    EXPECT_EQ(placeholder->requestTime, 0);
    EXPECT_EQ(placeholder->width, 8);
    EXPECT_EQ(placeholder->image.pixel(3, 3), 0xFF202020u);

    ASSERT_TRUE(engine.addCursor(9, recordOf(0xFF303030u, 2), false));
    EXPECT_EQ(engine.findCursor(9)->requestTime, 0);
    EXPECT_EQ(engine.findCursor(8), nullptr);
}

TEST(CursorsEngine, refusedRecordKeepsWhatIsStored)
{
    CursorsEngine engine;
    ASSERT_TRUE(engine.addCursor(7, recordOf(0xFF101010u, 4), true));
    const int requestTime = engine.findCursor(7)->requestTime;
    QByteArray cut = recordOf(0xFF202020u, 8);
    // One missing byte makes the record shorter than its header declares, so it must neither
    // overwrite cursor 7 nor create cursor 8.
    cut.chop(1);
    EXPECT_FALSE(engine.addCursor(7, cut, false));
    EXPECT_FALSE(engine.addCursor(8, cut, false));
    EXPECT_EQ(engine.findCursor(7)->width, 4);
    EXPECT_EQ(engine.findCursor(7)->requestTime, requestTime);
    EXPECT_EQ(engine.findCursor(8), nullptr);
}

TEST(CursorsEngine, clearForgetsCursorsAndCurrentId)
{
    CursorsEngine engine;
    engine.setCurrentCursorId(7);
    engine.addCursor(7, recordOf(0xFF101010u, 4), false);
    engine.clear();
    EXPECT_EQ(engine.currentCursorId(), 0);
    EXPECT_EQ(engine.findCursor(7), nullptr);
}

// Ids come from the presenter: a flood of new ones keeps the store bounded, the shown cursor and
// the newest ones.
TEST(CursorsEngine, keepsAtMostItsBoundDroppingTheOldestButTheShownOne)
{
    CursorsEngine engine;
    const QByteArray record = recordOf(0xFF101010u, 4);
    engine.setCurrentCursorId(1);
    for (uint32_t id = 1; id <= (uint32_t)CursorsEngine::MAX_CURSORS + 10; ++id)
        ASSERT_TRUE(engine.addCursor(id, record, false));
    EXPECT_NE(engine.findCursor(1), nullptr);
    // Ten adds go over the bound, so ten cursors are dropped: 2 to 11, since id 1 is the current
    // one and is passed over.
    for (uint32_t id = 2; id <= 11; ++id)
        EXPECT_EQ(engine.findCursor(id), nullptr) << id;
    for (uint32_t id = 12; id <= (uint32_t)CursorsEngine::MAX_CURSORS + 10; ++id)
        EXPECT_NE(engine.findCursor(id), nullptr) << id;
}
