/*
 * Feeds handmade packets to the PresenterMessages readers and checks both their answer and the
 * values they fill in. Click packets run as a table through one parameterised test, the shorter
 * requests one after another in a plain test.
 */
#include "screenshare/PresenterMessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct ClickCase {
    const char* name;
    std::string packet;
    int zoom;
    bool read;
    int x, y, id;
    std::string participant;
};

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class PresenterMessagesClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(PresenterMessagesClick, readsOnlyWhatThePacketHolds)
{
    const ClickCase& c = GetParam();
    // Starts at -1 so that an expected 0 proves the field was written.
    PresenterMessages::ViewerClick click{-1, -1, -1, QString()};
    ASSERT_EQ(PresenterMessages::readViewerClick(reinterpret_cast<const unsigned char*>(c.packet.data()),
                                                 (int)c.packet.size(), c.zoom, click),
              c.read);
    if (!c.read)
        return;
    EXPECT_EQ(click.x, c.x);
    EXPECT_EQ(click.y, c.y);
    EXPECT_EQ(click.participantId, c.id);
    EXPECT_EQ(click.name.toStdString(), c.participant);
}

// A string object, because a zero byte inside a literal would end it on conversion to std::string.
const std::string Z(1, '\0');
// Coordinates are scaled back by the zoom: 100 and 40 at 50 percent give 200 and 80. Names hold
// four hex digits a character, so 005A 006F 0065 is Zoe. The type byte is a literal of its own, as
// its hex escape would swallow the digits after it.
const ClickCase kClicks[] = {
    {"zoomedBack", "\x42" "100" + Z + "40" + Z + "7" + Z + "005A006F0065" + Z, 50, true, 200, 80, 7, "Zoe"},
    {"nameWithoutItsZero", "\x42" "1" + Z + "2" + Z + "3" + Z + "0041", 100, true, 1, 2, 3, "A"},
    {"noName", "\x42" "1" + Z + "2" + Z + "3" + Z, 100, true, 1, 2, 3, ""},
    {"idWithoutItsZero", "\x42" "1" + Z + "2" + Z + "3", 100, false, 0, 0, 0, ""},
    {"typeOnly", "\x42", 100, false, 0, 0, 0, ""},
    {"hugeNumbersHeldWithinInt", "\x42" "99999999999999999999" + Z + "-99999999999999" + Z + "1" + Z, 1, true,
     INT_MAX, INT_MIN, 1, ""},
    {"nameCutToItsLimit", "\x42" "0" + Z + "0" + Z + "0" + Z + repeat("0041", 200) + Z, 100, true, 0, 0, 0,
     std::string(PresenterMessages::MAX_NAME_LENGTH, 'A')},
};

INSTANTIATE_TEST_SUITE_P(Cases, PresenterMessagesClick, ::testing::ValuesIn(kClicks),
                         [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST(PresenterMessages, shortRequestsAreRefused)
{
    auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    int id = 0;
    EXPECT_FALSE(PresenterMessages::readParticipantId(bytes("\x1A"), 1, id));
    // The type is followed by an empty number, which is refused although a second byte is there.
    EXPECT_FALSE(PresenterMessages::readParticipantId(bytes("\x1A\0"), 2, id));
    EXPECT_TRUE(PresenterMessages::readParticipantId(bytes("\x1A" "12"), 3, id));
    EXPECT_EQ(id, 12);
    uint8_t flush = 0;
    EXPECT_FALSE(PresenterMessages::readFlushRequest(bytes("\x51"), 1, flush));
    EXPECT_TRUE(PresenterMessages::readFlushRequest(bytes("\x51\x09"), 2, flush));
    EXPECT_EQ(flush, 9);
    uint8_t type = 0;
    int rid = -1;
    EXPECT_FALSE(PresenterMessages::readScreenRequest(bytes("\xE9\x01"), 2, type, rid));
    EXPECT_TRUE(PresenterMessages::readScreenRequest(bytes("\xE3"), 1, type, rid));
    // This type is accepted without an id, and rid goes from -1 to 0.
    EXPECT_EQ(rid, 0);
    uint32_t cursor = 0;
    EXPECT_FALSE(PresenterMessages::readCursorRequest("\x01\x02\x03", 3, cursor));
    EXPECT_TRUE(PresenterMessages::readCursorRequest("\x01\x02\x03\x04", 4, cursor));
    // The first byte is the highest: 01 02 03 04 reads as 0x01020304.
    EXPECT_EQ(cursor, 0x01020304u);
}

} // namespace
