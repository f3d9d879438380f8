/*
 * Pins the wire format of the whiteboard objects with literal 32-bit big-endian words, independent
 * of the peer script. Expected bytes are either spelled out as hex or built from a list of ints,
 * then compared with what serialize gives or fed to deserialize and read back through describe. A
 * table probes the length check at the exact size of each layout and one byte below it. The last
 * test fixes which type numbers createObject turns into objects. Deserialize gets a bare pointer
 * without a length, so the length check is what has to come before it for received data.
 */
#include "ObjectTools.h"

#include "whiteboard/GShapes.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Negative values go out as two's complement: wordsOf({2, -1}) is the eight bytes 00000002
// FFFFFFFF.
std::string wordsOf(std::initializer_list<int> values)
{
    ByteArray out;
    for (int v : values) {
        ByteArray w = writeUInt32BE(v);
        out.append(w.data(), w.size());
    }
    return bytesOf(out);
}

TEST(ObjectWire, knownAnswers)
{
    GLine line;
    line.start = QPoint(1, 2);
    line.end = QPoint(3, 4);
    line.penWidth = 6;
    line.color = Qt::red;
    ByteArray out;
    line.serialize(out);
    // Ten words: the type, x and y of the start, x and y of the end, the pen, then red, green,
    // blue and alpha. Qt::red is opaque, hence the FF at the end.
    EXPECT_EQ("00000001 00000001 00000002 00000003 00000004 00000006 000000FF 00000000 00000000 000000FF",
              hexOf(bytesOf(out)));

    GFreeHand stroke;
    stroke.penWidth = 9;
    stroke.color = QColor(1, 2, 3, 4);
    // The same array is used again without clearing, so this also needs serialize to replace what
    // is there. A stroke without points is seven words: type, point count 0, pen and four colour
    // components.
    stroke.serialize(out);
    EXPECT_EQ("00000002 00000000 00000009 00000001 00000002 00000003 00000004", hexOf(bytesOf(out)));

    GPointer off;
    off.type = GObjectPointerOff;
    off.serialize(out);
    // Type 16, the position and the owner; a pointer has neither pen nor colour on the wire.
    EXPECT_EQ("00000010 00000000 00000000 00000000", hexOf(bytesOf(out)));

    // Despite its name the reader returns a signed int, so FFFFFFFE is -2 and not 4294967294.
    const unsigned char minusTwo[] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(-2, readUInt32BE(minusTwo, 0));
    EXPECT_EQ("80000000 7FFFFFFF", hexOf(bytesOf(writePointBE(QPoint(INT_MIN, INT_MAX)))));
}

TEST(ObjectWire, serializeReplacesContentsAndKeepsStorage)
{
    ByteArray out;
    out.append("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdef", 52);
    // The old address is only compared, never read through. The 52 bytes put in exceed the 40 a
    // line needs, so there is no reason to reallocate.
    const char* storage = out.data();
    int capacity = out.capacity();
    GLine line;
    line.serialize(out);
    EXPECT_EQ(40, out.size());
    EXPECT_EQ(storage, out.data());
    EXPECT_EQ(capacity, out.capacity());
    // Type, points and pen only: 6 words of 4 bytes. The colour of a fresh line is left open here.
    EXPECT_EQ(wordsOf({1, 0, 0, 0, 0, 0}), bytesOf(out).substr(0, 24));
}

TEST(ObjectWire, deserializeSkipsTheTypeWordAndClampsColours)
{
    // A type word that no class has, and components on both sides of 0..255.
    std::string bytes = wordsOf({99, -7, 8, 70000, -9, -3, -1, 256, INT_MIN, INT_MAX});
    GRectangle r;
    // The object keeps its own type 3 although the word says 99, because the class was already
    // chosen before the call. Coordinates and pen stay as sent, while the colours -1, 256, INT_MIN
    // and INT_MAX become 0, 255, 0 and 255.
    r.deserialize(bytesAt(bytes));
    EXPECT_EQ(GObjectRectangle, r.type);
    EXPECT_EQ("type=3 start=-7,8 end=70000,-9 pen=-3 color=0,255,0,255", describe(r));

    bytes = wordsOf({1, 0, 0, 0, 0, 0, 255, 0, 17, 0});
    r.deserialize(bytesAt(bytes));
    EXPECT_EQ("255,0,17,0", colorText(r.color));
    // Alpha 0 is a valid, fully transparent colour and must not be taken for an unset one.
    EXPECT_TRUE(r.color.isValid());
}

TEST(ObjectWire, strokeWithoutPointsReadsItsPenAtEight)
{
    // A count of zero or below means no points, so the pen follows directly after the type and the
    // count, at byte 8.
    for (int n : {0, -1, INT_MIN}) {
        std::string bytes = wordsOf({2, n, 12, 10, 20, 30, 40});
        GFreeHand stroke;
        stroke.deserialize(bytesAt(bytes));
        EXPECT_EQ("type=2 points= pen=12 color=10,20,30,40", describe(stroke)) << n;
        EXPECT_EQ(QPoint(0, 0), stroke.start);
    }
    // With two points the pen moves to byte 8 + 2 * 8 = 24. The points fill only the list; start
    // and end stay at the origin.
    std::string bytes = wordsOf({2, 2, 5, 6, -7, -8, 3, 1, 2, 3, 4});
    GFreeHand stroke;
    stroke.deserialize(bytesAt(bytes));
    EXPECT_EQ("type=2 points=5,6;-7,-8 pen=3 color=1,2,3,4", describe(stroke));
    EXPECT_EQ(QPoint(0, 0), stroke.end);
}

