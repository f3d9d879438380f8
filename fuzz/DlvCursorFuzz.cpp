// Cursor records from a presenter or a recording, read as a viewer's cursor store reads them and
// drawn as the viewer window draws them. Checked: a record is never taken beyond its bytes, and a
// cursor that was read writes a record that reads back as the same cursor.
#include "FuzzCheck.h"

#include "codec/CursorsEngine.h"
#include "codec/DlvCursor.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cstdint>

namespace {

bool sameCursor(const DlvCursor& a, const DlvCursor& b)
{
    return a.format == b.format && a.width == b.width && a.height == b.height && a.hotX == b.hotX &&
           a.hotY == b.hotY && a.image == b.image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = (const char*)data;
    int count = (int)size;

    DlvCursor cursor;
    int used = cursor.deserialize(bytes, count);
    if (used < 0)
        return 0;
    FUZZ_CHECK(used >= DlvCursor::HEADER_SIZE && used <= count);
    FUZZ_CHECK(cursor.image.isNull() ||
               (cursor.image.width() == cursor.width && cursor.image.height() == cursor.height));

    QByteArray record;
    cursor.serialize(record);
    DlvCursor again;
    FUZZ_CHECK(again.deserialize(record) == record.size());
    FUZZ_CHECK(sameCursor(cursor, again));

    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(0);
    {
        QPainter painter(&picture);
        cursor.draw(&painter, 20, 20);
        cursor.drawScaled(&painter, 10, 10, 16, 16);
    }

    // The store takes the record twice under one id: the second rewrites the first.
    CursorsEngine engine;
    QByteArray received(bytes, count);
    FUZZ_CHECK(engine.addCursor(7, received, true));
    FUZZ_CHECK(engine.addCursor(7, received, false));
    engine.lock();
    DlvCursor* stored = engine.findCursor(7);
    FUZZ_CHECK(stored && stored->requestTime == 0 && sameCursor(*stored, cursor));
    engine.unlock();
    return 0;
}
