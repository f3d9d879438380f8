// One incoming whiteboard object, handled as the presenter's layer handles it: the length check,
// then the object of its type reads the bytes, is mapped and is painted onto a small image.
// Checked: nothing is read beyond a length the check accepted, and an object that was read
// writes its layout's length and reads back to the same bytes.
#include "FuzzCheck.h"

#include "whiteboard/GFreeHand.h"
#include "whiteboard/GObject.h"
#include "whiteboard/GTextViewer.h"
#include "whiteboard/ObjectPainter.h"
#include "whiteboard/ObjectWire.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7fffffff)
        return 0;
    int length = (int)size;
    if (!isCompleteObject(data, length))
        return 0;
    int type = readUInt32BE(data, 0);
    if (type == GObjectTextViewer) {
        uint64_t w = (uint32_t)readUInt32BE(data, 12), h = (uint32_t)readUInt32BE(data, 16);
        FUZZ_CHECK(36 + 4 * w * h <= size);
    }
    std::unique_ptr<GObject> object(createObject(type));
    if (!object) {
        FUZZ_CHECK(type == GObjectEraseAll);
        return 0;
    }
    object->deserialize(data);

    ByteArray out;
    object->serialize(out);
    FUZZ_CHECK(out.size() <= length);
    GTextViewer* text = dynamic_cast<GTextViewer*>(object.get());
    if (GFreeHand* stroke = dynamic_cast<GFreeHand*>(object.get()))
        FUZZ_CHECK(out.size() == 28 + 8 * stroke->points.size());
    else if (text)
        FUZZ_CHECK(out.size() == 36 + 4 * text->image.width() * text->image.height());
    else
        FUZZ_CHECK(out.size() == (type == GObjectPointer || type == GObjectPointerOff ? 16 : 40));
    std::unique_ptr<GObject> again(createObject(type));
    again->deserialize(reinterpret_cast<const unsigned char*>(out.data()));
    ByteArray twice;
    again->serialize(twice);
    FUZZ_CHECK(twice.size() == out.size() && std::memcmp(twice.data(), out.data(), out.size()) == 0);

    // The mappings of the receive path and of a stretched viewer, with the raw values too.
    object->unzoom(readUInt32BE(data, length - 4));
    object->translate(QPoint(readUInt32BE(data, 4), -1920));
    if (text) {
        // The viewer's own view of it: the percent byte of a screen header, a window's factors.
        text->picturePercent = data[length - 1];
        text->setScale(0.25 + data[20] / 64.0, 0.25 + data[24] / 64.0);
    }
    object->boundingRect(true);
    object->boundingRect(false);

    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintObject(&painter, object.get(), false);
        paintObject(&painter, object.get(), true);
        object->scale(0.5, 1.25, 7, -3);
        paintObject(&painter, object.get(), false);
    }
    return 0;
}