TEST(ObjectWire, pointerCarriesPositionAndUnsignedOwnerOnly)
{
    // The owner is unsigned, so the word -1 reads as 4294967295.
    std::string bytes = wordsOf({11, -4, 5, -1});
    GPointer pointer;
    pointer.deserialize(bytesAt(bytes));
    EXPECT_EQ("type=11 at=-4,5 owner=4294967295", describe(pointer));
    // No colour is on the wire, so reading must leave the one from construction untouched, which
    // is invalid.
    EXPECT_FALSE(pointer.color.isValid());
    ByteArray out;
    pointer.serialize(out);
    EXPECT_EQ(bytes, bytesOf(out));
}

// One row of the length table: the bytes offered and whether they should count as a whole object.
struct LengthCase {
    const char* name;
    std::string bytes;
    bool complete;
};

// Fills up with zero bytes to the given length. A head longer than that would be cut instead.
std::string padded(std::string head, size_t length)
{
    head.resize(length, '\0');
    return head;
}

class ObjectWireLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ObjectWireLength, acceptsWholeObjectsOfBuiltTypesOnly)
{
    const LengthCase& c = GetParam();
    // A copy of exactly the length, so a read past it shows under ASan.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[c.bytes.size() + 1]);
    std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.complete, isCompleteObject(copy.get(), (int)c.bytes.size())) << c.name;
}

// The sizes behind the rows: shapes take 40 bytes, pointers 16, erase all just its type word. A
// stroke takes 28 + 8n, so 10 points need 108, and a negative n counts as 0. A text takes 36 + 4 *
// width * height, so 2x1 needs 44 and a zero side needs only the header. A side of 32768 is
// refused even with all its bytes present; 32767 is the largest accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectWireLength,
    ::testing::Values(LengthCase{"empty", "", false}, LengthCase{"three bytes", std::string("\0\0\0", 3), false},
                      LengthCase{"type 0", padded(wordsOf({0}), 40), false},
                      LengthCase{"type 12", padded(wordsOf({12}), 40), false},
                      LengthCase{"type 14", padded(wordsOf({14}), 40), false},
                      LengthCase{"type 17", padded(wordsOf({17}), 40), false},
                      LengthCase{"negative type", padded(wordsOf({-1}), 40), false},
                      LengthCase{"line 40", padded(wordsOf({1}), 40), true},
                      LengthCase{"line 39", padded(wordsOf({1}), 39), false},
                      LengthCase{"arrow 40", padded(wordsOf({10}), 40), true},
                      LengthCase{"rectangle 39", padded(wordsOf({3}), 39), false},
                      LengthCase{"stroke empty 28", padded(wordsOf({2, 0}), 28), true},
                      LengthCase{"stroke empty 27", padded(wordsOf({2, 0}), 27), false},
                      LengthCase{"stroke negative n 28", padded(wordsOf({2, INT_MIN}), 28), true},
                      LengthCase{"stroke 10 points 108", padded(wordsOf({2, 10}), 108), true},
                      LengthCase{"stroke 10 points 107", padded(wordsOf({2, 10}), 107), false},
                      LengthCase{"stroke huge n", padded(wordsOf({2, INT_MAX}), 1000), false},
                      LengthCase{"pointer 16", padded(wordsOf({11}), 16), true},
                      LengthCase{"pointer 15", padded(wordsOf({11}), 15), false},
                      LengthCase{"pointer off 16", padded(wordsOf({16}), 16), true},
                      LengthCase{"pointer off 15", padded(wordsOf({16}), 15), false},
                      LengthCase{"erase all", wordsOf({13}), true},
                      LengthCase{"text 2x1 44", padded(wordsOf({15, 0, 0, 2, 1}), 44), true},
                      LengthCase{"text 2x1 43", padded(wordsOf({15, 0, 0, 2, 1}), 43), false},
                      LengthCase{"text header 35", padded(wordsOf({15}), 35), false},
                      LengthCase{"text 0x5 36", padded(wordsOf({15, 0, 0, 0, 5}), 36), true},
                      // Unsigned sides whose product wraps to a small number in 32 or 64 bits.
                      LengthCase{"text wrapping sides", padded(wordsOf({15, 0, 0, INT_MIN, 2}), 44), false},
                      LengthCase{"text all ones", padded(wordsOf({15, 0, 0, -1, -1}), 44), false},
                      LengthCase{"text side 32767", padded(wordsOf({15, 0, 0, 32767, 1}), 36 + 4 * 32767), true},
                      LengthCase{"text side 32768", padded(wordsOf({15, 0, 0, 1, 32768}), 36 + 4 * 32768),
                                 false}));

TEST(ObjectWire, createObjectBuildsTheReceivedTypes)
{
    // Runs one step past both ends of the known numbers. Types 12 to 14 give null, so callers have
    // to check the result, even though erase all (13) passes the length check.
    for (int type = -1; type <= 17; ++type) {
        std::unique_ptr<GObject> object(createObject(type));
        bool built = (type >= 1 && type <= 11) || type == 15 || type == 16;
        ASSERT_EQ(built, object != nullptr) << type;
        if (object) {
            EXPECT_EQ(type, object->type);
        }
    }
    // Both pointer types share one class, so only the type field tells them apart.
    std::unique_ptr<GObject> off(createObject(GObjectPointerOff));
    EXPECT_NE(nullptr, dynamic_cast<GPointer*>(off.get()));
    std::unique_ptr<GObject> filled(createObject(GObjectFilledEllipse));
    // A filled ellipse has pen width 1 from its creation, without anyone setting it.
    EXPECT_EQ(1, filled->penWidth);
}

} // namespace
