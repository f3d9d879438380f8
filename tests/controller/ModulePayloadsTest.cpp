// Known answers for the module payloads the controller writes, and the readers
// of what other clients send: every read stays within the bytes given, whatever
// the sizes inside them claim.
#include "controller/ModulePayloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The size is passed along because payloads hold zero bytes, at which a plain C string would end.
std::string bytesOf(const QByteArray& bytes)
{
    return std::string(bytes.constData(), (size_t)bytes.size());
}

// The bytes in a heap block of exactly their size, so that ASan sees any read
// past the end.
std::unique_ptr<char[]> exactBlock(const std::string& bytes)
{
    // No terminating zero is added, so a reader that looks for one beyond the given length leaves
    // the block. Empty input still gets one byte.
    std::unique_ptr<char[]> block(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// The eight bytes before a logo's pixels: width, then height, each four bytes with the high byte
// first.
std::string logoHeader(uint32_t width, uint32_t height)
{
    return bytesOf(ModulePayloads::number(width)) + bytesOf(ModulePayloads::number(height));
}

TEST(ModulePayloads, writesTextsAsLittleEndianUnitsWithOneZeroUnit)
{
    // Six characters and the zero unit make 7 units, 14 bytes. The literal is split after each \0
    // that a digit follows, since "\02" would be read as a single octal escape.
    EXPECT_EQ(std::string("1\0"
                          "2\0;\0"
                          "7\0;\0"
                          "1\0\0\0",
                  14),
        bytesOf(ModulePayloads::text("12;7;1")));
    // U+00E9 becomes e9 00 and U+20AC becomes ac 20. A null string still yields the closing zero
    // unit.
    EXPECT_EQ(std::string("\xe9\0\xac\x20\0\0", 6), bytesOf(ModulePayloads::text(QString::fromUtf8("é€"))));
    EXPECT_EQ(std::string("\0\0", 2), bytesOf(ModulePayloads::text(QString())));
    EXPECT_EQ("12;7;1", ModulePayloads::statusText(12, 7, 1));
}

TEST(ModulePayloads, readsTextsWithinTheirLength)
{
    struct Case {
        std::string bytes;
        QString expected;
    } cases[] = {
        {std::string("a\0b\0\0\0", 6), "ab"},
        {std::string("a\0b\0", 4), "ab"}, // no zero unit: ends at the payload's end
        {std::string("a\0b", 3), "a"}, // an odd last byte is no unit
        {std::string("a\0\0\0b\0", 6), "a"}, // the first zero unit ends it
        {std::string("a", 1), ""},
        {std::string(), ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<char[]> block = exactBlock(c.bytes);
        EXPECT_EQ(c.expected, ModulePayloads::readText(block.get(), (int)c.bytes.size())) << c.bytes.size();
    }
    // A null pointer gives an empty text even when the length claims eight bytes.
    EXPECT_EQ(QString(), ModulePayloads::readText(nullptr, 8));
}

TEST(ModulePayloads, writesAndReadsColoursAsIdAndThreeBytes)
{
    // The id takes four bytes, high byte first, so 12 is 00 00 00 0c; red, green and blue follow
    // as ff 80 00. Alpha is not sent, and a colour read back is opaque.
    EXPECT_EQ(std::string("\0\0\0\x0c\xff\x80\0", 7), bytesOf(ModulePayloads::color(12, QColor("#FF8000"))));
    int id = 0;
    QColor colour;
    const std::string payload("\x01\x02\x03\x04\x10\x20\x30", 7);
    ASSERT_TRUE(ModulePayloads::readColor(payload.data(), 7, id, colour));
    EXPECT_EQ(0x01020304, id);
    EXPECT_EQ(QColor(0x10, 0x20, 0x30, 255), colour);
    // Anything but exactly seven bytes is no colour.
    for (int length : {0, 4, 6, 8}) {
        // A byte is appended before cutting, so that length 8 really has eight bytes behind it;
        // the shorter lengths are prefixes of the valid payload.
        const std::string other(std::string(payload) + '\x40', 0, (size_t)length);
        std::unique_ptr<char[]> block = exactBlock(other);
        EXPECT_FALSE(ModulePayloads::readColor(block.get(), length, id, colour)) << length;
    }
}

TEST(ModulePayloads, writesLogosAsSizesThenBlueGreenRedAlphaRowsFromTheTop)
{
    // The colour bytes all differ, so a swapped channel, row or column shows. The pixel with alpha
    // 0 must keep its colour, which a premultiplied format would lose.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
    image.setPixel(1, 0, qRgba(0x44, 0x55, 0x66, 0x80));
    image.setPixel(0, 1, qRgba(0x77, 0x88, 0x99, 0x00));
    image.setPixel(1, 1, qRgba(0xaa, 0xbb, 0xcc, 0x01));
    // Eight bytes of sizes and 2 * 2 * 4 = 16 of pixels; qRgba(0x11, 0x22, 0x33, 0xff) is written
    // as 33 22 11 ff.
    const std::string expected = std::string("\0\0\0\x02\0\0\0\x02", 8)
        + std::string("\x33\x22\x11\xff\x66\x55\x44\x80\x99\x88\x77\x00\xcc\xbb\xaa\x01", 16);
    const QByteArray written = ModulePayloads::logo(image);
    EXPECT_EQ(expected, bytesOf(written));
    QImage back;
    ASSERT_TRUE(ModulePayloads::readLogo(written.constData(), written.size(), back));
    EXPECT_EQ(image, back);
    // Another format is converted before it is written.
    EXPECT_EQ(bytesOf(written), bytesOf(ModulePayloads::logo(image.convertToFormat(QImage::Format_RGBA8888))));
    EXPECT_TRUE(ModulePayloads::logo(QImage()).isEmpty());
}

// A logo whose sides do not give exactly its length, or give more than the cap,
// is refused. The sizes with products that wrap in 32 bits would pass a
// "shorter than" check and read far past the payload.
TEST(ModulePayloads, refusesLogosWhoseSizesLie)
{
    // In the wrapping cases pixelBytes equals the product cut to 32 bits: 0x40000001 * 4 * 4 is
    // 0x400000010, which leaves 16. The zero sides also match their length, yet are refused. The
    // case over the cap has a consistent length, so only the cap can refuse it.
    struct Case {
        const char* name;
        uint32_t width, height;
        size_t pixelBytes;
        bool accepted;
    } cases[] = {
        {"exact", 3, 2, 24, true},
        {"shortByOne", 3, 2, 23, false},
        {"longByOne", 3, 2, 25, false},
        {"wrapsToZero", 0x40000000u, 4, 0, false},
        {"wrapsToSixteen", 0x40000001u, 4, 16, false},
        {"wrapsNegative", 0x7fffffffu, 0x7fffffffu, 4, false},
        {"zeroWidth", 0, 5, 0, false},
        {"zeroHeight", 5, 0, 0, false},
        {"atTheCap", ModulePayloads::MAX_LOGO_SIDE, 1, ModulePayloads::MAX_LOGO_SIDE * 4, true},
        {"overTheCap", ModulePayloads::MAX_LOGO_SIDE + 1, 1, (ModulePayloads::MAX_LOGO_SIDE + 1) * 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = logoHeader(c.width, c.height) + std::string(c.pixelBytes, '\x5a');
        std::unique_ptr<char[]> block = exactBlock(payload);
        QImage image(1, 1, QImage::Format_ARGB32);
        // Filled beforehand so that a refused payload can be shown to leave the caller's image as
        // it was.
        image.fill(Qt::red);
        const QImage before = image;
        EXPECT_EQ(c.accepted, ModulePayloads::readLogo(block.get(), (int)payload.size(), image));
        if (c.accepted)
            EXPECT_EQ(QSize((int)c.width, (int)c.height), image.size());
        else
            EXPECT_EQ(before, image);
    }
    // Both lengths are too short for the eight bytes of sizes.
    for (int length : {0, 7}) {
        std::unique_ptr<char[]> block = exactBlock(std::string((size_t)length, '\0'));
        QImage image;
        EXPECT_FALSE(ModulePayloads::readLogo(block.get(), length, image)) << length;
    }
}

// The tag length comes from the peer: only digits, and no further than the text
// goes.
TEST(ModulePayloads, readsChatLinesAndGivesAnEmptyMessageForABadTagLength)
{
    // A line is seven characters of colour, the tag's length in digits, the tag from its "[" on,
    // and the message. In the first case 6 covers "[Ann] " with its trailing space, leaving "hi".
    // A length of 0 is valid and puts everything from the bracket into the message.
    struct Case {
        QString text;
        bool ok;
        QString colour, tag, message;
    } cases[] = {
        {"#0f0fff6[Ann] hi", true, "#0f0fff", "[Ann] ", "hi"},
        {"#0f0fff11[Ann @Bob] a [b]", true, "#0f0fff", "[Ann @Bob] ", "a [b]"},
        {"#0f0fff6[Ann] ", true, "#0f0fff", "[Ann] ", ""},
        {"#0f0fff0[x", true, "#0f0fff", "", "[x"},
        {"#0f0fff7[Ann] ", false, "#0f0fff", "", ""}, // one past the text
        {"#0f0fff99[Ann] hi", false, "#0f0fff", "", ""},
        {"#0f0fff-1[Ann] hi", false, "#0f0fff", "", ""},
        {"#0f0fff 6[Ann] hi", false, "#0f0fff", "", ""},
        {"#0f0fff[Ann] hi", false, "#0f0fff", "", ""},
        {"#0f0fff99999999999999[A", false, "#0f0fff", "", ""},
        {"#0f0fff6 no tag", false, "#0f0fff", "", ""},
        {"#0f0", false, "#0f0", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Preset to a value no case expects, so a failed read must also set all three: the colour
        // to what there is of the first seven characters, the tag and message to empty.
        QString colour = "x", tag = "x", message = "x";
        EXPECT_EQ(c.ok, ModulePayloads::readChatLine(c.text, colour, tag, message));
        EXPECT_EQ(c.colour, colour);
        EXPECT_EQ(c.tag, tag);
        EXPECT_EQ(c.message, message);
    }
}

TEST(ModulePayloads, readsStatusesAndRenames)
{
    QString shortened;
    int attention = 0, id = 0, status = 0;
    // The fields are id, status and attention; the shortened text is the same without the
    // attention.
    ASSERT_TRUE(ModulePayloads::readStatus("12;7;1", shortened, attention, id, status));
    EXPECT_EQ("12;7", shortened);
    EXPECT_EQ(1, attention);
    EXPECT_EQ(12, id);
    EXPECT_EQ(7, status);
    // Applied only as far as it parses.
    EXPECT_FALSE(ModulePayloads::readStatus("12;x;0", shortened, attention, id, status));
    // The bad status fails the read, but the attention behind it has already replaced the earlier
    // 1.
    EXPECT_EQ(0, attention);
    EXPECT_FALSE(ModulePayloads::readStatus("12", shortened, attention, id, status));
    EXPECT_FALSE(ModulePayloads::readStatus("", shortened, attention, id, status));
    // With the fields missing, attention ends as -1 instead of keeping the 0 from before.
    EXPECT_EQ(-1, attention);

    int flag = 0;
    QString name;
    // Only the first two commas separate fields, so a name may contain commas itself.
    ASSERT_TRUE(ModulePayloads::readRename("12,1,Ann, the second", id, flag, name));
    EXPECT_EQ(12, id);
    EXPECT_EQ(1, flag);
    EXPECT_EQ("Ann, the second", name);
    bool started = false;
    QString platform;
    EXPECT_EQ("12;start;l", ModulePayloads::remoteControlText(12, true, "l"));
    // The platform is likewise everything after the second semicolon, and "stop" gives false.
    ASSERT_TRUE(ModulePayloads::readRemoteControl("12;stop;w;x", id, started, platform));
    EXPECT_EQ(12, id);
    EXPECT_FALSE(started);
    EXPECT_EQ("w;x", platform);
    ASSERT_TRUE(ModulePayloads::readRemoteControl(ModulePayloads::remoteControlText(7, true, "m"), id, started,
                                                  platform));
    EXPECT_EQ(7, id);
    EXPECT_TRUE(started);
    EXPECT_EQ("m", platform);
    EXPECT_FALSE(ModulePayloads::readRemoteControl("12;start", id, started, platform));
    EXPECT_FALSE(ModulePayloads::readRemoteControl("x;start;w", id, started, platform));
    // An empty name is accepted as long as its comma is there; "12,1" below lacks it and is
    // refused.
    ASSERT_TRUE(ModulePayloads::readRename("5,0,", id, flag, name));
    EXPECT_EQ(QString(), name);
    // The other refusals are a missing or non-numeric id, an empty flag, and an id too large for a
    // 32-bit int.
    for (const char* bad : {"12,1", "12", "", "x,1,Ann", "12,,Ann", "99999999999,0,Ann"})
        EXPECT_FALSE(ModulePayloads::readRename(bad, id, flag, name)) << bad;
}

} // namespace
